#pragma once
// drag_resizer: a drag that moves one stored number (a grid line, a panel's width or height)
// under the pointer, within limits, with whole-unit rounding when it moves one unit per unit,
// and a magnetic position that catches slow moves within 5 units and holds until 8. A double
// click puts the number at the magnetic position at once. The side-panel helpers below offer a
// panel's edge as a handle and make its resizer. UI thread only.

#include <cstdint>
#include <vector>

#include "control.h"
#include "drag_handler.h"
#include "resize_handle.h"

class drag_resizer : public drag_handler {
public:
    // Cursor ids of the directions the number can still move.
    enum : int32_t {
        cursor_left = 8,
        cursor_right = 16,
        cursor_horizontal = 24,
        cursor_up = 32,
        cursor_down = 64,
        cursor_vertical = 96
    };

    // `target` must outlive the drag; `owner` is marked for layout after every change. `factor` is
    // target units per pointer unit; a snap of 0 means none.
    drag_resizer(const px_event& start, double* target, control* owner, bool horizontal, double min,
                 double max, double factor, double snap);

    int32_t on_pointer_event(const px_event& event) override;
    int32_t cursor() override { return m_cursor; }
    bool finished() const { return m_finished; }

private:
    double* m_target;
    SP<control> m_owner;
    bool m_horizontal;
    double m_min, m_max, m_factor, m_snap;
    double m_start_value;
    vec2 m_start_point;
    bool m_finished = false;
    int32_t m_cursor;
};

// Edges of a side panel.
enum : int32_t { edge_right = 1, edge_top = 2, edge_bottom = 3 };
// Kinds of edge resizers: 0 horizontal; 1 and 2 vertical; 3 vertical, growing as the pointer
// moves up (a bottom panel).
enum : int32_t {
    edge_resizer_horizontal = 0,
    edge_resizer_vertical = 1,
    edge_resizer_inverted = 3
};

// Appends a 6-unit handle centred on the panel's edge (in its parent's coordinates), naming the
// parent and the id, unless the stored size can move neither way.
void add_edge_resize_handle(control& panel, const double* size, double minimum, int32_t edge,
                            int32_t handle_id, std::vector<resize_handle>& out);
// The resizer for a panel's stored size, limited to [minimum, parent's extent − 50]; the snap is
// kept only strictly inside those limits.
SP<drag_resizer> create_edge_resizer(control& panel, double* size, double minimum, double snap,
                                     int32_t kind, const px_event& event);

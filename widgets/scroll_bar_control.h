#pragma once
// scroll_bar_control: one axis of a scroll area, read and driven through the area's
// scroll_data_source. A track (the groove) holds a puck (the thumb) whose length shows the visible
// share of the content and shrinks while the content is pulled beyond either end. Dragging the
// puck scrolls in proportion; a track click pages by one viewport, or with Alt brings the clicked
// place to the middle. Themes style the classes "scroll_bar_control", "scroll_track_control" and
// "puck_control" with the attributes "horizontal" and "dark". UI thread only.
//
// Along the bar's axis: V viewport size, C content size, P raw scroll position, R = max(0, C − V),
// T the track's length, M the puck's content margin (its minimum length).

#include <cstdint>

#include "button_control.h"
#include "drag_handler.h"
#include "scroll_target.h"
#include "themed_control.h"

class scroll_bar_control;

class scroll_track_control : public themed_control {
public:
    static const class_info* record();
    const class_info* get_class_info() const override;
};

class puck_control : public button_control {
public:
    static const class_info* record();
    const class_info* get_class_info() const override;

    // The bar whose track holds the puck; null when detached.
    scroll_bar_control* bar() const;

    bool on_event(const px_event& event) override;
    bool on_pointer_enter() override;
    bool on_pointer_leave() override;
    bool get_cursor_at(vec2 point, int32_t& cursor) override;
};

class scroll_bar_control : public themed_control, public scroll_data_source::subscriber {
public:
    enum : int32_t { vertical = 0, horizontal = 1 };

    static const class_info* record();

    // Subscribes to the data source for its whole life; the source's owner drops the list first.
    scroll_bar_control(scroll_data_source* source, int32_t orientation);
    ~scroll_bar_control() override;

    int32_t orientation() const { return m_orientation; }
    scroll_data_source* data_source() const { return m_data_source; }
    puck_control* puck() const { return m_puck.get(); }
    scroll_track_control* track() const { return m_track.get(); }

    // Places the puck from the data source's current values.
    void update_puck();
    // Scroll units per unit of puck travel; 0 when the puck cannot move.
    double units_per_track_pixel() const;
    // The bar's and the track's opacity (the puck's is set apart).
    void set_bar_opacity(float o);
    void add_dark();
    void remove_dark();

    // ---- scroll_data_source::subscriber ----
    void on_scroll_changed() override;

    // ---- control ----
    const class_info* get_class_info() const override;
    void layout() override;
    size_constraints get_size_constraints() override;
    void on_child_changed(control& child) override;
    bool on_pointer_enter() override;
    bool on_pointer_leave() override;
    bool get_cursor_at(vec2 point, int32_t& cursor) override;
    bool on_event(const px_event& event) override;

private:
    double axis(vec2 v) const { return m_orientation == vertical ? v.y : v.x; }
    vec2 with_axis(vec2 v, double a) const {
        if (m_orientation == vertical)
            v.y = a;
        else
            v.x = a;
        return v;
    }
    double track_length() const;
    double puck_margin() const;

    int32_t m_orientation;
    scroll_data_source* m_data_source;
    SP<puck_control> m_puck;
    SP<scroll_track_control> m_track;
};

// Follows a puck drag: scrolls in proportion to the pointer's travel; Escape puts the view back.
class puck_drag_handler : public drag_handler {
public:
    puck_drag_handler(scroll_bar_control* bar, vec2 start_position, vec2 press_point);

    int32_t on_pointer_event(const px_event& event) override;

private:
    SP<scroll_bar_control> m_bar;
    vec2 m_start_position;
    vec2 m_press_point;
    int32_t m_orientation;
};

/*
 * Turns pointer movement into a clamped size that is written straight through a caller-supplied
 * pointer, so that double must outlive the drag. One function publishes the strip along a panel
 * edge where a resize can begin, and another builds the handler from the starting event. Each move
 * then recomputes the size, marks the owner for layout and picks the cursor.
 */
#include "drag_resizer.h"

#include <algorithm>
#include <cmath>

#include "px_event.h"

drag_resizer::drag_resizer(const px_event& start, double* target, control* owner, bool horizontal,
                           double min, double max, double factor, double snap)
    : m_target(target), m_owner(owner), m_horizontal(horizontal), m_min(min), m_max(max),
      m_factor(factor), m_snap(snap), m_start_value(*target), m_start_point(start.position),
      m_cursor(horizontal ? cursor_horizontal : cursor_vertical) {
    // A double click resets the size to the snap value, clamped to the limits, and the next event
    // fed in ends the drag.
    if (start.type == px_event_button && start.clicks == 2) {
        *m_target = std::min(m_max, std::max(m_min, m_snap));
        if (m_owner)
            m_owner->set_needs_layout();
        m_finished = true;
    }
}

int32_t drag_resizer::on_pointer_event(const px_event& event) {
    if (m_finished)
        return drag_done;
    if (event.type == px_event_key)
        return event.down && event.key == px_key_escape ? drag_done : drag_continue;
    if (event.type == px_event_button)
        return event.clicks == 0 ? drag_done : drag_continue;
    if (event.type != px_event_move)
        return drag_continue;
    double moved =
        m_horizontal ? event.position.x - m_start_point.x : event.position.y - m_start_point.y;
    // Measured from the press, not the previous move, so distance lost to clamping or snapping
    // never accumulates.
    double h = m_start_value + m_factor * moved;
    if (m_snap != 0) {
        bool snapped = *m_target == m_snap;
        double speed = std::hypot(event.velocity.x, event.velocity.y);
        // Only a slow pointer is caught, but a caught one is held in a wider band at any speed.
        // With snap 200 and factor 1, it catches within 195 to 205 and lets go outside 192 to 208.
        if (speed < 150 || snapped) {
            double band = m_factor * (snapped ? 8 : 5);
            double lo = m_snap - band, hi = m_snap + band;
            // A negative factor makes the band negative, which reverses its ends.
            if (lo > hi)
                std::swap(lo, hi);
            if (h >= lo && h <= hi)
                h = m_snap;
        }
    }
    double v = std::min(m_max, std::max(m_min, h));
    if (std::fabs(std::fabs(m_factor) - 1) <= 0.001)
        v = std::floor(v);
    *m_target = v;
    if (m_owner)
        m_owner->set_needs_layout();
    if (m_horizontal)
        m_cursor = v == m_min ? cursor_right : v == m_max ? cursor_left : cursor_horizontal;
    else
        m_cursor = v == m_min ? cursor_up : v == m_max ? cursor_down : cursor_vertical;
    return drag_continue_handled;
}

void add_edge_resize_handle(control& panel, const double* size, double minimum, int32_t edge,
                            int32_t handle_id, std::vector<resize_handle>& out) {
    control* parent = panel.parent();
    if (!parent)
        return;
    double value = *size;
    double limit = (edge == edge_right ? parent->width() : parent->height()) - 50;
    // The size can neither shrink nor grow, so no handle is offered.
    if (minimum > value && value > limit)
        return;
    int32_t cursor;
    if (edge == edge_right)
        cursor = (value > minimum ? drag_resizer::cursor_left : 0) +
                 (value < limit ? drag_resizer::cursor_right : 0);
    else
        cursor = (value > minimum ? drag_resizer::cursor_down : 0) +
                 (value < limit ? drag_resizer::cursor_up : 0);
    rect f = panel.frame();
    // The strip reaches 3 units to either side of the edge.
    rect area = edge == edge_right ? rect{f.x1 - 3, f.y0, f.x1 + 3, f.y1}
                : edge == edge_top ? rect{f.x0, f.y0 - 3, f.x1, f.y0 + 3}
                                   : rect{f.x0, f.y1 - 3, f.x1, f.y1 + 3};
    out.push_back({area, cursor, parent, handle_id});
}

SP<drag_resizer> create_edge_resizer(control& panel, double* size, double minimum, double snap,
                                     int32_t kind, const px_event& event) {
    control* parent = panel.parent();
    double d = parent ? (kind == edge_resizer_horizontal ? parent->width() : parent->height()) : 0;
    // A snap point must lie strictly between the limits; 0 switches snapping off.
    if (!(minimum < snap && snap < d - 50))
        snap = 0;
    // Inverted, a vertical move of -10 adds 10 to the size.
    double factor = kind == edge_resizer_inverted ? -1 : 1;
    return SP<drag_resizer>(new drag_resizer(event, size, parent, kind == edge_resizer_horizontal,
                                             minimum, d - 50, factor, snap));
}

/*
 * Turns a grid_layout's fractions into frames for cell controls and border strips, and lets the
 * inner lines be dragged. The setters store a value and ask for layout; layout() then places the
 * cells and reuses or rebuilds the borders. collect_resize_handles() packs a cell index and an
 * axis into each handle id, and create_resizer() unpacks that id and gives the drag the address of
 * a line inside m_layout. The order of m_layout.cells therefore ties together the controls, the
 * handles and the drags.
 */
#include "grid_layout_control.h"

#include <algorithm>

#include "class_info.h"
#include "drag_resizer.h"
#include "property_impl.h"
#include "render_context.h"
#include "resize_handle.h"

void border_control::draw(px_render_context& context, const rect&, vec2) {
    texture_ref fill;
    fill.tint = m_color;
    context.draw_texture({0, 0, width(), height()}, fill);
}

// Built once, on the first call. The property defaults, 0 and opaque black, match the member
// initialisers in the header.
const class_info* grid_layout_control::record() {
    static const class_info r = [] {
        using self = grid_layout_control;
        class_info info{"grid_layout_control", control_class_info(), property_table::create()};
        info.properties->add(std::make_unique<property_impl<self, int32_t>>(
            "border_size", &self::border_size, &self::set_border_size, 0));
        info.properties->add(std::make_unique<property_impl<self, color_property>>(
            "border_color", &self::border_color, &self::set_border_color, color(0xff000000u)));
        return info;
    }();
    return &r;
}
const class_info* grid_layout_control::get_class_info() const {
    return record();
}

grid_layout_control::grid_layout_control() = default;

void grid_layout_control::set_layout_value(const grid_layout& layout) {
    m_layout = layout;
    set_needs_layout();
}

void grid_layout_control::set_cell_controls(std::vector<control*> controls) {
    // Controls are held by plain pointer and the old ones are still asked for their parent here,
    // so they must be alive during this call. One that has since moved to another parent is left
    // there.
    for (control* old : m_cells)
        if (std::find(controls.begin(), controls.end(), old) == controls.end() &&
            old->parent() == this)
            remove_child(old);
    m_cells = std::move(controls);
    // A control kept from the old list already has this parent and is not added twice.
    for (control* c : m_cells)
        if (c->parent() != this)
            add_child(c);
    set_needs_layout();
}

void grid_layout_control::set_border_size(int32_t size) {
    if (size == m_border_size)
        return;
    m_border_size = size;
    set_needs_layout();
}

void grid_layout_control::set_border_color(color c) {
    if (c == m_border_color)
        return;
    m_border_color = c;
    // Layout is asked for even though no frame changes, because layout() is where the borders
    // receive their colour.
    set_needs_layout();
}

void grid_layout_control::layout() {
    rect bounds{0, 0, width(), height()};
    double s = dpi_scale();
    // Snapped to device pixels, so cells and strips share one width.
    double b = snap_to_pixel_grid(s, m_border_size);
    size_t n = std::min(m_cells.size(), m_layout.cells.size());
    for (size_t i = 0; i < n; ++i)
        m_cells[i]->set_frame(m_layout.cell_rect(bounds, m_layout.cells[i], b, s));

    // Each cell asks for the strip on its right and the one below it, never left or above, so
    // neighbours do not both draw the same stretch. The right strip runs on by b to fill the
    // corner where lines cross, except in the last row. With no border size the list stays empty
    // and old borders are removed below.
    std::vector<rect> wanted;
    if (m_border_size > 0) {
        int32_t last_col = int32_t(m_layout.cols.size()) - 1;
        int32_t last_row = int32_t(m_layout.rows.size()) - 1;
        for (const grid_cell& cell : m_layout.cells) {
            rect r = m_layout.cell_rect(bounds, cell, b, s);
            if (cell.x1 != last_col)
                wanted.push_back({r.x1, r.y0, r.x1 + b, cell.y1 == last_row ? r.y1 : r.y1 + b});
            if (cell.y1 != last_row)
                wanted.push_back({r.x0, r.y1, r.x1, r.y1 + b});
        }
        // A grid smaller than its borders would push them outside itself.
        for (rect& w : wanted)
            w = rect_intersect(w, bounds);
    }
    // An equal count means the existing controls can be moved in place. set_fill() only stores the
    // colour, so a change needs its own invalidation.
    if (m_borders.size() == wanted.size()) {
        for (size_t i = 0; i < wanted.size(); ++i) {
            m_borders[i]->set_frame(wanted[i]);
            if (m_borders[i]->fill() != m_border_color) {
                m_borders[i]->set_fill(m_border_color);
                m_borders[i]->invalidate_all();
            }
        }
        return;
    }
    for (const SP<border_control>& old : m_borders)
        remove_child(old.get());
    m_borders.clear();
    for (const rect& r : wanted) {
        SP<border_control> border(new border_control(m_border_color));
        border->set_frame(r);
        add_child(border.get());
        m_borders.push_back(std::move(border));
    }
}

void grid_layout_control::collect_resize_handles(std::vector<resize_handle>& out) {
    rect bounds{0, 0, width(), height()};
    int32_t last_col = int32_t(m_layout.cols.size()) - 1;
    int32_t last_row = int32_t(m_layout.rows.size()) - 1;
    for (size_t k = 0; k < m_layout.cells.size(); ++k) {
        const grid_cell& cell = m_layout.cells[k];
        // No border and scale 1 here, so the grab area lies around the line itself, two units to
        // either side.
        rect r = m_layout.cell_rect(bounds, cell, 0, 1.0);
        if (cell.x1 != last_col) {
            double m = 50 / width();
            double p = m_layout.cols[cell.x1];
            // The line must stay 50 units from the cell's own first line and from the line after
            // it. At width 200 with columns 0, 0.5, 1, m is 0.25 and the range is 0.25 to 0.75, so
            // both cursor flags are set. Index x1 + 1 exists because x1 is not the last line.
            double lo = m_layout.cols[cell.x0] + m, hi = m_layout.cols[cell.x1 + 1] - m;
            int32_t cursor = (p > lo ? drag_resizer::cursor_left : 0) +
                             (p < hi ? drag_resizer::cursor_right : 0);
            // Dropped only when both neighbours are too close: at width 60, a middle line has lo
            // 0.83 and hi 0.17. Even ids are column lines, odd ids row lines.
            if (!(p < lo && p > hi))
                out.push_back(
                    {{r.x1 - 2, r.y0 - 2, r.x1 + 2, r.y1 + 2}, cursor, this, int32_t(2 * k)});
        }
        if (cell.y1 != last_row) {
            double m = 50 / height();
            double p = m_layout.rows[cell.y1];
            double lo = m_layout.rows[cell.y0] + m, hi = m_layout.rows[cell.y1 + 1] - m;
            int32_t cursor =
                (p > lo ? drag_resizer::cursor_up : 0) + (p < hi ? drag_resizer::cursor_down : 0);
            if (!(p < lo && p > hi))
                out.push_back(
                    {{r.x0 - 2, r.y1 - 2, r.x1 + 2, r.y1 + 2}, cursor, this, int32_t(2 * k + 1)});
        }
    }
}

SP<drag_handler> grid_layout_control::create_resizer(int32_t handle_id, const px_event& event) {
    if (handle_id < 0 || size_t(handle_id / 2) >= m_layout.cells.size())
        return nullptr;
    const grid_cell& cell = m_layout.cells[size_t(handle_id / 2)];
    bool horizontal = handle_id % 2 == 0;
    std::vector<double>& lines = horizontal ? m_layout.cols : m_layout.rows;
    int32_t a = horizontal ? cell.x0 : cell.y0;
    int32_t b = horizontal ? cell.x1 : cell.y1;
    // The outer line has no line after it to limit a drag, so it cannot be moved.
    if (b + 1 >= int32_t(lines.size()))
        return nullptr;
    double extent = horizontal ? width() : height();
    double snap = double(b) / double(lines.size() - 1);
    // The drag writes through this address, so the vector of lines must keep its storage while the
    // drag lives. Limits and step are in fractions: 1 / extent is one unit.
    return SP<drag_handler>(new drag_resizer(event, &lines[size_t(b)], this, horizontal,
                                             lines[size_t(a)] + 50 / extent,
                                             lines[size_t(b) + 1] - 50 / extent, 1 / extent, snap));
}

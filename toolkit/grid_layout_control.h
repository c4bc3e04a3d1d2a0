#pragma once
// grid_layout_control: divides its area into the cells of a grid_layout, one child control per
// cell, with thin borders between cells and draggable splitters on the inner lines. Each cell's
// child paints into a layer of its own. When the cells and the cell controls differ in number,
// only the cells that have a control are laid out. UI thread only.

#include <cstdint>
#include <vector>

#include "color.h"
#include "control.h"
#include "grid_layout.h"

// A rectangle filled with one colour: the line between two cells.
class border_control : public control {
public:
    explicit border_control(color c) : m_color(c) {}
    color fill() const { return m_color; }
    void set_fill(color c) { m_color = c; }
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    bool is_opaque() const override { return true; }

private:
    color m_color;
};

class grid_layout_control : public control {
public:
    static const class_info* record();

    grid_layout_control();

    const grid_layout& layout_value() const { return m_layout; }
    grid_layout& layout_value() { return m_layout; }
    // A new layout (the controls stay as they are); asks for layout.
    void set_layout_value(const grid_layout& layout);
    // The control shown in cell i is controls[i]; each becomes a child, and children no longer
    // listed are removed.
    void set_cell_controls(std::vector<control*> controls);
    const std::vector<control*>& cell_controls() const { return m_cells; }
    const std::vector<SP<border_control>>& borders() const { return m_borders; }

    int32_t border_size() const { return m_border_size; }
    void set_border_size(int32_t size);
    color border_color() const { return m_border_color; }
    void set_border_color(color c);

    // ---- control ----
    const class_info* get_class_info() const override;
    bool wants_child_layers() const override { return true; }
    void layout() override;
    void collect_resize_handles(std::vector<resize_handle>& out) override;
    SP<drag_handler> create_resizer(int32_t handle_id, const px_event& event) override;

private:
    int32_t m_border_size = 0;
    color m_border_color = 0xff000000u;
    grid_layout m_layout;
    std::vector<control*> m_cells;
    std::vector<SP<border_control>> m_borders;
};

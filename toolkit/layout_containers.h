#pragma once
// Layout containers: controls that place their children.
//   grid_container_control         children in the cells of a grid of rows and columns; each track
//                                  keeps its measured size, and the space left over is shared out
//                                  by per-track weights in whole units;
//   themed_grid_container_control  the same grid with spacings from the theme (zero unless set);
//   themed_container_control       a themed_control holding one child inside its content margin.
// They follow the measure/arrange protocol of the control tree: get_size_constraints reports
// upward, layout assigns frames downward, on_child_changed passes changed constraints up.
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "control.h"
#include "themed_control.h"

class grid_container_control : public control {
public:
    // Alignment flags of a cell: without one for an axis, a child smaller than its cell is
    // centred on that axis.
    enum : int32_t { align_top = 1, align_bottom = 2, align_left = 4, align_right = 8 };

    // A cell holds its child: a handler run while the grid lays out may drop every other
    // reference. A child that leaves the grid loses its cell.
    struct grid_cell {
        SP<control> child;
        int32_t column0;
        int32_t row0;
        int32_t column1; // after the last
        int32_t row1;    // after the last
        int32_t flags;
    };

    // One track's measure.
    struct track {
        double min = 0;
        double max = 0;
        double preferred = 0;
    };

    grid_container_control(int32_t rows, int32_t columns);

    // Spacings are rounded by the UI scale. In this class they are stored and nothing more.
    virtual void set_inside_spacing(double spacing);
    // Both outside spacings.
    virtual void set_outside_spacing(double spacing);
    virtual void set_outside_vspacing(double spacing);
    virtual void set_outside_hspacing(double spacing);

    double inside_spacing() const { return m_inside_spacing; }
    double outside_vspacing() const { return m_outside_vspacing; }
    double outside_hspacing() const { return m_outside_hspacing; }

    // Adds the child in one cell and marks the grid for layout.
    void add(control* child, int32_t row, int32_t column, int32_t flags);
    // Removes the first cell of the child, and the child.
    void remove(control* child);
    const std::vector<grid_cell>& cells() const { return m_cells; }

    // Written directly by the owner: a weight of 0 keeps a track at its measured size.
    std::vector<float> row_weights;
    std::vector<float> column_weights;

    // Sizes of tracks with the given measures and weights for an available length, each track
    // holding its share of the inside spacing (`half` on each inner edge). Exposed for tests.
    static std::vector<double> distribute(const std::vector<track>& tracks,
                                          const std::vector<float>& weights, double length,
                                          double half);
    // Min, max and preferred length of one axis: `outside` spacing on both ends.
    static track axis_totals(const std::vector<track>& tracks, const std::vector<float>& weights,
                             double outside, double inside);
    // Rows and columns measured from the children's constraints, ceiled to device pixels.
    void measure_tracks(std::vector<track>& rows, std::vector<track>& columns);

    size_constraints get_size_constraints() override;
    void layout() override;
    void on_child_changed(control& child) override;
    // Drops the cells of children that left.
    void on_children_changed() override;

protected:
    double m_inside_spacing;
    double m_outside_vspacing;
    double m_outside_hspacing;

private:
    std::vector<grid_cell> m_cells;
};

class themed_grid_container_control : public grid_container_control {
public:
    static const class_info* record();

    themed_grid_container_control(int32_t rows, int32_t columns);

    // A change marks for layout and tells the parent.
    void set_inside_spacing(double spacing) override;
    void set_outside_spacing(double spacing) override;
    void set_outside_vspacing(double spacing) override;
    void set_outside_hspacing(double spacing) override;

    const class_info* get_class_info() const override;

private:
    void spacing_changed();
};

class themed_container_control : public themed_control {
public:
    static const class_info* record();

    const class_info* get_class_info() const override;
    // The first child fills the frame inside the content margin.
    void layout() override;
    // The child's constraints with the margin added; none without a child.
    size_constraints get_size_constraints() override;
    void on_child_changed(control& child) override;
    void on_children_changed() override;

private:
    // The content margin, snapped to device pixels when the control shows in a native window.
    rect margin(bool& snapped) const;
};

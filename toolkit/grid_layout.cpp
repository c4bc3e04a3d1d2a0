/*
 * Reads a grid from a value, writes it back and computes where a cell lies inside given bounds.
 * Rows and columns are stored as boundary lines, fractions from 0 to 1, and a cell names its edges
 * by line index. from_value checks those indices against the lines, and cell_rect relies on that,
 * indexing without a check of its own.
 */
#include "grid_layout.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "log.h"

namespace {

// On failure out may hold the lines read so far, so callers pass a temporary.
bool read_lines(const value_object& object, const char* key, std::vector<double>& out) {
    const value* v = value_object_find(object, key);
    if (!v || !v->is_array())
        return false;
    out.clear();
    for (const value& e : v->as_array()) {
        if (!e.is_number())
            return false;
        double d = e.is_integer() ? double(e.as_int64()) : e.as_double();
        // Lines are fractions from 0 to 1, each beyond the one before.
        if (!std::isfinite(d) || (out.empty() ? d != 0.0 : d <= out.back()))
            return false;
        out.push_back(d);
    }
    return out.size() >= 2 && out.back() == 1.0;
}

bool read_index(const value& v, int32_t& out) {
    if (v.is_integer()) {
        int64_t i = v.as_int64();
        if (i < INT32_MIN || i > INT32_MAX)
            return false;
        out = int32_t(i);
        return true;
    }
    if (!v.is_real())
        return false;
    // Drops the fraction toward zero, so 2.9 reads as 2 and -0.5 as 0.
    double t = std::trunc(v.as_double());
    // Written as a negated range test so that NaN fails too. It must precede the cast, which is
    // undefined for a double outside the int32 range.
    if (!(t >= double(INT32_MIN) && t <= double(INT32_MAX)))
        return false;
    out = int32_t(t);
    return true;
}

// Indices are gathered in n first, so a wrong shape or a bad index leaves cell untouched.
bool read_cell(const value& v, grid_cell& cell) {
    int32_t n[4];
    if (v.is_number()) {
        if (!read_index(v, n[0]))
            return false;
        n[1] = n[2] = n[3] = n[0];
    } else if (v.is_array() && v.as_array().size() == 2) {
        if (!read_index(v.as_array()[0], n[0]) || !read_index(v.as_array()[1], n[1]))
            return false;
        n[2] = n[0];
        n[3] = n[1];
    } else if (v.is_array() && v.as_array().size() == 4) {
        for (int i = 0; i < 4; ++i)
            if (!read_index(v.as_array()[i], n[i]))
                return false;
    } else {
        return false;
    }
    cell = {n[0], n[1], n[2], n[3]};
    return true;
}

} // namespace

// Everything is parsed into locals and moved into the members at the end, so a false return leaves
// the current layout as it was.
bool grid_layout::from_value(const value& v) {
    if (!v.is_object())
        return false;
    const value_object& object = v.as_object();
    std::vector<double> new_rows, new_cols;
    if (!read_lines(object, "rows", new_rows) || !read_lines(object, "cols", new_cols))
        return false;
    const value* c = value_object_find(object, "cells");
    if (!c || !c->is_array())
        return false;
    std::vector<grid_cell> new_cells;
    for (const value& e : c->as_array()) {
        grid_cell cell;
        if (!read_cell(e, cell))
            return false;
        new_cells.push_back(cell);
    }
    // Cells count lines, not tracks: three column lines bound two columns, and the highest index
    // is 2.
    int32_t last_col = int32_t(new_cols.size()) - 1, last_row = int32_t(new_rows.size()) - 1;
    for (const grid_cell& cell : new_cells) {
        // Only the outer side of each edge is tested here; the ordering test below bounds the
        // other side, since x0 < x1 <= last_col.
        bool inside = cell.x0 >= 0 && cell.x1 <= last_col && cell.y0 >= 0 && cell.y1 <= last_row;
        // A cell that spans no column or no row would have no room at all.
        if (!inside || cell.x0 >= cell.x1 || cell.y0 >= cell.y1) {
            log_line() << "invalid cell: (" << cell.x0 << "," << cell.y0 << " " << cell.x1 << ","
                       << cell.y1 << ")";
            return false;
        }
    }
    rows = std::move(new_rows);
    cols = std::move(new_cols);
    cells = std::move(new_cells);
    return true;
}

// Writes the form from_value reads, with every cell as four indices whatever shape it was read
// from.
value grid_layout::to_value() const {
    auto lines = [](const std::vector<double>& l) {
        std::vector<value> out;
        for (double d : l)
            out.push_back(value::construct_double(d));
        return value::construct_array_move(std::move(out));
    };
    std::vector<value> cell_values;
    for (const grid_cell& c : cells) {
        std::vector<value> four{value::construct_int(c.x0), value::construct_int(c.y0),
                                value::construct_int(c.x1), value::construct_int(c.y1)};
        cell_values.push_back(value::construct_array_move(std::move(four)));
    }
    value_object object;
    object.emplace("rows", lines(rows));
    object.emplace("cols", lines(cols));
    object.emplace("cells", value::construct_array_move(std::move(cell_values)));
    return value::construct_object_move(std::move(object));
}

rect grid_layout::cell_rect(const rect& bounds, const grid_cell& cell, double border,
                            double scale) const {
    double w = bounds.width(), h = bounds.height();
    // A line is stored as a fraction; multiplied back it may fall a hair short of the whole unit
    // it was dragged to, and flooring would then lose a device pixel. Millionths of a unit are
    // below any pixel grid; the rounding never leaves the bounds.
    auto at = [](double origin, double extent, double fraction) {
        // For example, 100 * 0.29 comes out just under 29 in doubles and would floor to 28;
        // rounded to millionths it is 29.
        double v = origin + std::round(extent * fraction * 1e6) / 1e6;
        return std::max(origin, std::min(origin + extent, v));
    };
    rect r{at(bounds.x0, w, cols[cell.x0]), at(bounds.y0, h, rows[cell.y0]),
           at(bounds.x0, w, cols[cell.x1]), at(bounds.y0, h, rows[cell.y1])};
    r = floor_rect_to_pixel_grid(scale, r);
    double half = border / 2;
    if (cell.x0 != 0)
        r.x0 += half;
    if (cell.y0 != 0)
        r.y0 += half;
    if (cell.x1 != int32_t(cols.size()) - 1)
        r.x1 -= half;
    if (cell.y1 != int32_t(rows.size()) - 1)
        r.y1 -= half;
    // Snapped a second time because half a border need not be a whole pixel: a border of 5 moves
    // an edge by 2.5.
    return floor_rect_to_pixel_grid(scale, r);
}

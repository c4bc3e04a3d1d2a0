/*
 * Validates a grid layout given as fractional row and column lines plus cells that index them, and
 * splits a window's height into content, panel and status strips. The two functions share no
 * state. Strips are cut from the bottom up, so each height limits what remains above it.
 */
#include "window_layout.h"

#include <algorithm>
#include <cmath>

bool check_grid_layout(const grid_layout& layout, std::string& reason) {
    auto lines_ok = [](const std::vector<double>& lines) {
        if (lines.size() < 2 || lines.front() != 0.0 || lines.back() != 1.0)
            return false;
        // The negated comparison also rejects NaN, which a plain <= test would let through.
        for (size_t i = 1; i < lines.size(); ++i)
            if (!(lines[i] > lines[i - 1]))
                return false;
        return true;
    };
    if (!lines_ok(layout.rows) || !lines_ok(layout.cols)) {
        reason = "rows and cols must ascend from 0 to 1";
        return false;
    }
    if (layout.cells.empty()) {
        reason = "no cells";
        return false;
    }
    // This cap also bounds the pairwise overlap loop below, whose cost grows quadratically.
    if (layout.cells.size() > max_layout_cells) {
        reason = "more than " + std::to_string(max_layout_cells) + " cells";
        return false;
    }
    int32_t last_col = static_cast<int32_t>(layout.cols.size()) - 1;
    int32_t last_row = static_cast<int32_t>(layout.rows.size()) - 1;
    for (size_t i = 0; i < layout.cells.size(); ++i) {
        const grid_cell& c = layout.cells[i];
        if (c.x0 < 0 || c.y0 < 0 || c.x1 > last_col || c.y1 > last_row || c.x0 >= c.x1 ||
            c.y0 >= c.y1) {
            reason = "cell " + std::to_string(i) + " is empty or outside the lines";
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            const grid_cell& d = layout.cells[j];
            // Strict comparisons let cells share an edge: column spans 0-1 and 1-2 do not overlap,
            // since 1 < 1 is false.
            if (c.x0 < d.x1 && d.x0 < c.x1 && c.y0 < d.y1 && d.y0 < c.y1) {
                reason = "cells " + std::to_string(j) + " and " + std::to_string(i) + " overlap";
                return false;
            }
        }
    }
    return true;
}

window_strips compute_window_strips(vec2 size, double status_height, double panel_height,
                                    double scale) {
    window_strips out;
    double bottom = size.y;
    // A negative height means no strip, while zero still counts as present.
    if (status_height >= 0) {
        double h = snap_to_pixel_grid(scale, status_height);
        if (h >= size.y)
            out.status = rect{0, size.y, size.x, size.y};
        else
            out.status = rect{0, size.y - h, size.x, size.y};
        bottom = out.status.y0;
    } else {
        out.status = rect{0, size.y, size.x, size.y};
    }
    if (panel_height >= 0) {
        double own = snap_to_pixel_grid(scale, panel_height);
        // Limits the panel to 80% of the space above the status strip, floored to a whole device
        // pixel: bottom 701 at scale 1.5 gives 841 / 1.5, about 560.67.
        double most = std::floor(0.8 * bottom * scale) / scale;
        double h = std::min(own, most);
        out.panel = rect{0, bottom - h, size.x, bottom};
        bottom -= h;
    }
    out.content = rect{0, 0, size.x, bottom};
    return out;
}

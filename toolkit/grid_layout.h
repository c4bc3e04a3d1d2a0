#pragma once
// grid_layout: how a window's sheet area divides into groups. Row and column lines are fractions
// of the height and width (first 0, last 1, strictly ascending); each cell spans from one column
// line to a later one and from one row line to a later one. Sessions save it and plugins exchange
// it as a value:
//   {"rows": [0.0, 0.5, 1.0], "cols": [0.0, 1.0], "cells": [[0, 0, 1, 1], [0, 1, 1, 2]]}
// A cell may also be written as one number n (n, n, n, n) or as [a, b] (a, b, a, b).

#include <cstdint>
#include <vector>

#include "geometry.h"
#include "value.h"

struct grid_cell {
    int32_t x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    friend bool operator==(const grid_cell&, const grid_cell&) = default;
};

struct grid_layout {
    std::vector<double> rows{0.0, 1.0};
    std::vector<double> cols{0.0, 1.0};
    std::vector<grid_cell> cells{grid_cell{}};

    friend bool operator==(const grid_layout&, const grid_layout&) = default;

    // Replaces the layout from a session or plugin value. Unchanged, without a message, when a key
    // is missing or holds something of the wrong kind, or when the lines are not finite,
    // ascending fractions from 0 to 1 (two or more). Unchanged, logging "invalid cell: (x0,y0
    // x1,y1)" for the first bad one, when a cell names a line that does not exist or spans none.
    // True when the layout was replaced.
    bool from_value(const value& v);
    value to_value() const;

    // The cell's rect within bounds at the device scale, on whole device pixels, with each inner
    // edge giving up half of the border width. The cell must be valid for this layout.
    rect cell_rect(const rect& bounds, const grid_cell& cell, double border, double scale) const;
};

#pragma once
// The arithmetic of an editor window's layout: whether a grid layout holds together, and how the
// window's height divides between the groups, a shown bottom panel and the status bar.

#include <string>
#include <vector>

#include "geometry.h"
#include "grid_layout.h"

// The most groups a window shows.
constexpr size_t max_layout_cells = 64;

// True when the layout can be shown: lines ascending within 0..1 (two or more of each), at least
// one and at most max_layout_cells cells, each inside the lines, spanning at least one column and
// row, and no two overlapping. Otherwise false with the reason.
bool check_grid_layout(const grid_layout& layout, std::string& reason);

struct window_strips {
    rect status;  // empty at the bottom edge without a status bar or when it would not fit
    rect panel;   // empty without a shown panel
    rect content; // the groups (and, once there is one, the side bar)
};

// The strips of a window of `size` at the device `scale`. status_height and panel_height are the
// controls' own heights (negative: no such control). The status bar's height snaps to the device
// grid and is not subtracted when it is at least the window's height; the panel gets at most 80 %
// of the height above the status bar, rounded down to whole device pixels.
window_strips compute_window_strips(vec2 size, double status_height, double panel_height,
                                    double scale);

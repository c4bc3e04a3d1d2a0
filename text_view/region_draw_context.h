#pragma once
// Drawing region sets in the text area: the selection, find results, bracket and tag matches and
// the regions of commands and plugins. In the text view each region becomes one polygon that
// follows its visual lines, with the border width, corner radius and corner style of the colour
// scheme; in a scaled pass (the minimap) it becomes the plain backgrounds of its runs. Regions can
// also be underlined, and empty regions marked with a bar (or an underline in overwrite form).
//
// Only the regions that touch the visible text are drawn; they are found by binary search, and each
// region's walk visits only its own text inside the clip, so a set of 10^5 regions costs what the
// clip shows. Collinear points are merged while a polygon is built. UI thread only.

#include <cstdint>
#include <utility>
#include <vector>

#include "layout_walks.h"
#include "token_renderer.h"

class Canvas;
class RegionSet;
struct Style;

// The index range [first, last) of the regions of `set` that touch `range`: from the first region
// whose larger end is at least the range's smaller end, up to the first whose smaller end is past
// the range's larger end. Regions of a set are ordered by their smaller ends; overlapping regions
// (sets filled unmerged) are found as long as that order holds.
std::pair<size_t, size_t> regions_in_range(const SelectionRegion& range, const RegionSet& set);

// The points of a polygon being built; a point that continues a vertical or horizontal edge moves
// the edge's end instead of adding a corner.
struct point_list {
    std::vector<vec2> points;
    void push(double x, double y);
};

// The pixel shape of region outlines, from the scheme (kept in range here: a user's scheme can say
// anything).
struct region_shape {
    // 0..4.
    int32_t border_width = 0;
    // 0..10; 0 with square corners.
    int32_t corner_radius = 0;
    // 0 square, 1 round, 2 cut.
    int32_t corner_style = 0;
};
region_shape region_shape_of(const scheme_view_styles& colors);

// The visible visual lines of one region, as the outline walk gives them.
struct region_line {
    double top = 0;
    float left = 0;
    float right = 0;
};

// The polygon of a region from its visual lines (ordered top to bottom) with line height `h`.
// Fills `out` and returns the stroke width and corner radius it is drawn with.
void region_outline_polygon(const std::vector<region_line>& lines, double h, bool outline,
                            int32_t width, std::vector<vec2>& out);

// Draws the regions of `set` that touch `visible`: in a scaled pass the backgrounds of their runs
// in the style's background; otherwise one polygon per region, filled in the style's background
// (when `fill`) and outlined in `outline_color` (when `outline`).
void draw_regions(TokenStorage& storage, uint32_t k, Canvas* canvas, const layout_rect& clip,
                  const SelectionRegion& visible, const RegionSet& set, const Style* style,
                  bool outline, bool fill, bool scaled, uint32_t outline_color,
                  const region_shape& shape);

// Underlines the non-empty regions of `set` that touch `visible` in the style's decoration colour
// and underline kind (solid in a scaled pass).
void underline_regions(TokenStorage& storage, uint32_t k, Canvas* canvas, const layout_rect& clip,
                       const SelectionRegion& visible, const RegionSet& set, const Style& style,
                       bool scaled);

// The marks of the empty regions of `set` that touch `visible`: a two-pixel bar left of the
// position, or in overwrite form a two-pixel underline as wide as the character there (a blank at
// the end of the text), in the base font of the renderer's layout.
void draw_empty_region_marks(TokenRenderer& renderer, Canvas* canvas,
                             const SelectionRegion& visible, const RegionSet& set, uint32_t color,
                             bool overwrite);

// --- the drawing operations of underlines, shared with the text runs

// An underline of `kind` (1 solid, 3 stippled, anything else squiggly) under the characters
// [begin, end) from (x, y) (y: the text top) to `right`, less the trailing blanks.
void draw_underline(Canvas* canvas, uint32_t color, MeasuringFont* font, double x, double y,
                    double right, const char32_t* begin, const char32_t* end, int kind);
// A zigzag from x to `right` at y, two pixels high; at most 1024 points, the last one flat.
void draw_squiggle(Canvas* canvas, double x, double y, double right, uint32_t color);

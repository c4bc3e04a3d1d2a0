#pragma once
// The geometry of borders, polygon outlines and cut corners, shared by the raster context. All
// coordinates here are device pixels; widths and radii arrive already multiplied by the scale.

#include <cstdint>
#include <vector>

#include "render_context.h"

enum border_side : int32_t { side_top = 0, side_right = 1, side_bottom = 2, side_left = 3 };

bool border_side_visible(const box_border& b, int32_t side);
// Some side is visible.
bool border_is_visible(const box_border& b);
// All sides with a width above 0 have equal widths, and all visible sides equal styles and colours.
bool border_is_uniform(const box_border& b);

// Adjacent sides painted together: `count` sides clockwise from `first`, with the nudges that widen
// a degenerate inset rect.
struct border_group {
    int32_t first;
    int32_t count;
    int32_t nudge_x;
    int32_t nudge_y;
    friend bool operator==(const border_group&, const border_group&) = default;
};
// The groups of the general case, in painting order. A side that is not visible is in no group.
std::vector<border_group> border_groups(const box_border& b);

// A path of lines and quadratic curves, in device pixels.
struct render_path {
    enum verb : uint8_t { move, line, quad, close };
    std::vector<verb> verbs;
    std::vector<vec2> points; // move and line: 1, quad: 2 (control, end), close: 0

    void move_to(vec2 p) {
        verbs.push_back(move);
        points.push_back(p);
    }
    void line_to(vec2 p) {
        verbs.push_back(line);
        points.push_back(p);
    }
    void quad_to(vec2 c, vec2 p) {
        verbs.push_back(quad);
        points.push_back(c);
        points.push_back(p);
    }
    void close_path() { verbs.push_back(close); }
    bool empty() const { return verbs.empty(); }
};

// Where the line through a1-a2 meets the line through b1-b2; false when they are parallel.
bool offset_line_intersection(vec2 a1, vec2 a2, vec2 b1, vec2 b2, vec2& out);

// Appends vertex `index` of a polygon outline moved half a stroke (h) toward the inside of an
// outline running clockwise on screen. Points are logical; origin and scale take them to device
// pixels.
void polygon_outline_vertex(vec2 prev, vec2 cur, vec2 next, uint32_t index, vec2 origin, vec2 scale,
                            double h, render_path& path);

// The copy of `in` whose corners are cut by `radius` along both sides: rounded with a quadratic
// curve through the corner as control point, or bevelled with a straight line.
void round_path_corners(render_path& out, const render_path& in, float radius, bool bevel);

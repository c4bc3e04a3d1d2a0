#pragma once
// Geometry: rectangles in logical units and in device pixels, rounding of lengths to whole
// pixels, and the rectangle operations that layers, render contexts and controls share.
//
// Logical units are doubles; a render context multiplies them by its DPI scale to reach device
// pixels. The global UI scale (ui_scale) is a different thing: a user setting by which controls and
// themes multiply their own lengths through dpi_scale_round.
//
// Plain values and free functions; only rect_subtract allocates. The UI scale is set once at
// start-up, before other threads read it.

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <vector>

#include "vec2.h"

// {left, top, right, bottom}. Empty when x0 >= x1 or y0 >= y1; nothing normalises, so an empty
// result may have x0 > x1.
struct rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    bool empty() const { return !(x0 < x1) || !(y0 < y1); }
    bool contains(vec2 p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
    vec2 origin() const { return {x0, y0}; }
    vec2 size() const { return {x1 - x0, y1 - y0}; }
    rect translated(vec2 d) const { return {x0 + d.x, y0 + d.y, x1 + d.x, y1 + d.y}; }
    friend bool operator==(const rect&, const rect&) = default;
};

// Device pixels. empty_irect marks "no dirty area" and "no clip": a union with it by min/max of
// the edges gives the other operand.
struct irect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    bool empty() const { return x0 >= x1 || y0 >= y1; }
    friend bool operator==(const irect&, const irect&) = default;
};
constexpr irect empty_irect{
    std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
    std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};

// The global UI scale: 1 until start-up reads the "ui_scale" setting.
double ui_scale();
void set_ui_scale(double scale);

// length × UI scale rounded to a whole number (whole, not divided back): v < 0 gives
// ceil(v - (0.5 - 2^-52)), else floor(v + (0.5 - 2^-52)); so 0.5 and 1.5 round toward zero.
double dpi_scale_round(double length);
// The same rounding applied to value × scale, divided by scale again.
double snap_to_pixel_grid(double scale, double value);
rect snap_rect_to_pixel_grid(double scale, const rect& r);
// floor(edge × scale) / scale on each edge.
rect floor_rect_to_pixel_grid(double scale, const rect& r);
// Each edge clamped to the int32 range and truncated toward zero; a NaN edge becomes the edge of
// empty_irect. Callers that want the covering pixels floor x0, y0 and ceil x1, y1 first.
irect rect_to_irect_clamped(const rect& r);

// May be empty.
rect rect_intersect(const rect& a, const rect& b);
// The parts of a that b does not cover, in the order top strip, bottom strip, left piece, right
// piece (each only when present); {a} when the two do not overlap (touching does not overlap);
// nothing when b covers a; {a} when b is empty. The pieces are disjoint.
std::vector<rect> rect_subtract(const rect& a, const rect& b);
// Every edge differs by less than 1e-10.
bool rect_nearly_equal(const rect& a, const rect& b);
// The bounds of the segment a-b drawn with the given thickness.
rect thick_line_bounds(const vec2& a, const vec2& b, double thickness);
// Writes "(x0,y0 x1,y1)", for diagnostics.
void ostream_write_rect(std::ostream& out, const irect& r);

#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

// 0.5 - 2^-52: 0.5 and 1.5 round toward zero and 0.49999999999999994 stays 0; from 2.5 on the
// addition itself rounds, so larger halves go away from zero.
constexpr double almost_half = 0.4999999999999998;

double g_ui_scale = 1.0;

double round_halves_toward_zero(double v) {
    return v < 0 ? std::ceil(v - almost_half) : std::floor(v + almost_half);
}

int32_t clamp_edge(double v, int32_t nan_edge) {
    if (std::isnan(v))
        return nan_edge;
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

} // namespace

double ui_scale() {
    return g_ui_scale;
}
void set_ui_scale(double scale) {
    g_ui_scale = scale;
}

double dpi_scale_round(double length) {
    return round_halves_toward_zero(g_ui_scale * length);
}

double snap_to_pixel_grid(double scale, double value) {
    return round_halves_toward_zero(value * scale) / scale;
}

rect snap_rect_to_pixel_grid(double scale, const rect& r) {
    return {snap_to_pixel_grid(scale, r.x0), snap_to_pixel_grid(scale, r.y0),
            snap_to_pixel_grid(scale, r.x1), snap_to_pixel_grid(scale, r.y1)};
}

rect floor_rect_to_pixel_grid(double scale, const rect& r) {
    return {std::floor(r.x0 * scale) / scale, std::floor(r.y0 * scale) / scale,
            std::floor(r.x1 * scale) / scale, std::floor(r.y1 * scale) / scale};
}

irect rect_to_irect_clamped(const rect& r) {
    return {clamp_edge(r.x0, empty_irect.x0), clamp_edge(r.y0, empty_irect.y0),
            clamp_edge(r.x1, empty_irect.x1), clamp_edge(r.y1, empty_irect.y1)};
}

rect rect_intersect(const rect& a, const rect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

std::vector<rect> rect_subtract(const rect& a, const rect& b) {
    // An empty b covers nothing; without this test a b of zero width would cut a into pieces that
    // overlap, some of them empty.
    if (b.empty() || a.x0 >= b.x1 || b.x0 >= a.x1 || a.y0 >= b.y1 || b.y0 >= a.y1)
        return {a};
    std::vector<rect> out;
    if (a.y0 < b.y0 && b.y0 < a.y1)
        out.push_back({a.x0, a.y0, a.x1, b.y0});
    if (a.y0 < b.y1 && b.y1 < a.y1)
        out.push_back({a.x0, b.y1, a.x1, a.y1});
    double mid_y0 = std::max(a.y0, b.y0), mid_y1 = std::min(a.y1, b.y1);
    if (a.x0 < b.x0 && b.x0 < a.x1)
        out.push_back({a.x0, mid_y0, b.x0, mid_y1});
    if (a.x0 < b.x1 && b.x1 < a.x1)
        out.push_back({b.x1, mid_y0, a.x1, mid_y1});
    return out;
}

bool rect_nearly_equal(const rect& a, const rect& b) {
    return std::fabs(a.x0 - b.x0) < 1e-10 && std::fabs(a.y0 - b.y0) < 1e-10 &&
           std::fabs(a.x1 - b.x1) < 1e-10 && std::fabs(a.y1 - b.y1) < 1e-10;
}

rect thick_line_bounds(const vec2& a, const vec2& b, double thickness) {
    // A vertical segment divides by zero into an infinite slope, whose atan gives the horizontal
    // offset it needs; a horizontal one gives -1/0 and a vertical offset.
    double angle = std::atan(-1.0 / ((a.y - b.y) / (a.x - b.x)));
    vec2 offset{std::cos(angle) * thickness / 2, std::sin(angle) * thickness / 2};
    vec2 corners[4] = {a + offset, a - offset, b + offset, b - offset};
    rect r{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const vec2& c : corners) {
        r.x0 = std::min(r.x0, c.x);
        r.y0 = std::min(r.y0, c.y);
        r.x1 = std::max(r.x1, c.x);
        r.y1 = std::max(r.y1, c.y);
    }
    return r;
}

void ostream_write_rect(std::ostream& out, const irect& r) {
    out << '(' << r.x0 << ',' << r.y0 << ' ' << r.x1 << ',' << r.y1 << ')';
}

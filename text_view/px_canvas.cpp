// Dotted lines and pixel-exact polylines: both ends go to device pixels, the segment is cut to the
// clip while its coordinates are still doubles (a ruler of a very long file lies far outside any
// int), and only the pixels inside are visited. Dots keep their even device coordinates whatever
// part of the segment the clip leaves.

#include "px_canvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cairo_render_context.h"
#include "color.h"
#include "geometry.h"
#include "render_context.h"

namespace {

struct dotted_line_data {
    vec2 from;
    vec2 to;
    uint32_t rgba;
};

uint32_t as_pixel(uint32_t rgba) {
    // Memory order is blue, green, red, alpha: red and blue change places.
    return (rgba & 0xff00ff00u) | (rgba & 0xffu) << 16 | (rgba >> 16 & 0xffu);
}

// The pixel memory, device transform and clip of the context, cut to the memory.
struct raw_target {
    pixel_buffer pixels;
    vec2 origin;
    vec2 scale;
    double device_scale = 1;
    // Device pixels that may be written: [x0, x1) × [y0, y1).
    irect clip;

    bool open(px_render_context& context) {
        if (!context.get_pixels(pixels) || !pixels.pixels)
            return false;
        origin = context.get_origin();
        scale = context.get_scale();
        device_scale = context.device_scale();
        clip = context.get_clip();
        clip.x0 = std::max(clip.x0, 0);
        clip.y0 = std::max(clip.y0, 0);
        clip.x1 = std::min(clip.x1, pixels.width);
        clip.y1 = std::min(clip.y1, pixels.height);
        return !clip.empty();
    }
    vec2 device(vec2 p) const { return {p.x * scale.x + origin.x, p.y * scale.y + origin.y}; }
    bool inside(int64_t x, int64_t y) const {
        return x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1;
    }
    void set(int64_t x, int64_t y, uint32_t pixel) { pixels.pixels[y * pixels.stride + x] = pixel; }
};

// [lo, hi) cut to [c0, c1), in doubles; false when nothing is left.
bool cut(double& lo, double& hi, double c0, double c1) {
    lo = std::max(lo, c0);
    hi = std::min(hi, c1);
    return lo < hi;
}

void draw_dotted(px_render_context& context, const void* data, uint32_t, const void*, uint32_t) {
    dotted_line_data d;
    std::copy_n(static_cast<const char*>(data), sizeof d, reinterpret_cast<char*>(&d));
    raw_target t;
    if (!t.open(context))
        return;
    vec2 a = t.device(d.from);
    vec2 b = t.device(d.to);
    double ax = std::floor(a.x + 0.5), ay = std::floor(a.y + 0.5);
    double bx = std::floor(b.x + 0.5), by = std::floor(b.y + 0.5);
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
        return;
    const bool thick = t.device_scale >= 2;
    const uint32_t pixel = as_pixel(d.rgba);
    if (ax == bx) {
        if (ax < t.clip.x0 || ax >= t.clip.x1)
            return;
        double lo = std::min(ay, by), hi = std::max(ay, by);
        // The first even y at or after the lower end, then at or after the clip's top.
        lo = 2 * std::ceil(lo / 2);
        if (!cut(lo, hi, t.clip.y0, t.clip.y1))
            return;
        int64_t x = static_cast<int64_t>(ax);
        for (int64_t y = static_cast<int64_t>(2 * std::ceil(lo / 2)); y < hi; y += 2) {
            t.set(x, y, pixel);
            if (thick && t.inside(x + 1, y))
                t.set(x + 1, y, pixel);
        }
    } else if (ay == by) {
        if (ay < t.clip.y0 || ay >= t.clip.y1)
            return;
        double lo = std::min(ax, bx), hi = std::max(ax, bx);
        lo = 2 * std::ceil(lo / 2);
        if (!cut(lo, hi, t.clip.x0, t.clip.x1))
            return;
        int64_t y = static_cast<int64_t>(ay);
        for (int64_t x = static_cast<int64_t>(2 * std::ceil(lo / 2)); x < hi; x += 2) {
            t.set(x, y, pixel);
            if (thick && t.inside(x, y + 1))
                t.set(x, y + 1, pixel);
        }
    }
}

// The header of a pixel-exact polyline's data block; the points follow as the second block.
struct polyline_data {
    uint32_t rgba;
};

void draw_exact_polyline(px_render_context& context, const void* data1, uint32_t, const void* data2,
                         uint32_t size2) {
    polyline_data d;
    std::copy_n(static_cast<const char*>(data1), sizeof d, reinterpret_cast<char*>(&d));
    size_t count = size2 / sizeof(vec2);
    std::vector<vec2> points(count);
    std::copy_n(static_cast<const char*>(data2), count * sizeof(vec2),
                reinterpret_cast<char*>(points.data()));
    raw_target t;
    if (!t.open(context))
        return;
    const bool thick = t.device_scale >= 2;
    const uint32_t pixel = as_pixel(d.rgba);
    for (size_t i = 0; i + 1 < count; ++i) {
        vec2 a = t.device(points[i]);
        vec2 b = t.device(points[i + 1]);
        double ax = std::trunc(a.x), ay = std::trunc(a.y);
        double bx = std::trunc(b.x), by = std::trunc(b.y);
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
            continue;
        double dx = bx - ax, dy = by - ay;
        if (dx != 0 && dy != 0 && std::fabs(dx) != std::fabs(dy))
            continue;
        double sx = dx > 0 ? 1 : dx < 0 ? -1 : 0;
        double sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
        double steps = std::max(std::fabs(dx), std::fabs(dy));
        // Walk the major axis over the part of [start, start ± steps) inside the clip, whose
        // bounds are small whole numbers; the minor coordinate follows from the step count.
        bool along_x = sx != 0;
        double start = along_x ? ax : ay;
        double s = along_x ? sx : sy;
        double lo = s > 0 ? start : start - steps + 1;
        double hi = s > 0 ? start + steps : start + 1;
        if (!cut(lo, hi, along_x ? t.clip.x0 : t.clip.y0, along_x ? t.clip.x1 : t.clip.y1))
            continue;
        for (int64_t m = static_cast<int64_t>(std::ceil(lo)); m < hi; ++m) {
            double k = (static_cast<double>(m) - start) * s;
            double xd = along_x ? static_cast<double>(m) : ax + sx * k;
            double yd = along_x ? ay + sy * k : static_cast<double>(m);
            // Compared as doubles: the minor coordinate may lie anywhere.
            if (!(xd >= t.clip.x0 && xd < t.clip.x1 && yd >= t.clip.y0 && yd < t.clip.y1))
                continue;
            int64_t x = static_cast<int64_t>(xd);
            int64_t y = static_cast<int64_t>(yd);
            t.set(x, y, pixel);
            if (thick && t.inside(x, y + 1))
                t.set(x, y + 1, pixel);
        }
    }
}

rect bounds_of(const vec2* points, uint32_t count) {
    rect r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (uint32_t i = 1; i < count; ++i) {
        r.x0 = std::min(r.x0, points[i].x);
        r.y0 = std::min(r.y0, points[i].y);
        r.x1 = std::max(r.x1, points[i].x);
        r.y1 = std::max(r.y1, points[i].y);
    }
    // Whole pixels on every side, and the pixel below for thick lines.
    return {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 2};
}

} // namespace

px_canvas::px_canvas(px_render_context& context, bool minimap)
    : m_context(context), m_minimap(minimap) {}

void px_canvas::fill_rect(const canvas_rect& r, uint32_t rgba) {
    texture_ref fill;
    fill.tint = rgba;
    m_context.draw_texture({r.x0, r.y0, r.x1 + 1, r.y1 + 1}, fill);
}

void px_canvas::fill_rect_exact(const canvas_rect& r, uint32_t rgba) {
    texture_ref fill;
    fill.tint = rgba;
    m_context.draw_texture({r.x0, r.y0, r.x1, r.y1}, fill);
}

void px_canvas::draw_line(vec2 from, vec2 to, uint32_t rgba) {
    if (m_minimap)
        return;
    if (from.x == to.x)
        from.x = to.x = std::floor(from.x + 0.5) + 0.5;
    if (from.y == to.y) {
        from.y += 0.5;
        to.y += 0.5;
    }
    m_context.draw_line(from, to, rgba, stroke_style{}, 1.0f);
}

void px_canvas::draw_dotted_line(vec2 from, vec2 to, uint32_t rgba) {
    if (m_minimap)
        return;
    dotted_line_data d{from, to, rgba};
    rect bounds{std::min(from.x, to.x) - 1, std::min(from.y, to.y) - 1, std::max(from.x, to.x) + 2,
                std::max(from.y, to.y) + 2};
    m_context.draw_custom(bounds, &d, sizeof d, nullptr, 0, draw_dotted);
}

void px_canvas::draw_polyline(const vec2* points, uint32_t count, uint32_t rgba, float width,
                              float style) {
    if (count == 0 || m_minimap)
        return;
    double scale = m_context.device_scale();
    if (width == 1.0f && style == 0 && scale == std::floor(scale)) {
        polyline_data d{rgba};
        m_context.draw_custom(bounds_of(points, count), &d, sizeof d, points,
                              static_cast<uint32_t>(count * sizeof(vec2)), draw_exact_polyline);
        return;
    }
    stroke_style stroke;
    stroke.corners = style != 0 ? corner_rounded : corner_sharp;
    m_context.draw_polyline(points, count, rgba, width, style, stroke);
}

void px_canvas::draw_polygon(const vec2* points, uint32_t count, uint32_t fill, uint32_t stroke,
                             float stroke_width, float corner_rounding, uint32_t flags) {
    if (count == 0)
        return;
    stroke_style s;
    // The corner style of a selection: 1 round, 2 cut.
    s.corners = flags == 1 ? corner_rounded : flags == 2 ? corner_bevelled : corner_sharp;
    m_context.draw_polygon(points, count, fill, stroke, stroke_width, corner_rounding, s);
}

void px_canvas::draw_polygons(const vec2* points, const uint32_t* counts, uint32_t polygons,
                              uint32_t fill, uint32_t stroke, float stroke_width,
                              float corner_rounding, uint32_t flags) {
    if (polygons == 0)
        return;
    // Recording and tiled contexts take them one by one, each culled to the tiles it touches.
    if (auto* cairo = dynamic_cast<cairo_render_context*>(&m_context)) {
        stroke_style s;
        s.corners = flags == 1 ? corner_rounded : flags == 2 ? corner_bevelled : corner_sharp;
        cairo->draw_polygons(points, counts, polygons, fill, stroke, stroke_width, corner_rounding,
                             s);
        return;
    }
    for (uint32_t i = 0; i < polygons; points += counts[i], ++i)
        draw_polygon(points, counts[i], fill, stroke, stroke_width, corner_rounding, flags);
}

double px_canvas::device_scale() {
    return m_context.device_scale();
}

#include "cairo_render_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "box_border.h"
#include "pixels.h"
#include "texture_table.h"

struct cairo_render_context::canvas {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    ~canvas() {
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
    }
};

namespace {

void set_source(cairo_t* cr, color c) {
    cairo_set_source_rgba(cr, color_red(c) / 255.0, color_green(c) / 255.0, color_blue(c) / 255.0,
                          color_alpha(c) / 255.0);
}

// A quadratic curve becomes the cubic that traces it exactly.
void add_path(cairo_t* cr, const render_path& path) {
    size_t pi = 0;
    vec2 current{};
    for (render_path::verb v : path.verbs) {
        switch (v) {
        case render_path::move:
            current = path.points[pi++];
            cairo_move_to(cr, current.x, current.y);
            break;
        case render_path::line:
            current = path.points[pi++];
            cairo_line_to(cr, current.x, current.y);
            break;
        case render_path::quad: {
            vec2 c = path.points[pi], e = path.points[pi + 1];
            pi += 2;
            cairo_curve_to(cr, current.x + 2.0 / 3.0 * (c.x - current.x),
                           current.y + 2.0 / 3.0 * (c.y - current.y), e.x + 2.0 / 3.0 * (c.x - e.x),
                           e.y + 2.0 / 3.0 * (c.y - e.y), e.x, e.y);
            current = e;
            break;
        }
        case render_path::close:
            cairo_close_path(cr);
            break;
        }
    }
}

// When two radii on one side add up to more than the side, all four shrink by one factor.
void fit_radii(const rect& r, float (&radii)[4]) {
    double w = r.width(), h = r.height(), f = 1;
    auto limit = [&](double side, double a, double b) {
        if (a + b > side && a + b > 0)
            f = std::min(f, side / (a + b));
    };
    limit(w, radii[0], radii[1]);
    limit(h, radii[1], radii[2]);
    limit(w, radii[2], radii[3]);
    limit(h, radii[3], radii[0]);
    if (f < 1)
        for (float& x : radii)
            x = float(std::max(0.0, x * f));
}

// Clockwise from the end of the top-left corner; radii top-left, top-right, bottom-right,
// bottom-left.
void add_rounded_rect(cairo_t* cr, rect r, const float (&in)[4]) {
    float radii[4] = {in[0], in[1], in[2], in[3]};
    fit_radii(r, radii);
    const double q = M_PI / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.x1 - radii[1], r.y0 + radii[1], radii[1], -q, 0);
    cairo_arc(cr, r.x1 - radii[2], r.y1 - radii[2], radii[2], 0, q);
    cairo_arc(cr, r.x0 + radii[3], r.y1 - radii[3], radii[3], q, 2 * q);
    cairo_arc(cr, r.x0 + radii[0], r.y0 + radii[0], radii[0], 2 * q, 3 * q);
    cairo_close_path(cr);
}

bool any_radius(const float (&radii)[4]) {
    return radii[0] != 0 || radii[1] != 0 || radii[2] != 0 || radii[3] != 0;
}

struct border_painter {
    cairo_t* cr;
    irect clip;
    const float (&radii)[4];
    const box_border& border;
    rect box;

    void reset_clip() {
        cairo_reset_clip(cr);
        if (clip.empty())
            cairo_rectangle(cr, 0, 0, 0, 0);
        else
            cairo_rectangle(cr, clip.x0, clip.y0, double(clip.x1) - clip.x0,
                            double(clip.y1) - clip.y0);
        cairo_clip(cr);
    }

    rect inset_rect(double w, double nx, double ny) const {
        rect r{box.x0 + w / 2, box.y0 + w / 2, box.x1 - w / 2, box.y1 - w / 2};
        if (r.x0 == r.x1) {
            if (nx > 0)
                r.x1 += nx;
            else
                r.x0 += nx;
        }
        if (r.y0 == r.y1) {
            if (ny > 0)
                r.y1 += ny;
            else
                r.y0 += ny;
        }
        return r;
    }

    void outline_path(double w, double nx, double ny) {
        rect r = inset_rect(w, nx, ny);
        if (!any_radius(radii)) {
            cairo_rectangle(cr, r.x0, r.y0, r.width(), r.height());
            return;
        }
        float inner[4];
        for (int i = 0; i < 4; ++i)
            inner[i] = float(std::max(0.0, radii[i] - w / 2));
        add_rounded_rect(cr, r, inner);
    }

    vec2 corner(int32_t i) const {
        switch (i & 3) {
        case 0:
            return {box.x0, box.y0};
        case 1:
            return {box.x1, box.y0};
        case 2:
            return {box.x1, box.y1};
        default:
            return {box.x0, box.y1};
        }
    }

    // The points of the corner at the start or end of side s, from the outer edge inward.
    std::vector<vec2> corner_points(int32_t s, bool at_end) const {
        static const vec2 along[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        static const vec2 inward[4] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
        vec2 t = along[s], n = inward[s];
        int32_t other = at_end ? (s + 1) & 3 : (s + 3) & 3;
        int32_t corner_index = at_end ? (s + 1) & 3 : s;
        vec2 o = corner(corner_index);
        double ws = border.widths[s], wo = border.widths[other];
        double sign = at_end ? -1 : 1;
        double m = std::max({ws, wo, double(radii[corner_index])});
        auto at = [&](double a, double b) {
            return vec2{o.x + sign * t.x * a + n.x * b, o.y + sign * t.y * a + n.y * b};
        };
        std::vector<vec2> pts;
        if (border_side_visible(border, other)) {
            pts.push_back(at(0, 0.25));
            pts.push_back(at(wo, ws + 0.25));
        }
        pts.push_back(at(wo, ws));
        pts.push_back(at(m, m));
        return pts;
    }

    void paint() {
        if (!border_is_visible(border))
            return;
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        if (border_is_uniform(border)) {
            double w = border.widths[side_top];
            if (w == 1 && !any_radius(radii)) {
                paint_hairline();
                return;
            }
            bool all = true;
            for (int32_t s = 0; s < 4; ++s)
                all = all && border_side_visible(border, s);
            if (all) {
                set_source(cr, border.colors[side_top]);
                cairo_set_line_width(cr, w);
                outline_path(w, 0, 0);
                cairo_stroke(cr);
                return;
            }
        }
        for (const border_group& g : border_groups(border)) {
            int32_t last = (g.first + g.count - 1) & 3;
            double w = border.widths[g.first];
            std::vector<vec2> poly;
            for (int32_t i = 0; i <= g.count; ++i)
                poly.push_back(corner(g.first + i));
            for (vec2 p : corner_points(last, true))
                poly.push_back(p);
            std::vector<vec2> start = corner_points(g.first, false);
            poly.insert(poly.end(), start.rbegin(), start.rend());
            cairo_new_path(cr);
            cairo_move_to(cr, poly[0].x, poly[0].y);
            for (size_t i = 1; i < poly.size(); ++i)
                cairo_line_to(cr, poly[i].x, poly[i].y);
            cairo_close_path(cr);
            cairo_clip(cr);
            set_source(cr, border.colors[g.first]);
            cairo_set_line_width(cr, w);
            outline_path(w, g.nudge_x, g.nudge_y);
            cairo_stroke(cr);
            reset_clip();
        }
    }

    // Every corner pixel is covered by exactly one line.
    void paint_hairline() {
        bool top = border_side_visible(border, side_top),
             right = border_side_visible(border, side_right),
             bottom = border_side_visible(border, side_bottom),
             left = border_side_visible(border, side_left);
        rect in{box.x0 + 0.5, box.y0 + 0.5, box.x1 - 0.5, box.y1 - 0.5};
        set_source(cr, border.colors[side_top]);
        cairo_set_line_width(cr, 1);
        auto line = [&](double x0, double y0, double x1, double y1) {
            cairo_move_to(cr, x0, y0);
            cairo_line_to(cr, x1, y1);
            cairo_stroke(cr);
        };
        if (top)
            line(left ? box.x0 + 1 : box.x0, in.y0, box.x1, in.y0);
        if (right)
            line(in.x1, top ? box.y0 + 1 : box.y0, in.x1, box.y1);
        if (bottom)
            line(right ? box.x1 - 1 : box.x1, in.y1, box.x0, in.y1);
        if (left)
            line(in.x0, bottom ? box.y1 - 1 : box.y1, in.x0, box.y0);
    }
};

bool opaque(color c) {
    return color_alpha(c) == 255;
}

// --- region shapes by their coverage masks
//
// The selection and the find results are hundreds of small rounded shapes, most of them alike (a
// word at many carets). Each distinct shape's coverage is rendered once by the drawing library
// into an 8-bit mask and kept; later shapes of the same outline are laid by their mask at whole
// pixel offsets. The library's coverage of a pixel depends only on the shape's edges relative to
// that pixel and on the shapes whose pixels it shares, so this gives exactly the library's pixels
// as long as (a) shapes are moved by whole pixels, (b) shapes that share a pixel are still drawn
// together as one path, and (c) the mask is laid with the library's own blend of an opaque colour
// by coverage. Everything else takes the ordinary path.

struct shape_mask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> coverage;
};

// Masks by shape, per thread (render contexts are made on whichever thread paints).
struct shape_mask_cache {
    std::unordered_map<std::string, shape_mask> masks;
    // Past this many the cache starts again (a mask is a few hundred bytes).
    static constexpr size_t most = 4096;
    // Larger shapes are drawn directly: their masks would cost more than they save.
    static constexpr int64_t largest_area = 128 * 128;
};

shape_mask_cache& shape_masks() {
    thread_local shape_mask_cache cache;
    return cache;
}

// The blend of the library's span renderer for an opaque colour at coverage a (per channel:
// colour x a + destination x (255 - a), each rounded as x / 255).
inline uint32_t mul8x2_8(uint32_t a, uint32_t b) {
    uint32_t t = (a & 0x00ff00ffu) * b + 0x00800080u;
    return ((t + ((t >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}
inline uint32_t add8x2_8x2(uint32_t a, uint32_t b) {
    uint32_t t = a + b;
    t |= 0x01000100u - ((t >> 8) & 0x00ff00ffu);
    return t & 0x00ff00ffu;
}
inline uint32_t lerp8x4(uint32_t src, uint32_t a, uint32_t dst) {
    uint32_t na = 255 - a;
    return add8x2_8x2(mul8x2_8(src, a), mul8x2_8(dst, na)) |
           add8x2_8x2(mul8x2_8(src >> 8, a), mul8x2_8(dst >> 8, na)) << 8;
}

// One shape of a polygon set in device pixels: its path, the pixel box its coverage can reach,
// and (when drawn by mask) its key.
struct device_shape {
    render_path path;
    irect box;
    int32_t group = -1;
    std::string key;
    const shape_mask* mask = nullptr;
};

bool rectilinear(const vec2* points, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        vec2 a = points[i], b = points[(i + 1) % count];
        if (a.x != b.x && a.y != b.y)
            return false;
    }
    return true;
}

// The pixel box of a path's points widened by `margin` pixels; false when a point is not a
// sensible device coordinate.
bool path_box(const render_path& path, int32_t margin, irect& out) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (vec2 p : path.points) {
        if (!(std::fabs(p.x) < 1e7 && std::fabs(p.y) < 1e7))
            return false;
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    if (path.points.empty())
        return false;
    out = {int32_t(std::floor(x0)) - margin, int32_t(std::floor(y0)) - margin,
           int32_t(std::ceil(x1)) + margin, int32_t(std::ceil(y1)) + margin};
    return true;
}

void add_path_moved(cairo_t* cr, const render_path& path, double dx, double dy) {
    render_path moved = path;
    for (vec2& p : moved.points)
        p = {p.x + dx, p.y + dy};
    add_path(cr, moved);
}

template <class T> void append_bytes(std::string& s, const T& v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Joins shapes whose boxes overlap into groups (the shapes of a group share pixels and are drawn
// as one path); returns the number of groups.
int32_t group_overlapping(std::vector<device_shape>& shapes) {
    std::vector<int32_t> parent(shapes.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int32_t i) {
        while (parent[size_t(i)] != i)
            i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    std::vector<int32_t> order(shapes.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return shapes[size_t(a)].box.y0 < shapes[size_t(b)].box.y0;
    });
    std::vector<int32_t> open;
    for (int32_t i : order) {
        const irect& b = shapes[size_t(i)].box;
        size_t kept = 0;
        for (int32_t j : open) {
            const irect& o = shapes[size_t(j)].box;
            if (o.y1 <= b.y0)
                continue;
            open[kept++] = j;
            if (o.x0 < b.x1 && b.x0 < o.x1)
                parent[size_t(root(i))] = root(j);
        }
        open.resize(kept);
        open.push_back(i);
    }
    std::unordered_map<int32_t, int32_t> ids;
    for (size_t i = 0; i < shapes.size(); ++i)
        shapes[i].group = ids.try_emplace(root(int32_t(i)), int32_t(ids.size())).first->second;
    return int32_t(ids.size());
}

// Renders the masks of `missing` shapes: laid out in rows on one 8-bit surface, a pixel apart,
// and filled by one call of the library.
void render_missing_masks(const std::vector<device_shape*>& missing) {
    if (missing.empty())
        return;
    constexpr int32_t row_width = 2048, gap = 1;
    std::vector<std::pair<int32_t, int32_t>> at(missing.size());
    int32_t x = 0, y = 0, row_height = 0;
    for (size_t i = 0; i < missing.size(); ++i) {
        const irect& b = missing[i]->box;
        int32_t w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (x > 0 && x + w > row_width) {
            x = 0;
            y += row_height + gap;
            row_height = 0;
        }
        at[i] = {x, y};
        x += w + gap;
        row_height = std::max(row_height, h);
    }
    int32_t atlas_width = row_width, atlas_height = y + row_height;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_A8, atlas_width, std::max(1, atlas_height));
    cairo_t* cr = cairo_create(surface);
    shape_mask_cache& cache = shape_masks();
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_new_path(cr);
        for (size_t i = 0; i < missing.size(); ++i)
            add_path_moved(cr, missing[i]->path, at[i].first - missing[i]->box.x0,
                           at[i].second - missing[i]->box.y0);
        cairo_fill(cr);
        cairo_surface_flush(surface);
    }
    const uint8_t* data = cairo_image_surface_get_data(surface);
    int32_t stride = cairo_image_surface_get_stride(surface);
    for (size_t i = 0; i < missing.size(); ++i) {
        device_shape& s = *missing[i];
        shape_mask m;
        m.width = s.box.x1 - s.box.x0;
        m.height = s.box.y1 - s.box.y0;
        m.coverage.assign(size_t(m.width) * size_t(m.height), 0);
        if (data)
            for (int32_t r = 0; r < m.height; ++r)
                std::memcpy(&m.coverage[size_t(r) * size_t(m.width)],
                            data + size_t(at[i].second + r) * size_t(stride) + size_t(at[i].first),
                            size_t(m.width));
        s.mask = &cache.masks.insert_or_assign(s.key, std::move(m)).first->second;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Lays `mask` at its box in an opaque `pixel`, inside `clip`.
void lay_mask(const shape_mask& mask, const irect& box, uint32_t pixel, irect clip,
              const pixel_buffer& pixels) {
    int32_t x0 = std::max({box.x0, clip.x0, 0}), y0 = std::max({box.y0, clip.y0, 0});
    int32_t x1 = std::min({box.x1, clip.x1, pixels.width}),
            y1 = std::min({box.y1, clip.y1, pixels.height});
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* m = &mask.coverage[size_t(y - box.y0) * size_t(mask.width)];
        uint32_t* d = pixels.pixels + size_t(y) * size_t(pixels.stride);
        for (int32_t x = x0; x < x1; ++x) {
            uint32_t a = m[x - box.x0];
            if (a == 255)
                d[x] = pixel;
            else if (a != 0)
                d[x] = lerp8x4(pixel, a, d[x]);
        }
    }
}

// Fills `shapes` in the opaque colour `c` inside `clip`: shapes alone by their masks, shapes
// that share pixels with others (and large ones) as one path of the library.
void fill_shapes_by_masks(cairo_t* cr, cairo_surface_t* surface, const pixel_buffer& pixels,
                          irect clip, std::vector<device_shape>& shapes, color c) {
    const int32_t margin = 2;
    std::vector<device_shape*> shown;
    for (device_shape& s : shapes) {
        s.mask = nullptr;
        s.group = -1;
        if (!path_box(s.path, margin, s.box)) {
            // Far outside any surface: the library's own path.
            s.box = {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
        }
    }
    int32_t groups = group_overlapping(shapes);
    std::vector<int32_t> members(size_t(groups), 0);
    for (const device_shape& s : shapes)
        ++members[size_t(s.group)];
    // Shapes that share pixels with others, and large ones, go through the library together.
    render_path together;
    std::vector<device_shape*> missing;
    shape_mask_cache& cache = shape_masks();
    // Full: start again (before any mask is looked up, so that none found goes away).
    if (cache.masks.size() + shapes.size() > shape_mask_cache::most)
        cache.masks.clear();
    for (device_shape& s : shapes) {
        const irect& b = s.box;
        bool alone = members[size_t(s.group)] == 1 && b.x1 - b.x0 < 1 << 20 &&
                     int64_t(b.x1 - b.x0) * int64_t(b.y1 - b.y0) <= shape_mask_cache::largest_area;
        if (!alone) {
            together.verbs.insert(together.verbs.end(), s.path.verbs.begin(), s.path.verbs.end());
            together.points.insert(together.points.end(), s.path.points.begin(),
                                   s.path.points.end());
            continue;
        }
        // Outside the clip: nothing to lay.
        if (b.x1 <= clip.x0 || b.x0 >= clip.x1 || b.y1 <= clip.y0 || b.y0 >= clip.y1)
            continue;
        s.key.clear();
        append_bytes(s.key, b.x1 - b.x0);
        append_bytes(s.key, b.y1 - b.y0);
        s.key.append(reinterpret_cast<const char*>(s.path.verbs.data()), s.path.verbs.size());
        for (vec2 p : s.path.points) {
            append_bytes(s.key, p.x - b.x0);
            append_bytes(s.key, p.y - b.y0);
        }
        auto found = cache.masks.find(s.key);
        if (found != cache.masks.end())
            s.mask = &found->second;
        else
            missing.push_back(&s);
        shown.push_back(&s);
    }
    render_missing_masks(missing);
    if (!together.empty()) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_new_path(cr);
        add_path(cr, together);
        set_source(cr, c);
        cairo_fill(cr);
    }
    if (shown.empty())
        return;
    uint32_t pixel = 0xff000000u | uint32_t(color_red(c)) << 16 | uint32_t(color_green(c)) << 8 |
                     uint32_t(color_blue(c));
    cairo_surface_flush(surface);
    for (const device_shape* s : shown)
        lay_mask(*s->mask, s->box, pixel, clip, pixels);
    cairo_surface_mark_dirty(surface);
}

} // namespace

cairo_render_context::cairo_render_context(pixel_buffer pixels, irect clip, double scale)
    : m_pixels(pixels), m_canvas(std::make_unique<canvas>()), m_scale{scale, scale}, m_clip(clip),
      m_device_scale(scale), m_textures(&texture_table::global()) {
    bool valid = pixels.pixels && pixels.width > 0 && pixels.height > 0 &&
                 pixels.stride >= pixels.width && pixels.stride <= INT32_MAX / 4;
    if (valid) {
        m_canvas->surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels.pixels), CAIRO_FORMAT_ARGB32, pixels.width,
            pixels.height, pixels.stride * 4);
        if (cairo_surface_status(m_canvas->surface) == CAIRO_STATUS_SUCCESS)
            m_canvas->cr = cairo_create(m_canvas->surface);
    }
    if (!m_canvas->cr)
        m_pixels = {};
    apply_clip();
}

cairo_render_context::~cairo_render_context() {
    if (m_canvas->surface)
        cairo_surface_flush(m_canvas->surface);
}

void cairo_render_context::apply_clip() {
    cairo_t* cr = m_canvas->cr;
    if (!cr)
        return;
    border_painter{cr, m_clip, corner_radii{}.radii, box_border{}, {}}.reset_clip();
}

bool cairo_render_context::get_pixels(pixel_buffer& out) {
    if (!m_canvas->cr)
        return false;
    cairo_surface_flush(m_canvas->surface);
    out = m_pixels;
    return true;
}

void cairo_render_context::draw_custom(rect bounds, const void* data1, uint32_t size1,
                                       const void* data2, uint32_t size2, render_custom_fn fn) {
    (void)bounds;
    if (m_canvas->surface)
        cairo_surface_flush(m_canvas->surface);
    fn(*this, data1, size1, data2, size2);
    if (m_canvas->surface)
        cairo_surface_mark_dirty(m_canvas->surface);
}

void cairo_render_context::translate(double dx, double dy) {
    m_origin.x += dx * m_scale.x;
    m_origin.y += dy * m_scale.y;
}

void cairo_render_context::scale(double sx, double sy) {
    m_scale.x *= sx;
    m_scale.y *= sy;
}

void cairo_render_context::clip_rect(rect r) {
    vec2 a = to_device({r.x0, r.y0}), b = to_device({r.x1, r.y1});
    irect d =
        rect_to_irect_clamped({std::floor(a.x), std::floor(a.y), std::ceil(b.x), std::ceil(b.y)});
    if (m_clip.empty())
        return;
    irect n{std::max(m_clip.x0, d.x0), std::max(m_clip.y0, d.y0), std::min(m_clip.x1, d.x1),
            std::min(m_clip.y1, d.y1)};
    m_clip = n;
    apply_clip();
}

void cairo_render_context::save_state() {
    m_stack.push_back({m_origin, m_scale, m_clip});
}

void cairo_render_context::restore_state() {
    if (m_stack.empty())
        return;
    saved_state s = m_stack.back();
    m_stack.pop_back();
    m_origin = s.origin;
    m_scale = s.scale;
    m_clip = s.clip;
    apply_clip();
}

void cairo_render_context::draw_texture(rect dst, texture_ref tex) {
    cairo_t* cr = m_canvas->cr;
    if (!cr)
        return;
    vec2 a = to_device({dst.x0, dst.y0}), b = to_device({dst.x1, dst.y1});
    rect d{a.x, a.y, b.x, b.y};
    if (tex.texture_id != 0) {
        draw_texture_pixels(d, tex);
        return;
    }
    color c = tex.tint;
    rect clip{double(m_clip.x0), double(m_clip.y0), double(m_clip.x1), double(m_clip.y1)};
    if (m_clip.empty())
        return;
    rect cut = rect_intersect(d, clip);
    if (opaque(c) && d.x0 == std::floor(d.x0) && d.y0 == std::floor(d.y0) &&
        d.x1 == std::floor(d.x1) && d.y1 == std::floor(d.y1)) {
        cut = rect_intersect(cut, {0, 0, double(m_pixels.width), double(m_pixels.height)});
        if (cut.empty())
            return;
        cairo_surface_flush(m_canvas->surface);
        fill_pixels(m_pixels.pixels, m_pixels.stride, int32_t(cut.x0), int32_t(cut.y0),
                    color_to_raster(c), int32_t(cut.width()), int32_t(cut.height()));
        cairo_surface_mark_dirty(m_canvas->surface);
        return;
    }
    if (cut.empty())
        return;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    set_source(cr, c);
    cairo_rectangle(cr, cut.x0, cut.y0, cut.width(), cut.height());
    cairo_fill(cr);
}

void cairo_render_context::draw_texture_pixels(rect d, const texture_ref& tex) {
    cairo_t* cr = m_canvas->cr;
    if (!m_textures || m_clip.empty() || !(d.x0 < d.x1) || !(d.y0 < d.y1))
        return;
    double k = m_scale.x * ui_scale();
    int32_t level = k > 2.01 ? 2 : k > 1.01 ? 1 : 0;
    // An id that is not loaded finds no pixels and draws nothing.
    texture_entry* e = m_textures->entry(tex.texture_id);
    if (!e)
        return;
    while (level > 0 && !e->levels[level].present())
        --level;
    const texture_level* bitmap = &e->levels[level];
    if (!bitmap->present())
        return;
    rect src = tex.source;
    double f = level + 1;
    src = {src.x0 * f, src.y0 * f, src.x1 * f, src.y1 * f};
    color tint = tex.tint;
    if (color_red(tint) != 255 || color_green(tint) != 255 || color_blue(tint) != 255) {
        bitmap = &m_textures->tinted_bitmap(tex.texture_id, level, tint | 0xff000000u);
        if (!bitmap->present())
            return;
    }
    double alpha = color_alpha(tint) / 255.0;

    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap->pixels.data())),
        bitmap->opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, bitmap->width, bitmap->height,
        bitmap->stride);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    cairo_surface_t* source = image;
    cairo_matrix_t m;
    bool drawable = true;
    if (tex.tile) {
        // Repeated at the bitmap's own pixel size, its pixel at the source's top left on dst's.
        cairo_matrix_init_translate(&m, src.x0 - d.x0, src.y0 - d.y0);
    } else {
        // Stretched from the source rect alone: filtering never reaches the pixels around it (a
        // nine-patch's neighbouring patch).
        src = rect_intersect(src, {0, 0, double(bitmap->width), double(bitmap->height)});
        drawable = !src.empty();
        if (drawable) {
            source = cairo_surface_create_for_rectangle(image, src.x0, src.y0, src.width(),
                                                        src.height());
            double sx = src.width() / d.width(), sy = src.height() / d.height();
            cairo_matrix_init(&m, sx, 0, 0, sy, -d.x0 * sx, -d.y0 * sy);
        }
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    if (tex.tile) {
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    } else {
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        // A 1:1 copy on whole pixels is exact; anything else is filtered.
        bool exact = m.xx == 1 && m.yy == 1 && m.x0 == std::floor(m.x0) && m.y0 == std::floor(m.y0);
        cairo_pattern_set_filter(pattern, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    }
    if (drawable) {
        cairo_pattern_set_matrix(pattern, &m);
        cairo_save(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_new_path(cr);
        cairo_rectangle(cr, d.x0, d.y0, d.width(), d.height());
        cairo_clip(cr);
        cairo_set_source(cr, pattern);
        if (alpha >= 1)
            cairo_paint(cr);
        else
            cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    }
    cairo_pattern_destroy(pattern);
    if (source != image)
        cairo_surface_destroy(source);
    cairo_surface_destroy(image);
}

std::unique_ptr<cairo_render_context> texture_render_context(int32_t id, double scale) {
    return texture_render_context(texture_table::global(), id, scale);
}

std::unique_ptr<cairo_render_context> texture_render_context(texture_table& table, int32_t id,
                                                             double scale) {
    texture_entry* e = table.entry(id);
    if (!e || !e->levels[0].present())
        return nullptr;
    table.drop_tinted(id);
    texture_level& l = e->levels[0];
    auto context =
        std::make_unique<cairo_render_context>(l.buffer(), irect{0, 0, l.width, l.height}, scale);
    context->set_texture_table(&table);
    return context;
}

void cairo_render_context::draw_box(rect r, color fill, corner_radii radii, box_border border) {
    cairo_t* cr = m_canvas->cr;
    if (!cr)
        return;
    vec2 a = to_device({r.x0, r.y0}), b = to_device({r.x1, r.y1});
    rect d{a.x, a.y, b.x, b.y};
    for (int i = 0; i < 4; ++i) {
        radii.radii[i] = float(radii.radii[i] * m_scale.x);
        border.widths[i] = float(border.widths[i] * m_scale.x);
    }
    if (color_alpha(fill) != 0) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        set_source(cr, fill);
        if (any_radius(radii.radii))
            add_rounded_rect(cr, d, radii.radii);
        else
            cairo_rectangle(cr, d.x0, d.y0, d.width(), d.height());
        cairo_fill(cr);
    }
    border_painter{cr, m_clip, radii.radii, border, d}.paint();
}

// Width 0 (and a negative width, which keeps the default) strokes a hairline of one device pixel.
static double stroke_width(double w) {
    return w > 0 ? w : 1;
}

void cairo_render_context::draw_line(vec2 from, vec2 to, color c, stroke_style style, float width) {
    cairo_t* cr = m_canvas->cr;
    if (!cr)
        return;
    vec2 a = to_device(from), b = to_device(to);
    double w = width >= 0 ? std::round(float(m_scale.x * width)) : 0;
    cairo_set_antialias(cr, style.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, stroke_width(w));
    set_source(cr, c);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_stroke(cr);
}

void cairo_render_context::draw_polyline(const vec2* points, uint32_t count, color c, float width,
                                         float corner_radius, stroke_style style) {
    cairo_t* cr = m_canvas->cr;
    if (!cr || count == 0)
        return;
    render_path path;
    path.move_to(to_device(points[0]));
    for (uint32_t i = 1; i < count; ++i)
        path.line_to(to_device(points[i]));
    float radius = float(m_scale.x * corner_radius);
    if (style.corners != corner_sharp && radius != 0) {
        render_path cut;
        round_path_corners(cut, path, radius, style.corners == corner_bevelled);
        path = std::move(cut);
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_width(cr, stroke_width(width >= 0 ? m_scale.x * width : 0));
    set_source(cr, c);
    cairo_new_path(cr);
    add_path(cr, path);
    cairo_stroke(cr);
}

void cairo_render_context::draw_polygon(const vec2* points, uint32_t count, color fill,
                                        color stroke, float stroke_width_logical,
                                        float corner_radius, stroke_style style) {
    draw_polygons(points, &count, 1, fill, stroke, stroke_width_logical, corner_radius, style);
}

void cairo_render_context::draw_polygons(const vec2* points, const uint32_t* counts,
                                         uint32_t polygons, color fill, color stroke,
                                         float stroke_width_logical, float corner_radius,
                                         stroke_style style) {
    cairo_t* cr = m_canvas->cr;
    if (!cr)
        return;
    double w = m_scale.x * stroke_width_logical;
    bool separate = !(w == 0 || (stroke == fill && opaque(stroke)));
    if (polygons > 1 && w > 0 && (!separate || !opaque(stroke))) {
        // Fill and outline laid through one intermediate group blend their edges a unit or two
        // differently when the group holds several shapes: such shapes go one at a time.
        for (uint32_t p = 0; p < polygons; points += counts[p], ++p)
            draw_polygons(points, &counts[p], 1, fill, stroke, stroke_width_logical, corner_radius,
                          style);
        return;
    }
    float radius = float(m_scale.x * corner_radius);
    // The fill of an opaque colour on rectilinear polygons: each distinct shape by its mask. (A
    // stroke is not: the library lays some of its pixels twice, which one mask cannot repeat.)
    bool by_masks = opaque(fill) && (w == 0 || (separate && opaque(stroke))) && m_pixels.pixels &&
                    !m_clip.empty();
    std::vector<device_shape> shapes;
    render_path path;
    for (uint32_t p = 0; p < polygons; points += counts[p], ++p) {
        uint32_t count = counts[p];
        if (count <= 2)
            continue;
        by_masks = by_masks && rectilinear(points, count);
        render_path one;
        for (uint32_t i = 0; i < count; ++i)
            polygon_outline_vertex(points[(i + count - 1) % count], points[i],
                                   points[(i + 1) % count], i, m_origin, m_scale, w / 2, one);
        if (one.empty())
            continue;
        one.close_path();
        if (style.corners != corner_sharp && radius != 0) {
            render_path cut;
            round_path_corners(cut, one, radius, style.corners == corner_bevelled);
            one = std::move(cut);
        }
        path.verbs.insert(path.verbs.end(), one.verbs.begin(), one.verbs.end());
        path.points.insert(path.points.end(), one.points.begin(), one.points.end());
        if (by_masks)
            shapes.push_back({std::move(one), {}, -1, {}, nullptr});
    }
    if (path.empty())
        return;
    if (by_masks) {
        fill_shapes_by_masks(cr, m_canvas->surface, m_pixels, m_clip, shapes, fill);
        if (separate) {
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            cairo_new_path(cr);
            add_path(cr, path);
            set_source(cr, stroke);
            cairo_set_line_width(cr, w);
            cairo_stroke(cr);
        }
        return;
    }
    if (path.empty())
        return;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_new_path(cr);
    add_path(cr, path);
    set_source(cr, fill);
    bool stroke_and_fill = !separate || !opaque(stroke);
    if (stroke_and_fill && w > 0) {
        // One coverage for fill and stroke together: a translucent colour is not laid twice
        // where they overlap.
        cairo_push_group(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, w);
        cairo_stroke_preserve(cr);
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_paint(cr);
    } else {
        cairo_fill_preserve(cr);
    }
    if (separate) {
        set_source(cr, stroke);
        cairo_set_line_width(cr, w);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
}

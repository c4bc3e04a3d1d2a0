/*
 * Draws boxes, lines, polygons and textures through Cairo into a pixel buffer that belongs to the
 * caller. Coordinates go from logical to device pixels through an origin and scale kept here
 * rather than in Cairo's matrix, and the clip is a device rect that is handed to Cairo whenever it
 * changes. Box borders go through border_painter, which picks a hairline, a single stroke or
 * clipped groups. Code that touches the pixels directly must flush the surface first and mark it
 * dirty afterwards. With an unusable buffer there is no Cairo context, and drawing calls do
 * nothing.
 */
#include "cairo_render_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "box_border.h"
#include "pixels.h"
#include "texture_table.h"

// Owns the surface and the drawing context. Either may be null when the constructor was given a
// buffer it could not use.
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

// Cairo takes channels from 0 to 1 without premultiplication, so the colour is not multiplied by
// its alpha here.
void set_source(cairo_t* cr, color c) {
    cairo_set_source_rgba(cr, color_red(c) / 255.0, color_green(c) / 255.0, color_blue(c) / 255.0,
                          color_alpha(c) / 255.0);
}

// A quadratic curve becomes the cubic that traces it exactly.
void add_path(cairo_t* cr, const render_path& path) {
    // Verbs and points are walked side by side: a move or line uses one point, a quad two and a
    // close none. A path whose points do not fit its verbs would be read out of bounds.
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
            // Both cubic control points lie two thirds of the way from an end to the quadratic's
            // control point. From (0,0) through control (3,0) to (3,3) they are (2,0) and (3,1).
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
    // The tightest side decides the factor. Two radii of 16 on a side of 20 give 20 / 32 = 0.625,
    // so a radius of 16 becomes 10. A side of negative length would give a negative factor, which
    // the clamp to 0 below absorbs.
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
    // Without a new sub-path, the first arc would be joined by a line to whatever point the path
    // ended on before.
    cairo_new_sub_path(cr);
    // cairo_arc draws a line from the current point to the start of its arc, and those lines are
    // the straight edges. Angles grow clockwise on screen because y points down, so -q is the top
    // of the circle. A radius of 0 leaves a square corner.
    cairo_arc(cr, r.x1 - radii[1], r.y0 + radii[1], radii[1], -q, 0);
    cairo_arc(cr, r.x1 - radii[2], r.y1 - radii[2], radii[2], 0, q);
    cairo_arc(cr, r.x0 + radii[3], r.y1 - radii[3], radii[3], q, 2 * q);
    cairo_arc(cr, r.x0 + radii[0], r.y0 + radii[0], radii[0], 2 * q, 3 * q);
    cairo_close_path(cr);
}

bool any_radius(const float (&radii)[4]) {
    return radii[0] != 0 || radii[1] != 0 || radii[2] != 0 || radii[3] != 0;
}

// Paints one box's border in device pixels. The radii and the border are held by reference, so a
// painter must not outlive them. The clip is the context's own and is put back after each group.
struct border_painter {
    cairo_t* cr;
    irect clip;
    const float (&radii)[4];
    const box_border& border;
    rect box;

    // Cairo can only narrow a clip, so it is dropped and set again from the rect. An empty clip
    // becomes a rectangle without area, which lets nothing through.
    void reset_clip() {
        cairo_reset_clip(cr);
        if (clip.empty())
            cairo_rectangle(cr, 0, 0, 0, 0);
        else
            cairo_rectangle(cr, clip.x0, clip.y0, double(clip.x1) - clip.x0,
                            double(clip.y1) - clip.y0);
        cairo_clip(cr);
    }

    // The stroke is centred on its path, so the path lies half a width inside the box. If the box
    // is just as wide as the border, both edges coincide and the nudge opens the rect: a box from
    // 0 to 4 with width 4 collapses to 2, a positive nudge of 1 gives 2 to 3, and a negative one 1
    // to 2. A nudge of 0 leaves it collapsed.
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
        // The path runs half a width inside the outer edge, so its radii are smaller by as much.
        // The outer edge of the stroke then keeps the radius that was asked for: 10 with width 3
        // uses 8.5.
        float inner[4];
        for (int i = 0; i < 4; ++i)
            inner[i] = float(std::max(0.0, radii[i] - w / 2));
        add_rounded_rect(cr, r, inner);
    }

    vec2 corner(int32_t i) const {
        // The mask wraps the index, so a caller can count on past the last corner; 4 is the top
        // left again.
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
        // For each side, the direction of clockwise travel along it and the direction toward the
        // inside of the box.
        static const vec2 along[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        static const vec2 inward[4] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
        vec2 t = along[s], n = inward[s];
        // Side s runs from corner s to corner s + 1. The neighbour at its start is the side before
        // it, and the one at its end the side after it.
        int32_t other = at_end ? (s + 1) & 3 : (s + 3) & 3;
        int32_t corner_index = at_end ? (s + 1) & 3 : s;
        vec2 o = corner(corner_index);
        double ws = border.widths[s], wo = border.widths[other];
        double sign = at_end ? -1 : 1;
        // The last point must lie beyond both borders and the rounded corner, or the clip polygon
        // would cut into the curved part of the stroke.
        double m = std::max({ws, wo, double(radii[corner_index])});
        // a is the distance from the corner along the side and b the distance inward. The sign
        // turns a around at the end of the side, so it leads away from the corner at both ends.
        auto at = [&](double a, double b) {
            return vec2{o.x + sign * t.x * a + n.x * b, o.y + sign * t.y * a + n.y * b};
        };
        std::vector<vec2> pts;
        // Next to a visible neighbour the dividing diagonal is moved a quarter pixel into that
        // neighbour, so the clip areas of the two sides overlap slightly where they meet. Next to
        // an invisible one it runs exactly from the corner.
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
            // A width of exactly 1 with square corners is drawn as separate lines, which also
            // copes with sides that are missing.
            if (w == 1 && !any_radius(radii)) {
                paint_hairline();
                return;
            }
            // A uniform border may still lack sides, and the closed outline would paint those as
            // well. Only four visible sides allow the single stroke.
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
        // Each group strokes the complete outline in its own colour and width, and a clip polygon
        // around its sides lets only their share appear.
        for (const border_group& g : border_groups(border)) {
            int32_t last = (g.first + g.count - 1) & 3;
            double w = border.widths[g.first];
            std::vector<vec2> poly;
            // A group of n sides has n + 1 outer corners, starting with the one where its first
            // side begins.
            for (int32_t i = 0; i <= g.count; ++i)
                poly.push_back(corner(g.first + i));
            for (vec2 p : corner_points(last, true))
                poly.push_back(p);
            // The points at the start are listed from outside to inside, so they are added in
            // reverse. The polygon then runs along the outer edge, in at the group's end and back
            // out at its start.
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
            // Without this, the next group's polygon would be intersected with this one and hardly
            // any of that group would show.
            reset_clip();
        }
    }

    // Every corner pixel is covered by exactly one line.
    void paint_hairline() {
        bool top = border_side_visible(border, side_top),
             right = border_side_visible(border, side_right),
             bottom = border_side_visible(border, side_bottom),
             left = border_side_visible(border, side_left);
        // A line one pixel wide covers whole pixels only when its centre lies on half coordinates.
        rect in{box.x0 + 0.5, box.y0 + 0.5, box.x1 - 0.5, box.y1 - 0.5};
        set_source(cr, border.colors[side_top]);
        cairo_set_line_width(cr, 1);
        auto line = [&](double x0, double y0, double x1, double y1) {
            cairo_move_to(cr, x0, y0);
            cairo_line_to(cr, x1, y1);
            cairo_stroke(cr);
        };
        // Each line leaves the corner where it starts to the line before it and covers the one
        // where it ends. With four sides on a box from 0 to 10, the top covers x from 1 to 10, the
        // right y from 1 to 10, the bottom x from 9 to 0 and the left y from 9 to 0. A side
        // without a visible predecessor takes its starting corner too.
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

} // namespace

cairo_render_context::cairo_render_context(pixel_buffer pixels, irect clip, double scale)
    : m_pixels(pixels), m_canvas(std::make_unique<canvas>()), m_scale{scale, scale}, m_clip(clip),
      m_device_scale(scale), m_textures(&texture_table::global()) {
    // The stride counts pixels while Cairo wants bytes. The upper bound keeps the multiplication
    // by 4 below from overflowing.
    bool valid = pixels.pixels && pixels.width > 0 && pixels.height > 0 &&
                 pixels.stride >= pixels.width && pixels.stride <= INT32_MAX / 4;
    if (valid) {
        // The surface works on the caller's memory without copying it, so the buffer must outlive
        // this context.
        m_canvas->surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels.pixels), CAIRO_FORMAT_ARGB32, pixels.width,
            pixels.height, pixels.stride * 4);
        if (cairo_surface_status(m_canvas->surface) == CAIRO_STATUS_SUCCESS)
            m_canvas->cr = cairo_create(m_canvas->surface);
    }
    // Clearing the description as well keeps a rejected buffer from being reached through m_pixels
    // later.
    if (!m_canvas->cr)
        m_pixels = {};
    apply_clip();
}

cairo_render_context::~cairo_render_context() {
    // Drawing that Cairo still holds back must reach the caller's memory before the surface is
    // released with the canvas.
    if (m_canvas->surface)
        cairo_surface_flush(m_canvas->surface);
}

void cairo_render_context::apply_clip() {
    cairo_t* cr = m_canvas->cr;
    if (!cr)
        return;
    // The painter refers to temporaries that last only until the end of this statement, so it must
    // not be stored in a variable. reset_clip reads nothing but the context and the clip.
    border_painter{cr, m_clip, corner_radii{}.radii, box_border{}, {}}.reset_clip();
}

bool cairo_render_context::get_pixels(pixel_buffer& out) {
    if (!m_canvas->cr)
        return false;
    // The caller gets the raw memory, which has to contain what was drawn so far.
    cairo_surface_flush(m_canvas->surface);
    out = m_pixels;
    return true;
}

void cairo_render_context::draw_custom(rect bounds, const void* data1, uint32_t size1,
                                       const void* data2, uint32_t size2, render_custom_fn fn) {
    (void)bounds;
    // The callback may fetch the pixels and write to them itself. Flushing before and marking
    // dirty after keeps Cairo's view of them in step. It is called even when there is no surface,
    // and get_pixels then returns false to it.
    if (m_canvas->surface)
        cairo_surface_flush(m_canvas->surface);
    fn(*this, data1, size1, data2, size2);
    if (m_canvas->surface)
        cairo_surface_mark_dirty(m_canvas->surface);
}

void cairo_render_context::translate(double dx, double dy) {
    // The offset is in current logical units: after scale(2, 2), moving by 10 shifts the origin by
    // 20 device pixels. The order of translate and scale calls therefore matters.
    m_origin.x += dx * m_scale.x;
    m_origin.y += dy * m_scale.y;
}

void cairo_render_context::scale(double sx, double sy) {
    // The origin stays where it is, so scaling happens around the current logical zero point.
    m_scale.x *= sx;
    m_scale.y *= sy;
}

void cairo_render_context::clip_rect(rect r) {
    // Edges are rounded outward, so a pixel that is only partly covered stays drawable: 1.2 to 5.5
    // becomes 1 to 6.
    vec2 a = to_device({r.x0, r.y0}), b = to_device({r.x1, r.y1});
    irect d =
        rect_to_irect_clamped({std::floor(a.x), std::floor(a.y), std::ceil(b.x), std::ceil(b.y)});
    if (m_clip.empty())
        return;
    irect n{std::max(m_clip.x0, d.x0), std::max(m_clip.y0, d.y0), std::min(m_clip.x1, d.x1),
            std::min(m_clip.y1, d.y1)};
    // The new clip is the intersection with the old one, so this call can only narrow it.
    // restore_state is the way back to a wider one.
    m_clip = n;
    apply_clip();
}

void cairo_render_context::save_state() {
    // Only the origin, scale and clip are saved. Cairo's own state is not, since drawing calls set
    // the colour and line width they need.
    m_stack.push_back({m_origin, m_scale, m_clip});
}

void cairo_render_context::restore_state() {
    // A restore without a matching save is ignored.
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
    // Id 0 stands for a plain rectangle in the tint colour; any other id draws a bitmap.
    if (tex.texture_id != 0) {
        draw_texture_pixels(d, tex);
        return;
    }
    color c = tex.tint;
    rect clip{double(m_clip.x0), double(m_clip.y0), double(m_clip.x1), double(m_clip.y1)};
    if (m_clip.empty())
        return;
    rect cut = rect_intersect(d, clip);
    // An opaque colour on whole pixels needs no blending, so it is written straight into memory.
    // Translucent colours and fractional edges go through Cairo further down.
    if (opaque(c) && d.x0 == std::floor(d.x0) && d.y0 == std::floor(d.y0) &&
        d.x1 == std::floor(d.x1) && d.y1 == std::floor(d.y1)) {
        // The clip may reach past the buffer. Cairo would stop at the surface's edge, but the
        // direct fill relies on this cut to stay inside the memory.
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
    // With antialiasing off a pixel is either filled or left alone, so fractional edges give no
    // half-covered rows.
    set_source(cr, c);
    cairo_rectangle(cr, cut.x0, cut.y0, cut.width(), cut.height());
    cairo_fill(cr);
}

void cairo_render_context::draw_texture_pixels(rect d, const texture_ref& tex) {
    cairo_t* cr = m_canvas->cr;
    // Written as negated comparisons so that NaN coordinates are turned away together with empty
    // and reversed rects.
    if (!m_textures || m_clip.empty() || !(d.x0 < d.x1) || !(d.y0 < d.y1))
        return;
    // k is the number of device pixels per logical unit with the interface scale included. Up to
    // 1.01 it selects level 0, up to 2.01 level 1, and level 2 beyond that; the extra hundredth
    // absorbs rounding.
    double k = m_scale.x * ui_scale();
    int32_t level = k > 2.01 ? 2 : k > 1.01 ? 1 : 0;
    // An id that is not loaded finds no pixels and draws nothing.
    texture_entry* e = m_textures->entry(tex.texture_id);
    if (!e)
        return;
    // A missing level falls back to the next smaller one. Level 0 may be missing too and is
    // checked afterwards.
    while (level > 0 && !e->levels[level].present())
        --level;
    const texture_level* bitmap = &e->levels[level];
    if (!bitmap->present())
        return;
    rect src = tex.source;
    // The source rect is given in level 0 pixels, and level n is n + 1 times as large: 10 to 20
    // becomes 20 to 40 at level 1.
    double f = level + 1;
    src = {src.x0 * f, src.y0 * f, src.x1 * f, src.y1 * f};
    color tint = tex.tint;
    // A white tint leaves the colours as they are and uses the bitmap directly. For other tints
    // the copy is requested with full alpha, and the tint's real alpha is applied when painting,
    // so it does not count twice.
    if (color_red(tint) != 255 || color_green(tint) != 255 || color_blue(tint) != 255) {
        bitmap = &m_textures->tinted_bitmap(tex.texture_id, level, tint | 0xff000000u);
        if (!bitmap->present())
            return;
    }
    double alpha = color_alpha(tint) / 255.0;

    // The image borrows the bitmap's pixels and is destroyed before this method returns. It is
    // only read as a source, which is why casting away const does no harm. RGB24 makes Cairo
    // ignore the alpha byte.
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
    // A pattern's matrix leads from the destination to the bitmap, the reverse of the drawing
    // direction. Both branches must therefore take the top left of d to the top left of the
    // source.
    if (tex.tile) {
        // Repeated at the bitmap's own pixel size, its pixel at the source's top left on dst's.
        cairo_matrix_init_translate(&m, src.x0 - d.x0, src.y0 - d.y0);
    } else {
        // Stretched from the source rect alone: filtering never reaches the pixels around it (a
        // nine-patch's neighbouring patch).
        src = rect_intersect(src, {0, 0, double(bitmap->width), double(bitmap->height)});
        // A source wholly outside the bitmap leaves nothing to draw. The flag is used instead of a
        // return so that the clean-up at the end still runs.
        drawable = !src.empty();
        if (drawable) {
            source = cairo_surface_create_for_rectangle(image, src.x0, src.y0, src.width(),
                                                        src.height());
            // Source pixels per device pixel: 16 pixels stretched over 32 give 0.5. The
            // sub-surface starts at 0, so the offset only has to take d's corner to 0.
            double sx = src.width() / d.width(), sy = src.height() / d.height();
            cairo_matrix_init(&m, sx, 0, 0, sy, -d.x0 * sx, -d.y0 * sy);
        }
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    if (tex.tile) {
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    } else {
        // Beyond its border the source repeats its edge pixels. Without that, filtering would
        // blend the rim with transparency.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        // A 1:1 copy on whole pixels is exact; anything else is filtered.
        bool exact = m.xx == 1 && m.yy == 1 && m.x0 == std::floor(m.x0) && m.y0 == std::floor(m.y0);
        cairo_pattern_set_filter(pattern, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    }
    if (drawable) {
        cairo_pattern_set_matrix(pattern, &m);
        // The save keeps the clip, source and antialias mode set here from affecting later
        // drawing.
        cairo_save(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_new_path(cr);
        cairo_rectangle(cr, d.x0, d.y0, d.width(), d.height());
        // The paint below fills whatever the clip admits, so this clip is what gives the bitmap
        // its destination rect.
        cairo_clip(cr);
        cairo_set_source(cr, pattern);
        if (alpha >= 1)
            cairo_paint(cr);
        else
            cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    }
    cairo_pattern_destroy(pattern);
    // Source is either a sub-surface with a reference of its own or the image itself, which must
    // be released only once.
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
    // Tinted copies were made from the pixels that are about to be drawn over, so they are dropped
    // before they can go out of date.
    table.drop_tinted(id);
    // Drawing goes into level 0 alone. The context borrows that level's memory, so the entry must
    // stay in place while the context is in use.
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
    // Both arguments are copies, so they can be turned into device pixels in place. The horizontal
    // scale serves for both axes.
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
    // The border goes on after the fill and covers its edge. The clip is passed along because the
    // painter has to set it again after each group.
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
    // Line widths are rounded to whole device pixels: 1.3 at scale 2 is 2.6 and becomes 3. A width
    // that rounds to 0 is drawn as the one-pixel hairline.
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
    // A single point leaves only a move in the path, and Cairo strokes nothing for that.
    path.move_to(to_device(points[0]));
    for (uint32_t i = 1; i < count; ++i)
        path.line_to(to_device(points[i]));
    float radius = float(m_scale.x * corner_radius);
    if (style.corners != corner_sharp && radius != 0) {
        render_path cut;
        // The path is open, so its two ends are shortened along with the cut corners, by at most
        // the radius.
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
    // The outline needs a pass of its own unless it has no width or is opaque in the colour of the
    // fill, where one layer gives the same picture.
    bool separate = !(w == 0 || (stroke == fill && opaque(stroke)));
    // The calls made here pass a single polygon, so this condition fails for them and the
    // recursion stops after one level.
    if (polygons > 1 && w > 0 && (!separate || !opaque(stroke))) {
        // Fill and outline laid through one intermediate group blend their edges a unit or two
        // differently when the group holds several shapes: such shapes go one at a time.
        for (uint32_t p = 0; p < polygons; points += counts[p], ++p)
            draw_polygons(points, &counts[p], 1, fill, stroke, stroke_width_logical, corner_radius,
                          style);
        return;
    }
    float radius = float(m_scale.x * corner_radius);
    render_path path;
    for (uint32_t p = 0; p < polygons; points += counts[p], ++p) {
        uint32_t count = counts[p];
        // Fewer than three points enclose no area. The loop header still moves past them, so the
        // next polygon starts at the right point.
        if (count <= 2)
            continue;
        render_path one;
        // Moving the vertices in by half the stroke puts its outer edge on the given polygon.
        // Adding count before subtracting 1 keeps the unsigned index from wrapping below zero.
        for (uint32_t i = 0; i < count; ++i)
            polygon_outline_vertex(points[(i + count - 1) % count], points[i],
                                   points[(i + 1) % count], i, m_origin, m_scale, w / 2, one);
        // Dropped vertices can leave nothing at all, for example when the points all coincide.
        if (one.empty())
            continue;
        one.close_path();
        if (style.corners != corner_sharp && radius != 0) {
            render_path cut;
            round_path_corners(cut, one, radius, style.corners == corner_bevelled);
            one = std::move(cut);
        }
        // The contours are gathered in one path and filled in a single pass, so polygons that
        // overlap do not blend a translucent fill twice.
        path.verbs.insert(path.verbs.end(), one.verbs.begin(), one.verbs.end());
        path.points.insert(path.points.end(), one.points.begin(), one.points.end());
    }
    if (path.empty())
        return;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_new_path(cr);
    add_path(cr, path);
    set_source(cr, fill);
    // Under a translucent outline the fill must reach the outer edge, so it is stroked in the fill
    // colour as well and the outline then blends over it evenly. An opaque outline hides what lies
    // below, and the plain fill is enough.
    bool stroke_and_fill = !separate || !opaque(stroke);
    if (stroke_and_fill && w > 0) {
        // One coverage for fill and stroke together: a translucent colour is not laid twice
        // where they overlap.
        cairo_push_group(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, w);
        // The path is preserved through these steps because the outline below strokes it again.
        cairo_stroke_preserve(cr);
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_paint(cr);
    } else {
        cairo_fill_preserve(cr);
    }
    if (separate) {
        // The colour has to be set anew, since popping the group made the group itself the source.
        set_source(cr, stroke);
        cairo_set_line_width(cr, w);
        cairo_stroke_preserve(cr);
    }
    // The preserved path would otherwise remain and be drawn again with the next shape, as
    // draw_box and draw_line add to the current path without clearing it.
    cairo_new_path(cr);
}

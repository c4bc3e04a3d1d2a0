#pragma once
// The render context that puts pixels into memory: 32-bit premultiplied pixels the caller owns
// (a window's back buffer, a layer's surface, a texture). It keeps origin, scale, clip and the
// state stack itself and hands the drawing library only device coordinates and the clip.
//
// Made for one paint; it must not outlive the pixel memory it wraps.

#include <deque>
#include <memory>

#include "render_context.h"

class texture_table;

class cairo_render_context final : public px_render_context {
public:
    // clip in device pixels; scale is the DPI scale (origin (0, 0), scale (s, s)).
    cairo_render_context(pixel_buffer pixels, irect clip, double scale);
    ~cairo_render_context() override;
    // The table draw_texture reads (the process's table unless set).
    void set_texture_table(texture_table* table) { m_textures = table; }
    cairo_render_context(const cairo_render_context&) = delete;
    cairo_render_context& operator=(const cairo_render_context&) = delete;

    void draw_texture(rect dst, texture_ref tex) override;
    void draw_box(rect r, color fill, corner_radii radii, box_border border) override;
    void draw_text(cached_font* font, vec2 origin, color c, substring utf8) override;
    void draw_glyphs(cached_font* font, vec2 origin, color c, const glyph_run* run) override;
    void draw_line(vec2 from, vec2 to, color c, stroke_style style, float width) override;
    void draw_polyline(const vec2* points, uint32_t count, color c, float width,
                       float corner_radius, stroke_style style) override;
    void draw_polygon(const vec2* points, uint32_t count, color fill, color stroke,
                      float stroke_width, float corner_radius, stroke_style style) override;
    // `polygons` polygons, counts[i] points each, one after another in `points`, drawn as
    // draw_polygon draws one, but as one shape: one fill and one stroke over all of them (hundreds
    // of small shapes cost what one does; a pixel two of them share takes its colour once).
    void draw_polygons(const vec2* points, const uint32_t* counts, uint32_t polygons, color fill,
                       color stroke, float stroke_width, float corner_radius, stroke_style style);
    void translate(double dx, double dy) override;
    void scale(double sx, double sy) override;
    void clip_rect(rect r) override;
    void save_state() override;
    void restore_state() override;
    bool get_pixels(pixel_buffer& out) override;
    vec2 get_origin() override { return m_origin; }
    vec2 get_scale() override { return m_scale; }
    irect get_clip() override { return m_clip; }
    double device_scale() override { return m_device_scale; }
    // Calls fn at once; the drawing library's view of the pixels is flushed before and marked
    // changed after, since fn writes them directly.
    void draw_custom(rect bounds, const void* data1, uint32_t size1, const void* data2,
                     uint32_t size2, render_custom_fn fn) override;

private:
    struct canvas;
    struct saved_state {
        vec2 origin;
        vec2 scale;
        irect clip;
    };
    vec2 to_device(vec2 p) const {
        return {p.x * m_scale.x + m_origin.x, p.y * m_scale.y + m_origin.y};
    }
    void apply_clip();
    void draw_texture_pixels(rect device_dst, const texture_ref& tex);

    pixel_buffer m_pixels;
    std::unique_ptr<canvas> m_canvas;
    vec2 m_origin{0, 0};
    vec2 m_scale;
    irect m_clip;
    double m_device_scale;
    std::deque<saved_state> m_stack;
    texture_table* m_textures;
};

// A raster context over the 1x pixels of a texture (an offscreen target: hit masks, drag images),
// clipped to the whole texture; the caller owns it. Null for an id that names no texture with
// pixels. The texture's tinted copies are dropped, since the caller is about to change its pixels.
std::unique_ptr<cairo_render_context> texture_render_context(int32_t id, double scale);
std::unique_ptr<cairo_render_context> texture_render_context(texture_table& table, int32_t id,
                                                             double scale);

#pragma once
// A render context for tests of drawing code: it draws nothing and records the calls that
// controls make (textures, boxes, clips, state), with a device scale the test chooses.
// Header-only.

#include <string>
#include <vector>

#include "render_context.h"

class recording_render_context : public px_render_context {
public:
    struct texture_call {
        rect dst;
        texture_ref tex;
    };
    // Every call in order, one letter each: t texture, b box, c clip, s save, r restore, x other.
    std::string calls;
    std::vector<texture_call> textures;
    std::vector<rect> clips;
    double device = 1.0;

    void draw_texture(rect dst, texture_ref tex) override {
        calls += 't';
        textures.push_back({dst, tex});
    }
    void draw_box(rect, color, corner_radii, box_border) override { calls += 'b'; }
    void draw_text(cached_font*, vec2, color, substring) override { calls += 'x'; }
    void draw_glyphs(cached_font*, vec2, color, const glyph_run*) override { calls += 'x'; }
    void draw_line(vec2, vec2, color, stroke_style, float) override { calls += 'x'; }
    void draw_polyline(const vec2*, uint32_t, color, float, float, stroke_style) override {
        calls += 'x';
    }
    void draw_polygon(const vec2*, uint32_t, color, color, float, float, stroke_style) override {
        calls += 'x';
    }
    void translate(double, double) override { calls += 'x'; }
    void scale(double, double) override { calls += 'x'; }
    void clip_rect(rect r) override {
        calls += 'c';
        clips.push_back(r);
    }
    void save_state() override { calls += 's'; }
    void restore_state() override { calls += 'r'; }
    bool get_pixels(pixel_buffer&) override { return false; }
    vec2 get_origin() override { return {}; }
    vec2 get_scale() override { return {device, device}; }
    irect get_clip() override { return empty_irect; }
    double device_scale() override { return device; }
};

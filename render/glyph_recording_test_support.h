/*
 * Copies what the two text calls receive into public vectors for a test to read afterwards; the
 * other drawing and state calls do nothing, and queries return fixed values.
 */
#pragma once
// A render context for tests and fuzzers of text drawing: it draws nothing and records every
// draw_glyphs call (font, origin, colour, the run's glyphs) and every draw_text call. Header-only.

#include <string>
#include <vector>

#include "render_context.h"

class glyph_recording_context : public px_render_context {
public:
    struct glyph_call {
        cached_font* font;
        vec2 origin;
        color c;
        float width;
        std::vector<glyph_run_entry> glyphs;
    };
    std::vector<glyph_call> glyph_calls;
    std::vector<std::string> texts;

    // The entries are copied, so a record outlives the run it came from. The font is stored as a
    // bare pointer and may be dereferenced only while that font exists. run must not be null.
    void draw_glyphs(cached_font* font, vec2 origin, color c, const glyph_run* run) override {
        glyph_calls.push_back(
            {font, origin, c, run->width,
             std::vector<glyph_run_entry>(run->entries(), run->entries() + run->count)});
    }
    void draw_text(cached_font*, vec2, color, substring utf8) override {
        texts.push_back(utf8.to_string());
    }
    void draw_texture(rect, texture_ref) override {}
    void draw_box(rect, color, corner_radii, box_border) override {}
    void draw_line(vec2, vec2, color, stroke_style, float) override {}
    void draw_polyline(const vec2*, uint32_t, color, float, float, stroke_style) override {}
    void draw_polygon(const vec2*, uint32_t, color, color, float, float, stroke_style) override {}
    // Transforms and clips are ignored, so a recorded origin is exactly what the caller passed,
    // with no translation or scale added.
    void translate(double, double) override {}
    void scale(double, double) override {}
    void clip_rect(rect) override {}
    void save_state() override {}
    void restore_state() override {}
    bool get_pixels(pixel_buffer&) override { return false; }
    vec2 get_origin() override { return {}; }
    vec2 get_scale() override { return {1, 1}; }
    irect get_clip() override { return irect{0, 0, 0, 0}; }
    double device_scale() override { return 1; }
};

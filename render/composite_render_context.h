#pragma once
// The two composite render contexts that tiled layers combine. A paint of a tiled layer gets a
// multi_render_context whose children are one virtual_render_context per tile to repaint: the
// multi context hands each call only to the tiles it can touch, and each virtual context records
// its calls and, when it goes, replays them into the tile's real context only if they differ from
// what the tile drew last time. A tile whose drawing did not change keeps its pixels untouched.
//
// Both live for one paint; nothing may keep a pointer to them afterwards.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "byte_buffer.h"
#include "render_context.h"

// Fans every call out to the children whose area it can change.
class multi_render_context final : public px_render_context {
public:
    explicit multi_render_context(double device_scale = 1) : m_device_scale(device_scale) {}
    // Destroys the children in order.
    ~multi_render_context() override;

    // device_rect: the part of the child's surface it stands for, in the child's own device-side
    // coordinates (for a tile: the part to repaint, in the layer's surface).
    void add_child(std::unique_ptr<px_render_context> child, rect device_rect);
    size_t child_count() const { return m_children.size(); }
    px_render_context* child(size_t i) const { return m_children[i].get(); }
    // The child's area in the caller's current coordinates: its device rect less its origin (the
    // scale is not taken into account).
    rect child_rect(size_t i) const { return m_culling[i]; }

    void draw_texture(rect dst, texture_ref tex) override;
    void draw_box(rect r, color fill, corner_radii radii, box_border border) override;
    // Reaches every child: the text's extent is not known before shaping.
    void draw_text(cached_font* font, vec2 origin, color c, substring utf8) override;
    void draw_glyphs(cached_font* font, vec2 origin, color c, const glyph_run* run) override;
    void draw_line(vec2 from, vec2 to, color c, stroke_style style, float width) override;
    void draw_polyline(const vec2* points, uint32_t count, color c, float width,
                       float corner_radius, stroke_style style) override;
    void draw_polygon(const vec2* points, uint32_t count, color fill, color stroke,
                      float stroke_width, float corner_radius, stroke_style style) override;
    void translate(double dx, double dy) override;
    void scale(double sx, double sy) override;
    void clip_rect(rect r) override;
    void save_state() override;
    void restore_state() override;
    bool get_pixels(pixel_buffer&) override { return false; }
    vec2 get_origin() override { return {0, 0}; }
    vec2 get_scale() override { return {0, 0}; }
    irect get_clip() override { return empty_irect; }
    double device_scale() override { return m_device_scale; }
    void draw_custom(rect bounds, const void* data1, uint32_t size1, const void* data2,
                     uint32_t size2, render_custom_fn fn) override;

    // The bounds a call may change, in the caller's coordinates. They cover every pixel the call
    // changes: strokes grow by half their width and one pixel, lines by one pixel all round,
    // glyph runs by their height all round and to every glyph's ink box at its place (marks
    // stacked high above or below the line; the font's own extents).
    static rect line_bounds(vec2 from, vec2 to, float width);
    static bool points_bounds(const vec2* points, uint32_t count, float width, rect& out);
    static rect glyph_bounds(cached_font* font, vec2 origin, const glyph_run& run);

private:
    // Calls fn(child) for every child whose culling rect overlaps b strictly (touching edges do
    // not count).
    template <class Fn> void for_overlapping(const rect& b, Fn&& fn);
    void update_culling();

    std::vector<std::unique_ptr<px_render_context>> m_children;
    std::vector<rect> m_device_rects;
    std::vector<rect> m_culling;
    double m_device_scale;
};

// Makes the real context over a tile, when its drawing changed.
using render_context_factory = std::function<std::unique_ptr<px_render_context>()>;

// Records calls as bytes; on destruction replays them into a real context if they differ from the
// tile's previous recording.
//
// The recording holds raw addresses (fonts, functions): it is meaningful only inside the running
// process and only compared byte for byte, never stored. Fonts are named in it by their serial,
// which is never reused, beside their address: a font freed and another opened at the same
// address still changes the bytes.
class virtual_render_context final : public px_render_context {
public:
    // Opcodes of the records, each a little-endian u32 followed by its fields without padding.
    enum opcode : uint32_t {
        op_draw_texture = 0,
        op_draw_box = 1,
        op_draw_text = 2,
        op_draw_glyphs = 3,
        op_draw_line = 4,
        op_draw_polyline = 5,
        op_draw_polygon = 6,
        op_translate = 7,
        op_scale = 8,
        op_clip_rect = 9,
        op_save_state = 10,
        op_restore_state = 11,
        op_draw_custom = 12,
        // Where the drawing lands (for a tile: its content position); replays as nothing.
        op_position = 13,
    };

    // previous: the tile's last recording, which this one replaces when it differs. origin: the
    // tracked origin to start from.
    virtual_render_context(byte_buffer* previous, render_context_factory factory,
                           vec2 origin = {0, 0});
    // Commits: replays into factory() when the recording differs from the previous one.
    ~virtual_render_context() override;

    const byte_buffer& recording() const { return m_recording; }
    // Makes p part of what is compared with the previous recording, without drawing anything:
    // identical calls meant for another place must not pass for the old drawing.
    void record_position(vec2 p);
    // Plays a recording into target. Reads past the end give zeros.
    static void replay(const unsigned char* data, size_t size, px_render_context& target);

    void draw_texture(rect dst, texture_ref tex) override;
    void draw_box(rect r, color fill, corner_radii radii, box_border border) override;
    void draw_text(cached_font* font, vec2 origin, color c, substring utf8) override;
    void draw_glyphs(cached_font* font, vec2 origin, color c, const glyph_run* run) override;
    void draw_line(vec2 from, vec2 to, color c, stroke_style style, float width) override;
    void draw_polyline(const vec2* points, uint32_t count, color c, float width,
                       float corner_radius, stroke_style style) override;
    void draw_polygon(const vec2* points, uint32_t count, color fill, color stroke,
                      float stroke_width, float corner_radius, stroke_style style) override;
    void translate(double dx, double dy) override;
    void scale(double sx, double sy) override;
    void clip_rect(rect r) override;
    // A save/restore pair that brackets no drawing leaves no trace.
    void save_state() override;
    void restore_state() override;
    bool get_pixels(pixel_buffer&) override { return false; }
    vec2 get_origin() override { return m_origin; }
    vec2 get_scale() override { return {0, 0}; }
    irect get_clip() override { return empty_irect; }
    double device_scale() override { return 0; }
    void draw_custom(rect bounds, const void* data1, uint32_t size1, const void* data2,
                     uint32_t size2, render_custom_fn fn) override;

private:
    struct level {
        vec2 origin;
        size_t length;
        bool outer_drawn; // the enclosing level's "drawn" when this one began
    };
    void begin(opcode op, bool drawing);
    void write_float(float v);
    void write_rect(const rect& r);
    void write_font(cached_font* font);

    byte_buffer m_recording;
    byte_buffer* m_previous;
    render_context_factory m_factory;
    vec2 m_origin;
    bool m_drawn = false; // drawn since the innermost open save (or the start)
    std::deque<level> m_stack;
};

#pragma once
// The one drawing interface. Controls, the text view and the HTML painter draw through
// px_render_context; the raster context puts pixels into memory, the composite contexts fan calls
// out to tiles or record them. Coordinates are logical units: a point p reaches device pixels as
// p × scale + origin. Struct arguments travel by value so that an implementation may change its
// own copy.
//
// No drawing-library type appears here.

#include <cstdint>

#include "color.h"
#include "geometry.h"
#include "substring.h"
#include "vec2.h"

class cached_font;

// 32-bit premultiplied pixels, blue in the lowest byte, alpha in the highest; stride in pixels.
struct pixel_buffer {
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

// Shaped text as the fonts produce it: this header followed by count entries. The byte size is
// 12 + 16 × count.
struct glyph_run_entry {
    uint32_t glyph;
    float x;
    float y;
    uint32_t extra; // filled by the font
};
struct glyph_run {
    float width;
    float height;
    uint32_t count;
    const glyph_run_entry* entries() const {
        return reinterpret_cast<const glyph_run_entry*>(reinterpret_cast<const char*>(this) + 12);
    }
    static uint32_t byte_size(uint32_t count) { return 12 + 16 * count; }
};
static_assert(sizeof(glyph_run_entry) == 16);

// What draw_texture takes. Texture id 0 fills dst with the tint.
struct texture_ref {
    color tint = 0xffffffffu; // 0xffffffff: untinted
    int32_t texture_id = 0;
    int32_t tile = 0; // not 0: repeat instead of stretch
    rect source;      // in 1x texture pixels
};

// Sides in the order top, right, bottom, left. A side is visible when its width is above 0 and its
// colour's alpha is not 0. Styles only take part in the uniformity test: every border is solid.
struct box_border {
    int32_t styles[4] = {0, 0, 0, 0};
    float widths[4] = {0, 0, 0, 0};
    color colors[4] = {0, 0, 0, 0};
};

// Circular corners: top-left, top-right, bottom-right, bottom-left.
struct corner_radii {
    float radii[4] = {0, 0, 0, 0};
};

class px_render_context;
using render_custom_fn = void (*)(px_render_context& context, const void* data1, uint32_t size1,
                                  const void* data2, uint32_t size2);

// Corner shapes of polylines and polygons.
enum corner_mode : int32_t { corner_sharp = 0, corner_rounded = 1, corner_bevelled = 2 };

// How draw_line, draw_polyline and draw_polygon draw their strokes.
struct stroke_style {
    // draw_line: smooth the segment's edges (polylines and polygons are always smooth).
    bool antialias = false;
    // draw_polyline and draw_polygon: rounded and bevelled corners cut corner_radius off each
    // side of every corner.
    corner_mode corners = corner_sharp;
};

class px_render_context {
public:
    virtual ~px_render_context() = default;

    virtual void draw_texture(rect dst, texture_ref tex) = 0;
    // Fills r with rounded corners, then paints the border.
    virtual void draw_box(rect r, color fill, corner_radii radii, box_border border) = 0;
    // Shapes UTF-8 text with the font and draws it like draw_glyphs.
    virtual void draw_text(cached_font* font, vec2 origin, color c, substring utf8) = 0;
    // origin is the run's top left.
    virtual void draw_glyphs(cached_font* font, vec2 origin, color c, const glyph_run* run) = 0;
    // Width 0 is a hairline of one device pixel.
    virtual void draw_line(vec2 from, vec2 to, color c, stroke_style style, float width) = 0;
    virtual void draw_polyline(const vec2* points, uint32_t count, color c, float width,
                               float corner_radius, stroke_style style) = 0;
    virtual void draw_polygon(const vec2* points, uint32_t count, color fill, color stroke,
                              float stroke_width, float corner_radius, stroke_style style) = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void scale(double sx, double sy) = 0;
    // Narrows the clip to the device pixels that cover r; never widens it.
    virtual void clip_rect(rect r) = 0;
    virtual void save_state() = 0;
    // Nothing when the stack is empty.
    virtual void restore_state() = 0;
    // True, with the pixel memory, when the context draws into memory.
    virtual bool get_pixels(pixel_buffer& out) = 0;
    virtual vec2 get_origin() = 0;
    virtual vec2 get_scale() = 0;
    virtual irect get_clip() = 0;
    virtual double device_scale() = 0;
    // For drawing the interface has no operation for: fn reads its arguments from the data blocks
    // and typically writes pixels itself; bounds says where it will draw.
    virtual void draw_custom(rect bounds, const void* data1, uint32_t size1, const void* data2,
                             uint32_t size2, render_custom_fn fn) {
        (void)bounds;
        fn(*this, data1, size1, data2, size2);
    }
};

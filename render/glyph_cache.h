#pragma once
// Glyph bitmaps for one font at one scale: each glyph is rendered once in six horizontal sub-pixel
// positions, gamma-corrected with the font's table and kept; drawing a run afterwards only copies
// and blends them, per colour channel (so LCD coverage survives). UI thread only.

#include <cmath>
#include <cstdint>
#include <vector>

#include "arena.h"
#include "color.h"
#include "font.h"
#include "geometry.h"
#include "probe_map.h"

struct glyph_variant {
    // width × height, 0xAARRGGBB: coverage in linear light, or premultiplied colour for a colour
    // glyph (emoji), which is laid over the destination as it is rather than tinted.
    const uint32_t* pixels = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    int16_t left = 0; // offset of the box from the glyph's origin
    int16_t top = 0;
};

class glyph_cache {
public:
    struct glyph {
        glyph_variant variants[6];
        bool colour = false;
    };

    glyph_cache(fx_font* font, float scale);
    glyph_cache(const glyph_cache&) = delete;
    glyph_cache& operator=(const glyph_cache&) = delete;

    // The glyph's six variants, made on first use.
    const glyph& lookup(uint32_t id);
    // Draws the run with its origin (top left) at device (x, y), cut to the clip.
    void draw(const glyph_run& run, color c, double x, double y, irect clip, pixel_buffer& pixels);

    // The rendering tile: 3c × c device pixels.
    int32_t tile_size() const { return m_tile; }
    float scale() const { return m_scale; }
    uint32_t glyph_count() const { return m_glyphs.size(); }

    // Which of the six variants a device x uses.
    static int variant_for(double gx) { return static_cast<int>((gx - std::floor(gx)) * 6); }

private:
    fx_font* m_font;
    const uint8_t* m_gamma;
    float m_scale;
    float m_line_height;
    int32_t m_tile;
    probe_map<uint32_t, glyph, 0xffffffffu, glyph_id_home> m_glyphs;
    arena m_arena{4096, 4096};
    std::vector<uint32_t> m_tile_pixels; // scratch for rendering one variant
    uint32_t m_tile_background = 0;
};

// The tile size c for a line height and scale: 8, doubled while line height × 8 / 6 >= c, then
// times ceil(scale).
int32_t glyph_tile_size(float line_height, float scale);

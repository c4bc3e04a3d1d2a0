#pragma once
// Text below scale 1 (the minimap draws whole documents this way): each glyph becomes a tiny
// coverage bitmap of 2 to 6 rows, made once by rendering the glyph large and averaging it down in
// linear light, and is blended with sub-pixel horizontal placement. One per cached font.

#include <cstdint>

#include "arena.h"
#include "color.h"
#include "font.h"
#include "geometry.h"
#include "probe_map.h"

class small_text_renderer {
public:
    struct bitmap {
        const uint8_t* pixels = nullptr; // rows × width coverage bytes, row after row
        int32_t width = 0;
    };

    explicit small_text_renderer(fx_font* font);
    small_text_renderer(const small_text_renderer&) = delete;
    small_text_renderer& operator=(const small_text_renderer&) = delete;

    // Draws the run with its left edge at device x and its top at device y; glyph x positions are
    // multiplied by scale. The destination is treated as opaque; the colour's alpha is not used.
    void draw(const glyph_run& run, color c, double x, double y, double scale, irect clip,
              int32_t rows, pixel_buffer& pixels);
    // The glyph's bitmap at rows (2..6), made on first use.
    bitmap glyph(uint32_t id, int32_t rows);

    int32_t line_height() const { return m_line_height; }

private:
    bitmap make_glyph(uint32_t id, int32_t rows);

    fx_font* m_font;
    int32_t m_line_height;
    probe_map<uint32_t, bitmap, 0xffffffffu, glyph_id_home> m_maps[7];
    arena m_arena{2048, 2048};
};

// Blends one coverage row into dst (count pixels from the span start); frac is the glyph's
// sub-pixel offset. A coverage that does not fully land on its pixel spills its remainder onto
// the right neighbour when that lies within the span.
void blend_coverage_row(const uint8_t* coverage, uint32_t* dst, int32_t count, double frac,
                        color c);

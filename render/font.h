#pragma once
// The font layer's shared pieces: the flag word of every font request, the platform font
// interface `fx_font` that each font implementation fills, and helpers for the `glyph_run` blocks
// that shaping returns. Opening fonts by face, size and flags is the registry's (font_registry.h).

#include <cstddef>
#include <cstdint>

#include "render_context.h"
#include "substring.h"

// The flag word of a font request. The words of "font_options" give a text view's option bits
// (font_option_words.h), which open_font_flags turns into these; other callers pass bold and
// italic only.
enum font_flags : int32_t {
    font_bold = 1,
    font_italic = 2,
    font_no_antialias = 4,
    font_gray_antialias = 8,
    font_subpixel_antialias = 16,
    font_directwrite = 32, // added to every request that does not carry font_gdi
    font_gdi = 64,
    font_no_round = 128, // not read by the fonts; kept in the key
    font_dwrite_cleartype_classic = 512,
    font_dwrite_cleartype_natural = 1024,
    font_no_liga = 2048,
    font_no_clig = 4096,
    font_no_calt = 8192,
    font_dlig = 0x4000,
    font_ss01 = 0x8000, // "ss01" .. "ss10" are the ten consecutive bits from here
    font_ss10 = 0x1000000,
};

// The open flags of a text view's font option bits (font_option_flag): bold stays, italic and the
// three antialias bits move to their places here, the engine, rounding, ClearType and typography
// bits pass unchanged; the unused bit 0x100 and the password bit are dropped.
int32_t open_font_flags(uint32_t option_flags);

struct font_metrics {
    float ascent = 0;
    float descent = 0;
    float line_gap = 0; // line height - ascent - descent
};

// A platform font: measures and shapes text into glyph runs and renders single glyphs.
class fx_font {
public:
    fx_font() = default;
    fx_font(const fx_font&) = delete;
    fx_font& operator=(const fx_font&) = delete;
    virtual ~fx_font() = default;

    virtual font_metrics metrics() = 0;
    // Shapes a code-point array. The run is malloc'ed; free it with free_glyph_run.
    virtual glyph_run* measure(const uint32_t* code_points, uint32_t count) = 0;
    // Shapes UTF-8 text; malformed bytes shape as U+FFFD.
    virtual glyph_run* shape_utf8(const uint8_t* bytes, size_t length) = 0;
    // Renders one glyph white on the bitmap's black with its origin (the top left of its line
    // cell) at (x, y) in unscaled units: device position (x × scale, y × scale).
    virtual void rasterize(uint32_t glyph, double x, double y, double scale,
                           pixel_buffer& bitmap) = 0;
    virtual bool has_color_glyph(uint32_t glyph) = 0;
    // 512 bytes: coverage to linear light, then back.
    virtual const uint8_t* gamma_table() = 0;
    // A box holding all the ink rasterize may put down for the glyph, relative to its origin (the
    // top left of its line cell) in unscaled units; marks, tall and slanted glyphs reach far out
    // of the line cell. The default, for fonts that know no better: the line cell widened by its
    // height on every side.
    virtual rect ink_box(uint32_t glyph);
};

// The font's measure of UTF-8 text decoded with utf8_iterator: invalid bytes become U+FFFD per
// maximal subpart, so that a name with one stray byte still measures and draws.
glyph_run* measure_utf8(fx_font& font, const uint8_t* bytes, size_t length);

// A run of `count` entries with zeroed header fields; never null (aborts when out of memory).
glyph_run* alloc_glyph_run(uint32_t count);
inline glyph_run_entry* glyph_run_entries(glyph_run* run) {
    return reinterpret_cast<glyph_run_entry*>(reinterpret_cast<char*>(run) + 12);
}
void free_glyph_run(const glyph_run* run);

// Font sizes from themes, settings and HTML: not finite or not above 0 opens at 11 (as 0 does),
// and sizes are capped at 500 so that glyph tiles and rasteriser sizes stay bounded.
float sanitize_font_size(float size);

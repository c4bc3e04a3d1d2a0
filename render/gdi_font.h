#pragma once
// The "gdi" font: FreeType alone. Glyph ids are code points; advances are FreeType's hinted ones
// for the request's anti-aliasing (mono with "no_antialias", LCD with "subpixel_antialias", else
// normal); rasterising writes white-on-black coverage (grey in all channels, per channel for LCD,
// 0/255 for mono). The size is the em height in whole pixels; ascent and descent are FreeType's
// size metrics rounded up and the line height is their sum. One rasteriser size per scale.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "font.h"

class gdi_font final : public fx_font {
public:
    ~gdi_font() override;

    font_metrics metrics() override;
    glyph_run* measure(const uint32_t* code_points, uint32_t count) override;
    glyph_run* shape_utf8(const uint8_t* bytes, size_t length) override;
    void rasterize(uint32_t glyph, double x, double y, double scale, pixel_buffer& bitmap) override;
    bool has_color_glyph(uint32_t) override { return false; }
    rect ink_box(uint32_t glyph) override;
    const uint8_t* gamma_table() override;

    // What was opened: the font file and face index (empty when no font could be opened at all,
    // and then nothing is drawn), FreeType's family name, the em size in pixels and the FreeType
    // load flags used for advances and rendering.
    const std::string& file() const;
    int32_t face_index() const;
    const std::string& family_name() const;
    int32_t pixel_size() const;
    int32_t load_flags() const;
    // Rasteriser sizes made for scales other than 1.
    uint32_t scaled_size_count() const;

private:
    friend std::unique_ptr<gdi_font> create_gdi_font(const char* face, float size, int32_t flags);
    struct impl;
    explicit gdi_font(std::unique_ptr<impl> p);
    std::unique_ptr<impl> m;
};

// Opens the face (an installed family or full name; a name that is not installed, or a file
// FreeType cannot open, gives fontconfig's "sans-serif" for "Segoe UI", "MS Sans Serif" and
// "sans-serif", else its "monospace") at (int)size pixels, fitted to the global UI scale.
std::unique_ptr<gdi_font> create_gdi_font(const char* face, float size, int32_t flags);

// The pixel size whose line height is nearest to line_height_at(px) × scale, searching upwards
// from px while the distance does not grow (ties go to the larger size); a scale at or below 1
// keeps px.
int32_t fit_font_height(int32_t px, double scale,
                        const std::function<int32_t(int32_t)>& line_height_at);

#pragma once
// The "directwrite" font: text shaped by HarfBuzz over FreeType faces, with faces that the
// requested one lacks found through fontconfig. The text is first cut into items of one script at
// one bidi level (FriBidi over a left-to-right paragraph), each shaped in its own script and
// direction; the glyphs come back in display order, items reordered as the bidirectional
// algorithm says (right-to-left text reversed, numbers in it left to right). Within an item the
// code points are cut into runs of HarfBuzz clusters (monotone graphemes) the requested face
// covers and runs it does not; an uncovered cluster takes the first font of fontconfig's sorted
// list for the request whose character set holds the cluster's first code point. Glyph ids are
// (index of the face in faces) × 65536 + the glyph index within that face, so one run can mix the
// requested face and its fallbacks; a cluster's first glyph in display order carries the
// code-point position of the cluster, the others -1.
//
// Metrics and advances: with "dwrite_cleartype_classic" or "dwrite_cleartype_natural" FreeType's
// hinted ones at whole pixels, as the "gdi" font; otherwise the design metrics (each rounded up
// from font units × size × UI scale / units per em) and unhinted advances. Rasterising: mono with
// "no_antialias", grey (the average of the LCD channels) with "gray_antialias", else LCD coverage
// with light hinting. The gamma table has exponent 1 (there are no system rendering parameters).
// A face of colour bitmaps only (the usual emoji font) serves as a fallback too: it shapes with its
// design advances and its glyphs are scaled from the strike nearest the size.

#include <cstdint>
#include <memory>
#include <string>

#include "font.h"

class direct_write_font final : public fx_font {
public:
    ~direct_write_font() override;

    font_metrics metrics() override;
    glyph_run* measure(const uint32_t* code_points, uint32_t count) override;
    // Invalid UTF-8 shapes as U+FFFD per maximal subpart (never as an empty text).
    glyph_run* shape_utf8(const uint8_t* bytes, size_t length) override;
    void rasterize(uint32_t glyph, double x, double y, double scale, pixel_buffer& bitmap) override;
    // True for the glyphs of colour bitmap faces (emoji), which rasterise as premultiplied colour
    // on transparent pixels rather than as coverage.
    bool has_color_glyph(uint32_t glyph) override;
    rect ink_box(uint32_t glyph) override;
    const uint8_t* gamma_table() override;

    // Every face that appeared in a shaped run, in order of first appearance (0 is the requested
    // face): its file and index within the file.
    uint32_t face_count() const;
    const std::string& face_file(uint32_t face) const;
    int32_t face_file_index(uint32_t face) const;
    // FreeType's family name of the requested face; the em size in pixels (size × UI scale).
    const std::string& family_name() const;
    float em_size() const;

private:
    friend std::unique_ptr<direct_write_font> create_direct_write_font(const char* face, float size,
                                                                       int32_t flags);
    struct impl;
    explicit direct_write_font(std::unique_ptr<impl> p);
    std::unique_ptr<impl> m;
};

// Null when FreeType cannot open any face for the name (the registry then uses the "gdi" font).
// A name that is not installed opens the same generic family as the "gdi" font would.
std::unique_ptr<direct_write_font> create_direct_write_font(const char* face, float size,
                                                            int32_t flags);

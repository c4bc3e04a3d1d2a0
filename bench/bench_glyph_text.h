#pragma once
// The text the glyph benchmarks draw, and cairo set up to draw the same glyphs beside it: DejaVu
// Sans Mono at 14 px from the pinned test fonts, 100 runs of 100 printable glyphs (seed 7), and a
// cairo context over a caller's 1920×1080-style buffer with the same font file, load flags and
// grey anti-aliasing.

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <random>
#include <vector>

#include "font_registry.h"
#include "font_test_support.h"
#include "gdi_font.h"

struct bench_glyph_text {
    cached_font* font;
    gdi_font* gdi;
    std::vector<glyph_run*> runs; // 100 runs of 100 glyphs
    FT_Library library;

    bench_glyph_text() {
        pin_test_fonts(LUMARIN_SOURCE_DIR);
        font = open_font("DejaVu Sans Mono", 14, font_gdi | font_gray_antialias);
        gdi = static_cast<gdi_font*>(font->font());
        std::mt19937 random(7);
        for (int r = 0; r < 100; ++r) {
            std::vector<uint32_t> cps;
            for (int i = 0; i < 100; ++i)
                cps.push_back(0x21 + random() % 94);
            runs.push_back(font->font()->measure(cps.data(), uint32_t(cps.size())));
        }
        FT_Init_FreeType(&library);
    }
};

// A cairo context over ARGB32 pixels with the benchmark font.
struct cairo_bench_text {
    FT_Face face;
    cairo_surface_t* surface;
    cairo_t* cr;
    cairo_font_face_t* font_face;
    cairo_bench_text(const bench_glyph_text& t, uint32_t* pixels, int width, int height) {
        FT_New_Face(t.library, t.gdi->file().c_str(), t.gdi->face_index(), &face);
        surface =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                CAIRO_FORMAT_ARGB32, width, height, width * 4);
        cr = cairo_create(surface);
        font_face = cairo_ft_font_face_create_for_ft_face(face, t.gdi->load_flags());
        // cairo may keep the font face (and its glyph cache) after the last reference goes, so the
        // FreeType face goes with the font face, not before it.
        static cairo_user_data_key_t face_key;
        cairo_font_face_set_user_data(font_face, &face_key, face,
                                      [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
        cairo_set_font_face(cr, font_face);
        cairo_set_font_size(cr, 14);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.8);
    }
    ~cairo_bench_text() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        cairo_font_face_destroy(font_face);
    }
    cairo_bench_text(const cairo_bench_text&) = delete;
    cairo_bench_text& operator=(const cairo_bench_text&) = delete;
};

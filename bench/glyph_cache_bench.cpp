// Glyph drawing: the glyph cache's warm path (10,000 glyphs as 100 runs of 100, DejaVu Sans Mono
// at 14 px, into a 1920×1080 buffer) beside cairo_show_glyphs of the same glyphs from the same
// font file and load flags on the same buffer, and 3,000 distinct glyphs cold (a new cache each
// time, every glyph rendered in its six sub-pixel variants) beside cairo with a fresh font face.

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "font_registry.h"
#include "font_test_support.h"
#include "gdi_font.h"
#include "glyph_cache.h"

namespace {

constexpr int32_t width = 1920, height = 1080;

struct setup {
    cached_font* font;
    gdi_font* gdi;
    std::vector<uint32_t> pixels;
    std::vector<glyph_run*> runs;     // 100 runs of 100 glyphs
    std::vector<uint32_t> distinct;   // 3,000 code points the font maps
    FT_Library library;

    setup() : pixels(size_t(width) * height, 0xff202020u) {
        pin_test_fonts(LUMARIN_SOURCE_DIR);
        font = open_font("DejaVu Sans Mono", 14, font_gdi | font_gray_antialias);
        gdi = static_cast<gdi_font*>(font->font());
        std::mt19937 random(7);
        for (int r = 0; r < 100; ++r) {
            std::vector<uint32_t> cps;
            for (int i = 0; i < 100; ++i) cps.push_back(0x21 + random() % 94);
            runs.push_back(font->font()->measure(cps.data(), uint32_t(cps.size())));
        }
        FT_Init_FreeType(&library);
        FT_Face face;
        FT_New_Face(library, gdi->file().c_str(), gdi->face_index(), &face);
        FT_UInt index;
        for (FT_ULong c = FT_Get_First_Char(face, &index); index && distinct.size() < 3000;
             c = FT_Get_Next_Char(face, c, &index))
            distinct.push_back(uint32_t(c));
        FT_Done_Face(face);
    }
    double x_of(int r) const { return 10 + (r % 2) * 900; }
    double y_of(int r) const { return 5 + (r / 2) * 20; }
};

setup& the_setup() {
    static setup s;
    return s;
}

// A cairo context over the buffer with the font file at 14 px, grey anti-aliasing.
struct cairo_text {
    FT_Face face;
    cairo_surface_t* surface;
    cairo_t* cr;
    cairo_font_face_t* font_face;
    explicit cairo_text(setup& s) {
        FT_New_Face(s.library, s.gdi->file().c_str(), s.gdi->face_index(), &face);
        surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(s.pixels.data()), CAIRO_FORMAT_ARGB32, width, height,
            width * 4);
        cr = cairo_create(surface);
        font_face = cairo_ft_font_face_create_for_ft_face(face, s.gdi->load_flags());
        cairo_set_font_face(cr, font_face);
        cairo_set_font_size(cr, 14);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.8);
    }
    ~cairo_text() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        cairo_font_face_destroy(font_face);
        FT_Done_Face(face);
    }
};

void glyph_cache_warm(benchmark::State& state) {
    setup& s = the_setup();
    pixel_buffer buffer{s.pixels.data(), width, height, width};
    glyph_cache* cache = s.font->glyph_cache_for(100);
    for (int r = 0; r < 100; ++r)
        cache->draw(*s.runs[size_t(r)], 0xffccddeeu, s.x_of(r), s.y_of(r),
                    irect{0, 0, width, height}, buffer);
    for (auto _ : state)
        for (int r = 0; r < 100; ++r)
            cache->draw(*s.runs[size_t(r)], 0xffccddeeu, s.x_of(r), s.y_of(r),
                        irect{0, 0, width, height}, buffer);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(glyph_cache_warm)->Unit(benchmark::kMillisecond);

void cairo_show_glyphs_warm(benchmark::State& state) {
    setup& s = the_setup();
    cairo_text text(s);
    std::vector<std::vector<cairo_glyph_t>> glyphs;
    float ascent = s.font->font()->metrics().ascent;
    for (int r = 0; r < 100; ++r) {
        std::vector<cairo_glyph_t> g;
        const glyph_run* run = s.runs[size_t(r)];
        for (uint32_t i = 0; i < run->count; ++i)
            g.push_back({FT_Get_Char_Index(text.face, run->entries()[i].glyph),
                         s.x_of(r) + run->entries()[i].x, s.y_of(r) + ascent});
        glyphs.push_back(std::move(g));
    }
    for (auto& g : glyphs) cairo_show_glyphs(text.cr, g.data(), int(g.size()));
    for (auto _ : state) {
        for (auto& g : glyphs) cairo_show_glyphs(text.cr, g.data(), int(g.size()));
        cairo_surface_flush(text.surface);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(cairo_show_glyphs_warm)->Unit(benchmark::kMillisecond);

void glyph_cache_cold_3000(benchmark::State& state) {
    setup& s = the_setup();
    pixel_buffer buffer{s.pixels.data(), width, height, width};
    glyph_run* run = s.font->font()->measure(s.distinct.data(), uint32_t(s.distinct.size()));
    for (auto _ : state) {
        glyph_cache cache(s.font->font(), 1.0f);
        for (uint32_t cp : s.distinct) benchmark::DoNotOptimize(&cache.lookup(cp));
        cache.draw(*run, 0xffccddeeu, 0, 0, irect{0, 0, width, height}, buffer);
    }
    free_glyph_run(run);
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(glyph_cache_cold_3000)->Unit(benchmark::kMillisecond);

void cairo_show_glyphs_cold_3000(benchmark::State& state) {
    setup& s = the_setup();
    for (auto _ : state) {
        cairo_text text(s);  // a fresh font face: cairo's glyph cache starts empty
        std::vector<cairo_glyph_t> g;
        for (size_t i = 0; i < s.distinct.size(); ++i)
            g.push_back({FT_Get_Char_Index(text.face, s.distinct[i]), double(i % 200) * 9,
                         20.0 + double(i / 200) * 17});
        cairo_show_glyphs(text.cr, g.data(), int(g.size()));
        cairo_surface_flush(text.surface);
    }
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(cairo_show_glyphs_cold_3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Glyph drawing: the glyph cache's warm path (10,000 glyphs as 100 runs of 100, DejaVu Sans Mono
// at 14 px, into a 1920×1080 buffer) beside cairo_show_glyphs of the same glyphs from the same
// font file and load flags on the same buffer, and 3,000 distinct glyphs cold (a new cache each
// time, every glyph rendered in its six sub-pixel variants) beside cairo with a fresh font face
// and its caches emptied between passes (cairo_debug_reset_static_data).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_glyph_text.h"
#include "glyph_cache.h"

namespace {

constexpr int32_t width = 1920, height = 1080;

struct setup : bench_glyph_text {
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> distinct; // 3,000 code points the font maps

    setup() : pixels(size_t(width) * height, 0xff202020u) {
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
struct cairo_text : cairo_bench_text {
    explicit cairo_text(setup& s) : cairo_bench_text(s, s.pixels.data(), width, height) {}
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
    for (auto& g : glyphs)
        cairo_show_glyphs(text.cr, g.data(), int(g.size()));
    for (auto _ : state) {
        for (auto& g : glyphs)
            cairo_show_glyphs(text.cr, g.data(), int(g.size()));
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
        for (uint32_t cp : s.distinct)
            benchmark::DoNotOptimize(&cache.lookup(cp));
        cache.draw(*run, 0xffccddeeu, 0, 0, irect{0, 0, width, height}, buffer);
    }
    free_glyph_run(run);
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(glyph_cache_cold_3000)->Unit(benchmark::kMillisecond);

void cairo_show_glyphs_cold_3000(benchmark::State& state) {
    setup& s = the_setup();
    for (auto _ : state) {
        // A fresh font face over a fresh FreeType face, with cairo's caches emptied after the
        // last pass: cairo keeps recently used font faces and scaled fonts, glyphs and all.
        state.PauseTiming();
        auto text = std::make_unique<cairo_text>(s);
        std::vector<cairo_glyph_t> g;
        for (size_t i = 0; i < s.distinct.size(); ++i)
            g.push_back({FT_Get_Char_Index(text->face, s.distinct[i]), double(i % 200) * 9,
                         20.0 + double(i / 200) * 17});
        state.ResumeTiming();
        cairo_show_glyphs(text->cr, g.data(), int(g.size()));
        cairo_surface_flush(text->surface);
        state.PauseTiming();
        text.reset();
        cairo_debug_reset_static_data();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(cairo_show_glyphs_cold_3000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

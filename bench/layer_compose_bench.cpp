// Frames composed from layers: a 1920×1080 window whose scrolled text control (lines of 100
// glyphs, DejaVu Sans Mono 14 px, two columns of lines 20 px apart) paints into a tiled layer as
// the text view sizes it. Measured: a full frame (every visible tile redrawn, then composed), a
// recompose of the whole window from unchanged surfaces, and one-line scrolls (with the tiles
// they rasterise counted) — beside cairo_show_glyphs of the same visible glyphs into a buffer of
// the same size, in the same run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench_glyph_text.h"
#include "control.h"
#include "headless_window.h"
#include "layer.h"
#include "recording_window_test_support.h"
#include "window_composition.h"

namespace {

constexpr int32_t frame_width = 1920, frame_height = 1080;
constexpr int32_t line_gap = 20;
constexpr int32_t content_rows = 200; // 400 lines: room to scroll

struct text_setup : bench_glyph_text {
    // Line k of the content: column k % 2, row k / 2.
    double x_of(int k) const { return 10 + (k % 2) * 900; }
    double y_of(int k) const { return 5 + (k / 2) * line_gap; }
    const glyph_run* run_of(int k) const { return runs[size_t(k % 100)]; }
};

text_setup& the_text() {
    static text_setup s;
    return s;
}

// The text control: background and the lines that meet the dirty rect.
class text_control : public control {
public:
    explicit text_control(text_setup& t) : m_text(t) {}
    void draw(px_render_context& c, const rect& dirty, vec2) override {
        c.draw_box(dirty, 0xff202020u, {}, {});
        int first = std::max(0, int((dirty.y0 - 5) / line_gap) - 1) * 2;
        int last = std::min(content_rows * 2, (int(dirty.y1 / line_gap) + 1) * 2);
        for (int k = first; k < last; ++k) {
            c.draw_glyphs(m_text.font, {m_text.x_of(k), m_text.y_of(k)}, ink, m_text.run_of(k));
            ++glyphs_drawn;
        }
    }
    bool is_opaque() const override { return true; }
    std::unique_ptr<layer> create_layer(layer*) override {
        int32_t tw, th, cols, rows;
        tiled_layer::choose_grid(frame_width, frame_height, line_gap, tw, th, cols, rows);
        auto l = std::make_unique<tiled_layer>(get_window()->native_window(), tw, th, cols, rows,
                                               z_order());
        l->set_paint_observer(
            [](void* user, int32_t) { ++static_cast<text_control*>(user)->tiles_rasterised; },
            this);
        return l;
    }
    color ink = 0xffeeddccu;
    int64_t tiles_rasterised = 0;
    int64_t glyphs_drawn = 0;

private:
    text_setup& m_text;
};

// A window: an opaque root holding a scroll area (no layer) around the text control.
struct window_setup {
    recording_window w;
    SP<control> root{new control};
    SP<control> area{new control};
    SP<text_control> text;

    window_setup() : text(new text_control(the_text())) {
        w.native_storage = make_headless_window(frame_width, frame_height, 1);
        w.native = w.native_storage.get();
        root->set_frame({0, 0, frame_width, frame_height});
        area->set_frame({0, 0, frame_width, frame_height});
        text->set_frame({0, 0, frame_width, double(content_rows * line_gap + 10)});
        root->add_child(area.get());
        area->add_child(text.get());
        w.set_root(root);
        compose_window_frame(*w.native, root.get());
    }
};

void compose_full_frame(benchmark::State& state) {
    window_setup s;
    for (auto _ : state) {
        // New ink: every visible tile's drawing changes, so every one rasterises.
        s.text->ink ^= 0x00010101u;
        s.text->invalidate_all();
        compose_window_frame(*s.w.native, s.root.get());
    }
    state.counters["tiles/frame"] =
        double(s.text->tiles_rasterised) / double(state.iterations() + 1);
}
BENCHMARK(compose_full_frame)->Unit(benchmark::kMillisecond);

void recompose_unchanged(benchmark::State& state) {
    window_setup s;
    int64_t before = s.text->tiles_rasterised;
    irect all{0, 0, frame_width, frame_height};
    for (auto _ : state)
        compose_window_frame(*s.w.native, s.root.get(), &all, 1); // the whole window exposed
    state.counters["tiles"] = double(s.text->tiles_rasterised - before);
}
BENCHMARK(recompose_unchanged)->Unit(benchmark::kMillisecond);

void compose_nothing_changed(benchmark::State& state) {
    window_setup s;
    for (auto _ : state)
        compose_window_frame(*s.w.native, s.root.get());
}
BENCHMARK(compose_nothing_changed)->Unit(benchmark::kMicrosecond);

// One line down per frame, back to the top after 30 lines.
void scroll_one_line(benchmark::State& state) {
    window_setup s;
    int64_t before = s.text->tiles_rasterised;
    int line = 0;
    int64_t frames_with_new_row = 0;
    for (auto _ : state) {
        line = (line + 1) % 30;
        s.text->set_position({0, -double(line * line_gap)});
        int64_t t = s.text->tiles_rasterised;
        compose_window_frame(*s.w.native, s.root.get());
        frames_with_new_row += s.text->tiles_rasterised != t;
    }
    state.counters["tiles/scroll"] =
        double(s.text->tiles_rasterised - before) / double(state.iterations());
    state.counters["scrolls_rasterising"] =
        double(frames_with_new_row) / double(state.iterations());
}
BENCHMARK(scroll_one_line)->Unit(benchmark::kMillisecond);

// The peer: the same visible glyphs with cairo_show_glyphs into a 1920×1080 buffer.
void cairo_show_glyphs_frame(benchmark::State& state) {
    text_setup& t = the_text();
    std::vector<uint32_t> pixels(size_t(frame_width) * frame_height, 0xff202020u);
    cairo_bench_text cairo(t, pixels.data(), frame_width, frame_height);
    FT_Face face = cairo.face;
    cairo_t* cr = cairo.cr;
    cairo_surface_t* surface = cairo.surface;
    float ascent = t.font->font()->metrics().ascent;
    std::vector<std::vector<cairo_glyph_t>> lines;
    int64_t glyphs = 0;
    for (int k = 0; t.y_of(k) < frame_height; ++k) {
        std::vector<cairo_glyph_t> g;
        const glyph_run* run = t.run_of(k);
        for (uint32_t i = 0; i < run->count; ++i)
            g.push_back({FT_Get_Char_Index(face, run->entries()[i].glyph),
                         t.x_of(k) + run->entries()[i].x, t.y_of(k) + ascent});
        glyphs += int64_t(g.size());
        lines.push_back(std::move(g));
    }
    for (auto& g : lines)
        cairo_show_glyphs(cr, g.data(), int(g.size()));
    for (auto _ : state) {
        for (auto& g : lines)
            cairo_show_glyphs(cr, g.data(), int(g.size()));
        cairo_surface_flush(surface);
    }
    state.counters["glyphs"] = double(glyphs);
}
BENCHMARK(cairo_show_glyphs_frame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

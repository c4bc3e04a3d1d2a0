// The text view's drawing pass at 1920 × 1080: a frame of 60 rows of a highlighted C file
// (DejaVu Sans Mono 10 pt, "Lumarin Dawn"), beside the same glyph ids, positions and colours drawn
// by plain cairo_show_glyphs with a cairo FreeType face in the same run (goal: the view's frame
// within twice the plain one); and a 10,000-line file scrolled row by row inside a scroll area on
// the toolkit's tiled layer, each step rasterising only what it exposes; and the first frame with
// the gutter, a large selection, find results, guides, a ruler and misspellings (decorated_frame).
// The counters: p99_ms of
// the scroll steps (goal: under 4 ms) and rows_per_step, the text rows the view painted per step.

#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation_settings.h"
#include "cairo_render_context.h"
#include "default_gutter_renderer.h"
#include "font_registry.h"
#include "glyph_recording_test_support.h"
#include "headless_window.h"
#include "hunspell_checker.h"
#include "layer.h"
#include "layout_token_renderer.h"
#include "measuring_font.h"
#include "px_canvas.h"
#include "px_canvas_font_factory.h"
#include "recording_window_test_support.h"
#include "resource_loader.h"
#include "scroll_area_control.h"
#include "settings.h"
#include "styler.h"
#include "styler_manager.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "token_storage.h"
#include "value.h"
#include "view_draw_settings.h"
#include "view_style_services.h"
#include "window_composition.h"

namespace {

constexpr int frame_width = 1920, frame_height = 1080;

int by_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

// With `numbered`, every line ends in its own number, as the lines of a real file differ.
std::u32string c_file(int lines, bool numbered = false) {
    static const std::u32string source[] = {
        U"#include <stdio.h>",
        U"/* Count the words of every file named on the command line. */",
        U"static int count_words(FILE *in, long *words) {",
        U"\tint c, inside = 0;",
        U"\twhile ((c = fgetc(in)) != EOF) {",
        U"\t\tif (c == ' ' || c == '\\n' || c == '\\t') inside = 0;",
        U"\t\telse if (!inside) { inside = 1; ++*words; } // a new word",
        U"\t}",
        U"\treturn ferror(in) ? -1 : 0;",
        U"}",
        U"",
    };
    std::u32string text;
    for (int i = 0; i < lines; ++i) {
        text += source[i % std::size(source)];
        if (numbered) {
            text += U" // ";
            for (char c : std::to_string(i))
                text += char32_t(c);
        }
        text += U"\n";
    }
    return text;
}

// A highlighted C buffer with the view's renderer at DejaVu Sans Mono 10 pt.
struct c_view {
    explicit c_view(int lines, bool numbered = false, const char* face = "DejaVu Sans Mono") {
        tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
        syntax = loader.get_syntax("Packages/C/C.tmLanguage");
        {
            lexing_guard guard(syntax.get());
            if (!syntax->is_compiled())
                syntax->compile();
        }
        styler =
            stylers.get_styler(substring("Packages/Default/Lumarin Dawn.lumarin-color-scheme"));
        buffer = make_sp<TextBuffer>(loader.plain_text_syntax(), styler);
        buffer->storage().set_syntax(syntax);
        buffer->insert(0, usubstring(c_file(lines, numbered)), true);
        SP<settings> layer = make_sp<settings>();
        layer->set(substring("font_face"), value::construct_from_string(face));
        layer->set(substring("word_wrap"), value::construct_from_bool(false));
        appearance.read_settings(*layer, &fonts);
        token_renderer_params p;
        p.storage = &buffer->storage();
        p.folds = make_sp<FoldData>();
        std::copy(std::begin(appearance.fonts), std::end(appearance.fonts), p.fonts);
        p.tab_width = appearance.tab_width;
        renderer = make_sp<LayoutTokenRenderer>(p);
        buffer->storage().tokenize_up_to(buffer->size());
    }
    void draw(px_render_context& context, const layout_rect& clip) {
        px_canvas canvas(context, false);
        RegionSet none;
        renderer->draw(&canvas, draw_active, clip, {frame_width, frame_height}, none, {}, {}, {},
                       {}, appearance, nullptr);
    }
    double row_height() { return appearance.fonts[0]->height(); }

    resource_loader tree{[](substring) { return by_bytes; }, ".lumarin-package"};
    SyntaxLoader loader{&tree};
    StylerManager stylers{tree};
    px_canvas_font_factory fonts;
    SP<Syntax> syntax;
    SP<Styler> styler;
    SP<TextBuffer> buffer;
    ViewDrawSettings appearance;
    SP<LayoutTokenRenderer> renderer;
};

c_view& sixty_rows() {
    static c_view view(60);
    return view;
}

void view_frame(benchmark::State& state) {
    c_view& view = sixty_rows();
    std::vector<uint32_t> pixels(size_t(frame_width) * frame_height);
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), 0xfffafafau);
        cairo_render_context context({pixels.data(), frame_width, frame_height, frame_width},
                                     {0, 0, frame_width, frame_height}, 1.0);
        view.draw(context, {0, 0, frame_width, frame_height});
    }
}
BENCHMARK(view_frame)->Unit(benchmark::kMillisecond);

// Frames of rows never drawn before (numbered lines, a new stretch of the file each time): what
// a first paint costs. state.range(0): 1 for Fira Code, whose ligatures and contextual forms
// have every row's text shaped afresh, 0 for DejaVu Sans Mono.
void view_frame_new_rows(benchmark::State& state) {
    static c_view dejavu(60 * 2000, true), fira(60 * 2000, true, "Fira Code");
    c_view& view = state.range(0) ? fira : dejavu;
    std::vector<uint32_t> pixels(size_t(frame_width) * frame_height);
    double top = 0;
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), 0xfffafafau);
        cairo_render_context context({pixels.data(), frame_width, frame_height, frame_width},
                                     {0, 0, frame_width, frame_height}, 1.0);
        context.translate(0, -top);
        view.draw(context, {0, top, frame_width, top + frame_height});
        top += 60 * view.row_height();
        if (top >= 60 * 2000 * view.row_height())
            top = 0;
    }
}
BENCHMARK(view_frame_new_rows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same glyphs, positions and colours through cairo_show_glyphs.
void plain_cairo_frame(benchmark::State& state) {
    c_view& view = sixty_rows();
    glyph_recording_context recorder;
    view.draw(recorder, {0, 0, frame_width, frame_height});
    struct coloured_glyphs {
        double r, g, b, a;
        std::vector<cairo_glyph_t> glyphs;
    };
    std::vector<coloured_glyphs> calls;
    double ascent = 0;
    for (const auto& call : recorder.glyph_calls) {
        ascent = std::ceil(call.font->font()->metrics().ascent);
        coloured_glyphs g{color_red(call.c) / 255.0,
                          color_green(call.c) / 255.0,
                          color_blue(call.c) / 255.0,
                          color_alpha(call.c) / 255.0,
                          {}};
        for (const glyph_run_entry& e : call.glyphs)
            g.glyphs.push_back({e.glyph & 0xffff, call.origin.x + e.x, call.origin.y + e.y});
        calls.push_back(std::move(g));
    }
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0, &face);
    cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
    std::vector<uint32_t> pixels(size_t(frame_width) * frame_height);
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), 0xfffafafau);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, frame_width,
            frame_height, frame_width * 4);
        cairo_t* cr = cairo_create(surface);
        cairo_set_font_face(cr, cairo_face);
        cairo_set_font_size(cr, 13);
        cairo_translate(cr, 0, ascent);
        for (const coloured_glyphs& g : calls) {
            cairo_set_source_rgba(cr, g.r, g.g, g.b, g.a);
            cairo_show_glyphs(cr, g.glyphs.data(), int(g.glyphs.size()));
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    state.counters["glyph_calls"] = double(calls.size());
    cairo_font_face_destroy(cairo_face);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(plain_cairo_frame)->Unit(benchmark::kMillisecond);

// The view as a scroll area's content on a tiled layer.
class view_content : public control, public scroll_target {
public:
    explicit view_content(c_view& view) : m_view(view) {}
    void draw(px_render_context& c, const rect& dirty, vec2) override {
        c.draw_box(dirty, 0xfffafafau, {}, {});
        m_view.draw(c, {dirty.x0, dirty.y0, dirty.x1, dirty.y1});
        rows_painted += (dirty.y1 - dirty.y0) / m_view.row_height();
    }
    bool is_opaque() const override { return true; }
    std::unique_ptr<layer> create_layer(layer*) override {
        int32_t tw, th, cols, rows;
        tiled_layer::choose_grid(frame_width, frame_height, m_view.row_height(), tw, th, cols,
                                 rows);
        return std::make_unique<tiled_layer>(get_window()->native_window(), tw, th, cols, rows,
                                             z_order());
    }
    size_constraints get_size_constraints() override {
        size_constraints s;
        vec2 size = m_view.renderer->content_size();
        s.preferred = {std::max(size.x, double(frame_width)), size.y};
        return s;
    }
    void set_scroller(scroller*) override {}
    void on_viewport_changed(const rect&, const rect&) override {}
    void set_scroll_position(vec2 p) override { m_position = p; }
    vec2 scroll_position() const override { return m_position; }
    double rows_painted = 0;

private:
    c_view& m_view;
    vec2 m_position;
};

double p99(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(std::ceil(0.99 * double(ms.size()))) - 1)];
}

// state.range(0): 1 when the lines are numbered (each exposed row's text is new).
void view_scroll_rows(benchmark::State& state) {
    smooth_scroll = false;
    static c_view repeated(10000), numbered(10000, true);
    c_view& view = state.range(0) ? numbered : repeated;
    recording_window w;
    w.native_storage = make_headless_window(frame_width, frame_height, 1);
    w.native = w.native_storage.get();
    SP<view_content> content(new view_content(view));
    SP<scroll_area_control> area(new scroll_area_control(content.get(), content.get()));
    area->set_frame({0, 0, frame_width, frame_height});
    w.set_root(area);
    area->run_pending_layout();
    compose_window_frame(*w.native, area.get());
    std::vector<double> steps;
    double rows = 0;
    const int count = 600;
    for (auto _ : state) {
        steps.clear();
        area->scroll_to({0, 0}, false, true);
        area->run_pending_layout();
        compose_window_frame(*w.native, area.get());
        content->rows_painted = 0;
        for (int i = 1; i <= count; ++i) {
            auto t = std::chrono::steady_clock::now();
            area->scroll_to({0, i * view.row_height()}, false, true);
            area->run_pending_layout();
            compose_window_frame(*w.native, area.get());
            steps.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
                    .count());
        }
        rows = content->rows_painted / count;
    }
    state.counters["p99_ms"] = p99(steps);
    state.counters["rows_per_step"] = rows;
}
BENCHMARK(view_scroll_rows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same frame with everything beside the text: line numbers and the caret line in the gutter,
// a selection of 10,000 regions, find results, indent guides, a ruler and misspelled words (in a
// file long enough to hold them all; the frame shows as many rows as view_frame). Goal: within
// 1.3 times view_frame, p99 under 8 ms. state.range(0): 0 with the colour block's defaults (every
// region outlined one pixel wide), 1 with "Lumarin Dawn"'s (filled, no outline), as views show.
void decorated_frame(benchmark::State& state) {
    static c_view view(2000);
    static RegionSet selection, found;
    static bool made = false;
    if (!made) {
        for (int64_t i = 0; i < 10000; ++i)
            selection.add(SelectionRegion(i * 5, i * 5 + 2));
        for (int64_t i = 1; i < 3000; ++i)
            found.add(SelectionRegion(i * 13, i * 13 + 3));
        view.appearance.indent_guide_flags = indent_guide_draw_normal | indent_guide_draw_active |
                                             indent_guide_draw_active_stack |
                                             indent_guide_dotted_normal;
        view.appearance.rulers = {float(80 * view.appearance.fonts[0]->char_width(U' '))};
        auto checker = make_sp<HunspellChecker>();
        checker->load(substring("/usr/share/hunspell/en_US.dic"), {});
        view.buffer->storage().set_spelling(
            checker, substring(view.buffer->storage().spelling_selector_text()));
        made = true;
    }
    static SchemeViewStyleServices services(view.loader, view.stylers);
    view.appearance.colors =
        state.range(0) ? services.view_styles(*view.styler) : scheme_view_styles{};
    static Style find_style;
    find_style.background = {1, 0.9f, 0.4f, 1};
    region_draw_entry find;
    find.style = &find_style;
    find.outline = 1;
    find.fill = 1;
    find.fill_color = {200, 160, 0, 255};
    find.regions = &found;
    std::vector<region_draw_entry> entries = {find};
    std::vector<uint32_t> pixels(size_t(frame_width) * frame_height);
    std::vector<double> ms;
    const int gutter = 60;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::fill(pixels.begin(), pixels.end(), 0xfffafafau);
        pixel_buffer buffer{pixels.data(), frame_width, frame_height, frame_width};
        std::vector<layout_rect> highlighted;
        {
            cairo_render_context context(buffer, {0, 0, gutter, frame_height}, 1.0);
            px_canvas canvas(context, false);
            default_gutter_params params;
            params.gutter_width = view.renderer->gutter_width(true);
            params.line_numbers = true;
            params.active = true;
            params.settings = &view.appearance;
            params.font = view.appearance.fonts[0];
            std::unique_ptr<gutter_renderer> lines = view.renderer->make_gutter_renderer(params);
            std::vector<int64_t> carets = {200, 900};
            view.renderer->draw_gutter(&canvas, *lines, {0, 0, double(gutter), frame_height},
                                       carets, {}, &highlighted);
        }
        cairo_render_context context(buffer, {gutter, 0, frame_width, frame_height}, 1.0);
        context.translate(gutter, 0);
        px_canvas canvas(context, false);
        view.renderer->draw(&canvas, draw_active, {0, 0, frame_width - gutter, frame_height},
                            {frame_width, frame_height}, selection, entries, {}, {}, {},
                            view.appearance, &highlighted);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    state.counters["p99_ms"] = p99(ms);
}
BENCHMARK(decorated_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The minimap and the mouse at 1920 × 1080 over a highlighted 100,000-line C file (DejaVu Sans
// Mono 10 pt, "Lumarin Dawn"): the text control fills 1770 pixels and the minimap 150 beside it.
// - minimap paint: the minimap's frame at 200 scroll positions, beside plain cairo drawing the
//   same glyph runs (recorded from the minimap's own drawing) at the minimap's scale in the same
//   run. Goal: within 2× plain cairo.
// - box drag step: one pointer move of a drag of the minimap's box from the top to the bottom
//   (600 moves), then the main view's frame and the minimap's frame painted. Goal: p99 under
//   8 ms.
// - column drag: an alt-drag from line 0 down over 10,000 lines of a 10,000-line file, 400
//   pointer moves, each re-selecting one region per line and laying the control out. Goal: each
//   step under 16 ms. Then the same drag with the pointer's x swinging 40 pixels back and forth,
//   so that every move changes the columns of every line (figures only).
// - settling: before the first box drag the file is left alone for 0.5 s; the longest item of UI
//   work meanwhile (the auto-complete word index's first slices) is printed, wall and CPU.
// Each part runs `rounds` times back to back (argument 1, default 3); every round prints its
// figures, and the last lines give the range over the rounds.

#include "bench_source.h"
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "cairo_render_context.h"
#include "drag_handler.h"
#include "font_registry.h"
#include "glyph_recording_test_support.h"
#include "layout_token_renderer.h"
#include "minimap_control.h"
#include "px_canvas_font_factory.h"
#include "px_event.h"
#include "recording_window_test_support.h"
#include "resource_loader.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_environment.h"
#include "text_scope_selectors.h"
#include "token_storage.h"
#include "ustring.h"
#include "value.h"
#include "view_editing.h"
#include "view_style_services.h"
#include "work_queue.h"

namespace {

constexpr int frame_width = 1920, frame_height = 1080, minimap_width = 150;
constexpr int main_width = frame_width - minimap_width;

double percentile(std::vector<double> ms, double q) {
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(std::ceil(q * double(ms.size()))) - 1)];
}

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// A recording window that keeps the drag a press starts.
class drag_window : public recording_window {
public:
    SP<drag_handler> drag;
    void start_drag(SP<drag_handler> handler) override { drag = std::move(handler); }
    void cancel_drag() override { drag = nullptr; }
    bool is_dragging() const override { return drag != nullptr; }
};

// A text control over a C file with its minimap beside it, in a window. The control's frame is
// the whole content, as a scroll area holds it; the root is as tall, so every point is visible.
struct scene {
    scene(resource_loader& tree, int lines) : environment(tree, nullptr) {
        services = std::make_unique<SchemeViewStyleServices>(environment.syntax_loader(),
                                                             environment.styler_manager());
        set_view_style_services(services.get());
        buffer = environment.create_buffer();
        view = make_sp<TextBufferView>(buffer, &environment.font_factory());
        SP<settings> layer = make_sp<settings>();
        layer->set(substring("font_face"), value::construct_from_string("DejaVu Sans Mono"));
        layer->set(substring("syntax"), value::construct_from_string("Packages/C/C.tmLanguage"));
        layer->set(
            substring("color_scheme"),
            value::construct_from_string("Packages/Default/Lumarin Dawn.lumarin-color-scheme"));
        layer->set(substring("word_wrap"), value::construct_from_bool(false));
        view->set_settings(layer);
        buffer->begin_edit(substring());
        buffer->insert(0, usubstring(string_to_ustring(bench_c_file(lines))), true);
        buffer->end_edit(false, false);
        buffer->clear_undo_history();
        buffer->storage().tokenize_up_to(buffer->size());
        control = make_sp<dozudev_text_control>(view, environment);
        minimap = make_sp<dozudev_minimap_control>(view, &environment.font_factory());
        double height = std::max<double>(frame_height, view->renderer->content_size().y);
        root = make_sp<::control>();
        root->set_frame({0, 0, frame_width, height});
        root->add_child(control.get());
        root->add_child(minimap.get());
        control->set_frame({0, 0, main_width, height});
        minimap->set_frame({main_width, 0, frame_width, frame_height});
        window.set_root(root);
        scroll_to(0);
        buffer_test::run_all_due_ui_work();
        control->run_pending_layout();
        minimap->run_pending_layout();
    }
    ~scene() {
        window.drag = nullptr;
        window.set_root(nullptr);
        root = nullptr;
        minimap = nullptr;
        control = nullptr;
        view = nullptr;
        buffer = nullptr;
        buffer_test::run_all_due_ui_work();
        set_view_style_services(nullptr);
    }
    // The viewport at y, as the scroll area tells the control, and the minimap following it.
    void scroll_to(double y) {
        rect r{0, y, main_width, y + frame_height};
        control->on_viewport_changed(r, r);
        view->viewport_position = {0, y};
        minimap->sync_scroll();
    }
    void paint_main(std::vector<uint32_t>& pixels) {
        double y = view->viewport_position.y;
        cairo_render_context context({pixels.data(), main_width, frame_height, main_width},
                                     {0, 0, main_width, frame_height}, 1.0);
        context.translate(0, -y);
        control->draw(context, {0, y, main_width, y + frame_height}, {0, -y});
    }
    void paint_minimap(px_render_context& context) {
        minimap->draw(context, {0, 0, minimap_width, frame_height}, {0, 0});
    }

    text_control_environment environment;
    std::unique_ptr<SchemeViewStyleServices> services;
    SP<TextBuffer> buffer;
    SP<TextBufferView> view;
    SP<dozudev_text_control> control;
    SP<dozudev_minimap_control> minimap;
    SP<::control> root;
    drag_window window;
};

struct coloured_glyphs {
    double r, g, b, a;
    std::vector<cairo_glyph_t> glyphs;
};

struct figures {
    double minimap_p50 = 0, cairo_p50 = 0, drag_p50 = 0, drag_p99 = 0, drag_max = 0, column_p50 = 0,
           column_p99 = 0, column_max = 0, swing_p99 = 0, swing_max = 0, settle_max = 0,
           settle_cpu_max = 0;
};

size_t slowest(const std::vector<double>& steps) {
    return size_t(std::max_element(steps.begin(), steps.end()) - steps.begin());
}

// The minimap's paints at 200 scroll positions beside plain cairo drawing the glyph runs each
// paint drew, at the minimap's scale.
void minimap_paint(scene& s, figures& f) {
    double limit = s.view->content_scroll_limit().y;
    std::vector<uint32_t> pixels(size_t(minimap_width) * frame_height);
    std::vector<double> ours, theirs;
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0, &face);
    cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
    const int positions = 200;
    for (int i = 0; i < positions; ++i) {
        s.scroll_to(std::floor(limit * i / (positions - 1)));
        double scale = s.minimap->scale();
        double scroll = s.minimap->minimap_view()->viewport_position.y;
        auto t = std::chrono::steady_clock::now();
        {
            cairo_render_context context(
                {pixels.data(), minimap_width, frame_height, minimap_width},
                {0, 0, minimap_width, frame_height}, 1.0);
            s.paint_minimap(context);
        }
        ours.push_back(ms_since(t));
        // What the paint drew, in the minimap view's layout coordinates.
        glyph_recording_context recorder;
        s.paint_minimap(recorder);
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
        t = std::chrono::steady_clock::now();
        {
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, minimap_width,
                frame_height, minimap_width * 4);
            cairo_t* cr = cairo_create(surface);
            cairo_set_source_rgb(cr, 0.98, 0.98, 0.98);
            cairo_paint(cr);
            cairo_translate(cr, 0, -scroll);
            cairo_scale(cr, 1 / scale, 1 / scale);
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
        theirs.push_back(ms_since(t));
    }
    cairo_font_face_destroy(cairo_face);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    f.minimap_p50 = percentile(ours, 0.5);
    f.cairo_p50 = percentile(theirs, 0.5);
    std::printf("  minimap paint: p50 %.3f ms, p99 %.3f ms; plain cairo p50 %.3f ms, p99 %.3f ms; "
                "ratio of p50 %.2f\n",
                f.minimap_p50, percentile(ours, 0.99), f.cairo_p50, percentile(theirs, 0.99),
                f.minimap_p50 / f.cairo_p50);
}

// Runs the UI work that falls due until none has come for `quiet_ms`: what a file starts once it
// is shown and left alone (the auto-complete word index, built in slices after 0.3 s idle) is
// done, as it is by the time a person reaches for the minimap. Returns the longest single item
// of UI work in ms (input waits that long), with the CPU time this thread spent in it (on a
// loaded machine the rest is time the thread waited for a CPU), and counts the items.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double settle(double quiet_ms, size_t& items, double& longest_cpu) {
    auto last = std::chrono::steady_clock::now();
    double longest = 0;
    longest_cpu = 0;
    items = 0;
    std::vector<work_queue_entry> due;
    while (ms_since(last) < quiet_ms) {
        due.clear();
        int64_t next = 0;
        ui_work_queue.take_due(due, &next);
        for (work_queue_entry& entry : due) {
            auto t = std::chrono::steady_clock::now();
            double cpu = thread_cpu_ms();
            entry.item->run();
            longest = std::max(longest, ms_since(t));
            longest_cpu = std::max(longest_cpu, thread_cpu_ms() - cpu);
            ++items;
        }
        if (!due.empty())
            last = std::chrono::steady_clock::now();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return longest;
}

// A drag of the box from the top to the bottom: each move, then both frames. The window shows
// both frames before the press, as a person sees them before dragging, and the file has settled.
void box_drag(scene& s, figures& f) {
    s.scroll_to(0);
    std::vector<uint32_t> main_pixels(size_t(main_width) * frame_height);
    std::vector<uint32_t> mini_pixels(size_t(minimap_width) * frame_height);
    s.paint_main(main_pixels);
    size_t items = 0;
    f.settle_max = settle(500, items, f.settle_cpu_max);
    std::printf("  settling: %zu items of UI work, the longest %.3f ms; the most CPU one took "
                "%.3f ms\n",
                items, f.settle_max, f.settle_cpu_max);
    rect box = s.minimap->viewport_box(s.minimap->frame_in_window());
    px_event press{};
    press.type = px_event_button;
    press.button = 1;
    press.clicks = 1;
    press.position = {main_width + 70, (box.y0 + box.y1) / 2};
    s.minimap->on_event(press);
    if (!s.window.drag) {
        std::printf("  box drag: no drag started\n");
        return;
    }
    std::vector<double> steps;
    // Where a step's time goes: the move and the scroll it makes, the UI work and layout it
    // leaves, the main view's frame, the minimap's frame.
    std::vector<double> parts[4], cpu;
    const int moves = 600;
    for (int i = 1; i <= moves; ++i) {
        px_event move{};
        move.type = px_event_move;
        move.position = {press.position.x, press.position.y + double(frame_height) * i / moves};
        auto t = std::chrono::steady_clock::now();
        double cpu_start = thread_cpu_ms();
        s.window.drag->on_pointer_event(move);
        s.scroll_to(s.view->viewport_position.y);
        parts[0].push_back(ms_since(t));
        auto u = std::chrono::steady_clock::now();
        buffer_test::run_all_due_ui_work();
        s.control->run_pending_layout();
        parts[1].push_back(ms_since(u));
        u = std::chrono::steady_clock::now();
        s.paint_main(main_pixels);
        parts[2].push_back(ms_since(u));
        u = std::chrono::steady_clock::now();
        {
            cairo_render_context context(
                {mini_pixels.data(), minimap_width, frame_height, minimap_width},
                {0, 0, minimap_width, frame_height}, 1.0);
            s.paint_minimap(context);
        }
        parts[3].push_back(ms_since(u));
        steps.push_back(ms_since(t));
        cpu.push_back(thread_cpu_ms() - cpu_start);
    }
    std::printf("  box drag step's parts, p50 / p99 ms: move and scroll %.3f / %.3f, UI work and "
                "layout %.3f / %.3f, main frame %.3f / %.3f, minimap frame %.3f / %.3f\n",
                percentile(parts[0], 0.5), percentile(parts[0], 0.99), percentile(parts[1], 0.5),
                percentile(parts[1], 0.99), percentile(parts[2], 0.5), percentile(parts[2], 0.99),
                percentile(parts[3], 0.5), percentile(parts[3], 0.99));
    // On a loaded machine a step also waits for a CPU: its CPU time tells the two apart.
    std::printf("  box drag step's CPU time: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                percentile(cpu, 0.5), percentile(cpu, 0.99), percentile(cpu, 1.0));
    px_event release{};
    release.type = px_event_button;
    release.button = 1;
    s.window.drag->on_pointer_event(release);
    s.window.drag = nullptr;
    bool at_end = s.view->viewport_position.y >= s.view->content_scroll_limit().y - 0.5;
    f.drag_p50 = percentile(steps, 0.5);
    f.drag_p99 = percentile(steps, 0.99);
    f.drag_max = percentile(steps, 1.0);
    std::printf("  box drag step: p50 %.3f ms, p99 %.3f ms, max %.3f ms (move %zu) over %d moves "
                "(reached the end: %s)\n",
                f.drag_p50, f.drag_p99, f.drag_max, slowest(steps) + 1, moves,
                at_end ? "yes" : "no");
}

// An alt-drag from line 0 over 10,000 lines; with `swing` the pointer's x goes back and forth.
void column_drag(scene& s, figures& f, bool swing) {
    s.scroll_to(0);
    double line = s.view->line_height();
    double x0 = s.control->text_offset() + 200, x1 = x0 + 120;
    s.control->drag_select_columns({x0, line / 2}, 1, false, false);
    if (!s.window.drag) {
        std::printf("  column drag: no drag started\n");
        return;
    }
    std::vector<double> steps;
    const int moves = 400;
    for (int i = 1; i <= moves; ++i) {
        px_event move{};
        move.type = px_event_move;
        move.position = {swing ? x1 + 40.0 * (i % 2) : x1,
                         line / 2 + line * (10000.0 - 1) * i / moves};
        auto t = std::chrono::steady_clock::now();
        s.window.drag->on_pointer_event(move);
        buffer_test::run_all_due_ui_work();
        s.control->run_pending_layout();
        steps.push_back(ms_since(t));
    }
    size_t regions = s.view->selection->selection.size();
    px_event release{};
    release.type = px_event_button;
    release.button = 1;
    s.window.drag->on_pointer_event(release);
    s.window.drag = nullptr;
    double p50 = percentile(steps, 0.5), p99 = percentile(steps, 0.99),
           max = percentile(steps, 1.0);
    if (swing) {
        f.swing_p99 = p99;
        f.swing_max = max;
    } else {
        f.column_p50 = p50;
        f.column_p99 = p99;
        f.column_max = max;
    }
    std::printf("  column drag step%s: p50 %.3f ms, p99 %.3f ms, max %.3f ms (move %zu) over %d "
                "moves; %zu regions at the end\n",
                swing ? " (x swinging)" : "", p50, p99, max, slowest(steps) + 1, moves, regions);
}

void range(const char* name, const std::vector<figures>& all, double figures::*field,
           const char* goal) {
    double lo = 1e300, hi = 0;
    for (const figures& f : all) {
        lo = std::min(lo, f.*field);
        hi = std::max(hi, f.*field);
    }
    std::printf("%s: %.3f .. %.3f ms over %zu rounds (%s)\n", name, lo, hi, all.size(), goal);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
    tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
    buffer_test::run_all_due_ui_work();
    install_text_scope_selectors();
    install_layout_token_renderer();
    install_view_editing_services();
    std::vector<figures> all;
    {
        scene big(tree, 100000);
        scene columns(tree, 10000);
        for (int r = 0; r < rounds; ++r) {
            std::printf("round %d\n", r + 1);
            figures f;
            minimap_paint(big, f);
            box_drag(big, f);
            column_drag(columns, f, false);
            column_drag(columns, f, true);
            all.push_back(f);
            std::fflush(stdout);
        }
    }
    std::vector<figures> ratios = all;
    for (figures& f : ratios)
        f.minimap_p50 = f.minimap_p50 / f.cairo_p50;
    std::printf(
        "minimap paint / plain cairo (p50): %.2f .. %.2f (goal within 2)\n",
        std::min_element(
            ratios.begin(), ratios.end(),
            [](const figures& a, const figures& b) { return a.minimap_p50 < b.minimap_p50; })
            ->minimap_p50,
        std::max_element(ratios.begin(), ratios.end(), [](const figures& a, const figures& b) {
            return a.minimap_p50 < b.minimap_p50;
        })->minimap_p50);
    range("longest UI work item while the file settles", all, &figures::settle_max,
          "the word index's slices are 6 ms");
    range("most CPU in one UI work item while the file settles", all, &figures::settle_cpu_max,
          "the word index's slices are 6 ms");
    range("box drag step p99", all, &figures::drag_p99, "goal under 8 ms");
    range("box drag step max", all, &figures::drag_max, "goal under 8 ms");
    range("column drag step max", all, &figures::column_max, "goal under 16 ms");
    range("column drag step p99", all, &figures::column_p99, "goal under 16 ms");
    range("column drag step max, x swinging", all, &figures::swing_max, "goal under 16 ms");
    range("column drag step p99, x swinging", all, &figures::swing_p99, "goal under 16 ms");
    return 0;
}

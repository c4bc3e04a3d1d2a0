// Typing into the text control: 2,000 characters typed through character events into a
// 10,000-line highlighted C file (DejaVu Sans Mono 10 pt, "Lumarin Dawn"), each followed by
// composing the window's damaged area headless; beside it, in the same run, a GtkTextView holding
// the same text, timing gtk_text_buffer_insert_at_cursor plus a draw of the view into an image
// surface. Goals: p99 per character under 4 ms and not above GtkTextView's. Run it under xvfb-run
// (GTK needs a display for its half).

#include "bench_source.h"
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "caret_stops.h"
#include "headless_window.h"
#include "layout_token_renderer.h"
#include "px_canvas_font_factory.h"
#include "px_event.h"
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
#include "whole_area_text_root.h"
#include "window_composition.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

constexpr int view_width = 1000, view_height = 800, typed_count = 2000;

// The thread's own CPU time: beside the wall clock, it shows the cost on a machine whose other
// work delays the run.
double thread_cpu_ms() {
    // Counts the calling thread alone: time spent waiting, and work done on other threads, shows
    // in the wall figures but not here.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Two parallel lists: entry i of both belongs to the i-th typed character, which report_slowest
// relies on to find the character again.
struct timings {
    std::vector<double> wall, cpu;
};

// Takes the nearest rank: ceil(q * n) - 1 in sorted order. With 2,000 samples, 0.99 reads index
// 1,979, and 1.0 reads index 1,999, the maximum. q must be above 0 and the list must not be empty.
double percentile(std::vector<double> ms, double q) {
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(std::ceil(q * double(ms.size()))) - 1)];
}

// Builds a complete editor around the text, types into it and takes it down again, so rounds share
// no buffer or window. The returned lists hold one sample per code point of typed.
timings ours(const std::string& text, const std::string& typed) {
    // The outer lambda ignores its argument and returns the same comparison for any name:
    // case-insensitive first, then by bytes to settle ties. The unary plus turns the inner lambda
    // into a plain function pointer.
    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
    // Mounted under "Packages/", which is the prefix the syntax and colour scheme settings below
    // use.
    tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
    buffer_test::run_all_due_ui_work();
    install_text_scope_selectors();
    install_layout_token_renderer();
    install_view_editing_services();
    timings steps;
    {
        text_control_environment environment(tree, nullptr);
        SchemeViewStyleServices services(environment.syntax_loader(), environment.styler_manager());
        // The services object is local to this block and registered by address, so it has to be
        // unregistered before the block ends.
        set_view_style_services(&services);
        SP<TextBuffer> buffer = environment.create_buffer();
        SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &environment.font_factory());
        SP<settings> layer = make_sp<settings>();
        layer->set(substring("font_face"), value::construct_from_string("DejaVu Sans Mono"));
        layer->set(substring("syntax"), value::construct_from_string("Packages/C/C.tmLanguage"));
        layer->set(
            substring("color_scheme"),
            value::construct_from_string("Packages/Default/Lumarin Dawn.lumarin-color-scheme"));
        // Font, syntax and colours are set while the buffer is still empty, so the text arrives in
        // a view that is already configured.
        view->set_settings(layer);
        buffer->begin_edit(substring());
        buffer->insert(0, usubstring(string_to_ustring(text)), true);
        buffer->end_edit(false, false);
        // Highlights the whole file now; otherwise the first timed characters could pay for
        // tokenizing the text that was loaded.
        buffer->storage().tokenize_up_to(buffer->size());
        // The caret in the middle of the visible lines.
        int64_t caret = view_line_start(*view, 0);
        // Each call starts from the previous result, so this relies on the full line end lying
        // past the line feed; a position before it would keep the caret on the first line.
        for (int i = 0; i < 20; ++i)
            caret = view_full_line_end(*view, caret);
        buffer->begin_edit(substring());
        view_select_region(*view, SelectionRegion(caret, caret));
        buffer->end_edit(false, false);
        SP<dozudev_text_control> control = make_sp<dozudev_text_control>(view, environment);
        SP<whole_area_text_root> root = make_sp<whole_area_text_root>(control);
        headless_window_platform platform;
        default_window_factory factory(platform);
        window* w = factory.create_window(view_width, view_height, "bench", 0, root);
        w->show();
        control::set_focus(control.get());
        // Runs one full cycle of work, updates, layout and composition before timing, so that
        // first-time costs such as drawing the whole window don't fall on the first character.
        buffer_test::run_all_due_ui_work();
        root->run_pending_updates();
        root->run_pending_layout();
        px_window* native = w->native_window();
        compose_window_frame(*native, root.get());
        ustring u = string_to_ustring(typed);
        for (char32_t c : u) {
            auto t = std::chrono::steady_clock::now();
            // The CPU clock is read after the wall clock here and before it at the end, so the
            // wall interval encloses the CPU one.
            double c0 = thread_cpu_ms();
            px_event e{};
            e.type = px_event_char;
            e.code_point = int32_t(c);
            // The event goes straight to the control, so window event dispatch isn't part of the
            // sample.
            control->on_event(e);
            // The order follows the dependencies: handling a character can queue work, that work
            // can change what needs updating and laying out, and composing draws the result.
            // Composing earlier would time a frame without the character's full effect.
            buffer_test::run_all_due_ui_work();
            root->run_pending_updates();
            root->run_pending_layout();
            compose_window_frame(*native, root.get());
            steps.cpu.push_back(thread_cpu_ms() - c0);
            steps.wall.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
                    .count());
        }
        // Layers are released while the window still exists; after destroy_all the pointers w and
        // native must not be used.
        root->release_layers();
        platform.destroy_all();
        set_view_style_services(nullptr);
    }
    return steps;
}

// Measures the same text, view size and typed characters with GTK's own widget, and returns
// samples in the same form as ours().
timings gtk_text_view(const std::string& text, const std::string& typed) {
    timings steps;
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* view = gtk_text_view_new();
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scrolled, view_width, view_height);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    GtkCssProvider* css = gtk_css_provider_new();
    // Sets the same font and size as the other side, since glyph and line sizes affect the cost of
    // a draw.
    gtk_css_provider_load_from_data(css, "textview { font: 10pt \"DejaVu Sans Mono\"; }", -1,
                                    nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context keeps its own reference to the provider, so the one from creating it can
    // go.
    g_object_unref(css);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // The length is in bytes of UTF-8, not in characters.
    gtk_text_buffer_set_text(buffer, text.c_str(), int(text.size()));
    GtkTextIter at;
    // GTK counts lines from 0, so this is the start of the 21st line, inside the visible part as
    // on the other side.
    gtk_text_buffer_get_iter_at_line(buffer, &at, 20);
    gtk_text_buffer_place_cursor(buffer, &at);
    gtk_widget_show_all(window);
    // Handles what showing the window queued, so the first character isn't charged for it.
    while (gtk_events_pending())
        gtk_main_iteration();
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view_width, view_height);
    ustring u = string_to_ustring(typed);
    for (char32_t c : u) {
        // The conversion to UTF-8 comes before the clock starts, since it belongs to the benchmark
        // and not to the widget.
        std::string one = ustring_to_string(ustring(1, c));
        auto t = std::chrono::steady_clock::now();
        double c0 = thread_cpu_ms();
        gtk_text_buffer_insert_at_cursor(buffer, one.c_str(), int(one.size()));
        // GTK lays the change out in its loop before it can draw; its frame clock would allocate
        // only on the next frame, so the size allocation runs here (drawing a widget that still
        // needs one draws nothing).
        while (gtk_events_pending())
            gtk_main_iteration();
        gtk_container_check_resize(GTK_CONTAINER(window));
        cairo_t* cr = cairo_create(surface);
        // Draws the text view alone, without the scrolled window and its scrollbars.
        gtk_widget_draw(view, cr);
        cairo_destroy(cr);
        steps.cpu.push_back(thread_cpu_ms() - c0);
        steps.wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
                .count());
    }
    cairo_surface_destroy(surface);
    gtk_widget_destroy(window);
    return steps;
}

void report(const char* name, const timings& t) {
    std::printf(
        "%s: p50 %.3f ms, p99 %.3f ms, max %.3f ms per character (CPU p50 %.3f, p99 %.3f)\n", name,
        percentile(t.wall, 0.5), percentile(t.wall, 0.99), percentile(t.wall, 1.0),
        percentile(t.cpu, 0.5), percentile(t.cpu, 0.99));
}

// Which characters make the slowest 1%: each with its count among them and its slowest time.
void report_slowest(const timings& t, const std::string& typed) {
    ustring u = string_to_ustring(typed);
    // Sorts indices instead of times, so that a slow sample can still be traced to the character
    // typed at that position.
    std::vector<size_t> order(t.wall.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&t](size_t a, size_t b) { return t.wall[a] > t.wall[b]; });
    // One hundredth of the samples, 20 of 2,000, and at least one when there are fewer than 100.
    size_t n = std::max<size_t>(1, order.size() / 100);
    std::string line = "  slowest 1%:";
    std::vector<std::pair<char32_t, int>> counts;
    for (size_t k = 0; k < n && k < order.size(); ++k) {
        // The bound check covers a list of samples longer than the text; such samples are shown as
        // '?'.
        char32_t c = order[k] < u.size() ? u[order[k]] : U'?';
        // A linear search is enough for so few distinct characters, and it keeps them in order of
        // first appearance, so the character with the slowest sample is printed first.
        auto it = std::find_if(counts.begin(), counts.end(),
                               [c](const std::pair<char32_t, int>& e) { return e.first == c; });
        if (it == counts.end())
            counts.emplace_back(c, 1);
        else
            ++it->second;
    }
    for (const auto& [c, count] : counts)
        line += " '" + ustring_to_string(ustring(1, c)) + "' x" + std::to_string(count);
    std::printf("%s\n", line.c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::string text = bench_c_file(10000);
    std::string typed;
    const char* words = "int value = compute(alpha, beta); ";
    // The phrase has 34 characters, so 59 copies make 2,006, which are then cut to 2,000. It is
    // plain ASCII, so bytes and typed characters are the same number.
    while (typed.size() < size_t(typed_count))
        typed += words;
    typed.resize(typed_count);
    // Rounds back to back, each side in turn ("--rounds N", default 3).
    int rounds = 3;
    // Stopping at i + 1 < argc ensures that a value follows the option. If it is given twice, the
    // last one counts; atoi turns text that isn't a number into 0, which is raised to 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    // Called after the option is read, because GTK may remove arguments it recognises from argv.
    bool display = gtk_init_check(&argc, &argv);
    if (!display)
        std::printf("GtkTextView: no display (run under xvfb-run)\n");
    std::vector<double> mine_p99, theirs_p99;
    // Taking turns within a round exposes both sides to similar machine load, so the
    // round-by-round comparison at the end is fairer than two separate blocks would be.
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        timings mine = ours(text, typed);
        report("text control", mine);
        report_slowest(mine, typed);
        mine_p99.push_back(percentile(mine.wall, 0.99));
        std::fflush(stdout);
        if (!display)
            continue;
        timings theirs = gtk_text_view(text, typed);
        report("GtkTextView ", theirs);
        report_slowest(theirs, typed);
        theirs_p99.push_back(percentile(theirs.wall, 0.99));
        std::fflush(stdout);
    }
    // Cuts the text to five characters and doesn't round: 3.141593 becomes "3.141" and 12.345678
    // becomes "12.34".
    auto range = [](const std::vector<double>& v) {
        return std::to_string(*std::min_element(v.begin(), v.end())).substr(0, 5) + "-" +
               std::to_string(*std::max_element(v.begin(), v.end())).substr(0, 5);
    };
    std::printf("p99 over %d rounds: text control %s ms", rounds, range(mine_p99).c_str());
    if (display)
        std::printf(", GtkTextView %s ms", range(theirs_p99).c_str());
    std::printf("\n");
    // Judged by the slowest round and on the uncut value, so a p99 of exactly 4 ms counts as not
    // met.
    double worst = *std::max_element(mine_p99.begin(), mine_p99.end());
    std::printf("goal p99 < 4 ms in every round: %s", worst < 4 ? "met" : "not met");
    if (display) {
        bool below = true;
        // Compares p99 of the same round on both sides, and equal values pass. The lists have
        // equal length, because display keeps its value through all rounds.
        for (size_t k = 0; k < mine_p99.size(); ++k)
            below = below && mine_p99[k] <= theirs_p99[k];
        std::printf("; not above GtkTextView's in every round: %s", below ? "met" : "not met");
    }
    std::printf("\n");
    // The exit status is 0 even when a goal is not met; the result is in the printed text alone.
    return 0;
}

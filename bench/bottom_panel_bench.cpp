// Bottom panels under a flood of text.
//
// Output: gcc-style lines of about 80 bytes, cut into 4 KiB chunks as a pipe delivers them, are
// appended to an output panel shown in a headless window and following the end, with the window's
// frame composed after every chunk; beside it, in the same run, a GtkTextView appends the same
// chunks (gtk_text_buffer_insert at the end, scrolled to the end, drawn into an image surface).
// Reported per round: the append rate in lines per second, the frame time (p50, p99, max) and the
// memory each line costs (heap bytes in use after minus before, per line). Goals: at least twice
// GtkTextView's rate, p99 frame time under 16 ms throughout.
//
// Console: eight threads log 10^5 lines each through the log router while the UI thread runs its
// turns (queue, deferred calls, layout, a composed frame); reported: the longest turn, the turn
// time p99, the console's line count at the end, and the resident size while it runs (the
// console's own text stays at 3,000 lines; the router's waiting lines are counted apart).
//
// Usage (under xvfb-run: GTK needs a display for its half):
//   bottom_panel_bench [lines (default 1000000)] [rounds (default 3)] [gtk seconds cap (300)]

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "console_panel.h"
#include "headless_window.h"
#include "layout_token_renderer.h"
#include "log_message_router.h"
#include "output_panel.h"
#include "px_runtime.h"
#include "resource_loader.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_environment.h"
#include "text_scope_selectors.h"
#include "token_storage.h"
#include "token_tree.h"
#include "view_editing.h"
#include "view_style_services.h"
#include "window_composition.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int view_width = 1000, view_height = 300;
constexpr size_t chunk_bytes = 4096;

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1,
                      std::max<size_t>(1, size_t(std::ceil(q * double(v.size())))) - 1)];
}

// Resident set size in bytes.
double resident_bytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Heap bytes in use (allocated blocks and mapped chunks, the token storage's own large blocks
// included): what the text holds, not what an earlier round freed and the process kept.
double heap_in_use() {
    struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd) + double(mapped_storage_block_bytes());
}

double load_average() {
    double l = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1)
            l = 0;
        std::fclose(f);
    }
    return l;
}

// `lines` lines of compiler output, each about 80 bytes.
std::string gcc_output(int64_t lines) {
    static const char* const kinds[] = {"warning: unused variable", "error: expected ';' before",
                                        "note: declared here", "warning: implicit conversion of"};
    std::string out;
    out.reserve(size_t(lines) * 82);
    char line[160];
    for (int64_t i = 0; i < lines; ++i) {
        int n = std::snprintf(
            line, sizeof line, "src/module_%02d/file_%03d.c:%d:%d: %s 'name_%05d'", int(i % 37),
            int(i % 511), int(i % 4000 + 1), int(i % 70 + 1), kinds[i % 4], int(i % 100000));
        std::string l(line, size_t(n));
        if (l.size() < 79)
            l.append(79 - l.size(), ' ');
        out += l;
        out += '\n';
    }
    return out;
}

std::vector<std::string_view> chunks_of(const std::string& text) {
    std::vector<std::string_view> out;
    for (size_t at = 0; at < text.size(); at += chunk_bytes)
        out.emplace_back(text.data() + at, std::min(chunk_bytes, text.size() - at));
    return out;
}

// Runs UI work until none is due, items that queue more included.
void run_due_work() {
    for (int i = 0; i < 100 && buffer_test::run_due_ui_work() != 0; ++i) {
    }
    px_run_deferred_calls();
}

// One turn of the UI loop: the queue's due items once (items they post wait for the next turn),
// then the deferred calls.
void run_one_turn() {
    buffer_test::run_due_ui_work();
    px_run_deferred_calls();
}

// Every line the router delivered, newest max_kept_lines of them.
class last_lines final : public log_listener {
public:
    void on_log(log_record, const char* text) override {
        lines.emplace_back(text);
        if (lines.size() > log_message_router::max_kept_lines)
            lines.pop_front();
    }
    std::deque<std::string> lines;
};

struct append_result {
    double seconds = 0;
    int64_t lines = 0;
    std::vector<double> frames;
    double bytes_per_line = 0;
    bool at_end = false;
    bool capped = false;
};

struct environment_scope {
    environment_scope()
        : tree{[](substring) {
                   return +[](substring a, substring b) { return a.compare_nocase_then_bytes(b); };
               },
               ".lumarin-package"} {
        tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
        run_due_work();
        install_text_scope_selectors();
        install_layout_token_renderer();
        install_view_editing_services();
        environment = std::make_unique<text_control_environment>(tree, nullptr);
        services = std::make_unique<SchemeViewStyleServices>(environment->syntax_loader(),
                                                             environment->styler_manager());
        set_view_style_services(services.get());
    }
    ~environment_scope() {
        set_view_style_services(nullptr);
        services.reset();
        environment.reset();
    }
    resource_loader tree;
    std::unique_ptr<text_control_environment> environment;
    std::unique_ptr<SchemeViewStyleServices> services;
};

append_result ours(environment_scope& env, const std::vector<std::string_view>& chunks,
                   int64_t lines) {
    append_result r;
    SP<output_panel> panel = make_sp<output_panel>(
        "exec", false, [](dozudev_text_control*) {}, *env.environment);
    headless_window_platform platform;
    default_window_factory factory(platform);
    // Following the end: an output panel keeps its view at the top until it is scrolled to the
    // end; here it follows from the first line on.
    panel->scroll_area()->keep_at_top = false;
    window* w = factory.create_window(view_width, view_height, "bench", 0, panel);
    w->show();
    run_due_work();
    panel->run_pending_layout();
    px_window* native = w->native_window();
    compose_window_frame(*native, panel.get());
    const double before = heap_in_use();
    auto start = clock_type::now();
    for (std::string_view chunk : chunks) {
        auto t = clock_type::now();
        panel->append(chunk);
        run_due_work();
        panel->run_pending_layout();
        compose_window_frame(*native, panel.get());
        r.frames.push_back(ms_since(t));
    }
    r.seconds = ms_since(start) / 1000;
    r.lines = lines;
    r.bytes_per_line = (heap_in_use() - before) / double(lines);
    // Following the end: the viewport ends at the content's end.
    output_scroll_area_control& area = *panel->scroll_area();
    const double end = area.content_size().y - area.viewport_size().y;
    r.at_end = std::abs(area.scroll_position(false).y - end) <= 1;
    if (!r.at_end)
        std::printf("  (position %.1f, content %.1f, viewport %.1f)\n",
                    area.scroll_position(false).y, area.content_size().y, area.viewport_size().y);
    static_cast<window_impl*>(w)->release_layers();
    platform.destroy_all();
    return r;
}

append_result gtk_text_view(const std::vector<std::string_view>& chunks, int64_t lines,
                            double cap_seconds) {
    append_result r;
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scrolled, view_width, view_height);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "textview { font: 10pt \"DejaVu Sans Mono\"; }", -1,
                                    nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    GtkTextMark* end_mark = gtk_text_buffer_create_mark(buffer, "end", &end, FALSE);
    gtk_widget_show_all(window);
    while (gtk_events_pending())
        gtk_main_iteration();
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view_width, view_height);
    const double before = heap_in_use();
    auto start = clock_type::now();
    size_t done_bytes = 0, total_bytes = 0;
    for (std::string_view chunk : chunks)
        total_bytes += chunk.size();
    for (std::string_view chunk : chunks) {
        auto t = clock_type::now();
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_insert(buffer, &end, chunk.data(), int(chunk.size()));
        gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(view), end_mark, 0, FALSE, 0, 0);
        while (gtk_events_pending())
            gtk_main_iteration();
        gtk_container_check_resize(GTK_CONTAINER(window));
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(view, cr);
        cairo_destroy(cr);
        r.frames.push_back(ms_since(t));
        done_bytes += chunk.size();
        if (ms_since(start) / 1000 > cap_seconds) {
            r.capped = true;
            break;
        }
    }
    r.seconds = ms_since(start) / 1000;
    r.lines = int64_t(double(lines) * double(done_bytes) / double(total_bytes));
    r.bytes_per_line = (heap_in_use() - before) / double(std::max<int64_t>(1, r.lines));
    r.at_end = true;
    cairo_surface_destroy(surface);
    gtk_widget_destroy(window);
    while (gtk_events_pending())
        gtk_main_iteration();
    return r;
}

void report(const char* name, const append_result& r) {
    std::printf("  %s %8.0f lines/s (%lld lines in %.2f s%s), frame p50 %.2f ms, p99 %.2f ms, "
                "max %.2f ms, %.0f bytes per line%s\n",
                name, double(r.lines) / r.seconds, static_cast<long long>(r.lines), r.seconds,
                r.capped ? ", stopped at the time cap" : "", percentile(r.frames, 0.5),
                percentile(r.frames, 0.99), percentile(r.frames, 1.0), r.bytes_per_line,
                r.at_end ? "" : " (NOT at the end)");
    // Where the slowest frames fell (chunk index: a slowdown that grows with the text shows late).
    std::vector<size_t> order(r.frames.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return r.frames[a] > r.frames[b]; });
    std::printf("    slowest frames:");
    for (size_t i = 0; i < std::min<size_t>(5, order.size()); ++i)
        std::printf(" %.1f ms at chunk %zu;", r.frames[order[i]], order[i]);
    std::printf(
        " frames over 16 ms: %zu of %zu\n",
        size_t(std::count_if(r.frames.begin(), r.frames.end(), [](double f) { return f > 16; })),
        r.frames.size());
    std::fflush(stdout);
}

struct console_result {
    double seconds = 0;
    std::vector<double> turns;
    double rss_start = 0, rss_peak = 0, rss_end = 0;
    size_t peak_waiting = 0;
    int64_t console_lines = 0;
    bool order_kept = true;
};

console_result console_flood(environment_scope& env, int threads, int per_thread) {
    console_result r;
    log_message_router router(nullptr, &ui_work_queue);
    router.stop_keeping();
    last_lines delivered;
    router.add_listener(&delivered);
    SP<console_panel> console = make_sp<console_panel>(&router, *env.environment);
    headless_window_platform platform;
    default_window_factory factory(platform);
    window* w = factory.create_window(view_width, view_height, "bench", 0, console);
    w->show();
    console->connect_log();
    run_due_work();
    console->run_pending_layout();
    px_window* native = w->native_window();
    compose_window_frame(*native, console.get());
    r.rss_start = r.rss_peak = resident_bytes();
    std::atomic<int> running{threads};
    std::vector<std::thread> workers;
    auto start = clock_type::now();
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, per_thread, &running] {
            for (int i = 0; i < per_thread; ++i)
                log_line() << "thread " << t << " line " << i;
            running.fetch_sub(1);
        });
    for (;;) {
        bool last = running.load() == 0 && router.waiting_count() == 0;
        r.peak_waiting = std::max(r.peak_waiting, router.waiting_count());
        auto t = clock_type::now();
        run_one_turn();
        console->run_pending_layout();
        compose_window_frame(*native, console.get());
        r.turns.push_back(ms_since(t));
        r.rss_peak = std::max(r.rss_peak, resident_bytes());
        if (last)
            break;
    }
    r.seconds = ms_since(start) / 1000;
    for (std::thread& th : workers)
        th.join();
    run_due_work();
    r.rss_end = resident_bytes();
    std::string text = console->output_text();
    r.console_lines = std::count(text.begin(), text.end(), '\n');
    // The console holds the last lines delivered, each thread's in order.
    std::string expected;
    for (const std::string& line : delivered.lines)
        expected += line + "\n";
    r.order_kept = text == expected;
    std::vector<int> last(size_t(threads), -1);
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        int t = 0, i = 0;
        if (std::sscanf(text.c_str() + at, "thread %d line %d", &t, &i) == 2 && t >= 0 &&
            t < threads) {
            if (i <= last[size_t(t)])
                r.order_kept = false;
            last[size_t(t)] = i;
        }
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    router.remove_listener(&delivered);
    static_cast<window_impl*>(w)->release_layers();
    platform.destroy_all();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    const int64_t lines = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const double gtk_cap = argc > 3 ? std::atof(argv[3]) : 300;
    set_ui_thread_to_current();
    const bool display = gtk_init_check(&argc, &argv);
    environment_scope env;
    const std::string text = gcc_output(lines);
    const std::vector<std::string_view> chunks = chunks_of(text);
    std::printf("output: %lld lines, %zu bytes, %zu chunks of 4 KiB\n",
                static_cast<long long>(lines), text.size(), chunks.size());
    std::vector<double> our_rate, their_rate, our_p99, their_p99;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d (load %.1f)\n", round, load_average());
        append_result mine = ours(env, chunks, lines);
        report("output panel", mine);
        our_rate.push_back(double(mine.lines) / mine.seconds);
        our_p99.push_back(percentile(mine.frames, 0.99));
        if (!display) {
            std::printf("  GtkTextView: no display (run under xvfb-run)\n");
            continue;
        }
        append_result theirs = gtk_text_view(chunks, lines, gtk_cap);
        report("GtkTextView ", theirs);
        their_rate.push_back(double(theirs.lines) / theirs.seconds);
        their_p99.push_back(percentile(theirs.frames, 0.99));
    }
    auto range = [](const std::vector<double>& v) {
        return std::make_pair(*std::min_element(v.begin(), v.end()),
                              *std::max_element(v.begin(), v.end()));
    };
    if (!our_rate.empty()) {
        auto [lo, hi] = range(our_rate);
        auto [p_lo, p_hi] = range(our_p99);
        std::printf("output panel over %d rounds: %.0f-%.0f lines/s, frame p99 %.2f-%.2f ms\n",
                    rounds, lo, hi, p_lo, p_hi);
    }
    if (!their_rate.empty()) {
        auto [lo, hi] = range(their_rate);
        auto [p_lo, p_hi] = range(their_p99);
        std::printf("GtkTextView  over %d rounds: %.0f-%.0f lines/s, frame p99 %.2f-%.2f ms\n",
                    rounds, lo, hi, p_lo, p_hi);
        std::printf("rate ratio (ours / GtkTextView, same round): ");
        for (size_t i = 0; i < their_rate.size(); ++i)
            std::printf("%s%.2f", i ? ", " : "", our_rate[i] / their_rate[i]);
        std::printf(" (goal: at least 2)\n");
    }

    // The console under eight logging threads.
    for (int round = 1; round <= rounds; ++round) {
        console_result c = console_flood(env, 8, 100000);
        std::printf("console round %d (load %.1f): 800000 lines in %.2f s over %zu UI turns, "
                    "turn p50 %.2f ms, p99 %.2f ms, longest %.2f ms; console holds %lld lines, "
                    "the last lines delivered, in each thread's order: %s; resident %.1f MB at the "
                    "start, peak "
                    "%.1f MB, %.1f MB at the end; at most %zu lines waited in the router\n",
                    round, load_average(), c.seconds, c.turns.size(), percentile(c.turns, 0.5),
                    percentile(c.turns, 0.99), percentile(c.turns, 1.0),
                    static_cast<long long>(c.console_lines), c.order_kept ? "kept" : "NOT kept",
                    c.rss_start / 1e6, c.rss_peak / 1e6, c.rss_end / 1e6, c.peak_waiting);
        std::fflush(stdout);
    }
    return 0;
}

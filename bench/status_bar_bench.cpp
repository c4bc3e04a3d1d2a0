// The status bar's work per caret move, printed as figures (run it from an optimised build): the
// bar's status text (update_text), the five elements' texts and the layout of the bar's labels,
// and their paint into a 1280-pixel-wide bar, beside the floor of the view's own status_text
// alone, in a 1 MB C file (the caret at spread positions) and at the end of a 10 MB file of one
// line. Rounds run back to back; each is printed, then the ranges.
// Goal: p99 under 1 ms and within 2x of the floor.
//
// Usage: status_bar_bench [ROUNDS]   (default 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cairo_render_context.h"
#include "edit_window.h"
#include "file_reader_pool.h"
#include "layout_token_renderer.h"
#include "resource_loader.h"
#include "settings_loader.h"
#include "status_bar.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_scope_selectors.h"
#include "text_sheet.h"
#include "view_editing.h"
#include "view_style_services.h"
#include "work_queue.h"

namespace {

namespace fs = std::filesystem;
using bench_clock = std::chrono::steady_clock;

double ms_since(bench_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// Overrides nothing, so the window under test runs on the defaults of window_services.
class null_services final : public window_services {};

struct figures {
    double p50;
    double p99;
    double worst;
};

// Needs at least one sample: percentile copes with an empty vector, but the maximum is read
// straight from the iterator. measure_round always passes 2000.
figures of(const std::vector<double>& times) {
    return {percentile(times, 0.5), percentile(times, 0.99),
            *std::max_element(times.begin(), times.end())};
}

struct round_figures {
    figures bar, floor;
};

// Times the floor and the bar in the same pass for the same caret position, so both sets of
// samples cover the same positions and their percentiles can be compared. The caret is set by
// writing the view's selection directly, outside both timed spans, so the cost of a move command
// is in neither.
round_figures measure_round(edit_window& editor, TextBufferView& view, bool at_end) {
    status_bar& bar = editor.get_status_bar();
    int64_t size = view.buffer->size();
    const int moves = 2000;
    std::vector<double> bar_times, floor_times;
    const double width = 1280, height = 24;
    // Allocated once, before the loop, so that no sample pays for the 1280 x 24 = 30720 pixels.
    std::vector<uint32_t> pixels(size_t(width * height));
    bar.set_frame({0, 0, width, height});
    for (int i = 0; i < moves; ++i) {
        // At the end, the caret cycles through the last 64 positions, size down to size - 63, so
        // the buffer must be at least that long. Otherwise 7919 shares no factor with 2000, so the
        // remainders take each value from 0 to 1999 once, in scattered order: i = 1 gives 1919 and
        // i = 2 gives 1838, that is 1919/2000 and 1838/2000 of the file. The multiplication comes
        // before the division to keep the fraction.
        int64_t p = at_end ? size - (i % 64) : (size * (i * 7919 % moves)) / moves;
        // The old selection is replaced as a whole; adding to it would leave one more caret after
        // each move.
        view.selection->selection = RegionSet();
        view.selection->selection.add(SelectionRegion(p, p));
        auto start = bench_clock::now();
        std::string floor = view.status_text();
        floor_times.push_back(ms_since(start));
        start = bench_clock::now();
        bar.update_text();
        // The summed sizes put the element texts to use and feed the check for empty text below.
        size_t total = 0;
        for (size_t e = 0; e < bar.element_count(); ++e)
            total += bar.element_text(e).size();
        bar.layout();
        // Built anew for each move, so its set-up counts towards the bar's time.
        cairo_render_context context(
            {pixels.data(), int32_t(width), int32_t(height), int32_t(width)},
            {0, 0, int32_t(width), int32_t(height)}, 1);
        rect all{0, 0, width, height};
        control::paint_tree(context, &bar, all, {0, 0}, &all, 1);
        // The sample is taken before the check, so a printed warning does not lengthen it.
        bar_times.push_back(ms_since(start));
        if (total == 0 || floor.empty())
            std::printf("unexpected empty text\n");
    }
    return {of(bar_times), of(floor_times)};
}

// Opens the file in the given window, waits until it has loaded, then runs the rounds one after
// another on the same view. rounds must be at least 1, as the ranges at the end read the smallest
// and largest of the collected values.
void measure(const char* what, edit_window& editor, const std::string& path, bool at_end,
             int rounds) {
    SP<sheet> opened = editor.open_file(substring(path), 0, 0);
    // No event loop runs in this program, so the wait itself has to run the UI work that falls due
    // while the file loads.
    while (opened->is_loading()) {
        buffer_test::run_all_due_ui_work();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Work that came due with the end of loading is run now, so that it is not still waiting when
    // the timing starts.
    buffer_test::run_all_due_ui_work();
    // The cast is unchecked: it relies on open_file giving a text_sheet for these two plain text
    // files.
    auto* text = static_cast<text_sheet*>(opened.get());
    SP<TextBufferView> view = text->view();
    std::vector<double> bar_p99, floor_p99, ratios;
    for (int r = 0; r < rounds; ++r) {
        round_figures f = measure_round(editor, *view, at_end);
        // A ratio of the two p99 values, not a p99 of per-move ratios: 0.6 ms over 0.4 ms gives
        // 1.50. A floor of 0 gives 0 instead of a division by zero.
        double ratio = f.floor.p99 > 0 ? f.bar.p99 / f.floor.p99 : 0;
        bar_p99.push_back(f.bar.p99);
        floor_p99.push_back(f.floor.p99);
        ratios.push_back(ratio);
        std::printf("%s, round %d: bar p50 %.4f ms p99 %.4f ms worst %.4f ms; floor p50 %.4f ms "
                    "p99 %.4f ms; p99 ratio %.2f\n",
                    what, r + 1, f.bar.p50, f.bar.p99, f.bar.worst, f.floor.p50, f.floor.p99,
                    ratio);
    }
    auto lo = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    auto hi = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%s, %d rounds: bar p99 %.4f-%.4f ms; floor p99 %.4f-%.4f ms; p99 ratio "
                "%.2f-%.2f (goal: p99 < 1 ms, ratio <= 2)\n",
                what, rounds, lo(bar_p99), hi(bar_p99), lo(floor_p99), hi(floor_p99), lo(ratios),
                hi(ratios));
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so measure has at least one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path root = fs::temp_directory_path() / ("status_bar_bench_" + std::to_string(getpid()));
    fs::create_directories(root);
    std::string c_path = (root / "big.c").string();
    std::string line_path = (root / "one_line.txt").string();
    {
        // The block closes both streams, so the files are complete on disk before the editor opens
        // them.
        std::ofstream c(c_path);
        std::string chunk = "int value = 1;\t/* a comment */\nint main(void) {\n\treturn 0;\n}\n";
        // Whole chunks are written until the size is reached: 17190 chunks of 61 bytes make
        // 1048590 bytes, 14 over 1 MiB.
        for (size_t n = 0; n < (1u << 20); n += chunk.size())
            c << chunk;
        std::ofstream line(line_path);
        std::string word = "alpha beta gamma ";
        // The text holds no newline, so the 616810 copies of 17 bytes form a single line.
        for (size_t n = 0; n < (10u << 20); n += word.size())
            line << word;
    }
    install_text_scope_selectors();
    install_layout_token_renderer();
    install_view_editing_services();
    // The unary plus turns the inner lambda into a plain function pointer.
    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
    tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
    buffer_test::run_all_due_ui_work();
    settings_loader loader{&tree, nullptr};
    text_control_environment environment{tree, &loader};
    SchemeViewStyleServices styles{environment.syntax_loader(), environment.styler_manager()};
    // Registers a pointer to a local, so styles has to outlive the views that use it. The editor
    // lives in an inner block below and is destroyed first.
    set_view_style_services(&styles);
    start_file_reading(2);
    null_services services;
    {
        SP<edit_window> editor = make_sp<edit_window>(environment, loader, services);
        measure("1 MB C file", *editor, c_path, false, rounds);
        measure("10 MB one-line file, caret at the end", *editor, line_path, true, rounds);
    }
    // Work left over from closing the editor runs here, while the environment, the styles and the
    // resource tree still exist.
    buffer_test::run_all_due_ui_work();
    fs::remove_all(root);
    return 0;
}

// Opening many files into one editor window and switching between them, printed as figures (run
// it from an optimised build):
//   1. 1,000 files (200 of them named main.c in different folders) opened as text sheets: the
//      whole cost (sheet, controls, load, add_sheet with the labels) beside the floor of making
//      the same buffers and views and loading them alone, and add_sheet itself per file.
//      Goal: within 2x of the floor.
//   2. ctrl+pagedown pressed 1,000 times in a headless window with the default key map: from the
//      key to the composed frame, p50, p99 and the slowest. Goal: each under 16 ms.
//   3. The layout switched 1 -> 4 -> 1 groups 50 times by the "set_layout" command (as
//      alt+shift+5 and alt+shift+1 run it) in a window of 200 text sheets with tab strips: from the
//      command to the composed frame, p50, p99 and the slowest. Goal: each under 16 ms.
//
// Usage: window_switch_bench [--quick] [--rounds N]  (--quick: 200 files; N rounds of all three
// parts back to back, 3 by default, then the range of the opening ratio)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_view_settings_stack.h"
#include "edit_window.h"
#include "file_buffer_source.h"
#include "file_reader_pool.h"
#include "headless_window.h"
#include "json.h"
#include "key_bindings.h"
#include "key_names.h"
#include "layout_token_renderer.h"
#include "px_canvas_font_factory.h"
#include "px_event.h"
#include "px_window_event_handler.h"
#include "resource_loader.h"
#include "settings.h"
#include "settings_loader.h"
#include "syntax_finder.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_scope_selectors.h"
#include "text_sheet.h"
#include "view_editing.h"
#include "view_style_services.h"
#include "window_composition.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

namespace fs = std::filesystem;
using bench_clock = std::chrono::steady_clock;

// Milliseconds of wall time on the steady clock, so a change of the system time cannot bend a
// figure. Several calls with one start give running totals, which the layout part below subtracts
// from each other.
double ms_since(bench_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
}

// The calling thread's CPU time: on a loaded machine the wall time of a step includes the time
// the thread waited for a core.
double thread_cpu_ms() {
    // The value counts from no useful zero, so only the difference of two calls on the same thread
    // means anything. Work done by other threads, such as file reading, is not in it.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Takes the vector by value and sorts the copy, so callers can still look up the index of the
// slowest run in their own unsorted vector. The index is q times the size, cut down and held to
// the last element: 1,000 values at 0.99 give index 990, and q = 1.0 gives the maximum. With 50
// values 0.99 gives index 49, so p99 and the slowest are the same value there. An empty vector
// gives 0.
double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// Polls done() on the calling thread and runs the due UI work between polls, so that loads which
// finish through queued work can make progress. There is no time limit: a condition that never
// holds blocks the bench. The sleep makes the measured end of a load coarse by at least 200
// microseconds, in the floor and in the window figure alike.
template <class F> void wait_for(F done) {
    while (!done()) {
        buffer_test::run_all_due_ui_work();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The pass that made done() true may have left more work queued; it is run here so that it
    // does not fall into the next measurement.
    buffer_test::run_all_due_ui_work();
}

// Writes the files and returns their paths in index order, the fifth with shared names first. For
// 1,000 files, 0 to 199 are moduleN/src/main.c and 200 to 999 are misc/fileN.c. Since the folder
// right above each main.c is also named src, only the moduleN part tells those paths apart.
std::vector<std::string> make_files(const fs::path& root, int count) {
    std::vector<std::string> paths;
    int shared = count / 5;
    for (int i = 0; i < count; ++i) {
        fs::path dir = i < shared ? root / ("module" + std::to_string(i)) / "src" : root / "misc";
        fs::create_directories(dir);
        fs::path file = i < shared ? dir / "main.c" : dir / ("file" + std::to_string(i) + ".c");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its path is handed out.
        std::ofstream(file) << "int value_" << i << " = " << i
                            << ";\nint main(void) { return 0; }\n";
        paths.push_back(file.string());
    }
    return paths;
}

// Overrides nothing: the windows of parts 1 and 2 run on the defaults of window_services.
class null_services final : public window_services {};

// Gives the window tab strips.
class strip_services final : public window_services {
public:
    default_window_factory* tab_strip_factory() override { return factory; }
    SP<settings> global_settings() override { return preferences; }
    // Not owned. It stays null until main has built the factory, and must be set before an
    // edit_window is given these services.
    default_window_factory* factory = nullptr;
    SP<settings> preferences = make_sp<settings>();
};

} // namespace

int main(int argc, char** argv) {
    bool quick = false;
    size_t rounds = 3;
    for (int i = 1; i < argc; ++i) {
        // The value after --rounds is consumed by the ++i. Text that is not a number reads as 0
        // and becomes 1 round, so at least one ratio is always recorded; --rounds as the last
        // argument is ignored.
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
    }
    int count = quick ? 200 : 1000;
    // The process id keeps runs at the same time in separate folders, so the remove_all at the end
    // deletes only this run's files.
    fs::path root = fs::temp_directory_path() / ("window_switch_bench_" + std::to_string(getpid()));
    std::vector<std::string> files = make_files(root, count);

    install_key_name_functions();
    install_text_scope_selectors();
    install_layout_token_renderer();
    install_view_editing_services();
    // The unary plus turns the inner lambda into a plain function pointer. Each name gets the same
    // comparison here, whatever substring is passed in.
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
    // The loader, the environment and these styles each refer to objects declared above them, so
    // the order of declaration matters: locals are destroyed in reverse, and each goes before what
    // it uses.
    SchemeViewStyleServices styles{environment.syntax_loader(), environment.styler_manager()};
    set_view_style_services(&styles);
    start_file_reading(4);

    // 1. The floor: buffers and views with their settings stacks, loaded. A first pass over a
    // few files compiles the syntax and fills the caches, so that neither measurement pays it.
    std::vector<double> ratios;
    // Pass 0 is the warm-up and leaves the loop before the window part; passes 1 to rounds are
    // measured, which makes the pass number the round number printed.
    for (size_t pass = 0; pass < 1 + rounds; ++pass) {
        // There are at least 200 files even with --quick, so taking the first 20 stays in range.
        std::vector<std::string> batch =
            pass == 0 ? std::vector<std::string>(files.begin(), files.begin() + 20) : files;
        std::vector<SP<TextBufferView>> views;
        auto start = bench_clock::now();
        for (const std::string& path : batch) {
            SP<TextBufferView> view =
                make_sp<TextBufferView>(environment.create_buffer(),
                                        static_cast<FontFactory*>(&environment.font_factory()));
            SP<settings> layer = make_sp<settings>();
            // The floor pays for a settings stack chosen by the file's syntax too, so that the
            // ratio does not charge the sheets for work that any view of a file needs.
            build_view_settings_stack(
                *layer,
                substring(environment.syntax_finder().syntax_for_file_name(substring(path))),
                loader, nullptr, nullptr);
            view->set_settings(layer);
            // All loads are started before the first wait, so they can overlap. The floor is the
            // time until the last one is done, not a sum of single loads.
            view->buffer->load_from_source(std::make_unique<FileBufferSource>(path, 0));
            views.push_back(view);
        }
        wait_for([&] {
            return std::none_of(views.begin(), views.end(),
                                [](const SP<TextBufferView>& v) { return v->buffer->loading(); });
        });
        double floor_ms = ms_since(start);
        if (pass == 0)
            continue;
        std::printf("round %zu\n", pass);
        std::printf("floor: %d buffers and views made and loaded in %.1f ms (%.3f ms each)\n",
                    count, floor_ms, floor_ms / count);
        // The floor's views are dropped, and the work this queues is run, after floor_ms was taken
        // and before the window's clock starts, so neither figure includes the teardown.
        views.clear();
        buffer_test::run_all_due_ui_work();

        // The window: text sheets opened and added.
        null_services services;
        SP<edit_window> editor = make_sp<edit_window>(environment, loader, services);
        std::vector<SP<text_sheet>> sheets;
        std::vector<double> adds;
        start = bench_clock::now();
        for (const std::string& path : files) {
            SP<text_sheet> s = make_sp<text_sheet>(environment, loader);
            s->set_window(editor.get(), editor->project_settings(),
                          editor->distraction_free_layer(), editor.get());
            s->load_file(substring(path));
            // This inner clock covers add_sheet alone, while window_ms also holds the making of
            // the sheet, set_window, load_file and the wait for all loads.
            auto add = bench_clock::now();
            editor->add_sheet(s, 0, true, -1);
            adds.push_back(ms_since(add));
            sheets.push_back(s);
        }
        wait_for([&] {
            return std::none_of(sheets.begin(), sheets.end(),
                                [](const SP<text_sheet>& s) { return s->is_loading(); });
        });
        double window_ms = ms_since(start);
        std::printf("window: %d text sheets opened in %.1f ms (%.2fx the floor)\n", count,
                    window_ms, window_ms / floor_ms);
        // For example, 300 ms for the window over a floor of 200 ms gives 1.50, within the goal of
        // 2.
        ratios.push_back(window_ms / floor_ms);
        std::printf("add_sheet with labels: p50 %.3f ms, p99 %.3f ms, slowest %.3f ms\n",
                    percentile(adds, 0.5), percentile(adds, 0.99), percentile(adds, 1.0));
        // The first and the last of the files named main.c: with 1,000 files these are sheets 0
        // and 199, from module0 and module199. The printed labels show how equal names are told
        // apart.
        std::printf("labels: %s and %s\n", sheets[0]->label().c_str(),
                    sheets[size_t(count / 5 - 1)]->label().c_str());

        // 2. ctrl+pagedown from the key to the frame.
        key_binding_set keys;
        std::ifstream in(std::string(LUMARIN_SOURCE_DIR) +
                         "/packages/Default/Default.lumarin-keymap");
        std::stringstream text;
        text << in.rdbuf();
        std::string keymap = text.str();
        value v;
        // A key map that does not parse leaves keys empty and the bench goes on; presses that
        // change nothing then show up in the count of those that did not switch.
        if (parse_json(substring(keymap), v))
            keys.add_from_value(v);
        headless_window_platform platform;
        default_window_factory factory(platform);
        window* win = factory.create_window(900, 600, "bench", 0, editor);
        // The window gets a pointer to keys, which is declared before the platform and so outlives
        // the window.
        win->set_key_bindings(&keys);
        win->show();
        px_window* native = win->native_window();
        // One layout and one frame are made before the clock starts, so that the first switch does
        // not pay for the window's first layout.
        editor->run_pending_layout();
        compose_window_frame(*native, editor.get());
        std::vector<double> switches;
        int wrong = 0;
        // Where the first switches' CPU time goes: the key, the UI work it queued, the layout
        // and the frame.
        double parts[3][4] = {};
        std::vector<double> switch_cpu;
        for (int i = 0; i < count; ++i) {
            SP<sheet> before = editor->sheet_list().active_sheet();
            double cpu = thread_cpu_ms();
            auto key = bench_clock::now();
            px_event e{};
            e.type = px_event_key;
            e.window = native;
            e.down = true;
            e.key = px_key_pagedown;
            e.modifiers = px_mod_ctrl;
            win->event_handler()->handle_event(e);
            e.down = false;
            win->event_handler()->handle_event(e);
            // The key step covers both the press and the release. CPU readings of 10, 12, 15, 19
            // and 20 ms along one switch would give 2, 3, 4 and 1 ms for the four steps.
            double work_cpu = thread_cpu_ms();
            buffer_test::run_all_due_ui_work();
            double layout_cpu = thread_cpu_ms();
            // Updates and layout come after the queued work, and the frame after both, so that the
            // frame shows the result of this key and not of the one before.
            editor->run_pending_updates();
            editor->run_pending_layout();
            double frame_cpu = thread_cpu_ms();
            compose_window_frame(*native, editor.get());
            switches.push_back(ms_since(key));
            switch_cpu.push_back(thread_cpu_ms() - cpu);
            if (i < 3) {
                parts[i][0] = work_cpu - cpu;
                parts[i][1] = layout_cpu - work_cpu;
                parts[i][2] = frame_cpu - layout_cpu;
                parts[i][3] = thread_cpu_ms() - frame_cpu;
            }
            // The same active sheet as before the key means the press did not switch, and its time
            // says nothing about a switch.
            if (editor->sheet_list().active_sheet() == before)
                ++wrong;
        }
        for (int i = 0; i < 3; ++i)
            std::printf("switch %d, CPU time: key %.2f ms, queued UI work %.2f ms, layout %.2f "
                        "ms, frame %.2f ms\n",
                        i, parts[i][0], parts[i][1], parts[i][2], parts[i][3]);
        std::printf(
            "ctrl+pagedown to frame, CPU time of the UI thread: p50 %.2f ms, p99 %.2f ms, "
            "slowest %.2f ms (switch %zu)\n",
            percentile(switch_cpu, 0.5), percentile(switch_cpu, 0.99), percentile(switch_cpu, 1.0),
            size_t(std::max_element(switch_cpu.begin(), switch_cpu.end()) - switch_cpu.begin()));
        // The slowest switch by wall time may be a different one from the slowest by CPU time
        // above, as waiting for a core counts only here.
        const size_t slowest =
            size_t(std::max_element(switches.begin(), switches.end()) - switches.begin());
        std::printf("ctrl+pagedown to frame: p50 %.2f ms, p99 %.2f ms, slowest %.2f ms (switch "
                    "%zu; %d switches, %d did not switch)\n",
                    percentile(switches, 0.5), percentile(switches, 0.99),
                    percentile(switches, 1.0), slowest, count, wrong);
        // The window goes while the bench still holds the editor and the sheets; then the
        // references are dropped, and the last call runs what the teardown queued while the
        // services and the factory still exist. The vector must be empty because part 3 fills it
        // again.
        editor->release_layers();
        platform.destroy_all();
        editor = nullptr;
        sheets.clear();
        buffer_test::run_all_due_ui_work();

        // 3. 1 -> 4 -> 1 groups with 200 sheets, from the command to the frame.
        strip_services strips;
        headless_window_platform strip_platform;
        default_window_factory strip_factory(strip_platform);
        // Set before the edit_window is made, since the window asks these services for its tab
        // strip factory.
        strips.factory = &strip_factory;
        editor = make_sp<edit_window>(environment, loader, strips);
        const size_t strip_count = std::min<size_t>(200, files.size());
        for (size_t i = 0; i < strip_count; ++i) {
            SP<text_sheet> s = make_sp<text_sheet>(environment, loader);
            s->set_window(editor.get(), editor->project_settings(),
                          editor->distraction_free_layer(), editor.get());
            s->load_file(substring(files[i]));
            editor->add_sheet(s, 0, true, -1);
            sheets.push_back(s);
        }
        // Nothing is timed yet; waiting here keeps the loads out of the layout figures.
        wait_for([&] {
            return std::none_of(sheets.begin(), sheets.end(),
                                [](const SP<text_sheet>& s) { return s->is_loading(); });
        });
        win = strip_factory.create_window(900, 600, "bench", 0, editor);
        win->show();
        native = win->native_window();
        editor->run_pending_layout();
        compose_window_frame(*native, editor.get());
        value one, four;
        // Each cell is four indexes into cols and rows: left, top, right, bottom. In the second
        // layout [1, 0, 2, 1] runs from 0.5 to 1.0 across and from 0.0 to 0.5 down, the top right
        // quarter.
        parse_json(
            substring(R"({"cols": [0.0, 1.0], "rows": [0.0, 1.0], "cells": [[0, 0, 1, 1]]})"), one);
        parse_json(substring(R"({"cols": [0.0, 0.5, 1.0], "rows": [0.0, 0.5, 1.0],
                                 "cells": [[0, 0, 1, 1], [1, 0, 2, 1], [0, 1, 1, 2], [1, 1, 2, 2]]})"),
                   four);
        std::vector<double> to_four, to_one, to_four_cpu, to_one_cpu;
        int32_t wrong_groups = 0;
        // The first 1 -> 4 in its parts (wall time): the command, the UI work it queued, the
        // layout and the frame.
        double first_parts[4] = {};
        for (int i = 0; i < 50; ++i) {
            // Going to 4 and back to 1 in each turn means that every command changes the layout,
            // and each turn starts again from one group.
            for (int32_t groups : {4, 1}) {
                double cpu = thread_cpu_ms();
                auto key = bench_clock::now();
                editor->run_command(substring("set_layout"), groups == 4 ? four : one);
                // These readings all count from key, so each part is a difference: 2, 5 and 9 ms
                // with an end at 10 ms give parts of 2, 3, 4 and 1 ms.
                double command_ms = ms_since(key);
                buffer_test::run_all_due_ui_work();
                double work_ms = ms_since(key);
                editor->run_pending_updates();
                editor->run_pending_layout();
                double layout_ms = ms_since(key);
                compose_window_frame(*native, editor.get());
                if (i == 0 && groups == 4) {
                    first_parts[0] = command_ms;
                    first_parts[1] = work_ms - command_ms;
                    first_parts[2] = layout_ms - work_ms;
                    first_parts[3] = ms_since(key) - layout_ms;
                }
                (groups == 4 ? to_four : to_one).push_back(ms_since(key));
                (groups == 4 ? to_four_cpu : to_one_cpu).push_back(thread_cpu_ms() - cpu);
                // A command that had no effect would give a flattering time; the count of wrong
                // results exposes it.
                if (editor->sheet_list().group_count() != groups)
                    ++wrong_groups;
            }
        }
        // The index of the first largest value, which is the turn number, as the vectors are still
        // in the order of the runs.
        auto slowest_of = [](const std::vector<double>& v) {
            return size_t(std::max_element(v.begin(), v.end()) - v.begin());
        };
        // The number of sheets at the end shows whether any was lost while groups were split and
        // merged.
        std::printf("set_layout to frame, 200 sheets (%zu at the end, %d wrong group counts):\n",
                    editor->sheet_list().all_sheets().size(), wrong_groups);
        std::printf("  1 -> 4: p50 %.2f ms, p99 %.2f ms, slowest %.2f ms (switch %zu); CPU time "
                    "p50 %.2f ms, slowest %.2f ms (switch %zu)\n",
                    percentile(to_four, 0.5), percentile(to_four, 0.99), percentile(to_four, 1.0),
                    slowest_of(to_four), percentile(to_four_cpu, 0.5), percentile(to_four_cpu, 1.0),
                    slowest_of(to_four_cpu));
        std::printf("  the first 1 -> 4: %.2f ms (command %.2f, queued UI work %.2f, layout %.2f, "
                    "frame %.2f); CPU time %.2f ms\n",
                    to_four[0], first_parts[0], first_parts[1], first_parts[2], first_parts[3],
                    to_four_cpu[0]);
        std::printf("  4 -> 1: p50 %.2f ms, p99 %.2f ms, slowest %.2f ms (switch %zu); CPU time "
                    "p50 %.2f ms, slowest %.2f ms (switch %zu)\n",
                    percentile(to_one, 0.5), percentile(to_one, 0.99), percentile(to_one, 1.0),
                    slowest_of(to_one), percentile(to_one_cpu, 0.5), percentile(to_one_cpu, 1.0),
                    slowest_of(to_one_cpu));
        editor->release_layers();
        strip_platform.destroy_all();
        editor = nullptr;
        sheets.clear();
        buffer_test::run_all_due_ui_work();
    }
    // Sorted so that the front is the smallest ratio and the back the largest; there is at least
    // one round, so neither call meets an empty vector.
    std::sort(ratios.begin(), ratios.end());
    std::printf("opening, window / floor over %zu rounds: %.2fx to %.2fx\n", ratios.size(),
                ratios.front(), ratios.back());
    // The styles object is a local of main, so the global pointer to it is cleared before it is
    // destroyed.
    set_view_style_services(nullptr);
    fs::remove_all(root);
    return 0;
}

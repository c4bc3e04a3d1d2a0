// The auto-save of a session with 100 open files and one unsaved text of 32 Mi characters: the
// longest stretch the UI thread spends on it at a time (goal: under 16 ms), and the whole write
// (the UI steps, and the atomic, durable write of the writing thread into the state folder, which
// runs beside them) against write_bytes_to_file of the same number of bytes (goal: within 2x).
//
// The windows are in memory (no display); the files are small text files in a temporary folder.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "edit_window.h"
#include "file_reader_pool.h"
#include "file_system.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "program_wiring.h"
#include "recording_window_test_support.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "session_test_support.h"
#include "settings_loader.h"
#include "sheet_session.h"
#include "text_buffer.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "ustring.h"
#include "window_impl.h"
#include "window_list.h"
#include "work_queue.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

void BM_AutoSave(benchmark::State& state) {
    wire_tests();
    test_main_loop loop;
    px_init_ui_services(loop.context());
    start_file_reading(2);
    fs::path folder = fs::temp_directory_path() / "lumarin_session_bench";
    fs::remove_all(folder);
    fs::create_directories(folder / "state");
    session_test::memory_windows parts;
    window_list::services s = parts.services((folder / "state").string());
    {
        window_list list(s);
        window* w = list.new_window(1);
        edit_window* e = window_list::edit_window_of(*w);
        for (int i = 0; i < 100; ++i) {
            fs::path p = folder / ("file" + std::to_string(i) + ".txt");
            std::ofstream(p) << "file " << i << "\n";
            e->open_file(substring(p.string()), 0, 0);
        }
        SP<sheet> big = e->new_file(0, 0, substring());
        TextBuffer* b = static_cast<text_sheet*>(big.get())->buffer();
        ustring text(size_t(32) << 20, U'x');
        for (size_t i = 0; i < text.size(); i += 80)
            text[i] = U'\n';
        b->insert(0, usubstring(text), true);
        loop.pump_until([] { return ui_work_queue.size() == 0; }, 60000);

        {
            // The text turned into the file's bytes in one go, for comparison with the steps.
            double cpu = thread_cpu_ms();
            clock_type::time_point t = clock_type::now();
            std::string all;
            append_session_text(*b, 0, b->size(), all, true);
            std::fprintf(stderr, "the whole text to %zu bytes at once: %.0f ms (CPU %.0f ms)\n",
                         all.size(), ms_since(t), thread_cpu_ms() - cpu);
        }
        // Per round: the longest UI step, the auto-save's total and the plain write's.
        std::vector<double> longest_of, total_of, peer_of;
        for (auto _ : state) {
            double longest = 0, ui_busy = 0, first_step = -1, ui_cpu = 0;
            size_t items = 0;
            std::string auto_save = (folder / "state" / window_list::auto_save_file_name).string();
            fs::remove(auto_save);
            clock_type::time_point start = clock_type::now();
            list.save_session_soon();
            // Until the texts are copied (the first item due starts the copy).
            for (bool started = false;;) {
                std::vector<work_queue_entry> due;
                int64_t next = 0;
                ui_work_queue.take_due(due, &next);
                items += due.size();
                for (work_queue_entry& entry : due) {
                    clock_type::time_point t = clock_type::now();
                    double cpu = thread_cpu_ms();
                    entry.item->run();
                    ui_cpu += thread_cpu_ms() - cpu;
                    longest = std::max(longest, ms_since(t));
                    ui_busy += ms_since(t);
                    if (first_step < 0)
                        first_step = ms_since(t);
                    started = true;
                }
                if (started && !list.auto_save_copying())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            list.wait_for_auto_save();
            double total = ms_since(start);
            size_t written_size = fs::exists(auto_save) ? size_t(fs::file_size(auto_save)) : 0;
            if (written_size < (size_t(32) << 20)) {
                state.SkipWithError("the auto-save was not written whole");
                break;
            }
            std::string same(written_size, 'x');
            // Like the auto-save's, the peer's file is new: replacing a file of this size would
            // add freeing the old one's pages to its time.
            std::string peer_path = (folder / "peer").string();
            fs::remove(peer_path);
            clock_type::time_point t = clock_type::now();
            write_bytes_to_file(substring(peer_path), same.data(), same.size(),
                                write_atomic | write_durable);
            double peer = ms_since(t);
            longest_of.push_back(longest);
            total_of.push_back(total);
            peer_of.push_back(peer);
            std::fprintf(stderr,
                         "round %zu: %zu bytes, longest UI step %.1f ms (the first, with the "
                         "windows' state, %.1f ms), UI steps together %.0f ms (CPU %.0f ms), "
                         "%zu steps, auto-save %.0f ms, write_bytes_to_file %.0f ms, ratio %.2f\n",
                         total_of.size(), written_size, longest, first_step, ui_busy, ui_cpu, items,
                         total, peer, total / peer);
        }
        auto low = [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        };
        auto high = [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
        };
        std::vector<double> ratio_of;
        for (size_t i = 0; i < total_of.size(); ++i)
            ratio_of.push_back(total_of[i] / peer_of[i]);
        if (!total_of.empty()) {
            state.counters["longest_ui_step_ms_min"] = low(longest_of);
            state.counters["longest_ui_step_ms_max"] = high(longest_of);
            state.counters["auto_save_ms_min"] = low(total_of);
            state.counters["auto_save_ms_max"] = high(total_of);
            state.counters["write_bytes_to_file_ms_min"] = low(peer_of);
            state.counters["write_bytes_to_file_ms_max"] = high(peer_of);
            state.counters["ratio_min"] = low(ratio_of);
            state.counters["ratio_max"] = high(ratio_of);
        }
        parts.factory.drop_roots();
    }
    ui_work_queue.clear();
    reset_file_reader_pool_for_testing();
    px_shutdown_ui_services();
    fs::remove_all(folder);
}
BENCHMARK(BM_AutoSave)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

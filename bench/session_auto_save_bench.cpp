// The auto-save of a session with 100 open files and one unsaved text of 32 Mi characters: the
// longest stretch the UI thread spends on it at a time (goal: under 16 ms), and the whole write
// (UI steps, formatting and the atomic, durable write on the writing thread) beside
// write_bytes_to_file of the same number of bytes (goal: within 2x).
//
// The windows are in memory (no display); the files are small text files in a temporary folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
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
        size_t written_size = 0;
        std::mutex lock;
        list.set_file_writer_for_testing([&](const std::string& path, const std::string& bytes) {
            bool ok = write_bytes_to_file(substring(path), bytes.data(), bytes.size(),
                                          write_atomic | write_durable);
            std::lock_guard<std::mutex> hold(lock);
            written_size = bytes.size();
            return ok;
        });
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

        // Per round: the longest UI step, the auto-save's total and the plain write's.
        std::vector<double> longest_of, total_of, peer_of;
        for (auto _ : state) {
            double longest = 0, ui_busy = 0;
            written_size = 0;
            clock_type::time_point start = clock_type::now();
            list.save_session_soon();
            for (;;) {
                std::vector<work_queue_entry> due;
                int64_t next = 0;
                ui_work_queue.take_due(due, &next);
                for (work_queue_entry& entry : due) {
                    clock_type::time_point t = clock_type::now();
                    entry.item->run();
                    longest = std::max(longest, ms_since(t));
                    ui_busy += ms_since(t);
                }
                {
                    std::lock_guard<std::mutex> hold(lock);
                    if (written_size)
                        break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            list.wait_for_auto_save();
            double total = ms_since(start);
            std::string same(written_size, 'x');
            std::string peer_path = (folder / "peer").string();
            clock_type::time_point t = clock_type::now();
            write_bytes_to_file(substring(peer_path), same.data(), same.size(),
                                write_atomic | write_durable);
            double peer = ms_since(t);
            longest_of.push_back(longest);
            total_of.push_back(total);
            peer_of.push_back(peer);
            std::fprintf(stderr,
                         "round %zu: %zu bytes, longest UI step %.1f ms, UI steps together %.0f "
                         "ms, auto-save %.0f ms, write_bytes_to_file %.0f ms, ratio %.2f\n",
                         total_of.size(), written_size, longest, ui_busy, total, peer,
                         total / peer);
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

// The side bar over one folder of 50,000 files (a generated tree): the time from the end of the
// folder's scan to its first 40 rows made (each row a label and a file icon resolved through the
// Default package), then scrolling the opened folder 3 rows per frame, 40 rows shown: every
// frame makes the rows that came into view and drops those that left, as the tree control does.
// Reports the median, p99 and worst frame, and how often the packages were searched for icons,
// and the longest step of the UI loop while the folder was scanned (a step drains the queue, runs
// the directory events and drains it again, so it bounds one turn from above). Several rounds
// back to back, then the range of each figure.
//
// Usage: side_bar_bench [WORK_DIR [ROUNDS]]   (a temporary folder under it is made and removed)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder_tree.h"
#include "catalogue.h"
#include "control.h"
#include "flattened_tree_data_source.h"
#include "folder_rows.h"
#include "resource_loader.h"
#include "settings.h"
#include "sidebar_icons.h"
#include "watch_test_support.h"

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

double ms_since(steady::time_point t) {
    return std::chrono::duration<double, std::milli>(steady::now() - t).count();
}

struct bench_loaded final : public catalogue_loaded_callback {
    explicit bench_loaded(bool* d) : done(d) {}
    void on_loaded(catalogue&) override { *done = true; }
    bool* done;
};

} // namespace

int main(int argc, char** argv) {
    constexpr int files = 50000, shown = 40, step = 3;
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    fs::path root = base / ("side_bar_bench_" + std::to_string(::getpid()));
    fs::create_directories(root / "many");
    const char* kinds[] = {".txt", ".c", ".png", ".bin", ".py"};
    for (int i = 0; i < files; ++i)
        std::ofstream(root / "many" / ("file" + std::to_string(i) + kinds[i % 5]));

    resource_loader packages{[](substring) {
                                 return +[](substring a, substring b) {
                                     return a.compare_nocase_then_bytes(b);
                                 };
                             },
                             ".lumarin-package"};
    packages.mount({{"Packages/Default/", std::string(LUMARIN_SOURCE_DIR) + "/packages/Default"}});

    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    struct range {
        double low = 1e300, high = 0;
        void add(double v) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    } scan_r, first_r, median_r, p99_r, worst_r, step_r;
    for (int round = 0; round < rounds; ++round) {
        watch_test::headless_ui_loop loop;
        bool done = false;
        auto scan_start = steady::now();
        auto cat =
            make_sp<catalogue>(loop.files(), (root / "many").string(), include_exclude_filter(),
                               include_exclude_filter(),
                               std::vector<file_pattern>{make_file_pattern(substring("*.bin"))},
                               true, std::make_unique<bench_loaded>(&done), 1);
        double longest_step = 0;
        while (!(done && !cat->busy()) && ms_since(scan_start) < 120000) {
            auto t = steady::now();
            loop.step(0);
            longest_step = std::max(longest_step, ms_since(t));
        }
        double scan_ms = ms_since(scan_start);

        bench_folder_tree tree(cat, &packages);

        auto first = steady::now();
        tree.node->expand(tree.flat.get(), false);
        std::deque<SP<control>> rows;
        for (int r = 0; r < shown; ++r)
            rows.push_back(tree.flat->create_row(r));
        double first_ms = ms_since(first);

        uint64_t searches_before = icon_path_resolutions();
        std::vector<double> frames;
        int32_t total = tree.flat->size();
        for (int32_t top = step; top + shown <= total; top += step) {
            auto t = steady::now();
            for (int i = 0; i < step; ++i) {
                rows.pop_front();
                rows.push_back(tree.flat->create_row(top + shown - step + i));
            }
            frames.push_back(ms_since(t));
        }
        std::sort(frames.begin(), frames.end());
        auto at = [&](double q) { return frames[static_cast<size_t>(q * (frames.size() - 1))]; };
        std::printf(
            "round %d: scan %.1f ms, longest loop step meanwhile %.2f ms; first %d rows %.2f "
            "ms; %zu frames: median %.3f ms, p99 %.3f ms, worst %.3f ms; package searches "
            "while scrolling %llu\n",
            round + 1, scan_ms, longest_step, shown, first_ms, frames.size(), at(0.5), at(0.99),
            frames.back(),
            static_cast<unsigned long long>(icon_path_resolutions() - searches_before));
        std::fflush(stdout);
        scan_r.add(scan_ms);
        step_r.add(longest_step);
        first_r.add(first_ms);
        median_r.add(at(0.5));
        p99_r.add(at(0.99));
        worst_r.add(frames.back());

        rows.clear();
        tree.close();
        loop.run_until([&] { return !cat->busy(); });
        cat = nullptr;
    }
    std::printf("%d rounds: scan %.0f-%.0f ms; longest loop step while scanning %.2f-%.2f ms; "
                "first rows %.2f-%.2f ms; scrolling median %.3f-%.3f ms, p99 %.3f-%.3f ms, worst "
                "%.3f-%.3f ms\n",
                rounds, scan_r.low, scan_r.high, step_r.low, step_r.high, first_r.low, first_r.high,
                median_r.low, median_r.high, p99_r.low, p99_r.high, worst_r.low, worst_r.high);
    fs::remove_all(root);
    return 0;
}

// A folder of 100,000 files in nested folders with source-like names, added as the side bar and
// goto anything add it, several rounds back to back. Each round reports, beside `find DIR -type f`,
// `find DIR -type f -printf '%s %T@\n'` (the same walk reading each file's size and time, as the
// scan does) and `fdfind -t f` (when installed) run on the same folder in the same round:
// - the scan: from making the folder's catalogue to the first folder scanned (when the side bar
//   can draw its first rows) and to the whole scan, with the first 40 rows then made; and the
//   whole scan again with each folder's members stated in one io_uring batch (statx_batch, off in
//   the editor), and with every folder listed by the two io_workers alone, without the pool's
//   scan helpers;
// - the longest turn of the UI loop meanwhile (each queued item and each batch of directory
//   events is one turn's work), and the UI thread's CPU time over the whole scan; between turns
//   the loop sleeps until work is pushed, as the program's main loop does, or 1 ms has passed;
// - the memory the scan kept per file beyond its name (resident size grown, less the bytes of
//   the names), in the first round only: later rounds reuse what the first one freed;
// - goto anything's file list: the catalogue's files collected and made into filter items;
// - typing "tokenstorage" one character at a time into that list, beside `fzf --filter` with the
//   same text over the same paths.
//
// Usage: folder_scan_bench [WORK_DIR [FILES [ROUNDS]]]   (a temporary folder under WORK_DIR is
// made and removed)

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "arena.h"
#include "async_file_system.h"
#include "bench_folder_tree.h"
#include "bench_timing.h"
#include "catalogue.h"
#include "char_buffer.h"
#include "clock.h"
#include "control.h"
#include "directory_watcher.h"
#include "filter_source.h"
#include "flattened_tree_data_source.h"
#include "folder_rows.h"
#include "fuzzy_match.h"
#include "queue_runner.h"
#include "resource_loader.h"
#include "settings.h"
#include "statx_batch.h"
#include "work_queue.h"

namespace {

namespace fs = std::filesystem;

// This thread's CPU time in ms: beside a turn's wall time it tells work from waiting for a core.
double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The UI loop's runner: between turns it sleeps until work is pushed (as the program's main loop
// does) or 1 ms has passed (for the directory events); the wake count is cleared before each
// drain.
class bench_runner final : public basic_queue_runner {
public:
    using basic_queue_runner::basic_queue_runner;
    void begin_drain() { clear_wakes(); }
};

long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The command's run time; `lines` counts what it printed.
double time_command(const std::string& command, size_t& lines) {
    auto start = steady::now();
    lines = 0;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        lines += static_cast<size_t>(std::count(buffer, buffer + n, '\n'));
    int status = pclose(pipe);
    return status == 0 ? ms_since(start) : -1;
}

bool installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Nested folders of source-like files, with text/token_storage.cpp among them; the total of the
// names' bytes goes to `name_bytes`.
void make_tree(const fs::path& root, int files, size_t& name_bytes) {
    const char* words[] = {"token",  "storage", "buffer", "view",   "layout",    "syntax", "lexer",
                           "render", "window",  "sheet",  "folder", "catalogue", "glyph",  "cache"};
    const char* kinds[] = {".cpp", ".h", ".c", ".py", ".txt", ".png", ".rs", ".md"};
    const int per_folder = 100;
    name_bytes = 0;
    int made = 0;
    for (int top = 0; made < files; ++top) {
        std::string top_name = std::string(words[top % 14]) + "_" + std::to_string(top);
        for (int sub = 0; sub < 10 && made < files; ++sub) {
            std::string sub_name = std::string(words[(top + sub) % 14]) + "s";
            fs::path dir = root / top_name / sub_name;
            fs::create_directories(dir);
            name_bytes += sub_name.size();
            for (int i = 0; i < per_folder && made < files; ++i, ++made) {
                std::string name = std::string(words[(i + sub) % 14]) + "_" +
                                   words[(i * 7 + top) % 14] + std::to_string(i) + kinds[i % 8];
                std::ofstream(dir / name);
                name_bytes += name.size();
            }
        }
        name_bytes += top_name.size();
    }
    fs::create_directories(root / "text");
    std::ofstream(root / "text" / "token_storage.cpp");
    name_bytes += 4 + 17;
}

// What the scan reports; the catalogue drops its callback once the scan ends, so this lives
// outside it.
struct scan_progress {
    steady::time_point start = steady::now();
    double first_folder_ms = -1;
    bool done = false;
};

struct scan_callback final : public catalogue_loaded_callback {
    explicit scan_callback(scan_progress& p) : progress(p) {}
    void on_loaded(catalogue&) override { progress.done = true; }
    void on_folder_scanned(const catalogue_dir&) override {
        if (progress.first_folder_ms < 0)
            progress.first_folder_ms = ms_since(progress.start);
    }
    scan_progress& progress;
};

} // namespace

int main(int argc, char** argv) {
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const int files = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    fs::path root = base / ("folder_scan_bench_" + std::to_string(::getpid()));
    size_t name_bytes = 0;
    make_tree(root, files, name_bytes);
    const bool have_fd = installed("fdfind");
    const bool have_fzf = installed("fzf");
    std::printf("%d files (+1) under %s; fdfind %s, fzf %s\n", files, root.c_str(),
                have_fd ? "installed" : "not installed", have_fzf ? "installed" : "not installed");

    resource_loader packages{[](substring) {
                                 return +[](substring a, substring b) {
                                     return a.compare_nocase_then_bytes(b);
                                 };
                             },
                             ".lumarin-package"};
    packages.mount({{"Packages/Default/", std::string(LUMARIN_SOURCE_DIR) + "/packages/Default"}});
    const std::string query = "tokenstorage";
    fs::path paths_file = base / ("folder_scan_bench_paths_" + std::to_string(::getpid()));

    range cpu_r, find_r, find_stat_r, fd_r, scan_r, first_r, turn_r, bytes_r, collect_r, key_r,
        fzf_r, ratio_r, ratio_find_r, single_r, single_ratio_r, alone_r, alone_ratio_r;
    for (int round = 0; round < rounds; ++round) {
        size_t lines = 0;
        double find_ms = time_command("find '" + root.string() + "' -type f", lines);
        find_r.add(find_ms);
        // The same walk reading each file's size and time, as the scan does: what a stat per
        // file costs beside the listing alone.
        size_t stat_lines = 0;
        double find_stat_ms =
            time_command("find '" + root.string() + "' -type f -printf '%s %T@\\n'", stat_lines);
        find_stat_r.add(find_stat_ms);
        double fd_ms = -1;
        if (have_fd) {
            size_t fd_lines = 0;
            fd_ms = time_command("fdfind -u -t f . '" + root.string() + "'", fd_lines);
            fd_r.add(fd_ms);
        }

        work_queue queue;
        bench_runner runner{&queue};
        default_file_system disk(&queue, 2);
        // The same pool without the scan helpers: the two io_workers alone.
        default_file_system disk_alone(&queue, 2, 0);
        long rss_before = resident_bytes();
        scan_progress progress;
        scan_progress* seen = &progress;
        auto callback = std::make_unique<scan_callback>(progress);
        double longest_turn = 0, longest_queue = 0, longest_events = 0;
        std::string longest_item;
        double longest_item_ms = 0;
        double longest_cpu = 0;
        auto turn = [&] {
            auto t = steady::now();
            double cpu = thread_cpu_ms();
            // The runner's own drain, item by item, to name the longest one.
            std::vector<work_queue_entry> due;
            int64_t next = 0;
            runner.begin_drain();
            queue.take_due(due, &next);
            for (work_queue_entry& e : due) {
                auto item_start = steady::now();
                const char* kind = typeid(*e.item).name();
                e.item->run();
                e.item.reset();
                if (ms_since(item_start) > longest_item_ms) {
                    longest_item_ms = ms_since(item_start);
                    longest_item = kind;
                }
            }
            longest_queue = std::max(longest_queue, ms_since(t));
            longest_cpu = std::max(longest_cpu, thread_cpu_ms() - cpu);
            longest_turn = std::max(longest_turn, longest_queue);
            int fd = directory_watch_descriptor();
            pollfd p{fd, POLLIN, 0};
            if (fd >= 0 && poll(&p, 1, 0) > 0) {
                t = steady::now();
                cpu = thread_cpu_ms();
                dispatch_directory_changes();
                longest_cpu = std::max(longest_cpu, thread_cpu_ms() - cpu);
                longest_events = std::max(longest_events, ms_since(t));
                longest_turn = std::max(longest_turn, longest_events);
            } else if (due.empty()) {
                runner.wait(clock_now_ms() + 1);
            }
        };
        // The same scan another way: each folder's members stated in one io_uring batch, or
        // every folder listed by the two io_workers alone, without the pool's scan helpers. Each
        // runs after the editor's own scan below in odd rounds and before it in even ones, so
        // neither always meets the caches the other warmed.
        auto scan_other_way = [&](bool batched) {
            set_statx_batch_enabled(batched);
            scan_progress single;
            scan_progress* single_seen = &single;
            auto single_cat = make_sp<catalogue>(
                batched ? static_cast<async_file_system*>(&disk) : &disk_alone, root.string(),
                include_exclude_filter(), include_exclude_filter(), std::vector<file_pattern>{},
                true, std::make_unique<scan_callback>(single), 1);
            while (!single_seen->done || single_cat->busy())
                turn();
            const double took = ms_since(single_seen->start);
            set_statx_batch_enabled(false);
            single_cat = nullptr;
            for (int i = 0; i < 20; ++i)
                turn();
            return took;
        };
        const double single_first_ms = round % 2 ? scan_other_way(true) : 0;
        const double alone_first_ms = round % 2 ? scan_other_way(false) : 0;
        longest_turn = longest_queue = longest_events = longest_item_ms = longest_cpu = 0;
        longest_item.clear();
        progress.start = steady::now();
        auto cat = make_sp<catalogue>(&disk, root.string(), include_exclude_filter(),
                                      include_exclude_filter(), std::vector<file_pattern>{}, true,
                                      std::move(callback), 1);
        double scan_cpu_start = thread_cpu_ms();
        while (!seen->done || cat->busy())
            turn();
        double scan_ms = ms_since(seen->start);
        double scan_ui_cpu = thread_cpu_ms() - scan_cpu_start;
        for (int i = 0; i < 20; ++i)
            turn();
        long kept = resident_bytes() - rss_before;
        double per_file = (static_cast<double>(kept) - static_cast<double>(name_bytes)) / files;

        // The first 40 rows of the folder, as the side bar makes them.
        bench_folder_tree tree(cat, &packages);
        auto rows_start = steady::now();
        tree.node->expand(tree.flat.get(), false);
        std::deque<SP<control>> rows;
        for (int r = 0; r < 40 && r < tree.flat->size(); ++r)
            rows.push_back(tree.flat->create_row(r));
        double rows_ms = ms_since(rows_start);

        // Goto anything's list: every file's path below the folder, as filter items.
        auto collect_start = steady::now();
        std::vector<catalogue_file*> found;
        cat->root().collect_files(found);
        std::vector<std::string> texts;
        texts.reserve(found.size());
        char_buffer scratch;
        for (catalogue_file* f : found)
            texts.push_back(f->relative_path(scratch).to_string());
        auto bytes = std::make_unique<arena>(16 * 1024, 64 * 1024);
        std::vector<filter_item> items = make_filter_items(texts, *bytes, true);
        auto source = make_sp<filter_source>(std::move(items), std::move(bytes), "quick_panel");
        double collect_ms = ms_since(collect_start);

        if (round == 0) {
            std::ofstream out(paths_file);
            for (const std::string& t : texts)
                out << t << '\n';
        }
        double worst_key = 0, worst_ratio = 0;
        for (size_t n = 1; n <= query.size(); ++n) {
            std::string typed = query.substr(0, n);
            auto t = steady::now();
            source->set_filter(substring(typed));
            double key_ms = ms_since(t);
            worst_key = std::max(worst_key, key_ms);
            if (have_fzf) {
                size_t hits = 0;
                double fzf_ms = time_command(
                    "fzf --filter='" + typed + "' < '" + paths_file.string() + "'", hits);
                fzf_r.add(fzf_ms);
                worst_ratio = std::max(worst_ratio, key_ms / fzf_ms);
            }
        }
        const bool best =
            source->size() > 0 &&
            texts[static_cast<size_t>(source->item_of_row(0))] == "text/token_storage.cpp";

        std::printf("round %d: find %.0f ms (%zu files), with size and time %.0f ms", round + 1,
                    find_ms, lines, find_stat_ms);
        if (have_fd)
            std::printf(", fdfind %.0f ms", fd_ms);
        std::printf(
            "; scan: first folder %.1f ms, whole %.0f ms (%.2fx find, %.2fx find with size and "
            "time), first 40 rows made "
            "%.2f ms after it; UI thread CPU time during the scan %.0f ms; longest UI turn %.2f ms "
            "(queued work %.2f, directory events "
            "%.2f; longest item %.2f ms, %s; longest in CPU time %.2f ms); %.0f bytes per "
            "file beyond its "
            "name; goto list %zu files in %.0f ms (scan + list %.0f ms); typing '%s': "
            "worst keystroke %.2f ms, worst ratio to fzf --filter %.2f; best match for "
            "the whole text %s\n",
            seen->first_folder_ms, scan_ms, scan_ms / find_ms, scan_ms / find_stat_ms, rows_ms,
            scan_ui_cpu, longest_turn, longest_queue, longest_events, longest_item_ms,
            longest_item.c_str(), longest_cpu, per_file, found.size(), collect_ms,
            scan_ms + collect_ms, query.c_str(), worst_key, worst_ratio,
            best ? "text/token_storage.cpp" : "another file");
        std::fflush(stdout);
        scan_r.add(scan_ms);
        first_r.add(seen->first_folder_ms + rows_ms);
        turn_r.add(longest_turn);
        cpu_r.add(longest_cpu);
        if (round == 0)
            bytes_r.add(per_file);
        collect_r.add(scan_ms + collect_ms);
        key_r.add(worst_key);
        ratio_r.add(worst_ratio);

        rows.clear();
        tree.close();
        while (cat->busy())
            turn();
        cat = nullptr;
        for (int i = 0; i < 20; ++i)
            turn();

        const double single_ms = round % 2 ? single_first_ms : scan_other_way(true);
        const double alone_ms = round % 2 ? alone_first_ms : scan_other_way(false);
        single_r.add(single_ms);
        single_ratio_r.add(single_ms / find_ms);
        alone_r.add(alone_ms);
        alone_ratio_r.add(alone_ms / find_ms);
        ratio_find_r.add(scan_ms / find_ms);
        std::printf("round %d: scan stating in batches %.0f ms (%.2fx find); by the io_workers "
                    "alone %.0f ms (%.2fx find)\n",
                    round + 1, single_ms, single_ms / find_ms, alone_ms, alone_ms / find_ms);
        std::fflush(stdout);
    }
    std::printf("%d rounds: find %.0f-%.0f ms, with size and time %.0f-%.0f ms", rounds, find_r.low,
                find_r.high, find_stat_r.low, find_stat_r.high);
    if (have_fd)
        std::printf(", fdfind %.0f-%.0f ms", fd_r.low, fd_r.high);
    std::printf("; scan %.0f-%.0f ms (%.2f-%.2fx find; stating in batches %.0f-%.0f ms, "
                "%.2f-%.2fx find; by the io_workers alone %.0f-%.0f ms, %.2f-%.2fx find)",
                scan_r.low, scan_r.high, ratio_find_r.low, ratio_find_r.high, single_r.low,
                single_r.high, single_ratio_r.low, single_ratio_r.high, alone_r.low, alone_r.high,
                alone_ratio_r.low, alone_ratio_r.high);
    std::printf("; first rows %.1f-%.1f ms; longest UI turn %.2f-%.2f ms "
                "(CPU time %.2f-%.2f ms); %.0f bytes per file (first round); goto list ready "
                "%.0f-%.0f ms; worst keystroke "
                "%.2f-%.2f ms",
                first_r.low, first_r.high, turn_r.low, turn_r.high, cpu_r.low, cpu_r.high,
                bytes_r.high, collect_r.low, collect_r.high, key_r.low, key_r.high);
    if (have_fzf)
        std::printf("; fzf --filter %.1f-%.1f ms per query, worst ratio %.2f-%.2f", fzf_r.low,
                    fzf_r.high, ratio_r.low, ratio_r.high);
    std::printf("\n");
    fs::remove(paths_file);
    fs::remove_all(root);
    return 0;
}

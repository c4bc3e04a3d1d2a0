// A catalogue over a generated tree of 200,000 files in 20,000 folders: the time to on_loaded,
// the peak resident memory per file, the number of folder watches and the time until they are all
// set; then 10,000 new files in 1,000 new folders made by another thread while the UI loop runs,
// and the time from the last new file until the catalogue holds them all (checked against find at
// the end). Peers in the same run:
//   find ROOT -printf '%s %T@ %p\n' > /dev/null
//   fdfind -uu . ROOT > /dev/null
//
// Usage: catalogue_bench [WORK_DIR]   (a temporary folder under it is made and removed)

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "catalogue.h"
#include "watch_test_support.h"

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t) {
    return std::chrono::duration<double>(steady::now() - t).count();
}

// A "Vm...:" figure of /proc/self/status in KiB (VmHWM the peak, VmRSS the current).
long status_kb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return 0;
}

void make_tree(const fs::path& root, int folders, int files_per_folder, const char* prefix) {
    for (int d = 0; d < folders; ++d) {
        // A hundred folders per group folder: two levels.
        char group[32], leaf[32];
        std::snprintf(group, sizeof group, "%s%d", prefix, d / 100);
        std::snprintf(leaf, sizeof leaf, "leaf%d", d);
        fs::path folder = root / group / leaf;
        fs::create_directories(folder);
        for (int f = 0; f < files_per_folder; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "file%d.txt", f);
            std::ofstream(folder / name);
        }
    }
}

double time_command(const std::string& command) {
    auto start = steady::now();
    int rc = std::system(command.c_str());
    (void)rc;
    return seconds_since(start);
}

struct loaded_flag final : public catalogue_loaded_callback {
    explicit loaded_flag(bool* done) : m_done(done) {}
    void on_loaded(catalogue&) override { *m_done = true; }
    bool* m_done;
};

} // namespace

int main(int argc, char** argv) {
    std::string base = argc > 1 ? argv[1] : "/tmp";
    std::string pattern = base + "/catalogue-bench-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    fs::path root = pattern;
    std::printf("generating 200,000 files in 20,000 folders under %s ...\n", root.c_str());
    make_tree(root, 20000, 10, "d");
    std::string r = "'" + root.string() + "'";
    int folder_total = static_cast<int>(watch_test::find_directory_inodes(root.string()).size());
    std::printf("machine shared with other jobs; %d folders in all\n", folder_total);

    double find_s = time_command("find " + r + " -printf '%s %T@ %p\\n' > /dev/null");
    double fd_s = time_command("fdfind -uu . " + r + " > /dev/null");

    {
        watch_test::headless_ui_loop loop;
        long rss_before = status_kb("VmRSS:");
        bool loaded = false;
        auto start = steady::now();
        SP<catalogue> cat = make_sp<catalogue>(
            loop.files(), root.string(), include_exclude_filter(), include_exclude_filter(),
            std::vector<file_pattern>(), true, std::make_unique<loaded_flag>(&loaded), 1);
        loop.run_until([&] { return loaded; }, 600000);
        double loaded_s = seconds_since(start);
        loop.run_until(
            [&] {
                return static_cast<int>(cat->watcher()->watched_directory_count()) >= folder_total;
            },
            600000);
        double watched_s = seconds_since(start);
        long rss_peak = status_kb("VmHWM:");
        std::printf("first scan:  catalogue on_loaded %.3f s  (find %.3f s, fdfind %.3f s; "
                    "catalogue/find %.2fx)\n",
                    loaded_s, find_s, fd_s, loaded_s / find_s);
        std::printf("             %d files, %d folders; peak RSS %.0f bytes per file; %zu watches "
                    "set %.3f s after start\n",
                    cat->root().file_count, cat->root().folder_count,
                    (rss_peak - rss_before) * 1024.0 / cat->root().file_count,
                    cat->watcher()->watched_directory_count(), watched_s);

        // The burst, by another thread while the loop runs here.
        fs::path burst = root / "burst";
        std::atomic<bool> made{false};
        steady::time_point last_file;
        int expected_files = cat->root().file_count + 10000;
        std::thread maker([&] {
            make_tree(burst, 1000, 10, "b");
            last_file = steady::now();
            made = true;
        });
        loop.run_until([&] { return made.load() && cat->root().file_count >= expected_files; },
                       600000);
        double converged_s = std::chrono::duration<double>(steady::now() - last_file).count();
        maker.join();
        // Settle, then compare with find once.
        loop.run_for(500);
        std::string ours_count = std::to_string(cat->root().file_count);
        std::string theirs_count = watch_test::shell("find " + r + " -type f | wc -l");
        std::printf("burst:       10,000 files in 1,000 new folders; all in the catalogue %.3f s "
                    "after the last file (catalogue %s files, find %s)",
                    converged_s, ours_count.c_str(), theirs_count.c_str());
        loop.run_until([&] { return !cat->busy(); }, 60000);
        cat = nullptr;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}

// Reading a whole folder tree through default_file_system (two I/O workers, the results run on
// this thread as the UI thread runs them): files per second, MB per second, and the UI thread's
// time per delivered result (p50, p99). The peer, in the same run, is
//   find DIR -type f -print0 | xargs -0 -P 2 cat > /dev/null
// Warm runs read after a first pass has filled the page cache; with --cold (as root) every run
// is preceded by dropping the page cache.
//
// Usage: async_file_system_bench [--cold] [DIR]   (DIR defaults to /usr/include)

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "async_file_system.h"
#include "clock.h"
#include "queue_runner.h"
#include "work_queue.h"

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start) {
    return std::chrono::duration<double>(steady::now() - start).count();
}

struct totals {
    int files = 0;
    int64_t bytes = 0;
};

class counting_read final : public read_file_callback {
public:
    explicit counting_read(totals* t) : m_totals(t) {}
    void on_read(substring, const char* bytes, size_t size) override {
        ++m_totals->files;
        if (bytes)
            m_totals->bytes += static_cast<int64_t>(size);
    }

private:
    totals* m_totals;
};

std::vector<std::string> regular_files(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            files.push_back(it->path().string());
    }
    return files;
}

void drop_caches() {
    sync();
    if (FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w")) {
        std::fputs("3\n", f);
        std::fclose(f);
    }
}

// One pass through the asynchronous file system; prints its line.
void run_ours(const std::vector<std::string>& files, const char* label) {
    work_queue ui_queue;
    basic_queue_runner ui(&ui_queue);
    totals t;
    std::vector<double> per_result_us;
    per_result_us.reserve(files.size() * 2);
    auto start = steady::now();
    {
        default_file_system fs(&ui_queue, 2);
        for (const std::string& path : files)
            fs.read_file(path, std::make_unique<counting_read>(&t), int64_t(1) << 30, 1);
        // The UI thread's own loop, timing every item it runs.
        while (t.files < static_cast<int>(files.size())) {
            ui.wait(clock_now_ms() + 100);
            std::vector<work_queue_entry> due;
            int64_t next = 0;
            ui_queue.take_due(due, &next);
            for (work_queue_entry& e : due) {
                auto item_start = steady::now();
                e.item->run();
                e.item.reset();
                per_result_us.push_back(seconds_since(item_start) * 1e6);
            }
        }
    }
    double seconds = seconds_since(start);
    std::sort(per_result_us.begin(), per_result_us.end());
    auto pct = [&](double p) {
        return per_result_us.empty()
                   ? 0.0
                   : per_result_us[static_cast<size_t>(p * (per_result_us.size() - 1))];
    };
    std::printf("%-6s default_file_system   %8.3f s %9.0f files/s %8.1f MB/s   UI per result "
                "p50 %.2f us p99 %.2f us\n",
                label, seconds, t.files / seconds, t.bytes / seconds / 1e6, pct(0.5), pct(0.99));
}

void run_peer(const std::string& dir, const char* label, int file_count, int64_t bytes) {
    std::string command = "find '" + dir + "' -type f -print0 | xargs -0 -P 2 cat > /dev/null 2>&1";
    auto start = steady::now();
    int rc = std::system(command.c_str());
    double seconds = seconds_since(start);
    std::printf("%-6s find | xargs -P 2 cat %8.3f s %9.0f files/s %8.1f MB/s   (exit %d)\n", label,
                seconds, file_count / seconds, bytes / seconds / 1e6, rc);
}

} // namespace

int main(int argc, char** argv) {
    bool cold = false;
    std::string dir = "/usr/include";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cold") == 0)
            cold = true;
        else
            dir = argv[i];
    }
    std::vector<std::string> files = regular_files(dir);
    int64_t bytes = 0;
    for (const std::string& f : files) {
        struct stat st;
        if (stat(f.c_str(), &st) == 0)
            bytes += st.st_size;
    }
    std::printf("%s: %zu regular files, %.1f MB; machine shared with other jobs\n", dir.c_str(),
                files.size(), bytes / 1e6);
    run_ours(files, "fill"); // fills the page cache
    for (int round = 0; round < 3; ++round) {
        run_ours(files, "warm");
        run_peer(dir, "warm", static_cast<int>(files.size()), bytes);
    }
    if (cold) {
        if (geteuid() != 0) {
            std::printf("cold runs need root (dropping the page cache)\n");
            return 0;
        }
        for (int round = 0; round < 2; ++round) {
            drop_caches();
            run_ours(files, "cold");
            drop_caches();
            run_peer(dir, "cold", static_cast<int>(files.size()), bytes);
        }
    }
    return 0;
}

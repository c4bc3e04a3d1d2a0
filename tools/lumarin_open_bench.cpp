// lumarin_open_bench [-v] [-s PACKAGES_DIR SYNTAX_PATH] FILE: opens FILE as the editor does and
// exits as soon as it is fully loaded, so that any outside timer (`/usr/bin/time -v`, `perf stat`,
// hyperfine) measures the whole process, start-up included, against another program opening the
// same file.
//
// The file goes through the real path: a FileBufferSource read by the reader pool (decoding, line
// endings, lexing with the plain-text syntax, or with -s the syntax at SYNTAX_PATH, a resource path
// such as "Packages/C/C.tmLanguage" under PACKAGES_DIR mounted as "Packages/", as the program
// lexes a file of that type), its completion run from this thread's work queue,
// and the storage installed in a TextBuffer. The process then ends at once, without tearing the
// buffer down, as an editor quitting right after the load would.
//
// With -l, after the text arrived: the first screen (the lines of its first 8192 code points) is
// lexed as a paint would, then the rest in idle slices bounded as the text control bounds them (4
// ms, at most 1 Mi code points), as the editor does while the buffer rests; -v then also reports
// those times and the longest slice. -t MS bounds the slices by MS milliseconds instead; -t 0
// cuts them by 16,384 code points alone, with no time bound.
//
// Exit status: 0 when the file was loaded, 1 when it could not be opened or read in full, 2 on a
// usage error. With -v a summary line goes to standard error.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "file_buffer_source.h"
#include "file_reader_pool.h"
#include "program_wiring.h"
#include "resource_loader.h"
#include "styler.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "token_storage.h"
#include "work_queue.h"

namespace {

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int nocase_then_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

// Runs the UI work queue on this thread, sleeping until something is pushed.
class queue_runner final : public work_queue_runner {
public:
    queue_runner() {
        set_ui_thread_to_current();
        ui_work_queue.set_runner(this);
    }
    ~queue_runner() override { ui_work_queue.set_runner(nullptr); }

    void wake() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
        m_wake.notify_one();
    }

    // Runs due items until `done` holds after one of them.
    template <class Done> void run_until(Done done) {
        std::vector<work_queue_entry> due;
        while (!done()) {
            int64_t next = 0;
            due.clear();
            ui_work_queue.take_due(due, &next);
            for (work_queue_entry& entry : due)
                entry.item->run();
            if (!due.empty())
                continue;
            std::unique_lock<std::mutex> lock(m_mutex);
            // Bounded, so that a timed entry is never waited past by much.
            m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_woken; });
            m_woken = false;
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
};

} // namespace

int main(int argc, char** argv) {
    wire_headless_tool();
    bool verbose = false;
    bool lex_after = false;
    double slice_ms = 4;
    const char* path = nullptr;
    const char* packages = nullptr;
    const char* syntax_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "-l") == 0)
            lex_after = true;
        else if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc)
            slice_ms = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "-s") == 0 && i + 2 < argc)
            packages = argv[i + 1], syntax_path = argv[i + 2], i += 2;
        else if (!path)
            path = argv[i];
        else
            path = nullptr, i = argc;
    }
    if (!path) {
        std::fprintf(stderr,
                     "usage: lumarin_open_bench [-v] [-l [-t MS]] [-s PACKAGES_DIR SYNTAX_PATH] "
                     "FILE\n");
        return 2;
    }
    struct stat info;
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "lumarin_open_bench: %s is not a readable file\n", path);
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    queue_runner runner;
    start_file_reading(4);
    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
    if (packages)
        tree.mount({{"Packages/", packages}});
    SyntaxLoader loader(&tree);
    SP<SyntaxLexer> syntax(loader.plain_text_syntax());
    if (syntax_path)
        syntax = loader.get_syntax(syntax_path);
    SP<TextBuffer> buffer = make_sp<TextBuffer>(std::move(syntax), make_sp<Styler>());
    auto* source = new FileBufferSource(path, 0);
    buffer->load_from_source(std::unique_ptr<BufferSource>(source));
    runner.run_until([&] { return !buffer->loading(); });
    bool complete = source->stat_state() == file_stat_found &&
                    source->last_load_defect().kind != load_defect_read_failed;
    auto arrived = std::chrono::steady_clock::now();
    double first_screen = 0, lexed = 0, longest_slice = 0, longest_slice_cpu = 0;
    std::vector<double> slice_times, slice_cpu;
    size_t slices = 0;
    bool plain = buffer->storage().has_plain_text();
    if (lex_after) {
        // The idle slice of the text control (text_view/text_control.h).
        const int64_t idle_lex_budget = slice_ms > 0 ? int64_t{1} << 20 : 16384;
        TokenStorage::lex_time_bound bound;
        bound.seconds = slice_ms / 1000;
        if (slice_ms > 0)
            bound.clock = [] {
                return std::chrono::duration<double>(
                           std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            };
        auto seconds_since = [](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        };
        TokenStorage& storage = buffer->storage();
        storage.tokenize_up_to(std::min<int64_t>(8192, storage.size()));
        first_screen = seconds_since(arrived);
        for (bool more = true; more; ++slices) {
            auto slice = std::chrono::steady_clock::now();
            double cpu = thread_cpu_seconds();
            more = storage.lex_pending(idle_lex_budget, bound);
            slice_times.push_back(seconds_since(slice));
            slice_cpu.push_back(thread_cpu_seconds() - cpu);
            longest_slice_cpu = std::max(longest_slice_cpu, slice_cpu.back());
        }
        lexed = seconds_since(arrived);
        std::sort(slice_times.begin(), slice_times.end());
        std::sort(slice_cpu.begin(), slice_cpu.end());
        longest_slice = slice_times.back();
    }
    if (verbose) {
        double seconds = std::chrono::duration<double>(arrived - start).count();
        std::fprintf(stderr, "%s: %lld code points in %.3f s%s\n", path,
                     static_cast<long long>(buffer->size()), seconds,
                     plain ? " (as plain text)" : "");
        if (lex_after)
            std::fprintf(stderr,
                         "  first screen lexed %.4f s after; all lexed %.3f s after in %zu "
                         "slices: p50 %.4f s, p99 %.4f s, the longest %.4f s; thread CPU p50 "
                         "%.4f s, p99 %.4f s, the longest %.4f s\n",
                         first_screen, lexed, slices, slice_times[slice_times.size() / 2],
                         slice_times[slice_times.size() * 99 / 100], longest_slice,
                         slice_cpu[slice_cpu.size() / 2], slice_cpu[slice_cpu.size() * 99 / 100],
                         longest_slice_cpu);
        if (lex_after && slice_ms > 0)
            std::fprintf(stderr,
                         "  with the text control's steps of 4 ms between slices: all lexed "
                         "about %.3f s after\n",
                         lexed + 0.004 * static_cast<double>(slices));
        const TokenStorage& storage = buffer->storage();
        std::fprintf(stderr, "  %zu nodes, %u records in %u intern slots\n", storage.node_count(),
                     storage.intern_count(), storage.intern_capacity());
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0 || line.rfind("VmRSS:", 0) == 0)
                std::fprintf(stderr, "  %s\n", line.c_str());
        }
    }
    std::fflush(nullptr);
    // Tearing down a large buffer costs time an editor that quits does not spend.
    _exit(complete ? 0 : 1);
}

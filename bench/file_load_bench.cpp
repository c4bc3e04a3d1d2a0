// Opening and saving a 100 MB source file, beside vim and cp in the same run.
//
// Open: a FileBufferSource loads the file on the reader pool (decoding, line endings, lexing with
// a plain-text lexer) while this thread runs the UI queue, until the buffer has installed the
// storage. Wall time, and peak memory: the process's peak resident size during the load (reset
// through /proc/self/clear_refs before it) minus the resident size before it. The file is real
// C and C++ headers from /usr/include, in UTF-8 with LF, in UTF-16 LE with a BOM, and in UTF-8
// with CR LF. The peer is `vim -u NONE -es +q FILE` (read the file, quit), timed around the
// child and measured by the child's peak resident size.
//
// Save: the loaded UTF-8 buffer is saved as "atomic_save" does (temporary file, fsync, rename)
// to a fresh path (argument 1; argument 0 leaves out the fsync); the peer is
// `cp FILE COPY && sync COPY`. Both report bytes per second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "buffer_source.h"
#include "file_buffer_source.h"
#include "file_reader_pool.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "token_storage.h"
#include "work_queue.h"

extern char** environ;

namespace {

constexpr size_t file_bytes = 100u << 20;
const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lumarin-file-bench";

// The three variants, made once (and kept between runs) from the machine's headers.
const std::filesystem::path& bench_file(const char* variant) {
    static bool made = false;
    static std::filesystem::path paths[3] = {folder / "source.utf8", folder / "source.utf16",
                                             folder / "source.crlf"};
    if (!made) {
        made = true;
        std::filesystem::create_directories(folder);
        std::error_code e;
        if (std::filesystem::file_size(paths[0], e) != file_bytes) {
            std::string text;
            text.reserve(file_bytes);
            std::vector<std::filesystem::path> headers;
            for (auto& entry : std::filesystem::recursive_directory_iterator("/usr/include"))
                if (entry.is_regular_file() &&
                    (entry.path().extension() == ".h" || entry.path().extension() == ".hpp"))
                    headers.push_back(entry.path());
            std::sort(headers.begin(), headers.end());
            for (size_t i = 0; text.size() < file_bytes; i = (i + 1) % headers.size()) {
                std::ifstream in(headers[i], std::ios::binary);
                std::string body((std::istreambuf_iterator<char>(in)), {});
                bool ascii = body.find('\r') == std::string::npos;
                for (unsigned char c : body)
                    ascii = ascii && c < 0x80 && c != 0;
                if (ascii) // plain source text, so that the variants convert exactly
                    text += body;
            }
            text.resize(file_bytes);
            text.back() = '\n';
            std::ofstream(paths[0], std::ios::binary).write(text.data(), text.size());
            std::string utf16 = "\xFF\xFE";
            for (char c : text) {
                utf16.push_back(c);
                utf16.push_back(0);
            }
            std::ofstream(paths[1], std::ios::binary).write(utf16.data(), utf16.size());
            std::string crlf;
            for (char c : text) {
                if (c == '\n')
                    crlf.push_back('\r');
                crlf.push_back(c);
            }
            std::ofstream(paths[2], std::ios::binary).write(crlf.data(), crlf.size());
        }
    }
    std::string v = variant;
    return v == "utf8" ? paths[0] : v == "utf16" ? paths[1] : paths[2];
}

// Drains ui_work_queue on this thread while the readers work.
class queue_pump final : public work_queue_runner {
public:
    queue_pump() { ui_work_queue.set_runner(this); }
    ~queue_pump() override { ui_work_queue.set_runner(nullptr); }
    void wake() override {}
    void run_until(const std::function<bool()>& done) {
        while (!done()) {
            std::vector<work_queue_entry> due;
            int64_t next = 0;
            ui_work_queue.take_due(due, &next);
            for (work_queue_entry& entry : due)
                entry.item->run();
            if (due.empty())
                usleep(200);
        }
    }
};

int64_t status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(field));
    return 0;
}

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

SP<TextBuffer> open_file(const std::filesystem::path& path, queue_pump& pump) {
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->load_from_source(std::make_unique<FileBufferSource>(path.string(), 0));
    pump.run_until([&] { return !buffer->loading(); });
    return buffer;
}

void BM_open(benchmark::State& state, const char* variant) {
    const std::filesystem::path& path = bench_file(variant);
    start_file_reading(4);
    queue_pump pump;
    int64_t peak_kb = 0;
    for (auto _ : state) {
        int64_t before = status_kb("VmRSS:");
        reset_peak_rss();
        auto start = std::chrono::steady_clock::now();
        SP<TextBuffer> buffer = open_file(path, pump);
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        peak_kb = std::max(peak_kb, status_kb("VmHWM:") - before);
        benchmark::DoNotOptimize(buffer->size());
    }
    state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}

// Runs a command (argument vector, no shell unless asked) and returns its peak resident size in
// KB; the caller times it.
int64_t run_child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

void BM_vim_open(benchmark::State& state, const char* variant) {
    const std::filesystem::path& path = bench_file(variant);
    int64_t peak_kb = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int64_t kb = run_child({"vim", "-u", "NONE", "-es", "+q", path.string()});
        auto end = std::chrono::steady_clock::now();
        if (kb < 0) {
            state.SkipWithError("vim could not be started");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        peak_kb = std::max(peak_kb, kb);
    }
    state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}

void BM_save(benchmark::State& state) {
    const std::filesystem::path& path = bench_file("utf8");
    start_file_reading(4);
    queue_pump pump;
    SP<TextBuffer> buffer = open_file(path, pump);
    std::filesystem::path copy = folder / "saved.utf8";
    buffer->set_source(std::make_unique<FileBufferSource>(copy.string(), 0));
    for (auto _ : state) {
        std::filesystem::remove(copy);
        auto start = std::chrono::steady_clock::now();
        std::string message;
        save_options options;
        options.durable = state.range(0) != 0;
        if (!buffer->save(0, options, &message)) {
            state.SkipWithError(message.c_str());
            return;
        }
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    if (std::filesystem::file_size(copy) != file_bytes)
        state.SkipWithError("the saved file differs in size");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_bytes));
    pump.run_until([] { return ui_work_queue.size() == 0; });
}

void BM_cp_sync(benchmark::State& state) {
    const std::filesystem::path& path = bench_file("utf8");
    std::filesystem::path copy = folder / "copied.utf8";
    for (auto _ : state) {
        std::filesystem::remove(copy);
        auto start = std::chrono::steady_clock::now();
        run_child({"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", path.string(), copy.string()});
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_bytes));
}

} // namespace

BENCHMARK_CAPTURE(BM_open, utf8, "utf8")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_vim_open, utf8, "utf8")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_open, utf16, "utf16")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_vim_open, utf16, "utf16")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_open, crlf, "crlf")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_vim_open, crlf, "crlf")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_save)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_cp_sync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

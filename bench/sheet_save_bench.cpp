// A sheet's save of a 100 MB file to its "Saved" status, beside `cp` of the same bytes followed by
// `sync` of the copy, in the same run; and the time from an outside change of that file to the
// buffer showing it again.
//
// Save: the file (real C and C++ headers from /usr/include, in UTF-8, or in Windows-1252 with an
// accented letter every few kilobytes) is loaded, edited by one character and saved over itself
// the way the save command does (save_buffer_reporting, "atomic_save" by default: temporary file,
// fsync, rename, fsync of the folder), until the status reads "Saved ...". The peer copies the
// same bytes with `cp FILE COPY && sync COPY`, right after each save (the ratio of the round is
// printed) and again on its own. Goal: within 1.5 times the peer.
//
// Outside change: a clean buffer of the UTF-8 file with its file change listener on a file
// watcher over inotify; a line is appended by another writer and the time runs until the reload
// has installed the new text (the watcher's 500 ms delay included). Goal: under 1 s. The
// "after_save" case edits and saves the buffer before each change (untimed), so the change is
// compared against the digest the save made rather than the last load's.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "async_file_system.h"
#include "directory_watcher.h"
#include "file_buffer_source.h"
#include "file_reader_pool.h"
#include "file_watcher.h"
#include "notification_manager.h"
#include "recording_window_test_support.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "text_sheet_file_change_listener.h"
#include "text_sheet_save.h"
#include "work_queue.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t file_bytes = 100u << 20;
const fs::path folder = fs::temp_directory_path() / "lumarin-sheet-save-bench";

// The UTF-8 and Windows-1252 files, made once (and kept between runs).
const fs::path& bench_file(bool cp1252) {
    static fs::path paths[2] = {folder / "source.utf8", folder / "source.cp1252"};
    static bool made = false;
    if (!made) {
        made = true;
        fs::create_directories(folder);
        std::error_code e;
        if (fs::file_size(paths[0], e) != file_bytes || fs::file_size(paths[1], e) != file_bytes) {
            std::vector<fs::path> headers;
            for (auto& entry : fs::recursive_directory_iterator("/usr/include"))
                if (entry.is_regular_file() && entry.path().extension() == ".h")
                    headers.push_back(entry.path());
            std::sort(headers.begin(), headers.end());
            std::string text;
            text.reserve(file_bytes);
            for (size_t i = 0; text.size() < file_bytes; i = (i + 1) % headers.size()) {
                std::ifstream in(headers[i], std::ios::binary);
                std::string body((std::istreambuf_iterator<char>(in)), {});
                bool ascii = true;
                for (unsigned char c : body)
                    ascii = ascii && c < 0x80 && c != 0 && c != '\r';
                if (ascii)
                    text += body;
            }
            text.resize(file_bytes);
            text.back() = '\n';
            std::ofstream(paths[0], std::ios::binary).write(text.data(), text.size());
            for (size_t i = 4096; i < text.size(); i += 4096)
                if (text[i] >= 'a' && text[i] <= 'z')
                    text[i] = '\xE9';
            std::ofstream(paths[1], std::ios::binary).write(text.data(), text.size());
        }
    }
    return paths[cp1252 ? 1 : 0];
}

// Drains ui_work_queue on this thread; with a directory watch, also its change reports.
void pump_until(const std::function<bool()>& done) {
    while (!done()) {
        std::vector<work_queue_entry> due;
        int64_t next = 0;
        ui_work_queue.take_due(due, &next);
        for (work_queue_entry& entry : due)
            entry.item->run();
        int fd = directory_watch_descriptor();
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, due.empty() ? 1 : 0) > 0)
                dispatch_directory_changes();
        } else if (due.empty()) {
            usleep(200);
        }
    }
}

SP<TextBuffer> open_file(const fs::path& path) {
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->load_from_source(std::make_unique<FileBufferSource>(path.string(), 0));
    pump_until([&] { return !buffer->loading(); });
    return buffer;
}

// Each round's time on standard error, so that a run shows its range beside the mean.
void report_round(const char* what, int round, double seconds, double cpu_seconds = -1,
                  double process_cpu_seconds = -1) {
    if (cpu_seconds >= 0)
        std::fprintf(stderr,
                     "%s round %d: %.0f ms (this thread's CPU %.0f ms, the process's %.0f ms)\n",
                     what, round, seconds * 1000, cpu_seconds * 1000, process_cpu_seconds * 1000);
    else
        std::fprintf(stderr, "%s round %d: %.0f ms\n", what, round, seconds * 1000);
}

// The calling thread's CPU time: on a loaded machine the wall time of a CPU-bound step depends
// on the other processes, this does not.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The whole process's CPU time: the save encodes on threads of its own.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void run_child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return;
    int status = 0;
    waitpid(pid, &status, 0);
}

// Writes the copy's bytes to the disk: a copy still dirty in the page cache would be written by
// the first save's sync of the folder, a cost that belongs to the copying.
void sync_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

// `cp` of the file and `sync` of the copy; the seconds it took.
double cp_sync_seconds(const fs::path& path) {
    fs::path copy = folder / "copied";
    fs::remove(copy);
    auto start = std::chrono::steady_clock::now();
    run_child({"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", path.string(), copy.string()});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_sheet_save(benchmark::State& state, bool cp1252) {
    fs::path copy = folder / (cp1252 ? "saved.cp1252" : "saved.utf8");
    fs::copy_file(bench_file(cp1252), copy, fs::copy_options::overwrite_existing);
    sync_file(copy);
    start_file_reading(4);
    NotificationManager notes(true);
    set_notification_manager(&notes);
    SP<TextBuffer> buffer = open_file(copy);
    SP<settings> view = make_sp<settings>();
    int round = 0;
    for (auto _ : state) {
        buffer->insert(0, U"x", true);
        notes.set_status("");
        double cpu_start = thread_cpu_seconds();
        double process_cpu_start = process_cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        if (!save_buffer_reporting(*buffer, view.get(), nullptr, 0) ||
            notes.status().rfind("Saved ", 0) != 0) {
            state.SkipWithError("the save failed");
            break;
        }
        auto end = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(end - start).count();
        report_round(cp1252 ? "save cp1252" : "save utf8", ++round, seconds,
                     thread_cpu_seconds() - cpu_start, process_cpu_seconds() - process_cpu_start);
        state.SetIterationTime(seconds);
        // The peer in the same round, right after.
        double peer = cp_sync_seconds(bench_file(cp1252));
        std::fprintf(stderr, "  beside cp+sync %.0f ms: %.2fx\n", peer * 1000, seconds / peer);
        SelectionRegion first(0, 1);
        buffer->erase(first);
    }
    set_notification_manager(nullptr);
    pump_until([] { return ui_work_queue.size() == 0; });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_bytes));
}

void BM_cp_sync(benchmark::State& state, bool cp1252) {
    const fs::path& path = bench_file(cp1252);
    int round = 0;
    for (auto _ : state) {
        double seconds = cp_sync_seconds(path);
        report_round(cp1252 ? "cp+sync cp1252" : "cp+sync utf8", ++round, seconds);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_bytes));
}

void BM_outside_change_shown(benchmark::State& state, bool after_save) {
    fs::path watched = folder / "watched.utf8";
    fs::copy_file(bench_file(false), watched, fs::copy_options::overwrite_existing);
    start_file_reading(4);
    NotificationManager notes(true);
    set_notification_manager(&notes);
    default_file_system files(&ui_work_queue, 2);
    file_watcher watcher(&files);
    recording_window window;
    SP<control> ctl = make_sp<control>();
    window.set_root(ctl);
    // A plain load of the file, for comparison: the load that a reload without the digest of the
    // text would repeat.
    auto load_start = std::chrono::steady_clock::now();
    SP<TextBuffer> buffer = open_file(watched);
    report_round(
        "plain load", 1,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - load_start).count());
    auto* source = static_cast<FileBufferSource*>(buffer->source());
    auto listener = std::make_unique<text_sheet_file_change_listener>(
        buffer, source, ctl.get(), &watcher, text_sheet_file_change_listener::sheet_hooks(),
        &ui_work_queue);
    pump_until([&] { return source->stat_state() == file_stat_found; });
    SP<settings> view = make_sp<settings>();
    int round = 0;
    for (auto _ : state) {
        if (after_save) {
            buffer->insert(buffer->size() / 2, U"x", true);
            if (!save_buffer_reporting(*buffer, view.get(), nullptr, 0)) {
                state.SkipWithError("the save failed");
                break;
            }
            // The watcher hears the program's own save and lets it be.
            auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
            pump_until([&] { return std::chrono::steady_clock::now() >= settle; });
        }
        int64_t size = buffer->size();
        auto start = std::chrono::steady_clock::now();
        std::ofstream(watched, std::ios::app | std::ios::binary) << "appended\n";
        pump_until([&] { return !buffer->loading() && buffer->size() == size + 9; });
        auto end = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(end - start).count();
        report_round(after_save ? "outside change after a save shown" : "outside change shown",
                     ++round, seconds);
        state.SetIterationTime(seconds);
    }
    listener.reset();
    set_notification_manager(nullptr);
    window.set_root(nullptr);
}

} // namespace

BENCHMARK_CAPTURE(BM_sheet_save, utf8, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_cp_sync, utf8, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_sheet_save, cp1252, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_cp_sync, cp1252, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_outside_change_shown, outside_change, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_outside_change_shown, outside_change_after_save, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();

#pragma once
// Test helpers for the watchers: a headless stand-in for the UI loop (the test thread runs the
// main queue and reads the inotify descriptor, as the UI loop does), the inodes of the process's
// inotify watches, and shell commands.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include <mutex>
#include <vector>

#include "async_file_system.h"
#include "clock.h"
#include "directory_watcher.h"
#include "log.h"
#include "queue_runner.h"
#include "work_queue.h"

namespace watch_test {

class headless_ui_loop {
public:
    headless_ui_loop() : m_files(&m_queue, 2) {}

    async_file_system* files() { return &m_files; }
    work_queue* queue() { return &m_queue; }

    // Runs queue items and inotify events until `done` holds or `limit_ms` passed; true when done.
    bool run_until(const std::function<bool()>& done, int limit_ms = 20000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            step(5);
        }
        return true;
    }
    // Runs everything for `ms` milliseconds.
    void run_for(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            step(5);
    }
    void step(int wait_ms) {
        m_runner.run_due();
        int fd = directory_watch_descriptor();
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, wait_ms) > 0)
                dispatch_directory_changes();
        } else {
            usleep(static_cast<useconds_t>(wait_ms) * 1000);
        }
        m_runner.run_due();
    }

private:
    work_queue m_queue;
    basic_queue_runner m_runner{&m_queue};
    default_file_system m_files;
};

// The inodes the process's inotify watches are on ("inotify wd:... ino:HEX" in fdinfo).
inline std::multiset<unsigned long> watched_inodes() {
    std::multiset<unsigned long> inodes;
    int fd = directory_watch_descriptor();
    if (fd < 0)
        return inodes;
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("inotify wd:", 0) != 0)
            continue;
        size_t at = line.find(" ino:");
        if (at != std::string::npos)
            inodes.insert(std::stoul(line.substr(at + 5), nullptr, 16));
    }
    return inodes;
}

// Every line logged while it lives.
struct log_capture final : public log_listener {
    log_capture() { add_log_listener(this); }
    ~log_capture() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(text);
    }
    bool has(const std::string& part) {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// How many events the kernel queues before it drops the rest and notes an overflow.
inline int kernel_event_queue_size() {
    std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
    int n = 16384;
    in >> n;
    return n;
}

inline std::string shell(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

inline std::multiset<unsigned long> find_directory_inodes(const std::string& root,
                                                          const std::string& options = "") {
    std::multiset<unsigned long> inodes;
    std::istringstream lines(shell("find " + options + " '" + root + "' -type d -printf '%i\\n'"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            inodes.insert(std::stoul(line));
    return inodes;
}

} // namespace watch_test

#pragma once
// Test support for loading and saving files: a runner that lets the test thread act as the UI
// thread's loop (it drains ui_work_queue while it waits), file helpers, a log capture, and a
// fixture that leaves the process-wide reader pool idle and disabled after each test. Header-only.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "digest_test_support.h"
#include "file_buffer_source.h"
#include "file_reader_pool.h"
#include "log.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "token_storage.h"
#include "ustring.h"
#include "work_queue.h"

namespace file_test {

using digest_test::output_of;
using digest_test::temp_folder;

// Drains ui_work_queue on the test thread: the test's stand-in for the UI thread's loop.
class ui_queue_pump final : public work_queue_runner {
public:
    ui_queue_pump() { ui_work_queue.set_runner(this); }
    ~ui_queue_pump() override { ui_work_queue.set_runner(nullptr); }
    ui_queue_pump(const ui_queue_pump&) = delete;
    ui_queue_pump& operator=(const ui_queue_pump&) = delete;

    void wake() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_woken = true;
        m_wake.notify_all();
    }

    // Runs what is due now; returns the number of items run.
    size_t run_due() {
        std::vector<work_queue_entry> due;
        int64_t next = 0;
        ui_work_queue.take_due(due, &next);
        for (work_queue_entry& entry : due)
            entry.item->run();
        return due.size();
    }

    // Runs items as they come until `done` holds; false after `limit_ms` (which only bounds a
    // broken run).
    bool pump_until(const std::function<bool()>& done, int limit_ms = 60000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            run_due();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::unique_lock<std::mutex> guard(m_lock);
            m_wake.wait_for(guard, std::chrono::milliseconds(5), [this] { return m_woken; });
            m_woken = false;
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_woken = false;
};

// Collects the log lines written while it lives.
class log_capture final : public log_listener {
public:
    log_capture() { add_log_listener(this); }
    ~log_capture() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.emplace_back(text);
    }
    bool contains(const std::string& part) const {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const std::string& line : m_lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    size_t count(const std::string& part) const {
        std::lock_guard<std::mutex> guard(m_lock);
        size_t n = 0;
        for (const std::string& line : m_lines)
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string buffer_text(const TextBuffer& buffer) {
    return ustring_to_string(buffer.storage().text());
}

using buffer_test::load_now;

// Leaves the reader pool idle and disabled, and the UI queue drained, after every test.
class file_fixture : public ::testing::Test {
protected:
    void TearDown() override {
        start_file_reading(4); // lets queued jobs finish, so nothing is left behind
        EXPECT_TRUE(pump.pump_until([] {
            file_reader_pool_state s = file_reader_pool_snapshot();
            return s.pending == 0 && s.running == 0;
        }));
        EXPECT_TRUE(reset_file_reader_pool_for_testing());
        pump.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    }

    ui_queue_pump pump;
    temp_folder folder;
};

} // namespace file_test

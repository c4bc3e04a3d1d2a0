// Test bases and helpers shared by the workspace tests.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "file_reader_pool.h"
#include "log.h"
#include "packaged_test_support.h"

namespace workspace_test {

// Collects log lines; lines come from any thread.
class log_lines final : public log_listener {
public:
    log_lines() { add_log_listener(this); }
    ~log_lines() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(text);
    }
    int32_t count(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        int32_t n = 0;
        for (const std::string& l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    bool contains(const std::string& part) { return count(part) > 0; }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// A test that owns the loop and the loaders.
class packaged_test : public ::testing::Test, public packaged_parts {
protected:
    // Stops the file readers; the pool must come back idle or a read outlived its test.
    static void end_file_reading() { EXPECT_TRUE(reset_file_reader_pool_for_testing()); }
};

} // namespace workspace_test

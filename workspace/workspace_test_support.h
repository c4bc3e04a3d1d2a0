// A test base that owns a main loop and the loaders built over workspace/testdata/Packages.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "file_reader_pool.h"
#include "glib_work_queue_runner.h"
#include "log.h"
#include "main_loop_test_util.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings_loader.h"
#include "text_control_environment.h"
#include "work_queue.h"

namespace workspace_test {

// Mounts workspace/testdata/Packages as "Packages/".
inline void mount_test_packages(resource_loader& tree) {
    tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/workspace/testdata/Packages"}});
}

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

class packaged_test : public ::testing::Test {
protected:
    // Starts the UI services on this test's loop and mounts the test packages.
    void start_ui() {
        px_init_ui_services(loop.context());
        mount_test_packages(tree);
    }
    // Stops the file readers; the pool must come back idle or a read outlived its test.
    static void end_file_reading() { EXPECT_TRUE(reset_file_reader_pool_for_testing()); }
    // Runs out the UI work left behind and ends the UI services.
    void end_ui() {
        loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
        px_shutdown_ui_services();
    }

    test_main_loop loop;
    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
    resource_test::recording_target notifications;
    settings_loader loader{&tree, &notifications};
    text_control_environment environment{tree, &loader};
};

} // namespace workspace_test

// A main loop and the loaders built over workspace/testdata/Packages, for tests, benchmarks and
// fuzzers (no test framework needed).
#pragma once

#include <string>

#include "glib_work_queue_runner.h"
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

struct packaged_parts {
    // Starts the UI services on this loop and mounts the test packages.
    void start_ui() {
        px_init_ui_services(loop.context());
        mount_test_packages(tree);
    }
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

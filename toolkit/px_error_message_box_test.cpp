/*
 * Checks the error box through its hook, so no display is needed: once called directly, and once
 * reached from a worker thread through the notification manager and the UI queue. Both hooks
 * capture locals and are removed before the first assertion that could leave the test.
 */
#include "px_error_message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "notification_manager.h"

TEST(PxErrorMessageBox, HeadlessBoxReachesTheHookAsModal) {
    std::vector<std::string> seen;
    int open_during = -1;
    int owner;
    px_set_error_message_box_hook([&](const char* caption, const char* message, void* o) {
        seen.push_back(std::string(caption) + "|" + message + (o == &owner ? "|owned" : ""));
        open_during = px_modal_box_count();
    });
    px_error_message_box(&owner, "Unable to save /tmp/x");
    // A null message arrives as an empty string, hence "Lumarin Text|" with nothing after the bar.
    px_error_message_box(nullptr, nullptr);
    px_set_error_message_box_hook(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"Lumarin Text|Unable to save /tmp/x|owned",
                                              "Lumarin Text|"}));
    EXPECT_EQ(open_during, 1);
    EXPECT_EQ(px_modal_box_count(), 0);
}

// An error reported on a worker thread opens its box on the UI thread, through the UI queue.
TEST(PxErrorMessageBox, NotificationsFromAWorkerOpenOnTheUiThread) {
    test_main_loop loop;
    px_init_ui_services(loop.context());
    ASSERT_NE(px_ui_queue_runner(), nullptr);
    EXPECT_TRUE(is_ui_thread());
    std::vector<std::string> seen;
    bool on_ui = false;
    px_set_error_message_box_hook([&](const char*, const char* message, void* owner) {
        seen.push_back(message);
        on_ui = is_ui_thread() && owner == nullptr;
    });
    NotificationManager manager(false);
    std::thread worker([&] { manager.show_error("Error trying to parse settings: bad"); });
    // The worker has ended before the loop is pumped, so its message must wait in the queue rather
    // than depend on timing.
    worker.join();
    bool shown = loop.pump_until([&] { return !seen.empty(); });
    // Hook and services are taken down before ASSERT_TRUE, which returns at once when it fails.
    px_set_error_message_box_hook(nullptr);
    px_shutdown_ui_services();
    ASSERT_TRUE(shown);
    EXPECT_EQ(seen, std::vector<std::string>{"Error trying to parse settings: bad"});
    EXPECT_TRUE(on_ui);
}

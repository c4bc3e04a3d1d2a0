#include "log_message_router.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "work_queue.h"

namespace {

void run_queue(work_queue& q) {
    std::vector<work_queue_entry> due;
    int64_t next = 0;
    q.take_due(due, &next);
    for (auto& e : due)
        e.item->run();
}

} // namespace

TEST(LogMessageRouter, UiLinesAtOnceOtherThreadsThroughTheQueue) {
    set_ui_thread_to_current();
    work_queue ui;
    std::vector<std::string> delivered;
    std::vector<std::thread::id> delivered_on;
    {
        log_message_router router(
            [&](const log_record& r, const std::string& text) {
                delivered.push_back(text + "@" + std::to_string(r.line));
                delivered_on.push_back(std::this_thread::get_id());
            },
            &ui);
        log_line("f", "a.cpp", 3) << "on ui";
        EXPECT_EQ(delivered, std::vector<std::string>{"on ui@3"});
        std::thread worker([] {
            for (int i = 0; i < 3; ++i)
                log_line() << "worker " << i;
        });
        worker.join();
        EXPECT_EQ(delivered.size(), 1u) << "worker lines wait for the UI thread";
        run_queue(ui);
        EXPECT_EQ(delivered,
                  (std::vector<std::string>{"on ui@3", "worker 0@0", "worker 1@0", "worker 2@0"}));
        for (std::thread::id id : delivered_on)
            EXPECT_EQ(id, std::this_thread::get_id());

        std::thread late([] { log_line() << "queued when the router goes"; });
        late.join();
    }
    // The router is gone: its queued copy is dropped, and new lines do not reach it.
    log_line() << "after";
    run_queue(ui);
    EXPECT_EQ(delivered.size(), 4u);
}

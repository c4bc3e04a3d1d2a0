/*
 * Checks the manager against a clock the tests set by hand, a private work queue and a listener
 * that records log lines. Reports go in through show_error, the posted boxes stay in the queue
 * until run_ui runs them, and the box function then appends each text to g_boxes. This lets a test
 * compare what was logged with what was shown.
 */
#include "notification_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "log.h"
#include "work_queue.h"

namespace {

// Atomic because show_error reads the clock on whichever thread calls it, and one test calls it
// from eight.
std::atomic<uint32_t> g_tick{0};
// Global because the box function is a plain function pointer, so the lambda installed for it
// cannot capture the fixture.
std::vector<std::string> g_boxes;

// Records log lines under a lock, since on_log can arrive from several reporting threads at once.
class counting_log : public log_listener {
public:
    void on_log(log_record, const char* text) override {
        std::lock_guard<std::mutex> g(m_lock);
        lines.push_back(text);
    }
    std::mutex m_lock;
    std::vector<std::string> lines;
};

class Notifications : public ::testing::Test {
protected:
    void SetUp() override {
        g_tick = 100000;
        set_clock_tick_source([] { return g_tick.load(); });
        g_boxes.clear();
        set_error_box_function([](const char* m) { g_boxes.push_back(m); });
        add_log_listener(&log);
    }
    // Takes out the process-wide hooks, which would otherwise still refer to this fixture's log
    // after it is destroyed.
    void TearDown() override {
        remove_log_listener(&log);
        set_error_box_function(nullptr);
        set_clock_tick_source(nullptr);
    }
    // Runs the posted boxes as the UI thread would.
    void run_ui() {
        std::vector<work_queue_entry> due;
        int64_t next = 0;
        // The entries are moved into a local list first and run afterwards, in the order they were
        // handed over.
        queue.take_due(due, &next);
        for (auto& e : due)
            e.item->run();
    }

    work_queue queue;
    counting_log log;
};

} // namespace

// Each report is (ms since the first report, text); `shown` lists the texts whose boxes open.
TEST_F(Notifications, RepeatRuleTable) {
    struct report {
        uint32_t at;
        const char* text;
    };
    // In the fourth case the boxes open at 0, 2000 and 4000: the report at 1000 is dropped without
    // restarting the interval, so 2000 is measured from 0.
    struct {
        const char* title;
        std::vector<report> reports;
        std::vector<std::string> shown;
    } cases[] = {
        {"three times within a second opens one box", {{0, "E"}, {400, "E"}, {900, "E"}}, {"E"}},
        {"2000 ms later is not a repeat", {{0, "E"}, {2000, "E"}}, {"E", "E"}},
        {"1999 ms later is", {{0, "E"}, {1999, "E"}}, {"E"}},
        {"measured from the last box shown, not the last report",
         {{0, "E"}, {1000, "E"}, {2000, "E"}, {3000, "E"}, {4000, "E"}},
         {"E", "E", "E"}},
        {"only the last shown text is remembered",
         {{0, "A"}, {10, "B"}, {20, "A"}},
         {"A", "B", "A"}},
        {"texts compare whole", {{0, "abc"}, {1, "abcd"}, {2, "abc"}}, {"abc", "abcd", "abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        g_boxes.clear();
        log.lines.clear();
        // A new manager for each case remembers no last text, so one case cannot suppress the
        // first report of the next.
        NotificationManager manager(false, &queue);
        uint32_t start = g_tick.load();
        for (const report& r : c.reports) {
            g_tick = start + r.at;
            manager.show_error(r.text);
        }
        EXPECT_TRUE(g_boxes.empty()) << "boxes open only on the UI thread";
        run_ui();
        EXPECT_EQ(g_boxes, c.shown);
        // Every report is logged, dropped or not.
        ASSERT_EQ(log.lines.size(), c.reports.size());
        for (size_t i = 0; i < c.reports.size(); ++i)
            EXPECT_EQ(log.lines[i], std::string("error: ") + c.reports[i].text);
        g_tick = start + 100000;
    }
}

TEST_F(Notifications, QuietManagerOnlyLogs) {
    NotificationManager manager(true, &queue);
    manager.show_error("E");
    manager.show_error("F");
    run_ui();
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"error: E", "error: F"}));
}

TEST_F(Notifications, StatusGoesToTheInstalledCallback) {
    NotificationManager manager(false, &queue);
    manager.set_status("before"); // stored only
    std::vector<std::string> seen;
    // Installing a callback does not replay the stored status, so "before" is missing from seen.
    manager.set_status_callback([&](const std::string& s) { seen.push_back(s); });
    EXPECT_EQ(manager.status(), "before");
    manager.set_status("Saved /tmp/x");
    // Clearing is setting the empty string, so the callback is told about it too.
    manager.clear_status();
    EXPECT_EQ(seen, (std::vector<std::string>{"Saved /tmp/x", ""}));
    EXPECT_EQ(manager.status(), "");
}

TEST_F(Notifications, ReportsFromManyThreadsOpenOneBox) {
    // The tick stands still here, so all 400 reports (8 threads of 50) fall within one interval
    // and just the first to take the lock opens a box.
    NotificationManager manager(false, &queue);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                manager.show_error("same");
        });
    for (auto& t : threads)
        t.join();
    run_ui();
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"same"}));
    EXPECT_EQ(log.lines.size(), 400u);
}

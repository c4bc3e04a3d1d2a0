#include "log_message_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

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

// Runs UI turns until nothing is queued (a turn hands over a bounded batch of waiting lines).
void run_queue_until_empty(work_queue& q) {
    for (int turn = 0; turn < 1000 && q.size() != 0; ++turn)
        run_queue(q);
}

} // namespace

// `threads` threads log `per_thread` lines each, "t<thread> <i>", and are joined.
static void log_from_threads(int threads, int per_thread) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, per_thread] {
            for (int i = 0; i < per_thread; ++i)
                log_line() << "t" << t << " " << i;
        });
    for (std::thread& w : workers)
        w.join();
}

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

namespace {

class panel : public log_listener {
public:
    void on_log(log_record, const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

} // namespace

TEST(LogMessageRouter, KeepsReplaysAndForwardsInEachThreadsOrder) {
    set_ui_thread_to_current();
    work_queue ui;
    log_message_router router(nullptr, &ui);
    log_line() << "startup line";

    // Eight threads of 1,000 lines each: every thread's lines arrive in the order written.
    panel all;
    router.add_listener(&all);
    constexpr int threads = 8, per_thread = 1000;
    log_from_threads(threads, per_thread);
    run_queue_until_empty(ui);
    std::vector<int> next(threads, 0);
    for (const std::string& line : all.lines) {
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d", &t, &i), 2) << line;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        EXPECT_EQ(i, next[size_t(t)]) << line;
        next[size_t(t)] = i + 1;
    }
    EXPECT_EQ(next, std::vector<int>(threads, per_thread));
    router.remove_listener(&all);

    // A panel registered during start-up gets the kept lines (the newest 3,000: the start-up
    // line is gone), then the live ones.
    panel early;
    router.add_listener(&early);
    router.replay_kept_lines(early);
    log_line() << "live";
    ASSERT_EQ(early.lines.size(), size_t(log_message_router::max_kept_lines) + 1);
    EXPECT_TRUE(std::equal(early.lines.begin(), early.lines.end() - 1,
                           all.lines.end() - log_message_router::max_kept_lines));
    EXPECT_EQ(early.lines.back(), "live");

    router.stop_keeping();
    EXPECT_FALSE(router.keeping());
    EXPECT_EQ(router.kept_count(), 0u);
    log_line() << "after the start";
    panel late;
    router.add_listener(&late);
    router.replay_kept_lines(late);
    EXPECT_TRUE(late.lines.empty());
    log_line() << "both";
    EXPECT_EQ(late.lines, std::vector<std::string>{"both"});
    EXPECT_EQ(early.lines.back(), "both");
    router.remove_listener(&early);
    router.remove_listener(&late);
    log_line() << "nobody";
    EXPECT_EQ(late.lines.size(), 1u);
}

// Lines from other threads wait in one list with one item on the UI queue (not an item per
// line), and each UI turn hands over at most max_batch_lines lines or max_batch_bytes bytes,
// still in each thread's order.
TEST(LogMessageRouter, OtherThreadsLinesArriveInBoundedBatchesPerTurn) {
    set_ui_thread_to_current();
    work_queue ui;
    log_message_router router(nullptr, &ui);
    router.stop_keeping();
    panel all;
    router.add_listener(&all);
    constexpr int threads = 4, per_thread = 2500;
    log_from_threads(threads, per_thread);
    EXPECT_EQ(router.waiting_count(), size_t(threads * per_thread));
    EXPECT_EQ(ui.size(), 1u) << "one item hands the waiting lines over";
    std::vector<size_t> per_turn;
    while (ui.size() != 0) {
        size_t before = all.lines.size();
        run_queue(ui);
        per_turn.push_back(all.lines.size() - before);
        ASSERT_LE(per_turn.size(), 10u);
    }
    EXPECT_EQ(per_turn, (std::vector<size_t>{3000, 3000, 3000, 1000}));
    EXPECT_EQ(router.waiting_count(), 0u);
    std::vector<int> next(threads, 0);
    for (const std::string& line : all.lines) {
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d", &t, &i), 2) << line;
        ASSERT_EQ(i, next[size_t(t)]) << line;
        next[size_t(t)] = i + 1;
    }
    EXPECT_EQ(next, std::vector<int>(threads, per_thread));

    // Long lines: a turn stops before the line that would pass the byte bound, but always hands
    // over at least one line, however long.
    all.lines.clear();
    const std::string long_line(600 * 1024, 'x');
    const std::string huge_line(3 * 1024 * 1024, 'y');
    std::thread writer([&] {
        log_line() << long_line;
        log_line() << long_line;
        log_line() << huge_line;
        log_line() << "short";
    });
    writer.join();
    per_turn.clear();
    while (ui.size() != 0) {
        size_t before = all.lines.size();
        run_queue(ui);
        per_turn.push_back(all.lines.size() - before);
        ASSERT_LE(per_turn.size(), 10u);
    }
    EXPECT_EQ(per_turn, (std::vector<size_t>{1, 1, 1, 1}));
    ASSERT_EQ(all.lines.size(), 4u);
    EXPECT_EQ(all.lines[2].size(), huge_line.size());
    EXPECT_EQ(all.lines[3], "short");
    router.remove_listener(&all);
}

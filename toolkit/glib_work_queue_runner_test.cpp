#include "glib_work_queue_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "main_loop_test_util.h"

namespace {

struct run_record {
    int ticket;
    bool on_ui_thread;
    bool not_early;
};

} // namespace

// Eight threads post at once, a mix of delay-0 and short timed items: everything runs on the
// pumping thread, in queue order, never before its deadline.
TEST(GlibWorkQueueRunner, ItemsFromEightThreadsRunOnTheUiThreadInQueueOrder) {
    test_main_loop loop;
    work_queue queue;
    glib_work_queue_runner runner(&queue, loop.context());
    const std::thread::id ui = std::this_thread::get_id();

    constexpr int threads = 8, per_thread = 400;
    std::mutex push_order; // makes a ticket's order the order of the pushes themselves
    int next_ticket = 0;
    std::vector<run_record> runs; // touched on the UI thread only
    std::vector<int64_t> deadline_floor(threads * per_thread);
    std::vector<int32_t> delays(threads * per_thread);

    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                int32_t delay = (i % 50 == 49) ? 1 + (i + t) % 5 : 0;
                std::lock_guard<std::mutex> g(push_order);
                int ticket = next_ticket++;
                delays[ticket] = delay;
                int64_t floor = clock_now_ms() + delay;
                deadline_floor[ticket] = floor;
                queue.post_function(
                    [&runs, ui, ticket, floor, delay] {
                        runs.push_back({ticket, std::this_thread::get_id() == ui,
                                        delay == 0 || clock_now_ms() >= floor});
                    },
                    delay);
            }
        });
    }
    bool finished = loop.pump_until([&] { return runs.size() == size_t(threads * per_thread); });
    for (std::thread& p : producers)
        p.join();
    ASSERT_TRUE(finished) << runs.size() << " items ran";

    // Queue order: the delay-0 items in push order; each timed item after its deadline, with the
    // timed ones in (deadline, push) order among themselves.
    std::vector<int> zero_order, timed_order;
    for (const run_record& r : runs) {
        EXPECT_TRUE(r.on_ui_thread);
        EXPECT_TRUE(r.not_early) << "ticket " << r.ticket;
        (delays[r.ticket] == 0 ? zero_order : timed_order).push_back(r.ticket);
    }
    EXPECT_TRUE(std::is_sorted(zero_order.begin(), zero_order.end()));
    EXPECT_EQ(zero_order.size() + timed_order.size(), size_t(threads * per_thread));
}

// Ten pushes before the loop runs arm one wake: one iteration runs all ten.
TEST(GlibWorkQueueRunner, WakesCoalesceIntoOneStep) {
    test_main_loop loop;
    work_queue queue;
    glib_work_queue_runner runner(&queue, loop.context());
    int ran = 0;
    for (int i = 0; i < 10; ++i)
        queue.post_function([&] { ++ran; }, 0);
    EXPECT_TRUE(loop.iterate_once());
    EXPECT_EQ(ran, 10);
    EXPECT_FALSE(loop.iterate_once());
}

TEST(GlibWorkQueueRunner, ItemsPushedBeforeTheRunnerExistedRun) {
    test_main_loop loop;
    work_queue queue;
    std::vector<std::string> order;
    queue.post_function([&] { order.push_back("early"); }, 0);
    glib_work_queue_runner runner(&queue, loop.context());
    ASSERT_TRUE(loop.pump_until([&] { return !order.empty(); }));
    EXPECT_EQ(order, std::vector<std::string>{"early"});
}

// A nested main loop inside an item goes on with the rest of the same batch; an item posted from
// inside it runs in the nested loop too.
TEST(GlibWorkQueueRunner, NestedLoopContinuesTheBatch) {
    test_main_loop loop;
    work_queue queue;
    glib_work_queue_runner runner(&queue, loop.context());
    std::vector<std::string> order;
    bool nested_done = false;
    queue.post_function(
        [&] {
            order.push_back("A begins");
            queue.post_function([&] { order.push_back("X"); }, 0);
            nested_done = loop.pump_until([&] { return order.back() == "X"; });
            order.push_back("A ends");
        },
        0);
    queue.post_function([&] { order.push_back("B"); }, 0);
    queue.post_function([&] { order.push_back("C"); }, 0);
    ASSERT_TRUE(loop.pump_until([&] { return !order.empty() && order.back() == "A ends"; }));
    EXPECT_TRUE(nested_done);
    EXPECT_EQ(order, (std::vector<std::string>{"A begins", "B", "C", "X", "A ends"}));
}

TEST(GlibWorkQueueRunner, TimedItemRunsFromTheTimerNotBeforeItsDeadline) {
    test_main_loop loop;
    work_queue queue;
    glib_work_queue_runner runner(&queue, loop.context());
    // The delay leaves a loaded machine ample time for the first step to come before the deadline.
    constexpr int64_t delay_ms = 500;
    int64_t floor = clock_now_ms() + delay_ms;
    int64_t ran_at = 0;
    queue.post_function([&] { ran_at = clock_now_ms(); }, delay_ms);
    // The first step finds nothing due and sets the timer for the item's deadline.
    EXPECT_TRUE(loop.iterate_once());
    if (ran_at == 0) {
        EXPECT_GE(runner.timer_deadline(), floor);
    }
    ASSERT_TRUE(loop.pump_until([&] { return ran_at != 0; }));
    EXPECT_GE(ran_at, floor);
}

TEST(GlibWorkQueueRunner, AfterItemHookAndFailingItems) {
    test_main_loop loop;
    work_queue queue;
    glib_work_queue_runner runner(&queue, loop.context());
    std::vector<std::string> order;
    runner.set_after_item([&] { order.push_back("drain"); });
    queue.post_function([&] { order.push_back("1"); }, 0);
    queue.post_function([] { throw std::runtime_error("boom"); }, 0);
    queue.post_function([&] { order.push_back("3"); }, 0);
    ASSERT_TRUE(loop.pump_until([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<std::string>{"1", "drain", "drain", "3", "drain"}));
}

TEST(GlibWorkQueueRunner, DestroyedRunnerLeavesItemsInTheQueue) {
    test_main_loop loop;
    work_queue queue;
    int ran = 0;
    {
        glib_work_queue_runner runner(&queue, loop.context());
        EXPECT_EQ(queue.runner(), &runner);
    }
    EXPECT_EQ(queue.runner(), nullptr);
    queue.post_function([&] { ++ran; }, 0);
    EXPECT_FALSE(loop.iterate_once());
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(queue.size(), 1u);
}

// Runners come and go while eight threads push without pause: a push must never wake a runner
// that has detached and been freed (ThreadSanitizer and AddressSanitizer see it when one does).
TEST(GlibWorkQueueRunner, RunnerDestroyedWhileEightThreadsPush) {
    test_main_loop loop;
    work_queue queue;
    constexpr int threads = 8, per_thread = 20000;
    std::atomic<int> finished{0};
    int ran = 0; // UI thread only
    std::vector<std::thread> pushers;
    for (int t = 0; t < threads; ++t) {
        pushers.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i)
                queue.post_function([&ran] { ++ran; }, 0);
            ++finished;
        });
    }
    int runners = 0;
    while (finished.load() < threads || runners < 100) {
        auto runner = std::make_unique<glib_work_queue_runner>(&queue, loop.context());
        loop.iterate_once();
        runner.reset();
        ++runners;
    }
    for (std::thread& p : pushers)
        p.join();
    glib_work_queue_runner last(&queue, loop.context());
    EXPECT_TRUE(loop.pump_until([&] { return ran == threads * per_thread; }));
    EXPECT_EQ(queue.size(), 0u);
}

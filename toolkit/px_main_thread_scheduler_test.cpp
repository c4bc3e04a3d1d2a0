/*
 * Checks that continuations run on the thread that pumps the main loop, whether a worker fulfils
 * the source after then() or the source is ready before it, with work waiting in the queue until
 * pump_until turns the loop.
 */
#include "px_main_thread_scheduler.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"

TEST(PxMainThreadScheduler, ContinuesOnTheUiThreadAfterAWorkerFulfils) {
    test_main_loop loop;
    work_queue queue;
    glib_work_queue_runner runner(&queue, loop.context());
    px_main_thread_scheduler scheduler(&queue);
    const std::thread::id ui = std::this_thread::get_id();

    SP<async_result<std::string>> read = make_sp<async_result<std::string>>();
    // Holds the worker back until both then() calls are made, so the source is still pending and
    // its posting has to go through set_continuation.
    std::promise<void> attached;
    std::thread worker([&, r = read] {
        attached.get_future().wait();
        r->fulfil("file contents");
    });
    bool ran_on_ui = false;
    auto length = scheduler.then(read, [&](const std::string& text) {
        ran_on_ui = std::this_thread::get_id() == ui;
        return text.size();
    });
    // Chains on a result that is itself pending; the lambda returns void, so `done` carries
    // std::monostate.
    auto done = scheduler.then(length, [](const size_t& n) { EXPECT_EQ(n, 13u); });
    attached.set_value();
    ASSERT_TRUE(loop.pump_until([&] { return done->ready(); }));
    worker.join();
    EXPECT_TRUE(ran_on_ui);
    EXPECT_EQ(length->get(), 13u);
}

TEST(PxMainThreadScheduler, AReadyResultPostsAtOnce) {
    test_main_loop loop;
    work_queue queue;
    glib_work_queue_runner runner(&queue, loop.context());
    px_main_thread_scheduler scheduler(&queue);
    SP<async_result<int>> r = make_sp<async_result<int>>();
    r->fulfil(20);
    auto doubled = scheduler.then(r, [](const int& v) { return v * 2; });
    // The item is posted but has not run, because the loop has not been pumped yet.
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_FALSE(doubled->ready()); // never inline: only on the queue's thread
    ASSERT_TRUE(loop.pump_until([&] { return doubled->ready(); }));
    EXPECT_EQ(doubled->get(), 40);
}

/*
 * Tests the queue runner, the I/O thread pool and the timer scheduler with real threads and real
 * time. The pool's ordering and shutdown tests hold the single worker inside a blocker, so that
 * later submissions pile up and their fate can be checked once it is let go. Work meant for the
 * main queue runs on the test thread, through run_queue_until. Polling waits give up after 30
 * seconds without failing by themselves, so the checks that follow them must catch a timeout.
 */
#include "io_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "queue_runner.h"
#include "thread.h"
#include "timer_scheduler.h"

namespace {

// Runs a queue on the test thread, as the UI thread runs its own, until `done` holds.
void run_queue_until(basic_queue_runner& runner, const std::function<bool()>& done) {
    int64_t next = 0;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
        next = runner.run_due();
        if (done())
            break;
        // A result of 0 means no queued item to wait for, so the wait is limited to 50 ms: at time
        // 1000 it lasts until 1050 at the latest. That way a condition changed by another thread
        // is seen even when nothing wakes the runner.
        runner.wait(next == 0 ? clock_now_ms() + 50 : next);
    }
}

// A request that records its name when executed.
class recording_request final : public pure_io_request {
public:
    recording_request(std::string name, std::vector<std::string>* log, std::mutex* lock)
        : m_name(std::move(name)), m_log(log), m_lock(lock) {}
    void run() override {
        // Runs on a pool thread while the test may be reading the log, hence the lock.
        std::lock_guard<std::mutex> guard(*m_lock);
        m_log->push_back(m_name);
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    std::mutex* m_lock;
};

// Holds the single worker busy until released, so that later submissions queue up.
class blocker_request final : public pure_io_request {
public:
    blocker_request(std::vector<std::string>* log, std::mutex* lock) : m_log(log), m_lock(lock) {}
    void run() override {
        // A promise can be set only once, so a blocker serves for one submission.
        started.set_value();
        gate.wait();
        // Locked only after the gate opens; a test can therefore read the log while the worker is
        // held.
        std::lock_guard<std::mutex> guard(*m_lock);
        m_log->push_back("blocker");
    }
    // Submits the blocker and returns once the worker holds it.
    static SP<blocker_request> occupy(io_thread_pool& pool, std::vector<std::string>* log,
                                      std::mutex* lock) {
        SP<blocker_request> b = make_sp<blocker_request>(log, lock);
        std::future<void> running = b->started.get_future();
        pool.submit(b, 0);
        // Without this wait a test could destroy the pool while the blocker is still listed, and
        // it would be dropped without ever running.
        running.wait();
        return b;
    }

    std::promise<void> started;
    std::promise<void> unblock;
    // Must be declared after unblock, as members are initialised in that order and this one takes
    // its future from it.
    std::shared_future<void> gate = unblock.get_future().share();

private:
    std::vector<std::string>* m_log;
    std::mutex* m_lock;
};

} // namespace

TEST(QueueRunner, TenPushesPostTheSemaphoreOnceAndOneWaitDrainsAll) {
    work_queue queue;
    basic_queue_runner runner(&queue);
    int ran = 0;
    for (int i = 0; i < 10; ++i)
        queue.post_function([&] { ++ran; }, 0);
    // Ten pushes with no wait between them leave one wake, not ten.
    EXPECT_EQ(runner.pending_wakes(), 1);
    runner.wait(0);
    EXPECT_EQ(runner.run_due(), 0);
    EXPECT_EQ(ran, 10);
    // The single wake has been used up, so none is left to rouse the runner for an empty queue.
    EXPECT_EQ(runner.pending_wakes(), 0);
}

TEST(QueueRunner, ThreadRunnerRunsATimedItemNoEarlierThanItsDeadline) {
    work_queue queue;
    std::promise<std::pair<int64_t, std::string>> ran;
    int64_t deadline = 0;
    {
        thread_queue_runner runner(&queue, "io_compute");
        // Taken before the push, so it cannot be later than the queue's own deadline; read
        // afterwards, it could make a punctual run look early.
        deadline = clock_now_ms() + 50;
        queue.post_function(
            [&] {
                char name[16];
                get_thread_name(name, sizeof name);
                ran.set_value({clock_now_ms(), name});
            },
            50);
        // Waits inside the runner's scope, because a runner that ends leaves items that are not
        // yet due unrun.
        auto [at, name] = ran.get_future().get();
        EXPECT_GE(at, deadline);
        EXPECT_EQ(name, "io_compute");
    }
    // The runner has detached itself from the queue by the end of its destructor.
    EXPECT_EQ(queue.runner(), nullptr);
}

TEST(QueueRunner, StoppingRunsWhatIsDueAndLeavesLaterItems) {
    work_queue queue;
    std::atomic<int> ran{0};
    {
        thread_queue_runner runner(&queue, "io_compute");
        // Due in a minute, long after the runner has stopped.
        queue.post_function([&] { ran.fetch_add(1); }, 60000);
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(queue.size(), 1u);
}

TEST(IoThreadPool, ListsAreServedLowestIndexFirstAndInOrderWithinAList) {
    work_queue main_queue;
    // The log and the lock are declared before the pool, so they outlive its threads, which use
    // them through pointers.
    std::vector<std::string> log;
    std::mutex lock;
    io_thread_pool pool(&main_queue, 1);
    SP<blocker_request> busy = blocker_request::occupy(pool, &log, &lock);
    // Submitted as 3a, 0a, 7a, 3b, 0b; taken by list and then by age, that becomes 0a, 0b, 3a, 3b,
    // 7a.
    for (auto [name, list] : std::vector<std::pair<const char*, int>>{
             {"3a", 3}, {"0a", 0}, {"7a", 7}, {"3b", 3}, {"0b", 0}})
        pool.submit(make_sp<recording_request>(name, &log, &lock), list);
    busy->unblock.set_value();
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(lock);
            // Six entries are the blocker and the five requests. A timeout also ends the loop, and
            // the comparison below then fails.
            if (log.size() == 6 || std::chrono::steady_clock::now() > give_up)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"blocker", "0a", "0b", "3a", "3b", "7a"}));
}

TEST(IoThreadPool, DestroyingThePoolDropsQueuedRequestsUnrun) {
    work_queue main_queue;
    std::vector<std::string> log;
    std::mutex lock;
    std::atomic<int> alive{0};
    struct counted final : public pure_io_request {
        explicit counted(std::atomic<int>* alive, std::vector<std::string>* log, std::mutex* lock)
            : m_alive(alive), m_log(log), m_lock(lock) {
            m_alive->fetch_add(1);
        }
        ~counted() override { m_alive->fetch_sub(1); }
        void run() override {
            std::lock_guard<std::mutex> g(*m_lock);
            m_log->push_back("ran");
        }
        std::atomic<int>* m_alive;
        std::vector<std::string>* m_log;
        std::mutex* m_lock;
    };
    {
        auto pool = std::make_unique<io_thread_pool>(&main_queue, 1);
        SP<blocker_request> busy = blocker_request::occupy(*pool, &log, &lock);
        for (int i = 0; i < 5; ++i)
            pool->submit(make_sp<counted>(&alive, &log, &lock), 2);
        // The test kept no references to these five, so the pool's lists alone keep them alive.
        EXPECT_EQ(alive.load(), 5);
        // The blocker is released while the destructor is already stopping the pool.
        std::thread releaser([&] {
            // The 20 ms let the reset below get as far as setting the stop flag, so the worker,
            // once freed, leaves instead of taking the next request.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            busy->unblock.set_value();
        });
        // Blocks until the worker has finished its blocker, which is why the release has to come
        // from another thread.
        pool.reset();
        releaser.join();
    }
    // Back to zero: dropping a request unrun also gives up the list's reference to it.
    EXPECT_EQ(alive.load(), 0);
    // The blocker was already running when the pool stopped, so it finishes and is logged.
    EXPECT_EQ(log, std::vector<std::string>{"blocker"});
}

TEST(IoThreadPool, BasicRequestCompletesOnTheMainQueueThread) {
    work_queue main_queue;
    basic_queue_runner ui(&main_queue);
    // Where each step ran, written through pointers: the request itself is gone by the time they
    // are read, since the test keeps no reference to it.
    struct seen {
        std::thread::id worker, completer, destroyed_on;
        std::atomic<bool> destroyed{false};
    };
    struct request final : public basic_io_request {
        explicit request(seen* s) : m_seen(s) {}
        void run() override { m_seen->worker = std::this_thread::get_id(); }
        void complete() override { m_seen->completer = std::this_thread::get_id(); }
        ~request() override {
            m_seen->destroyed_on = std::this_thread::get_id();
            // Stored last: the thread ids are plain fields, and the test reads them only after it
            // has seen this flag.
            m_seen->destroyed.store(true);
        }
        seen* m_seen;
    };
    seen s;
    io_thread_pool pool(&main_queue, 2);
    pool.submit(make_sp<request>(&s), 4);
    // The pool holds the only reference: where it lets go is where the request dies.
    run_queue_until(ui, [&] { return s.destroyed.load(); });
    // Stops here after a timeout, when the ids may not have been written yet.
    ASSERT_TRUE(s.destroyed.load());
    EXPECT_NE(s.worker, std::this_thread::get_id());
    EXPECT_EQ(s.completer, std::this_thread::get_id());
    EXPECT_EQ(s.destroyed_on, std::this_thread::get_id());
}

// Helpers start with the first request they may run and run only such requests, in list order,
// beside the workers; a request they may not run waits for a worker; a helper's thread is named
// "io_helper"; destroying the pool drops what waits and stops helpers too.
TEST(IoThreadPool, HelpersRunOnlyTheRequestsLeftToThemInListOrder) {
    work_queue main_queue;
    std::vector<std::string> log;
    std::mutex lock;
    struct helped final : public pure_io_request {
        helped(std::string name, std::vector<std::string>* log, std::mutex* lock)
            : m_name(std::move(name)), m_log(log), m_lock(lock) {}
        bool helpers_may_run() const override { return true; }
        void run() override {
            char thread[16];
            get_thread_name(thread, sizeof thread);
            std::lock_guard<std::mutex> g(*m_lock);
            // Adds the thread's name to the entry, as in "1a@io_helper", to show who ran the
            // request.
            m_log->push_back(m_name + "@" + thread);
        }
        std::string m_name;
        std::vector<std::string>* m_log;
        std::mutex* m_lock;
    };
    auto wait_for = [&](size_t count) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            {
                std::lock_guard<std::mutex> g(lock);
                // Returns on a timeout too, so callers compare the log afterwards.
                if (log.size() >= count || std::chrono::steady_clock::now() > give_up)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // A helped request that holds the helper until released.
    struct helped_blocker final : public pure_io_request {
        bool helpers_may_run() const override { return true; }
        void run() override {
            started.set_value();
            gate.wait();
        }
        std::promise<void> started;
        std::promise<void> unblock;
        std::shared_future<void> gate = unblock.get_future().share();
    };
    // One worker and at most one helper, so holding both stops all progress.
    auto pool = std::make_unique<io_thread_pool>(&main_queue, 1, 1);
    EXPECT_EQ(pool->helper_count(), 0) << "none before a request they may run";
    // The one worker is held, then the helper: what comes next queues up.
    SP<blocker_request> busy = blocker_request::occupy(*pool, &log, &lock);
    auto helper_busy = make_sp<helped_blocker>();
    std::future<void> helper_running = helper_busy->started.get_future();
    // With the worker held, only a helper can take this, and this submission is the one that
    // starts it.
    pool->submit(helper_busy, 0);
    helper_running.wait();
    EXPECT_EQ(pool->helper_count(), 1);
    // Put in list 0, ahead of the four that follow, so the helper has to step over it to reach
    // them.
    pool->submit(make_sp<recording_request>("plain", &log, &lock), 0);
    for (auto [name, list] :
         std::vector<std::pair<const char*, int>>{{"3a", 3}, {"1a", 1}, {"3b", 3}, {"1b", 1}})
        pool->submit(make_sp<helped>(name, &log, &lock), list);
    // The helper passes over the plain request and takes the others in list order.
    helper_busy->unblock.set_value();
    // The four helped requests; the worker is still held, so "plain" cannot be among them.
    wait_for(4);
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(log, (std::vector<std::string>{"1a@io_helper", "1b@io_helper", "3a@io_helper",
                                                 "3b@io_helper"}));
    }
    busy->unblock.set_value();
    // Four entries from the helper, then "blocker" and "plain" from the worker.
    wait_for(6);
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.end()),
                  (std::vector<std::string>{"blocker", "plain"}));
    }
    // A pool going away with helpers drops what is left.
    log.clear();
    // A fresh blocker is needed, since the promises of the first one are spent.
    busy = blocker_request::occupy(*pool, &log, &lock);
    // These keep the default helpers_may_run, so the idle helper must leave them alone even though
    // the worker is busy.
    for (int i = 0; i < 3; ++i)
        pool->submit(make_sp<recording_request>("dropped", &log, &lock), 5);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        busy->unblock.set_value();
    });
    // The idle helper is waiting on its semaphore and has to be woken and joined here as well.
    pool.reset();
    releaser.join();
    EXPECT_EQ(log, std::vector<std::string>{"blocker"});
}

TEST(TimerScheduler, CancelBeforeTheDeadlineKeepsTheFunctionFromRunning) {
    work_queue queue;
    basic_queue_runner runner(&queue);
    work_queue_timer_scheduler timers(&queue);
    std::vector<std::string> ran;
    // Due at 20 ms, between the other two, so a cancel that failed would show up as the middle
    // entry.
    SP<timeout_work_proxy> cancelled = timers.schedule([&] { ran.push_back("cancelled"); }, 20);
    SP<timeout_work_proxy> kept = timers.schedule([&] { ran.push_back("kept"); }, 30);
    timers.post([&] { ran.push_back("posted"); }, 10);
    timers.cancel(cancelled);
    // A null handle is accepted and changes nothing.
    timers.cancel(nullptr);
    // Waits for an empty queue, so a cancelled item that was still queued has had its turn as
    // well.
    run_queue_until(runner, [&] { return queue.size() == 0; });
    // The order follows the delays, 10 ms before 30 ms, and not the order of the calls.
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "kept"}));
    // After it ran, a cancel does nothing; the queued item has let go of the handle.
    timers.cancel(kept);
    EXPECT_FALSE(kept->pending());
    // A count of one is the test's own handle.
    EXPECT_EQ(kept->ref_count(), 1);
    EXPECT_EQ(cancelled->ref_count(), 1);
}

TEST(TimerScheduler, CancelFromInsideTheCallbackLeavesTheRunningCallIntact) {
    work_queue queue;
    basic_queue_runner runner(&queue);
    work_queue_timer_scheduler timers(&queue);
    SP<timeout_work_proxy> handle;
    auto token = std::make_shared<int>(7);
    int seen = 0;
    // The handle is captured by reference because it is assigned only when schedule returns. Even
    // with a delay of 0 the function does not run before the queue is run below, so the handle is
    // set by then.
    handle = timers.schedule(
        [&, token] {
            // If cancelling destroyed the function object while it runs, the captured token would
            // be gone before the next line reads it.
            timers.cancel(handle);
            seen = *token; // the function object (and its capture) is still alive here
        },
        0);
    run_queue_until(runner, [&] { return queue.size() == 0; });
    EXPECT_EQ(seen, 7);
    // The function object and its copy of the token are released after the run, although the
    // handle still exists.
    EXPECT_EQ(token.use_count(), 1);
}

/*
 * Runs work_queue on a clock moved by hand, so due times can be checked to the millisecond. Items
 * log their name when run and count their own deletion; draining plays the runner's part. Ordering
 * is checked twice, by scripted scenarios and against a model fed random steps. The last case uses
 * real threads and pushes with delay 0 only, for which the queue does not read the clock.
 */
#include "work_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "clock.h"

namespace {

std::atomic<uint32_t> g_fake_tick{0};

// Puts the process clock on a tick the test moves by hand.
class FakeClock : public ::testing::Test {
protected:
    void SetUp() override { start_at(0); }
    void TearDown() override { set_clock_tick_source(nullptr); }

    static void start_at(uint32_t tick) {
        // The tick is set before the source is installed and the clock is read last, so that the
        // first reading already sees the new start. Tests call this again to restart the clock
        // midway.
        g_fake_tick = tick;
        set_clock_tick_source([] { return g_fake_tick.load(); });
        clock_now_ms(); // the extension state starts from this tick
    }
    // Unsigned addition wraps past 0xFFFFFFFF to 0, which the wrap scenario relies on.
    static void advance(uint32_t ms) { g_fake_tick += ms; }
};

// Appends its name to a log when it runs, and counts its deletions.
class named_item : public work_item {
public:
    named_item(std::string name, std::vector<std::string>* ran, int* deleted)
        : m_name(std::move(name)), m_ran(ran), m_deleted(deleted) {}
    // Touches only the counter: in the tests the log is declared after the queue and so is
    // destroyed first, while items may still be pending.
    ~named_item() override {
        if (m_deleted)
            ++*m_deleted;
    }
    void run() override { m_ran->push_back(m_name); }

private:
    std::string m_name;
    std::vector<std::string>* m_ran;
    int* m_deleted;
};

// Takes what is due and runs it the way a runner does: each item once, then deleted.
void drain(work_queue& q, int64_t* next) {
    // A fresh vector each time, since take_due needs an empty one and may swap it with the queue's
    // array.
    std::vector<work_queue_entry> due;
    q.take_due(due, next);
    for (work_queue_entry& e : due) {
        e.item->run();
        e.item.reset();
    }
}

struct counting_runner : work_queue_runner {
    std::atomic<int> wakes{0};
    void wake() override { wakes.fetch_add(1); }
};

} // namespace

// Each case is a script: "+name delay" pushes, "wait ms" advances the clock, "take" checks what a
// take_due hands out and the next deadline it reports (relative to the starting tick).
TEST_F(FakeClock, OrderingTable) {
    struct op {
        enum kind { push, wait, take } what;
        std::string name;             // push
        int32_t amount;               // push delay / wait ms
        std::vector<std::string> due; // take
        int64_t next;                 // take: -1 for "none" (0 reported)
    };
    struct scenario {
        const char* title;
        uint32_t start_tick;
        std::vector<op> ops;
    };
    // 256 ticks before the wrap, so a delay of 0x200 lands at 2^32 + 0x100, beyond what 32 bits
    // can hold.
    const uint32_t wrap_start = 0xFFFFFF00u;
    // In the first scenario B and D share deadline 1100, while C, pushed after B, still goes in
    // front of it with deadline 0. At 1100 both timed items are due, as a deadline equal to the
    // current time counts as reached. A delay of -5 at tick 1000 gives 995: due at once, but
    // behind 0.
    const scenario scenarios[] = {
        {"delay-0 items go before timed ones; timed ones keep push order",
         1000,
         {{op::push, "A", 0, {}, 0},
          {op::push, "B", 100, {}, 0},
          {op::push, "C", 0, {}, 0},
          {op::push, "D", 100, {}, 0},
          {op::wait, "", 100, {}, 0},
          {op::take, "", 0, {"A", "C", "B", "D"}, -1}}},
        {"before the deadline only the delay-0 items are due",
         1000,
         {{op::push, "A", 0, {}, 0},
          {op::push, "B", 100, {}, 0},
          {op::wait, "", 99, {}, 0},
          {op::take, "", 0, {"A"}, 1100},
          {op::wait, "", 1, {}, 0},
          {op::take, "", 0, {"B"}, -1}}},
        {"a delay-0 push goes before an overdue timed item",
         1000,
         {{op::push, "late", 10, {}, 0},
          {op::wait, "", 500, {}, 0},
          {op::push, "now", 0, {}, 0},
          {op::take, "", 0, {"now", "late"}, -1}}},
        {"empty queue", 1000, {{op::take, "", 0, {}, -1}}},
        {"only future items",
         1000,
         {{op::push, "X", 300, {}, 0}, {op::push, "Y", 200, {}, 0}, {op::take, "", 0, {}, 1200}}},
        {"equal deadlines run first in, first out",
         1000,
         {{op::push, "1", 50, {}, 0},
          {op::push, "2", 50, {}, 0},
          {op::push, "3", 20, {}, 0},
          {op::push, "4", 50, {}, 0},
          {op::wait, "", 50, {}, 0},
          {op::take, "", 0, {"3", "1", "2", "4"}, -1}}},
        {"a negative delay is due at once but behind delay-0 items",
         1000,
         {{op::push, "neg", -5, {}, 0},
          {op::push, "zero", 0, {}, 0},
          {op::take, "", 0, {"zero", "neg"}, -1}}},
        {"deadlines across the 32-bit tick wrap",
         wrap_start,
         {{op::push, "far", 0x200, {}, 0}, // 2^32 + 0x100
          {op::push, "near", 0x10, {}, 0}, // 0xFFFFFF10
          {op::wait, "", 0x10, {}, 0},
          {op::take, "", 0, {"near"}, (int64_t{1} << 32) + 0x100},
          {op::wait, "", 0x100, {}, 0}, // tick 0x10 after the wrap
          {op::take, "", 0, {}, (int64_t{1} << 32) + 0x100},
          {op::wait, "", 0xF0, {}, 0},
          {op::take, "", 0, {"far"}, -1}}},
    };
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.title);
        start_at(s.start_tick);
        work_queue q;
        std::vector<std::string> ran;
        int step = 0;
        for (const op& o : s.ops) {
            SCOPED_TRACE("step " + std::to_string(step++));
            switch (o.what) {
            case op::push:
                q.push(std::make_unique<named_item>(o.name, &ran, nullptr), o.amount);
                break;
            case op::wait:
                advance(static_cast<uint32_t>(o.amount));
                break;
            case op::take: {
                ran.clear();
                // No scenario expects -99, so an output that take_due left unset would show.
                int64_t next = -99;
                drain(q, &next);
                EXPECT_EQ(ran, o.due);
                EXPECT_EQ(next, o.next < 0 ? 0 : o.next);
                break;
            }
            }
        }
    }
}

// Against a model: random pushes and waits; every take must hand out exactly the model's due
// items in (delay-0 first, deadline, push order), and never an item before its deadline.
TEST_F(FakeClock, NeverBeforeDeadlineAgainstAModel) {
    // The fixed seed makes a failing round repeatable. The second start is 65536 ticks before the
    // wrap; about 900 waits averaging 100 ms move the clock some 90000 ticks, enough to cross it.
    std::mt19937 rng(20240601);
    for (uint32_t start : {1000u, 0xFFFF0000u}) {
        start_at(start);
        work_queue q;
        std::vector<std::string> ran;
        // key: (0 for delay-0 / 1 timed, deadline, sequence)
        std::map<std::tuple<int, int64_t, int>, std::string> model;
        int sequence = 0;
        for (int round = 0; round < 3000; ++round) {
            int action = static_cast<int>(rng() % 10);
            if (action < 5) {
                // The second branch can also yield 0, so the lines below test the delay itself and
                // not the branch taken.
                int32_t delay = (rng() % 3 == 0) ? 0 : static_cast<int32_t>(rng() % 500);
                std::string name = std::to_string(sequence);
                // This separate clock reading matches the one inside push because the fake tick
                // moves only in advance().
                int64_t deadline = delay == 0 ? 0 : clock_now_ms() + delay;
                model[{delay == 0 ? 0 : 1, deadline, sequence++}] = name;
                q.push(std::make_unique<named_item>(name, &ran, nullptr), delay);
            } else if (action < 8) {
                advance(rng() % 200);
            } else {
                int64_t now = clock_now_ms();
                std::vector<std::string> expected;
                // Map order is already the expected running order, with the sequence number
                // settling equal deadlines, so one pass collects the due names and erases them.
                for (auto it = model.begin(); it != model.end();) {
                    if (std::get<0>(it->first) == 0 || std::get<1>(it->first) <= now) {
                        expected.push_back(it->second);
                        it = model.erase(it);
                    } else {
                        ++it;
                    }
                }
                ran.clear();
                int64_t next = -1;
                drain(q, &next);
                ASSERT_EQ(ran, expected) << "round " << round;
                // With the due items erased, no delay-0 entry is left and the first key holds the
                // earliest timed deadline.
                int64_t model_next = model.empty() ? 0 : std::get<1>(model.begin()->first);
                ASSERT_EQ(next, model_next);
                ASSERT_EQ(q.size(), model.size());
            }
        }
    }
}

// The counter tells deletion apart from running: clear() removes both the due item and the one 50
// ms away, and the destructor does the same for a queue that was never drained.
TEST_F(FakeClock, ClearDeletesWithoutRunning) {
    work_queue q;
    std::vector<std::string> ran;
    int deleted = 0;
    q.push(std::make_unique<named_item>("a", &ran, &deleted), 0);
    q.push(std::make_unique<named_item>("b", &ran, &deleted), 50);
    q.clear();
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(q.size(), 0u);
    {
        work_queue doomed;
        doomed.push(std::make_unique<named_item>("c", &ran, &deleted), 0);
    }
    EXPECT_EQ(deleted, 3);
    EXPECT_TRUE(ran.empty());
}

TEST_F(FakeClock, PushWakesTheAttachedRunnerOutsideTheLock) {
    work_queue q;
    q.post_function([] {}, 0); // no runner: stored, nobody woken
    EXPECT_EQ(q.size(), 1u);

    struct probing_runner : work_queue_runner {
        work_queue* q;
        int wakes = 0;
        // size() takes the queue's lock, so it can finish on another thread only if push released
        // that lock before waking. Were it still held, the wait would time out and this flag would
        // turn false.
        bool lock_was_free = true;
        void wake() override {
            ++wakes;
            // Another thread must be able to take the queue's lock while we are being woken.
            auto other = std::async(std::launch::async, [this] { return q->size(); });
            lock_was_free &= other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        }
    } runner;
    runner.q = &q;
    q.set_runner(&runner);
    int hits = 0;
    q.post_function([&] { ++hits; }, 0);
    q.post_callback([](void* p) { ++*static_cast<int*>(p); }, &hits, 10);
    EXPECT_EQ(runner.wakes, 2);
    EXPECT_TRUE(runner.lock_was_free);
    // Detached while `runner` still exists, since it is destroyed before `q`. The next push is
    // stored but wakes nobody, so the count stays at 2.
    q.set_runner(nullptr);
    q.post_function([] {}, 0);
    EXPECT_EQ(runner.wakes, 2);

    // The callback's delay of 10 is now reached. Four items run, two of them empty functions, so
    // `hits` ends at 2.
    advance(10);
    int64_t next = 0;
    drain(q, &next);
    EXPECT_EQ(hits, 2);
}

// Eight producers and one consumer: every item runs exactly once, and each producer's items run in
// the order it pushed them.
TEST(WorkQueue, ConcurrentProducersKeepTheirOrder) {
    work_queue q;
    counting_runner runner;
    q.set_runner(&runner);
    constexpr int producers = 8;
    constexpr int per_producer = 5000;
    // The results are plain variables because items run only on the consuming thread, this one.
    // Starting at -1 lets each producer's item 0 pass the check against i - 1; a skipped, repeated
    // or swapped item fails it.
    std::vector<int> last_seen(producers, -1);
    std::atomic<int> done_producers{0};
    bool in_order = true;
    int total = 0;

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_producer; ++i) {
                q.post_function(
                    [&, p, i] {
                        in_order &= last_seen[p] == i - 1;
                        last_seen[p] = i;
                        ++total;
                    },
                    0);
            }
            done_producers.fetch_add(1);
        });
    }
    // The consumer is this thread.
    for (;;) {
        // Read before take_due: once all producers are done, an empty take proves the queue is
        // drained. Read afterwards, it could miss items pushed by a producer that finished between
        // the two steps.
        bool finished = done_producers.load() == producers;
        std::vector<work_queue_entry> due;
        int64_t next = 0;
        q.take_due(due, &next);
        for (work_queue_entry& e : due)
            e.item->run();
        if (finished && due.empty())
            break;
    }
    for (std::thread& t : threads)
        t.join();
    q.set_runner(nullptr);
    EXPECT_TRUE(in_order);
    EXPECT_EQ(total, producers * per_producer);
    // Each push wakes the runner, even when earlier items are still waiting.
    EXPECT_GE(runner.wakes.load(), producers * per_producer);
}

/*
 * Checks the reference counts step by step on one thread, then under contention between two. The
 * probe type reports its destruction through a counter that lives outside it, so a test can still
 * read the result once the object is gone. The racing tests line their threads up with a spin on
 * an atomic, and results written by a thread are read after its join.
 */
#include "ref_counted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct probe : ref_counted {
    explicit probe(std::atomic<int>* destroyed) : destroyed(destroyed) {}
    ~probe() override {
        destroyed_on = std::this_thread::get_id();
        // The static copy survives the object; the member is gone once destruction ends.
        last_destroyed_on = destroyed_on;
        destroyed->fetch_add(1);
    }
    std::atomic<int>* destroyed;
    std::thread::id destroyed_on;
    static inline std::thread::id last_destroyed_on;
    int payload = 42;
};

struct derived_probe : probe {
    using probe::probe;
};

} // namespace

TEST(RefCounted, FirstReferenceMakesOneAndLastDeletes) {
    std::atomic<int> destroyed{0};
    auto* raw = new probe(&destroyed);
    EXPECT_EQ(raw->ref_count(), 0);
    {
        SP<probe> a(raw);
        EXPECT_EQ(raw->ref_count(), 1);
        SP<probe> b = a;
        EXPECT_EQ(raw->ref_count(), 2);
        // A move hands the count over, so it stays at 2 and b is left null.
        SP<probe> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(raw->ref_count(), 2);
        // Converting to the base type copies the handle and adds a count like any other copy.
        SP<ref_counted> base = c;
        EXPECT_EQ(raw->ref_count(), 3);
        EXPECT_TRUE(base == a);
    }
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCounted, ConcurrentCopiesNeverDestroyEarly) {
    std::atomic<int> destroyed{0};
    SP<probe> shared = make_sp<probe>(&destroyed);
    constexpr int rounds = 1000000;
    // Each thread holds at most one copy at a time, so the count moves between 1 and 3. An
    // unbalanced or torn update would free the object early or leave a final count other than 1.
    auto body = [&] {
        for (int i = 0; i < rounds; ++i) {
            SP<probe> copy = shared;
            if (copy->payload != 42)
                std::abort();
        }
    };
    std::thread t1(body), t2(body);
    t1.join();
    t2.join();
    EXPECT_EQ(shared->ref_count(), 1);
    EXPECT_EQ(destroyed.load(), 0);
    shared.reset();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(RefCounted, LastReleaseOnAWorkerDestroysThere) {
    std::atomic<int> destroyed{0};
    SP<probe> p = make_sp<probe>(&destroyed);
    std::thread::id worker_id;
    // The closure takes over the sole reference, and mutable lets it reset that captured handle on
    // the worker.
    std::thread worker([&, moved = std::move(p)]() mutable {
        worker_id = std::this_thread::get_id();
        moved.reset();
    });
    worker.join();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(probe::last_destroyed_on, worker_id);
}

TEST(RefCounted, OverriddenLastReleaseKeepsTheObject) {
    struct kept : ref_counted {
        int released = 0;
        // The object lives on the stack, so the default deletion would be invalid; the override
        // just counts the call.
        void on_last_release() override { ++released; }
    } object;
    { SP<kept> a(&object); }
    EXPECT_EQ(object.released, 1);
    EXPECT_EQ(object.ref_count(), 0);
}

TEST(RefCounted, WeakBlockRaceYieldsOneBlock) {
    for (int round = 0; round < 100; ++round) {
        // Declared before p, so the counter still exists when p is destroyed at the end of the
        // round and the probe writes to it.
        std::atomic<int> destroyed{0};
        SP<probe> p = make_sp<probe>(&destroyed);
        std::atomic<int> ready{0};
        weak_block* seen[2] = {nullptr, nullptr};
        auto body = [&](int i) {
            ready.fetch_add(1);
            // Both threads spin until the other has arrived, which brings the two first calls
            // close enough to collide.
            while (ready.load() < 2) {
            }
            seen[i] = p->get_weak_block();
        };
        std::thread t1(body, 0), t2(body, 1);
        t1.join();
        t2.join();
        ASSERT_EQ(seen[0], seen[1]);
        ASSERT_NE(seen[0], nullptr);
    }
}

TEST(RefCounted, WeakRefOutlivesItsObject) {
    std::atomic<int> destroyed{0};
    SP<derived_probe> p = make_sp<derived_probe>(&destroyed);
    weak_ref<derived_probe> w(p.get());
    weak_ref<derived_probe> w2 = w;
    EXPECT_EQ(w.get_unsafe(), p.get());
    // The temporary reference from lock ends with this statement, so the count is back to 1 on the
    // next.
    EXPECT_EQ(w.lock(), p);
    EXPECT_EQ(p->ref_count(), 1);
    // Returns the existing block without adding a holder. The raw pointer stays readable after the
    // reset because w and w2 still hold the block.
    weak_block* block = p->get_weak_block();
    EXPECT_EQ(block->count.load(), 3); // the object and two handles
    p.reset();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(w.expired());
    EXPECT_EQ(w.get_unsafe(), nullptr);
    EXPECT_FALSE(w2.lock());
    EXPECT_EQ(block->object.load(), nullptr);
    EXPECT_EQ(block->count.load(), 2);
    // The last two handles free the block (ASan reports a leak or a double free otherwise).
}

// An upgrade racing with the release of the last strong reference either gets a live object (and
// then holds it alive) or nothing; it never revives or touches a destroyed one.
TEST(RefCounted, WeakUpgradeRacesWithLastRelease) {
    constexpr int rounds = 500;
    int upgraded = 0;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> destroyed{0};
        SP<probe> strong = make_sp<probe>(&destroyed);
        weak_ref<probe> weak(strong.get());
        std::atomic<bool> go{false};
        std::thread releaser([&] {
            while (!go.load()) {
            }
            strong.reset();
        });
        go.store(true);
        SP<probe> got;
        // An upgrade can fail while expired is still false, between the count reaching 0 and the
        // destructor clearing the pointer, so the loop tries again, up to 100 times.
        for (int i = 0; i < 100 && !got && !weak.expired(); ++i)
            got = weak.lock();
        if (got) {
            ++upgraded;
            ASSERT_EQ(got->payload, 42);
        }
        releaser.join();
        // After the join the strong handle is gone: either got holds the last count and nothing is
        // destroyed, or the releaser destroyed the object.
        ASSERT_EQ(destroyed.load(), got ? 0 : 1);
        got.reset();
        ASSERT_EQ(destroyed.load(), 1);
        ASSERT_FALSE(weak.lock());
    }
    // Both outcomes are legitimate; the point is that neither crashes or leaks.
    SUCCEED() << upgraded << " of " << rounds << " upgrades won the race";
}

/*
 * Checks that the re-entrant section and the spin lock keep threads apart by letting several of
 * them raise a plain counter under the lock: an overlap could lose an increment and leave the
 * total short.
 */
#include "lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Runs `body` on `threads` threads started together and joins them.
template <class F> void run_together(int threads, F body) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(body, t);
    for (std::thread& t : pool)
        t.join();
}

} // namespace

TEST(CriticalSection, IsReentrantOnOneThread) {
    critical_section* cs = nullptr;
    new_critical_section(&cs);
    ASSERT_NE(cs, nullptr);
    {
        critical_section_guard outer(&cs);
        // A lock that is not re-entrant would block here forever.
        critical_section_guard inner(&cs);
    }
    // Both levels were left: another thread gets in.
    bool other_got_in = false;
    // This needs a second thread, since the first could enter again even if a level were still
    // held.
    std::thread([&] {
        critical_section_guard g(&cs);
        other_got_in = true;
    }).join();
    EXPECT_TRUE(other_got_in);
    delete_critical_section(&cs);
    EXPECT_EQ(cs, nullptr);
}

TEST(CriticalSection, ExcludesOtherThreads) {
    critical_section* cs = nullptr;
    new_critical_section(&cs);
    long counter = 0; // deliberately not atomic
    constexpr int per_thread = 20000;
    run_together(4, [&](int) {
        for (int i = 0; i < per_thread; ++i) {
            critical_section_guard g(&cs);
            ++counter;
        }
    });
    EXPECT_EQ(counter, 4L * per_thread);
    delete_critical_section(&cs);
}

TEST(SpinLock, ExcludesOtherThreadsAndReleasesToZero) {
    spin_lock_word word{0};
    long counter = 0;
    constexpr int per_thread = 20000;
    run_together(4, [&](int) {
        for (int i = 0; i < per_thread; ++i) {
            spin_lock_guard g(&word);
            ++counter;
        }
    });
    EXPECT_EQ(counter, 4L * per_thread);
    EXPECT_EQ(word.load(), 0u);
    {
        spin_lock_guard g(&word);
        // Reads the word directly, because a second guard on this thread would spin without end.
        EXPECT_EQ(word.load(), 1u);
    }
    EXPECT_EQ(word.load(), 0u);
}

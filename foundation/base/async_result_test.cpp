/*
 * Races a producer thread against a consumer for 300 rounds and checks that exactly one side acts
 * on the value: the stored continuation, or the consumer itself when set_continuation returns
 * false.
 */
#include "async_result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

TEST(AsyncResult, ContinuationRunsOnceWhicheverSideComesSecond) {
    for (int round = 0; round < 300; ++round) {
        SP<async_result<std::string>> r = make_sp<async_result<std::string>>();
        std::atomic<int> continued{0};
        std::atomic<bool> go{false};
        std::thread producer([&] {
            while (!go.load()) {
            }
            r->fulfil("value");
        });
        go.store(true);
        bool stored = r->set_continuation([&] {
            EXPECT_EQ(r->get(), "value");
            continued.fetch_add(1);
        });
        // Joining first makes the count final, because a stored continuation runs on the producer
        // thread.
        producer.join();
        if (!stored) {
            ASSERT_TRUE(r->ready());
            continued.fetch_add(1); // the consumer proceeds itself
        }
        ASSERT_EQ(continued.load(), 1);
        ASSERT_EQ(r->get(), "value");
    }
}

/*
 * Tests the extension of a 32-bit tick to 64 bits, first on a local tick_clock with scripted
 * readings, then through the process-wide clock with the system tick and with a fake one. The
 * process-wide clock keeps its wrap state between tests, so the test that installs a fake tick
 * also puts the system tick back.
 */
#include "clock.h"

#include <gtest/gtest.h>

#include <time.h>

#include <vector>

TEST(Clock, TickExtensionCountsOnlyRealWraps) {
    struct step {
        uint32_t tick;
        int64_t expected;
    };
    // The two middle cases sit on either side of the limit: 0x50000000 - 0x10000000 is exactly
    // 2^30 and leaves the wrap count alone, while one more makes the next reading count as a wrap
    // and adds 2^32.
    struct {
        const char* name;
        std::vector<step> steps;
    } cases[] = {
        {"wrap from near the top", {{0xFFFFFF00u, 0xFFFFFF00}, {0x10, (int64_t{1} << 32) + 0x10}}},
        {"fall of 1000 ms is a reordering", {{5000, 5000}, {4000, 4000}, {6000, 6000}}},
        {"fall of exactly 2^30 is a reordering",
         {{0x50000000u, 0x50000000}, {0x10000000u, 0x10000000}}},
        {"fall of 2^30 + 1 is a wrap",
         {{0x50000001u, 0x50000001}, {0x10000000u, (int64_t{1} << 32) + 0x10000000}}},
        {"two wraps",
         {{0xF0000000u, 0xF0000000},
          {0x1, (int64_t{1} << 32) + 1},
          {0xF0000000u, (int64_t{1} << 32) + 0xF0000000},
          {0x2, (int64_t{2} << 32) + 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh clock, as the last tick and the wrap count carry over from step
        // to step.
        tick_clock clock;
        for (const step& s : c.steps)
            EXPECT_EQ(clock.extend(s.tick), s.expected) << "tick " << s.tick;
    }
}

TEST(Clock, NowFollowsTheMonotonicClockAndNeverFalls) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint32_t before = static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    int64_t a = clock_now_ms();
    int64_t b = clock_now_ms();
    EXPECT_LE(a, b);
    // The low 32 bits are the tick itself.
    EXPECT_LE(static_cast<uint32_t>(a) - before, 1000u);
}

TEST(Clock, FakeTickSourceIsExtended) {
    // Static, so that the lambda needs no capture and converts to the plain function pointer the
    // clock takes.
    static uint32_t fake = 0xFFFFFF00u;
    set_clock_tick_source([] { return fake; });
    EXPECT_EQ(clock_now_ms(), 0xFFFFFF00);
    fake = 0x10;
    EXPECT_EQ(clock_now_ms(), (int64_t{1} << 32) + 0x10);
    // This also clears the wrap counted above, which is why the next reading lies below 2^32.
    set_clock_tick_source(nullptr);
    EXPECT_LT(clock_now_ms(), int64_t{1} << 32);
}

TEST(Clock, SecondsSinceProcessStartIsSmallAndGrows) {
    // The first call fixes the start time for the whole process, so the second can differ only by
    // the time passed between them.
    double a = seconds_since_process_start();
    double b = seconds_since_process_start();
    EXPECT_GE(a, 0.0);
    EXPECT_LE(a, b);
    EXPECT_LT(a, 24 * 3600.0);
}

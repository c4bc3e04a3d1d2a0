#pragma once
// clock_now_ms: the process-wide monotonic millisecond clock that every deadline, delay and
// time-out of the system uses. It extends the system's 32-bit millisecond tick count (which wraps
// every 49.7 days) with a wrap counter in the high 32 bits, so it counts from boot, has the tick's
// resolution, and never goes backwards for the life of the process.

#include <cstdint>

#include "lock.h"

// The wrap-extension state of one 32-bit tick count.
struct tick_clock {
    uint32_t last_tick = 0;
    uint32_t wraps = 0;
    spin_lock_word lock{0};

    // Extends one reading of the tick. A tick that falls by more than 2^30 ms counts as a wrap; a
    // smaller fall (two threads reading the tick in the opposite order to taking the lock) does
    // not. Any thread.
    int64_t extend(uint32_t tick);
};

// Milliseconds of the monotonic clock. Any thread.
int64_t clock_now_ms();

// Seconds since the process was created (for start-up timing lines). Any thread.
double seconds_since_process_start();

// Test seam: replaces the system tick count that clock_now_ms extends, and starts a fresh wrap
// state (last tick 0, no wraps). Null restores the system's tick. Install it while no other thread
// reads the clock.
using clock_tick_source = uint32_t (*)();
void set_clock_tick_source(clock_tick_source source);

#include "clock.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

int64_t tick_clock::extend(uint32_t tick) {
    spin_lock_guard guard(&lock);
    if (tick < last_tick && last_tick - tick > 0x40000000u)
        ++wraps;
    last_tick = tick;
    return static_cast<int64_t>((static_cast<uint64_t>(wraps) << 32) | tick);
}

namespace {

uint32_t system_tick() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

// Constant-initialised, so the clock works in static initialisers of other files too.
tick_clock g_clock;
std::atomic<clock_tick_source> g_tick_source{nullptr};

double timespec_seconds(const timespec& ts) {
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The process's start on CLOCK_BOOTTIME, from field 22 of /proc/self/stat (clock ticks since
// boot); when that cannot be read, the first call counts as the start.
double process_start_boottime() {
    double start = -1;
    if (FILE* f = std::fopen("/proc/self/stat", "r")) {
        char buffer[1024];
        size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        buffer[n] = 0;
        // The command name (field 2) may hold blanks and parentheses: fields resume after the last
        // closing parenthesis.
        if (const char* p = std::strrchr(buffer, ')')) {
            unsigned long long starttime = 0;
            int field = 2;
            const char* q = p + 1;
            while (*q && field < 22) {
                while (*q == ' ')
                    ++q;
                ++field;
                if (field == 22) {
                    if (std::sscanf(q, "%llu", &starttime) == 1)
                        start = static_cast<double>(starttime) /
                                static_cast<double>(sysconf(_SC_CLK_TCK));
                    break;
                }
                while (*q && *q != ' ')
                    ++q;
            }
        }
    }
    if (start < 0) {
        timespec now;
        clock_gettime(CLOCK_BOOTTIME, &now);
        start = timespec_seconds(now);
    }
    return start;
}

} // namespace

int64_t clock_now_ms() {
    clock_tick_source source = g_tick_source.load(std::memory_order_acquire);
    return g_clock.extend(source ? source() : system_tick());
}

void set_clock_tick_source(clock_tick_source source) {
    {
        spin_lock_guard guard(&g_clock.lock);
        g_clock.last_tick = 0;
        g_clock.wraps = 0;
    }
    g_tick_source.store(source, std::memory_order_release);
}

double seconds_since_process_start() {
    static const double start = process_start_boottime();
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return timespec_seconds(now) - start;
}

#pragma once
// Time for tests, stepped by hand: a timer_scheduler whose items run only when the test advances
// the clock, and the clock itself (clock_now_ms through set_clock_tick_source). Items run in
// deadline order (posting order among equal deadlines), each with the clock at its deadline.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "clock.h"
#include "timer_scheduler.h"

class manual_timer_scheduler final : public timer_scheduler {
public:
    manual_timer_scheduler() {
        s_tick = 1000000;
        set_clock_tick_source(&tick);
    }
    ~manual_timer_scheduler() override { set_clock_tick_source(nullptr); }

    void post(std::function<void()> fn, uint32_t delay_ms) override {
        schedule(std::move(fn), int32_t(delay_ms));
    }
    SP<timeout_work_proxy> schedule(std::function<void()> fn, int32_t delay_ms) override {
        SP<timeout_work_proxy> proxy = make_sp<timeout_work_proxy>(std::move(fn));
        m_items.push_back({int64_t(s_tick) + std::max(0, delay_ms), m_sequence++, proxy});
        return proxy;
    }
    void cancel(const SP<timeout_work_proxy>& proxy) override {
        if (proxy)
            proxy->cancel();
    }

    // Runs everything due within the next `ms` milliseconds, then leaves the clock there.
    void advance(int64_t ms) {
        int64_t target = int64_t(s_tick) + ms;
        for (;;) {
            auto next = std::min_element(m_items.begin(), m_items.end(), [](auto& a, auto& b) {
                return a.deadline != b.deadline ? a.deadline < b.deadline : a.sequence < b.sequence;
            });
            if (next == m_items.end() || next->deadline > target)
                break;
            item due = *next;
            m_items.erase(next);
            s_tick = uint32_t(std::max<int64_t>(due.deadline, s_tick));
            due.proxy->fire();
        }
        s_tick = uint32_t(target);
    }
    // Items still queued whose function was not cancelled.
    size_t live_items() const {
        return size_t(std::count_if(m_items.begin(), m_items.end(),
                                    [](const item& i) { return i.proxy->pending(); }));
    }
    int64_t now() const { return s_tick; }

private:
    struct item {
        int64_t deadline;
        uint64_t sequence;
        SP<timeout_work_proxy> proxy;
    };
    static uint32_t tick() { return s_tick; }
    static inline uint32_t s_tick = 0;
    std::vector<item> m_items;
    uint64_t m_sequence = 0;
};

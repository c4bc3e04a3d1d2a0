#pragma once
// Timers over a work_queue: post a function after a delay, or schedule one with a handle that can
// cancel it before it runs.
//
// A cancel only empties the handle's stored function; the queued item stays and runs at its
// deadline as a no-op, then releases the handle. A cancel from inside the running function leaves
// that call intact; the function is released once it returns.
//
// Thread-safety: schedule and cancel take no lock; use a handle on the thread of its queue (the
// UI thread for the ui_work_queue).

#include <cstdint>
#include <functional>

#include "ref_counted.h"

class work_queue;

class timeout_work_proxy final : public ref_counted {
public:
    explicit timeout_work_proxy(std::function<void()> fn) : m_fn(std::move(fn)) {}
    // Runs the stored function once, unless it was cancelled or ran already.
    void fire();
    // Drops the stored function (nothing happens when it is empty).
    void cancel() { m_fn = nullptr; }
    bool pending() const { return static_cast<bool>(m_fn); }

private:
    std::function<void()> m_fn;
};

class timer_scheduler {
public:
    virtual ~timer_scheduler() = default;
    virtual void post(std::function<void()> fn, uint32_t delay_ms) = 0;
    virtual SP<timeout_work_proxy> schedule(std::function<void()> fn, int32_t delay_ms) = 0;
    // A null handle is ignored.
    virtual void cancel(const SP<timeout_work_proxy>& proxy) = 0;
};

class work_queue_timer_scheduler final : public timer_scheduler {
public:
    explicit work_queue_timer_scheduler(work_queue* queue) : m_queue(queue) {}
    void post(std::function<void()> fn, uint32_t delay_ms) override;
    SP<timeout_work_proxy> schedule(std::function<void()> fn, int32_t delay_ms) override;
    void cancel(const SP<timeout_work_proxy>& proxy) override;

private:
    work_queue* m_queue;
};

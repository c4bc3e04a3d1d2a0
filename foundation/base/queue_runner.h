#pragma once
// Runners of a worker thread's work_queue.
//
// basic_queue_runner wakes its thread through a counting semaphore: a wake increments the wake
// count and posts the semaphore only when the count was 0, so a burst of pushes costs one post per
// drain cycle. The runner clears the count before it drains the queue, so a push made while items
// run posts again and the next wait returns at once; no wake is ever lost.
//
// thread_queue_runner owns a named thread that waits (without time-out when nothing is timed,
// else until the next deadline, at least 1 ms, on the monotonic clock), drains what is due and
// runs each item once. Destroying it lets the thread run the items due at that moment, then joins
// it; later items stay in the queue.
//
// Thread-safety: wake() from any thread; wait() and run_due() only on the runner's own thread.
// The runner must outlive every push that may still read it from the queue.

#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "thread.h"
#include "work_queue.h"

class basic_queue_runner : public work_queue_runner {
public:
    // Attaches to the queue (the queue's runner field points here until destruction).
    explicit basic_queue_runner(work_queue* queue);
    // Detaches from the queue and frees the semaphore.
    ~basic_queue_runner() override;
    basic_queue_runner(const basic_queue_runner&) = delete;
    basic_queue_runner& operator=(const basic_queue_runner&) = delete;

    void wake() override;

    // Blocks until woken, or until `next_deadline` (a clock_now_ms value; 0 waits for a wake only)
    // has passed, waiting at least 1 ms when a deadline is given.
    void wait(int64_t next_deadline);
    // Clears the wake count, then runs every due item in queue order (each run once, then
    // deleted). Returns the queue's next deadline, 0 when nothing timed is left.
    int64_t run_due();

protected:
    void clear_wakes() { m_wake_count.exchange(0, std::memory_order_acq_rel); }
    // Runs the due items without touching the wake count; returns the next deadline.
    int64_t drain();

public:
    // Posts the semaphore holds now (for tests; stale at once).
    int pending_wakes() const;
    work_queue* queue() const { return m_queue; }

private:
    work_queue* m_queue;
    mutable sem_t m_wake_semaphore;
    std::atomic<int32_t> m_wake_count{0};
};

class thread_queue_runner final : public basic_queue_runner {
public:
    // Attaches and starts the thread, which names itself `name` (a static text).
    thread_queue_runner(work_queue* queue, const char* name);
    // Stops and joins the thread (it first runs what is due), then detaches.
    ~thread_queue_runner() override;

private:
    static uint32_t thread_main(void* self);

    const char* m_name;
    std::atomic<bool> m_running{true};
    thread_handle m_thread = nullptr;
};

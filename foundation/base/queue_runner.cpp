/*
 * Blocks a thread on a semaphore until its queue has work, then takes the due items and runs them
 * one by one. The deadline returned by one drain limits the next wait, and 0 means no limit.
 * Callers of wake and the waiting thread share the wake count and the semaphore.
 */
#include "queue_runner.h"

#include <errno.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "clock.h"

basic_queue_runner::basic_queue_runner(work_queue* queue) : m_queue(queue) {
    sem_init(&m_wake_semaphore, 0, 0);
    m_queue->set_runner(this);
}

basic_queue_runner::~basic_queue_runner() {
    // Another runner may have attached since, and its registration must stay.
    if (m_queue->runner() == this)
        m_queue->set_runner(nullptr);
    sem_destroy(&m_wake_semaphore);
}

void basic_queue_runner::wake() {
    // Three wakes in a row see the old counts 0, 1 and 2, so just the first one posts.
    if (m_wake_count.fetch_add(1, std::memory_order_acq_rel) == 0)
        sem_post(&m_wake_semaphore);
}

void basic_queue_runner::wait(int64_t next_deadline) {
    if (next_deadline == 0) {
        while (sem_wait(&m_wake_semaphore) != 0 && errno == EINTR) {
        }
        return;
    }
    int64_t wait_ms = std::max<int64_t>(1, next_deadline - clock_now_ms());
    // The monotonic clock: a change of the wall clock neither shortens nor stretches the wait.
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(wait_ms / 1000);
    until.tv_nsec += static_cast<long>(wait_ms % 1000) * 1000000L;
    // The timed wait rejects a nanosecond field of a full second or more: 700000000 plus 500 ms
    // gives 1200000000, carried as 1 s and 200000000.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so a retry after a signal does not extend the wait.
    while (sem_clockwait(&m_wake_semaphore, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
    }
}

int64_t basic_queue_runner::run_due() {
    m_wake_count.exchange(0, std::memory_order_acq_rel);
    return drain();
}

int64_t basic_queue_runner::drain() {
    std::vector<work_queue_entry> due;
    int64_t next_deadline = 0;
    m_queue->take_due(due, &next_deadline);
    for (work_queue_entry& entry : due) {
        entry.item->run();
        entry.item.reset();
    }
    return next_deadline;
}

int basic_queue_runner::pending_wakes() const {
    int value = 0;
    sem_getvalue(&m_wake_semaphore, &value);
    return value;
}

thread_queue_runner::thread_queue_runner(work_queue* queue, const char* name)
    : basic_queue_runner(queue), m_name(name) {
    m_thread = create_thread(&thread_queue_runner::thread_main, this);
}

thread_queue_runner::~thread_queue_runner() {
    // The flag is stored before the wake, so the roused thread reads false. The join must end
    // here, before the base destructor destroys the semaphore.
    m_running.store(false, std::memory_order_release);
    wake();
    wait_and_close_handle(m_thread);
}

uint32_t thread_queue_runner::thread_main(void* raw) {
    auto* self = static_cast<thread_queue_runner*>(raw);
    set_thread_name_for_debugger(self->m_name);
    int64_t next_deadline = 0;
    for (;;) {
        self->wait(next_deadline);
        // The count is cleared before the flag is read: a stop asked after this point wakes the
        // semaphore again, one asked before it is seen now. Either way the items due now still run.
        self->clear_wakes();
        bool running = self->m_running.load(std::memory_order_acquire);
        next_deadline = self->drain();
        if (!running)
            return 0;
    }
}

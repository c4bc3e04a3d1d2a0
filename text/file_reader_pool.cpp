/*
 * Runs file loads on a bounded set of short-lived threads that share one locked queue. A submitted
 * job either gets a thread of its own or waits in the queue, and each thread drains that queue
 * before it ends. Jobs are held there as raw pointers: submitting releases the unique_ptr, and the
 * thread that runs the job takes ownership again. The lock is dropped while a job runs, so loads
 * overlap and submitters are not held up by them.
 */
#include "file_reader_pool.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "clock.h"
#include "file_load_job.h"
#include "lock.h"
#include "log.h"
#include "thread.h"

namespace {

struct reader_pool {
    critical_section* lock = nullptr;
    // Owned jobs, oldest first.
    std::vector<file_load_job*> pending;
    int32_t running = 0;
    int32_t limit = 0;

    reader_pool() { new_critical_section(&lock); }
};

// Never destroyed: reader threads may still be finishing when static destructors run.
reader_pool& pool() {
    static reader_pool* instance = new reader_pool;
    return *instance;
}

void run_job(file_load_job* job) {
    std::unique_ptr<file_load_job> owned(job);
    owned->run_on_reader();
    owned->run();
    file_load_job::compile_awaited_syntax(std::move(owned));
}

uint32_t reader_main(void* argument) {
    set_thread_name_for_debugger("file_read_thread");
    run_job(static_cast<file_load_job*>(argument));
    reader_pool& p = pool();
    enter_critical_section(p.lock);
    while (!p.pending.empty()) {
        file_load_job* job = p.pending.front();
        p.pending.erase(p.pending.begin());
        leave_critical_section(p.lock);
        run_job(job);
        enter_critical_section(p.lock);
    }
    // Still under the lock that saw the queue empty: a submit comes either before that check, and
    // its job is taken here, or after this decrement, and it can start a new reader.
    --p.running;
    p.pending.shrink_to_fit();
    leave_critical_section(p.lock);
    return 0;
}

// Starts a reader for `job`, counted as running. The caller holds the lock. When the system
// refuses a thread, the job goes back to the front of the queue for the next reader.
void start_reader_locked(reader_pool& p, file_load_job* job) {
    ++p.running;
    thread_handle thread = create_thread(reader_main, job);
    if (!thread) {
        --p.running;
        p.pending.insert(p.pending.begin(), job);
        log_line() << "unable to start a file reader thread";
        return;
    }
    close_handle_at(&thread);
}

} // namespace

void file_reader_pool_submit(std::unique_ptr<file_load_job> job) {
    reader_pool& p = pool();
    critical_section_guard guard(&p.lock);
    // With the limit still 0, 0 < 0 is false, so the job queues.
    if (p.running < p.limit)
        start_reader_locked(p, job.release());
    else
        p.pending.push_back(job.release());
}

bool file_reader_pool_move_to_front(const file_load_job* job) {
    reader_pool& p = pool();
    critical_section_guard guard(&p.lock);
    auto it = std::find(p.pending.begin(), p.pending.end(), job);
    if (it == p.pending.end())
        return false;
    // Moves one job and keeps the order of the rest: A B C D with C chosen becomes C A B D.
    std::rotate(p.pending.begin(), it, it + 1);
    return true;
}

void start_file_reading(int32_t limit) {
    reader_pool& p = pool();
    critical_section_guard guard(&p.lock);
    if (p.limit != 0 || limit <= 0)
        return;
    p.limit = limit;
    // A refused thread puts its job back in front, so the second pass tries that same job again.
    for (int i = 0; i < 2 && !p.pending.empty() && p.running < p.limit; ++i) {
        file_load_job* job = p.pending.front();
        p.pending.erase(p.pending.begin());
        start_reader_locked(p, job);
    }
}

file_reader_pool_state file_reader_pool_snapshot() {
    reader_pool& p = pool();
    critical_section_guard guard(&p.lock);
    return file_reader_pool_state{p.pending.size(), p.running, p.limit};
}

bool reset_file_reader_pool_for_testing(int32_t timeout_ms) {
    int64_t deadline = clock_now_ms() + timeout_ms;
    reader_pool& p = pool();
    for (;;) {
        {
            critical_section_guard guard(&p.lock);
            if (p.running == 0 && p.pending.empty()) {
                p.limit = 0;
                return true;
            }
        }
        // Checked after the idle test, so even a timeout of 0 looks at the pool once.
        if (clock_now_ms() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

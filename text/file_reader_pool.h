#pragma once
// The reader pool: the process-wide queue of file loads and the "file_read_thread" threads that
// run them.
//
// At most `limit` readers run at once; the limit is 0 until the application enables reading (once
// the windows of the previous run are restored), so every load started during start-up waits.
// Pending jobs are served first in, first out, except that the job of the buffer the user looks
// at can be moved to the front. A reader runs one job, posts its completion to the UI work queue,
// then takes pending jobs from the front until none is left, and ends.
//
// Thread-safety: every function may be called from any thread; one process-wide critical section
// guards the queue, the running count and the limit, and threads are started under it.

#include <cstddef>
#include <cstdint>
#include <memory>

class file_load_job;

// Runs the job on a reader when fewer than the limit run, else appends it to the queue. The pool
// owns the job until its completion is posted.
void file_reader_pool_submit(std::unique_ptr<file_load_job> job);

// Moves a pending job to the front of the queue; false when it is not pending (running or done).
bool file_reader_pool_move_to_front(const file_load_job* job);

// When no limit is set yet, sets it and starts readers for at most the first two pending jobs;
// the others are taken by readers as they finish, or by new readers started by later loads while
// fewer than `limit` run. Does nothing once a limit is set.
void start_file_reading(int32_t limit);

struct file_reader_pool_state {
    size_t pending = 0;
    int32_t running = 0;
    int32_t limit = 0;
};
// A snapshot (stale as soon as it returns), for tests and diagnostics.
file_reader_pool_state file_reader_pool_snapshot();

// Test seam: waits (bounded by `timeout_ms`) until no reader runs and the queue is empty, then
// sets the limit back to 0. False when the pool did not become idle in time (the limit stays).
bool reset_file_reader_pool_for_testing(int32_t timeout_ms = 30000);

#pragma once
// io_thread_pool: runs I/O requests on a few "io_worker" threads served from eight priority lists
// (list 0 first, first in first out within a list), and owns the "io_compute" thread through which
// every result passes before it reaches the main queue (the ui_work_queue in the editor).
//
// Delivery of a result (result_helper::post): the worker pushes it to the compute queue; on
// "io_compute" its deliver_async runs (parsing and decoding stay off the UI thread), then it is
// pushed to the main queue, where deliver_main runs and the result is deleted. All results of all
// workers pass the single compute thread, so the asynchronous steps never run at once and the main
// steps see the same order.
//
// Lifetimes: a request is held by its list while queued, by the executing worker, and by every
// result that refers to it. The worker hands its own reference to the request's last result, so a
// request (and the callback objects it owns, which may hold UI objects) dies on the main queue's
// thread after its main step, never on a worker. Results keep the main queue itself, not the
// worker's context, so results still waiting on the compute or main queue after the pool is gone
// touch nothing of it; each is deleted exactly once, run or not.
//
// Destruction: stops the workers (requests still listed are dropped unrun, on the destroying
// thread), joins them, lets "io_compute" run what is due, joins it, and deletes what is left on the
// compute queue unrun. Results already on the main queue are delivered when that queue runs.
//
// Thread-safety: submit from any thread. The pool must be destroyed by the thread that owns the
// main queue's runner (the UI thread), or after that runner is gone.

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "queue_runner.h"
#include "ref_counted.h"
#include "thread.h"
#include "work_queue.h"

class io_thread_pool;
struct critical_section;

// One per "io_worker" thread; passed to every request it executes. Valid only during execute.
struct io_worker_context {
    io_thread_pool* pool = nullptr;
    work_queue* main_queue = nullptr;
    work_queue* compute_queue = nullptr;
    std::atomic<bool> stop{false};
    thread_handle thread = nullptr;
};

class io_request : public ref_counted {
public:
    // Runs on one worker. `self` holds the list's reference to this request; the request may move
    // it into the last result it sends (see the file comment), else the worker drops it after.
    virtual void execute(io_worker_context& context, SP<io_request>& self) = 0;
    // Whether the pool's helpers may run it as well as its workers: requests that come in large
    // numbers at once and each wait mostly on system calls (a folder's listing and stats).
    virtual bool helpers_may_run() const { return false; }

private:
    friend class io_thread_pool;
    io_request* m_next = nullptr;
    io_request* m_previous = nullptr;
};

// run() on the worker, then complete() on the main queue's thread.
class basic_io_request : public io_request {
public:
    virtual void run() = 0;
    virtual void complete() = 0;
    void execute(io_worker_context& context, SP<io_request>& self) final;
};

// run() on the worker only; nothing is posted.
class pure_io_request : public io_request {
public:
    virtual void run() = 0;
    void execute(io_worker_context&, SP<io_request>&) final { run(); }
};

class basic_io_request_work_item final : public work_item {
public:
    explicit basic_io_request_work_item(SP<io_request> request) : m_request(std::move(request)) {}
    void run() override;

private:
    SP<io_request> m_request;
};

// One outcome of a request on its way to the main queue.
class result_helper {
public:
    virtual ~result_helper() = default;
    virtual void deliver_async() = 0;
    virtual void deliver_main() = 0;

    // Sends the result on its way from a worker: the request reference (the worker's own when
    // moved in, else a new one) stays with the result until it is deleted after its main step.
    static void post(std::unique_ptr<result_helper> result, io_worker_context& context,
                     SP<io_request> request);

    class async_work_item final : public work_item {
    public:
        explicit async_work_item(std::unique_ptr<result_helper> result)
            : m_result(std::move(result)) {}
        void run() override;

    private:
        std::unique_ptr<result_helper> m_result;
    };

    class main_work_item final : public work_item {
    public:
        explicit main_work_item(std::unique_ptr<result_helper> result)
            : m_result(std::move(result)) {}
        void run() override;

    private:
        std::unique_ptr<result_helper> m_result;
    };

private:
    SP<io_request> m_request;
    work_queue* m_main_queue = nullptr;
};

class io_thread_pool {
public:
    static constexpr int list_count = 8;

    // Starts `worker_count` "io_worker" threads and the "io_compute" thread. Results are delivered
    // to `main_queue`. Up to `helper_count` "io_helper" threads are started when the first request
    // that helpers may run arrives; they run only such requests, taken from the same lists in the
    // same order, beside the workers (which run every request), and their results go the same way.
    io_thread_pool(work_queue* main_queue, int worker_count, int helper_count = 0);
    ~io_thread_pool();
    io_thread_pool(const io_thread_pool&) = delete;
    io_thread_pool& operator=(const io_thread_pool&) = delete;

    // Appends the request to list `list_index` (clamped to 0-7), taking one reference. A null
    // request is ignored.
    void submit(SP<io_request> request, int list_index);

    work_queue* main_queue() const { return m_main_queue; }
    // Points at the pool while it lives, then at null (set first thing by the destructor): for a
    // main step that may run after the pool is gone and would submit more work.
    std::shared_ptr<io_thread_pool* const> alive() const { return m_alive; }
    work_queue* compute_queue() { return &m_compute_queue; }
    int worker_count() const { return static_cast<int>(m_workers.size()); }
    // Helpers started so far.
    int helper_count() const;

private:
    struct request_list {
        io_request* head = nullptr;
        io_request* tail = nullptr;
    };

    static uint32_t worker_main(void* context);
    static uint32_t helper_main(void* context);
    // The head of the first non-empty list (for a helper: the first request helpers may run, in
    // the same order), unlinked, with the list's reference; null when none.
    io_request* take_next(bool for_helper = false);
    // Under the lock: starts the helpers on the first request they may run.
    void start_helpers();
    void stop_threads(std::vector<std::unique_ptr<io_worker_context>>& threads, sem_t* semaphore);

    std::shared_ptr<io_thread_pool*> m_alive;
    request_list m_lists[list_count];
    critical_section* m_lock = nullptr;
    sem_t m_request_semaphore;
    // Posted once more for each request helpers may run.
    sem_t m_helper_semaphore;
    int m_helpers_wanted;
    std::atomic<bool> m_stopping{false};
    work_queue* m_main_queue;
    work_queue m_compute_queue;
    std::unique_ptr<thread_queue_runner> m_compute_runner;
    std::vector<std::unique_ptr<io_worker_context>> m_workers;
    std::vector<std::unique_ptr<io_worker_context>> m_helpers; // under the lock
};

/*
 * Implements the priority lists, the threads that empty them and the way results travel back.
 * submit links a request into a list under the lock and then posts a semaphore; a woken thread
 * unlinks the first request it may run and executes it outside the lock. While listed, a request
 * is held by a bare reference that submit detaches and that the taker adopts or releases. The
 * destructor depends on its order: threads are joined before the lists, queues, semaphores and
 * lock go.
 */
#include "io_thread_pool.h"

#include <errno.h>

#include <algorithm>

#include "lock.h"

// Goes straight to the main queue and not through the compute queue, so a completion may overtake
// a result that result_helper::post sent earlier. Nothing of this object may be touched after the
// push, since the main thread may already have completed and deleted it.
void basic_io_request::execute(io_worker_context& context, SP<io_request>& self) {
    run();
    // The worker's reference goes with the item, so complete() and the last release both happen
    // on the main queue's thread.
    context.main_queue->push(std::make_unique<basic_io_request_work_item>(std::move(self)), 0);
}

void basic_io_request_work_item::run() {
    static_cast<basic_io_request*>(m_request.get())->complete();
}

void result_helper::post(std::unique_ptr<result_helper> result, io_worker_context& context,
                         SP<io_request> request) {
    result->m_request = std::move(request);
    // Copied out of the context, because the result may outlive the worker that owns it.
    result->m_main_queue = context.main_queue;
    context.compute_queue->push(std::make_unique<async_work_item>(std::move(result)), 0);
}

void result_helper::async_work_item::run() {
    m_result->deliver_async();
    // Read before m_result is moved away, since the result is what holds the pointer.
    work_queue* main_queue = m_result->m_main_queue;
    main_queue->push(std::make_unique<main_work_item>(std::move(m_result)), 0);
}

void result_helper::main_work_item::run() {
    m_result->deliver_main();
    // The result, and with it possibly the last reference to its request, goes when this item is
    // deleted by the runner, still on this thread.
}

io_thread_pool::io_thread_pool(work_queue* main_queue, int worker_count, int helper_count)
    : m_alive(std::make_shared<io_thread_pool*>(this)), m_helpers_wanted(std::max(0, helper_count)),
      m_main_queue(main_queue) {
    new_critical_section(&m_lock);
    sem_init(&m_request_semaphore, 0, 0);
    sem_init(&m_helper_semaphore, 0, 0);
    m_compute_runner = std::make_unique<thread_queue_runner>(&m_compute_queue, "io_compute");
    // At least one worker is started: a count of 0 or -2 gives 1, as requests that helpers may not
    // run have no other thread.
    worker_count = std::max(1, worker_count);
    for (int i = 0; i < worker_count; ++i) {
        auto context = std::make_unique<io_worker_context>();
        context->pool = this;
        context->main_queue = m_main_queue;
        context->compute_queue = &m_compute_queue;
        // The context is filled in before its thread starts reading it, and being on the heap it
        // keeps its address when m_workers grows.
        context->thread = create_thread(&io_thread_pool::worker_main, context.get());
        m_workers.push_back(std::move(context));
    }
}

// Expects m_stopping to be set already: a thread woken by its post before its own stop flag is
// stored still sees m_stopping and leaves. One post per thread is enough, as a leaving thread uses
// up at most one.
void io_thread_pool::stop_threads(std::vector<std::unique_ptr<io_worker_context>>& threads,
                                  sem_t* semaphore) {
    for (size_t i = 0; i < threads.size(); ++i)
        sem_post(semaphore);
    for (auto& thread : threads) {
        thread->stop.store(true, std::memory_order_release);
        wait_and_close_handle(thread->thread);
    }
    threads.clear();
}

io_thread_pool::~io_thread_pool() {
    *m_alive = nullptr;
    m_stopping.store(true, std::memory_order_release);
    std::vector<std::unique_ptr<io_worker_context>> helpers;
    {
        // submit may add helpers under this lock, so they are taken out under it. The joins come
        // after the unlock, because a helper still in take_next needs the lock to finish.
        critical_section_guard guard(&m_lock);
        m_helpers_wanted = 0; // none starts from here on
        helpers.swap(m_helpers);
    }
    stop_threads(helpers, &m_helper_semaphore);
    stop_threads(m_workers, &m_request_semaphore);
    // Requests never executed are dropped here; their callbacks are never called.
    while (io_request* request = take_next())
        request->release();
    // The compute runner runs what is due, then its queue deletes anything left, unrun.
    m_compute_runner.reset();
    // Has to follow the runner's end, when no other thread takes items from this queue.
    m_compute_queue.clear();
    sem_destroy(&m_helper_semaphore);
    sem_destroy(&m_request_semaphore);
    delete_critical_section(&m_lock);
}

void io_thread_pool::submit(SP<io_request> request, int list_index) {
    if (!request)
        return;
    // Out-of-range indexes go to the nearest list: -1 becomes 0 and 12 becomes 7.
    list_index = std::clamp(list_index, 0, list_count - 1);
    io_request* r = request.detach();
    // Asked before the request is listed: once the lock is released another thread may run and
    // delete it, so r must not be used after the block.
    const bool helpers = r->helpers_may_run();
    {
        critical_section_guard guard(&m_lock);
        if (helpers)
            start_helpers();
        request_list& list = m_lists[list_index];
        r->m_next = nullptr;
        r->m_previous = list.tail;
        if (list.tail)
            list.tail->m_next = r;
        else
            list.head = r;
        list.tail = r;
    }
    // Every request wakes a worker; one helpers may run wakes a helper too (whoever comes second
    // finds it gone and waits again).
    sem_post(&m_request_semaphore);
    if (helpers)
        sem_post(&m_helper_semaphore);
}

// The first call starts all the wanted helpers; later calls find the number reached and do
// nothing.
void io_thread_pool::start_helpers() {
    while (static_cast<int>(m_helpers.size()) < m_helpers_wanted) {
        auto context = std::make_unique<io_worker_context>();
        context->pool = this;
        context->main_queue = m_main_queue;
        context->compute_queue = &m_compute_queue;
        context->thread = create_thread(&io_thread_pool::helper_main, context.get());
        if (!context->thread) {
            // A failed start lowers the goal to what is running, so later submits do not try
            // again: 4 wanted with 2 running becomes 2. Workers still serve these requests.
            m_helpers_wanted = static_cast<int>(m_helpers.size());
            break;
        }
        m_helpers.push_back(std::move(context));
    }
}

int io_thread_pool::helper_count() const {
    critical_section_guard guard(&m_lock);
    return static_cast<int>(m_helpers.size());
}

io_request* io_thread_pool::take_next(bool for_helper) {
    critical_section_guard guard(&m_lock);
    for (request_list& list : m_lists) {
        io_request* r = list.head;
        // A helper may skip entries, so the one taken can sit mid-list: from p, h, q it takes h
        // and the code below joins p to q.
        while (r && for_helper && !r->helpers_may_run())
            r = r->m_next;
        if (!r)
            continue;
        if (r->m_previous)
            r->m_previous->m_next = r->m_next;
        else
            list.head = r->m_next;
        if (r->m_next)
            r->m_next->m_previous = r->m_previous;
        else
            list.tail = r->m_previous;
        r->m_next = r->m_previous = nullptr;
        return r;
    }
    return nullptr;
}

uint32_t io_thread_pool::worker_main(void* raw) {
    auto* context = static_cast<io_worker_context*>(raw);
    io_thread_pool* pool = context->pool;
    set_thread_name_for_debugger("io_worker");
    while (!pool->m_stopping.load(std::memory_order_acquire) &&
           !context->stop.load(std::memory_order_acquire)) {
        // The lists are tried before the semaphore, so a post may outlive its request; it then
        // costs one empty round. The flags are read before every take, so a stopping worker leaves
        // the rest listed.
        io_request* taken = pool->take_next();
        if (!taken) {
            // A signal can interrupt sem_wait, in which case the wait is simply repeated.
            while (sem_wait(&pool->m_request_semaphore) != 0 && errno == EINTR) {
            }
            continue;
        }
        SP<io_request> request = SP<io_request>::adopt(taken);
        // execute may move the reference out of request; if it does not, the reference is dropped
        // here at the end of the round.
        request->execute(*context, request);
    }
    return 0;
}

// The same loop as worker_main on the helpers' own semaphore, so requests they may not run never
// wake them.
uint32_t io_thread_pool::helper_main(void* raw) {
    auto* context = static_cast<io_worker_context*>(raw);
    io_thread_pool* pool = context->pool;
    set_thread_name_for_debugger("io_helper");
    while (!pool->m_stopping.load(std::memory_order_acquire) &&
           !context->stop.load(std::memory_order_acquire)) {
        io_request* taken = pool->take_next(true);
        if (!taken) {
            while (sem_wait(&pool->m_helper_semaphore) != 0 && errno == EINTR) {
            }
            continue;
        }
        SP<io_request> request = SP<io_request>::adopt(taken);
        request->execute(*context, request);
    }
    return 0;
}

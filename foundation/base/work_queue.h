#pragma once
// work_queue: items ordered by a deadline on clock_now_ms, drained by the runner attached to the
// queue on the runner's own thread. Every thread reaches another (above all the UI thread) by
// posting items to that thread's queue.
//
// Order: entries are sorted by deadline; equal deadlines keep push order; deadline 0 ("as soon as
// possible") stands before every timed entry, even one whose deadline passed long ago.
//
// Thread-safety: any thread may push; only the attached runner calls take_due. The queue's lock
// covers the array only: the runner is woken after it is released, under a second lock that
// set_runner also takes, so that a runner is never woken once it has detached.
//
// Ownership: the queue owns an item from push until take_due hands it to the runner, which runs it
// once and deletes it. clear() and the destructor delete items that never ran.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct critical_section;

class work_item {
public:
    virtual ~work_item() = default;
    virtual void run() = 0;
};

// Runs a copy of a function object.
class function_item final : public work_item {
public:
    explicit function_item(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void run() override { m_fn(); }

private:
    std::function<void()> m_fn;
};

// Calls a plain function with a pointer; nothing is freed on the pointer's behalf.
class callback_work_item final : public work_item {
public:
    callback_work_item(void (*fn)(void*), void* data) : m_fn(fn), m_data(data) {}
    void run() override { m_fn(m_data); }

private:
    void (*m_fn)(void*);
    void* m_data;
};

// How a queue tells its runner that something was pushed. wake() is called from the pushing
// thread, outside the lock of the queue's array but inside the lock that guards the runner: it
// must not push to the queue or attach a runner.
class work_queue_runner {
public:
    virtual ~work_queue_runner() = default;
    virtual void wake() = 0;
};

struct work_queue_entry {
    int64_t deadline; // clock_now_ms value; 0 = as soon as possible
    std::unique_ptr<work_item> item;
};

class work_queue {
public:
    work_queue();
    ~work_queue();
    work_queue(const work_queue&) = delete;
    work_queue& operator=(const work_queue&) = delete;

    // Takes ownership of the item. A delay of 0 queues it as soon as possible; otherwise its
    // deadline is clock_now_ms() + delay_ms (a delay below 0 makes it due at once, behind the
    // delay-0 items). Then wakes the attached runner, if any.
    void push(std::unique_ptr<work_item> item, int32_t delay_ms);
    void post_function(std::function<void()> fn, int32_t delay_ms);
    void post_callback(void (*fn)(void*), void* data, int32_t delay_ms);

    // Runner only. Moves the due entries, in queue order, into `out` (which must be empty) and
    // sets *next_deadline to the deadline of the first entry left, 0 when none is left.
    void take_due(std::vector<work_queue_entry>& out, int64_t* next_deadline);

    // Deletes every pending item without running it.
    void clear();

    // The runner attaches by storing itself and detaches by storing null. Once set_runner
    // returns, no push is still waking the runner it replaced, nor will one: the runner may be
    // destroyed.
    void set_runner(work_queue_runner* runner);
    work_queue_runner* runner() const { return m_runner.load(std::memory_order_acquire); }

    // Pending entries (for tests and diagnostics; stale as soon as it returns).
    size_t size() const;

private:
    std::atomic<work_queue_runner*> m_runner{nullptr};
    critical_section* m_lock = nullptr;
    // Held while a push wakes the runner and while the runner changes.
    critical_section* m_runner_lock = nullptr;
    std::vector<work_queue_entry> m_entries;
};

// The UI thread's queue. Its runner is installed by the toolkit's initialisation.
extern work_queue ui_work_queue;

// The UI thread is the one that runs ui_work_queue's runner; the toolkit marks it when it installs
// the runner. Before that, no thread is the UI thread.
// The editor's wiring (wire_editor, app/program_wiring.h) calls it through the toolkit.
void set_ui_thread_to_current();
bool is_ui_thread();

#include "work_queue.h"

#include <algorithm>
#include <thread>

#include "clock.h"
#include "lock.h"

work_queue ui_work_queue;

namespace {

std::atomic<std::thread::id> g_ui_thread{};

// The first entry whose deadline is strictly greater than `deadline`.
std::vector<work_queue_entry>::iterator upper_bound_deadline(std::vector<work_queue_entry>& v,
                                                             int64_t deadline) {
    return std::upper_bound(v.begin(), v.end(), deadline,
                            [](int64_t d, const work_queue_entry& e) { return d < e.deadline; });
}

} // namespace

work_queue::work_queue() {
    new_critical_section(&m_lock);
    new_critical_section(&m_runner_lock);
}

work_queue::~work_queue() {
    clear();
    delete_critical_section(&m_runner_lock);
    delete_critical_section(&m_lock);
}

void work_queue::set_runner(work_queue_runner* runner) {
    critical_section_guard guard(&m_runner_lock);
    m_runner.store(runner, std::memory_order_release);
}

void work_queue::push(std::unique_ptr<work_item> item, int32_t delay_ms) {
    // A timed deadline is kept above 0 so that a negative delay cannot pass for "as soon as
    // possible" or sort in front of it.
    int64_t deadline = delay_ms == 0 ? 0 : std::max<int64_t>(1, clock_now_ms() + delay_ms);
    {
        critical_section_guard guard(&m_lock);
        if (m_entries.empty() || m_entries.back().deadline == 0)
            m_entries.push_back({deadline, std::move(item)});
        else
            m_entries.insert(upper_bound_deadline(m_entries, deadline),
                             {deadline, std::move(item)});
    }
    // Read and woken under the runner lock: a runner detaching meanwhile waits for the wake to
    // end instead of being freed beneath it.
    critical_section_guard guard(&m_runner_lock);
    if (work_queue_runner* r = runner())
        r->wake();
}

void work_queue::post_function(std::function<void()> fn, int32_t delay_ms) {
    push(std::make_unique<function_item>(std::move(fn)), delay_ms);
}

void work_queue::post_callback(void (*fn)(void*), void* data, int32_t delay_ms) {
    push(std::make_unique<callback_work_item>(fn, data), delay_ms);
}

void work_queue::take_due(std::vector<work_queue_entry>& out, int64_t* next_deadline) {
    critical_section_guard guard(&m_lock);
    if (m_entries.empty() || m_entries.back().deadline == 0) {
        m_entries.swap(out);
        *next_deadline = 0;
        return;
    }
    auto end = upper_bound_deadline(m_entries, clock_now_ms());
    out.insert(out.end(), std::make_move_iterator(m_entries.begin()), std::make_move_iterator(end));
    m_entries.erase(m_entries.begin(), end);
    *next_deadline = m_entries.empty() ? 0 : m_entries.front().deadline;
}

void work_queue::clear() {
    std::vector<work_queue_entry> doomed;
    {
        critical_section_guard guard(&m_lock);
        doomed.swap(m_entries);
    }
    // Deleted outside the lock: an item's destructor may push to this queue.
}

size_t work_queue::size() const {
    critical_section_guard guard(&m_lock);
    return m_entries.size();
}

void set_ui_thread_to_current() {
    g_ui_thread.store(std::this_thread::get_id());
}

bool is_ui_thread() {
    return g_ui_thread.load() == std::this_thread::get_id();
}

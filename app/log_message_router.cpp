/*
 * Takes log lines from any thread and passes them on along two paths that meet in deliver:
 * directly on the UI thread, or through the waiting list and drain. The state sits in a shared
 * block, so a posted drain can outlive the router. The mutex covers just the waiting list and its
 * drain_posted flag; the rest relies on staying on the UI thread.
 */
#include "log_message_router.h"

#include <algorithm>

#include "work_queue.h"

log_message_router::log_message_router(delivery deliver, work_queue* ui_queue)
    : m_state(std::make_shared<shared_state>()), m_ui_queue(ui_queue ? ui_queue : &ui_work_queue) {
    // Set before registering, because another thread may log as soon as the listener is known.
    m_state->deliver = std::move(deliver);
    add_log_listener(this);
}

log_message_router::~log_message_router() {
    // After this no thread is inside on_log; copies already posted find the state dead.
    remove_log_listener(this);
    m_state->alive = false;
}

void log_message_router::deliver(shared_state& state, const log_record& record,
                                 const std::string& text) {
    if (state.keeping) {
        if (state.kept.size() >= max_kept_lines)
            state.kept.pop_front();
        state.kept.push_back({record, text});
    }
    if (state.deliver)
        state.deliver(record, text);
    // A listener may remove itself (or another) while it is told: walk a snapshot and skip
    // the ones gone meanwhile.
    std::vector<log_listener*> listeners = state.listeners;
    // A listener added during this walk is not in the snapshot and first hears the next line.
    for (log_listener* l : listeners)
        if (std::find(state.listeners.begin(), state.listeners.end(), l) != state.listeners.end())
            l->on_log(record, text.c_str());
}

void log_message_router::on_log(log_record record, const char* text) {
    // A line logged here does not queue, so it can overtake lines still waiting from other
    // threads.
    if (is_ui_thread()) {
        deliver(*m_state, record, std::string(text));
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_state->waiting_mutex);
        m_state->waiting.push_back({record, std::string(text)});
        // Just the line that finds no drain posted posts one: three lines logged before it runs
        // cost one queue item.
        post = !m_state->drain_posted;
        m_state->drain_posted = true;
    }
    if (post) {
        work_queue* queue = m_ui_queue;
        // Captures the state, not the router, which may be gone when the item runs.
        queue->post_function([state = m_state, queue] { drain(state, queue); }, 0);
    }
}

void log_message_router::drain(const std::shared_ptr<shared_state>& state, work_queue* ui_queue) {
    std::vector<kept_line> batch;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(state->waiting_mutex);
        size_t bytes = 0;
        // The first line is taken whatever its size, or one longer than the byte limit would block
        // the list for good. With two lines of 600,000 bytes, the second waits for the next turn.
        while (!state->waiting.empty() && batch.size() < max_batch_lines &&
               (batch.empty() || bytes + state->waiting.front().text.size() <= max_batch_bytes)) {
            bytes += state->waiting.front().text.size();
            batch.push_back(std::move(state->waiting.front()));
            state->waiting.pop_front();
        }
        more = !state->waiting.empty() && state->alive;
        // Changed under the same lock that saw the list, so no line can slip in without a drain to
        // fetch it.
        state->drain_posted = more;
    }
    if (!state->alive)
        return;
    for (const kept_line& line : batch) {
        // Asked again for each line, since a delivery may destroy the router.
        if (!state->alive)
            return;
        deliver(*state, line.record, line.text);
    }
    if (more)
        ui_queue->post_function([state, ui_queue] { drain(state, ui_queue); }, 0);
}

void log_message_router::add_listener(log_listener* listener) {
    m_state->listeners.push_back(listener);
}

void log_message_router::remove_listener(log_listener* listener) {
    auto& l = m_state->listeners;
    auto it = std::find(l.begin(), l.end(), listener);
    if (it != l.end())
        l.erase(it);
}

void log_message_router::replay_kept_lines(log_listener& listener) {
    // Replays a copy, as a listener that logs meanwhile would change the kept lines.
    std::vector<kept_line> snapshot(m_state->kept.begin(), m_state->kept.end());
    for (const kept_line& line : snapshot)
        listener.on_log(line.record, line.text.c_str());
}

void log_message_router::stop_keeping() {
    m_state->keeping = false;
    // Swapping with an empty deque also gives the memory back.
    std::deque<kept_line>().swap(m_state->kept);
}

bool log_message_router::keeping() const {
    return m_state->keeping;
}

size_t log_message_router::kept_count() const {
    return m_state->kept.size();
}

size_t log_message_router::waiting_count() const {
    std::lock_guard<std::mutex> lock(m_state->waiting_mutex);
    return m_state->waiting.size();
}

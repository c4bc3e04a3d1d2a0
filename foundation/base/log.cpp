#include "log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One registered listener. Dispatches hold the record by shared pointer, so a removed listener's
// record outlives the list entry; `calls` counts the threads inside its on_log.
struct listener_slot {
    log_listener* listener;
    bool removed = false;
    int calls = 0;
};

// The listener list and its lock. The lock is never re-entered (it is held only to copy or change
// the list), so a plain mutex serves.
struct log_registry {
    std::mutex lock;
    std::condition_variable calls_done;
    std::vector<std::shared_ptr<listener_slot>> slots;
};

// Never destroyed: threads may log while the process exits.
log_registry& registry() {
    static log_registry* r = new log_registry;
    return *r;
}

// The slots whose on_log the calling thread is inside, innermost last.
thread_local std::vector<listener_slot*> t_active_calls;

std::atomic<bool> g_debug_flag{false};
std::atomic<debug_output_sink> g_debug_sink{nullptr};

} // namespace

log_line::~log_line() {
    std::string text = m_stream.str();
    log_write(m_function, m_file, m_line, text.c_str());
}

void format_log_origin(const char* function, const char* file, int32_t line, char (&out)[128]) {
    const char* name = file;
    for (const char* p = file; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    // Both steps cut at 127 bytes, as their fixed buffers do: a long origin loses its tail and
    // even the separating blank, never the text that follows.
    std::snprintf(out, sizeof out, "%s:%-3d %s", name, line, function);
    size_t n = std::strlen(out);
    while (n < 65)
        out[n++] = ' ';
    if (n < sizeof out - 1)
        out[n++] = ' ';
    out[n] = 0;
}

void log_write(const char* function, const char* file, int32_t line, const char* text) {
    if (!function || !file || !text)
        return;
    if (debug_logging()) {
        char prefix[128];
        format_log_origin(function, file, line, prefix);
        std::string mirrored;
        size_t text_length = std::strlen(text);
        mirrored.reserve(std::strlen(prefix) + text_length + 1);
        mirrored.append(prefix).append(text, text_length).push_back('\n');
        debug_output(mirrored.c_str());
    }
    log_dispatch(log_record{function, file, line, 0}, text);
}

void log_dispatch(log_record record, const char* text) {
    if (!text)
        return;
    log_registry& r = registry();
    std::vector<std::shared_ptr<listener_slot>> copy;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (r.slots.empty())
            return;
        copy = r.slots;
    }
    for (const std::shared_ptr<listener_slot>& slot : copy) {
        {
            // A listener removed since the copy was taken may already be destroyed.
            std::lock_guard<std::mutex> guard(r.lock);
            if (slot->removed)
                continue;
            ++slot->calls;
        }
        t_active_calls.push_back(slot.get());
        slot->listener->on_log(record, text);
        t_active_calls.pop_back();
        {
            std::lock_guard<std::mutex> guard(r.lock);
            if (--slot->calls == 0 && slot->removed)
                r.calls_done.notify_all();
        }
    }
}

void add_log_listener(log_listener* listener) {
    log_registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& slot : r.slots) {
        if (slot->listener == listener)
            return;
    }
    r.slots.push_back(std::make_shared<listener_slot>(listener_slot{listener}));
}

void remove_log_listener(log_listener* listener) {
    log_registry& r = registry();
    std::unique_lock<std::mutex> guard(r.lock);
    auto it = std::find_if(r.slots.begin(), r.slots.end(),
                           [&](const auto& slot) { return slot->listener == listener; });
    if (it == r.slots.end())
        return;
    std::shared_ptr<listener_slot> slot = *it;
    r.slots.erase(it);
    slot->removed = true;
    // Calls on this thread's own stack cannot finish while we wait; every other one must.
    int own =
        static_cast<int>(std::count(t_active_calls.begin(), t_active_calls.end(), slot.get()));
    r.calls_done.wait(guard, [&] { return slot->calls == own; });
}

void set_debug_logging(bool on) {
    g_debug_flag.store(on, std::memory_order_relaxed);
}

bool debug_logging() {
    return g_debug_flag.load(std::memory_order_relaxed);
}

void debug_output(const char* text) {
    if (!debug_logging() || !text)
        return;
    if (debug_output_sink sink = g_debug_sink.load(std::memory_order_acquire)) {
        sink(text);
        return;
    }
    std::fputs(text, stderr);
}

void set_debug_output_sink(debug_output_sink sink) {
    g_debug_sink.store(sink, std::memory_order_release);
}

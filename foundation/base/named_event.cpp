/*
 * Keeps one process-wide map from event name to listener list, through which listeners are added,
 * fired and removed by owner. Posting only queues a function that emits later.
 */
#include "named_event.h"

#include <map>
#include <string>

#include "callback_list.h"
#include "value.h"
#include "work_queue.h"

namespace {

using event_listeners = basic_callback_list<const value&>;

std::map<std::string, event_listeners, value_key_less>& hub() {
    static std::map<std::string, event_listeners, value_key_less> events;
    return events;
}

// Creates an empty list for an unknown name, so even emitting an event nobody listens to adds an
// entry.
event_listeners& listeners_of(substring name) {
    auto& events = hub();
    auto it = events.find(name);
    if (it == events.end())
        it = events.try_emplace(name.to_string()).first;
    return it->second;
}

} // namespace

void emit_named_event(substring name, const value& v) {
    // Map nodes never move, so the list stays put even if a listener registers a new event name.
    listeners_of(name).fire(v);
}

void add_named_event_listener(const void* owner_window, substring name,
                              std::function<void(const value&)> callback) {
    listeners_of(name).add(owner_window, std::move(callback));
}

void remove_named_event_listeners(const void* owner_window) {
    for (auto& [name, listeners] : hub())
        listeners.remove_owner(owner_window);
}

void post_named_event(substring name, const value& v) {
    // The lambda owns copies of name and value, since the caller's may be gone when the queue runs
    // it.
    ui_work_queue.post_function(
        [name = name.to_string(), copy = v] { emit_named_event(name, copy); }, 0);
}

#pragma once
// key_sequence_matcher: matches a window's stream of key presses and typed characters against its
// key bindings. A binding may need several keys in a row (ctrl+k, ctrl+b), a typed character, or
// any character ("<character>"), and its context conditions must hold for the focused controls.
//
// Rules: the bindings are walked from the last loaded to the first, and the first that either
// completes on the pending events or still waits for more of them (the pending events are a
// strict prefix of it) decides. A prefix keeps everything pending; a match outputs the binding's
// command with the event that matched its last key and drops the events it used; when nothing
// matches, the oldest pending event is passed on raw and the rest is examined again. So the last
// loaded binding wins, a longer binding that the pending keys begin takes precedence over a
// shorter one loaded before it, and at most 15 events are ever pending (a binding has at most 16
// keys).
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "px_event.h"

class key_binding_set;
struct context_condition;
struct key_binding;
struct px_window;

// A key press or typed character as the matcher keeps it.
struct pending_key_event {
    int32_t kind = px_event_key; // px_event_key or px_event_char
    px_window* window = nullptr;
    bool down = false;
    int32_t key = 0; // key_code
    int32_t modifiers = 0;
    int32_t code_point = 0;

    static pending_key_event from_event(const px_event& event);
    px_event to_event() const;
    friend bool operator==(const pending_key_event&, const pending_key_event&) = default;
};

// One output of a feed: a binding's command, or (command null) an event passed on raw.
struct matched_input {
    const char* command = nullptr;
    pending_key_event event;
    // The binding matched a typed character through a key that takes any character.
    bool character = false;
};

// Whether a context condition holds (for the window's focused controls).
using key_context_test = bool (*)(const context_condition& condition, void* argument);

// True when no test is given or the test accepts every condition of the binding, in order,
// stopping at the first that fails.
bool key_binding_context_holds(const key_binding& binding, key_context_test test, void* argument);

class key_sequence_matcher {
public:
    void set_bindings(const key_binding_set* bindings) { m_bindings = bindings; }
    const key_binding_set* bindings() const { return m_bindings; }
    void set_context_test(key_context_test test, void* argument) {
        m_test = test;
        m_test_argument = argument;
    }

    // Feeds one event and appends what it yields to `out`. True when the feed ends waiting on a
    // strict prefix or with a match that used the last pending events; false when it ends with a
    // raw output (always so without bindings).
    bool feed(const pending_key_event& event, std::vector<matched_input>& out);
    // The leading character events still pending, oldest first.
    std::vector<pending_key_event> pending_characters() const;
    const std::vector<pending_key_event>& pending() const { return m_pending; }
    void clear() { m_pending.clear(); }

private:
    // 0 no, 1 the pending events are a strict prefix, 2 the binding's keys match the first
    // pending events (character: through a key that takes any character).
    int32_t compare(const key_binding& binding, bool& character) const;

    const key_binding_set* m_bindings = nullptr;
    key_context_test m_test = nullptr;
    void* m_test_argument = nullptr;
    std::vector<pending_key_event> m_pending;
};

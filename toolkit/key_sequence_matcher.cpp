/*
 * Turns a window's key and character events into binding commands or events passed on raw. feed
 * appends an event to m_pending and asks compare about the bindings, newest first, until one waits
 * or matches. After a match or a raw output it starts over on what is left, so one call can yield
 * several outputs. Events that wait stay in m_pending for the next call.
 */
#include "key_sequence_matcher.h"

#include "context_condition.h"
#include "key_bindings.h"

// Fields that do not belong to the kind keep their defaults, so they cannot make two otherwise
// equal events differ.
pending_key_event pending_key_event::from_event(const px_event& event) {
    pending_key_event p;
    p.kind = event.type;
    p.window = event.window;
    if (event.type == px_event_char) {
        p.code_point = event.code_point;
    } else {
        p.down = event.down;
        p.key = event.key;
        p.modifiers = event.modifiers;
    }
    return p;
}

px_event pending_key_event::to_event() const {
    px_event e;
    e.type = kind;
    e.window = window;
    e.down = down;
    e.key = key;
    e.modifiers = modifiers;
    e.code_point = code_point;
    return e;
}

bool key_binding_context_holds(const key_binding& binding, key_context_test test, void* argument) {
    if (!test)
        return true;
    for (const context_condition& c : binding.context)
        if (!test(c, argument))
            return false;
    return true;
}

int32_t key_sequence_matcher::compare(const key_binding& binding, bool& character) const {
    int32_t n = binding.key_count;
    if (n <= 0 || n > key_binding::max_keys)
        return 0;
    character = false;
    for (int32_t i = 0; i < n; ++i) {
        // Every pending event fitted a key before i, and key i is still open, so the binding
        // waits. The context is asked only after the keys fit; a binding with wrong keys never
        // calls the test.
        if (size_t(i) == m_pending.size())
            return key_binding_context_holds(binding, m_test, m_test_argument) ? 1 : 0;
        const binding_key& k = binding.keys[i];
        const pending_key_event& e = m_pending[size_t(i)];
        if (k.character == 0) {
            if (e.kind != px_event_key || e.key != k.key_code || e.modifiers != k.modifiers)
                return 0;
        } else if (e.kind != px_event_char) {
            return 0;
        } else if (k.character == -1) {
            character = true;
        } else if (e.code_point != k.character) {
            return 0;
        }
    }
    return key_binding_context_holds(binding, m_test, m_test_argument) ? 2 : 0;
}

bool key_sequence_matcher::feed(const pending_key_event& event, std::vector<matched_input>& out) {
    if (!m_bindings) {
        out.push_back({nullptr, event, false});
        return false;
    }
    m_pending.push_back(event);
    const std::vector<key_binding>& bindings = m_bindings->bindings();
    bool result = false;
    // With ctrl+k loaded before ctrl+k, ctrl+b, the events ctrl+k, ctrl+q run here twice: the
    // longer binding fails at its second key, the shorter one consumes ctrl+k, then ctrl+q goes
    // out raw and the result is false.
    while (!m_pending.empty()) {
        const key_binding* match = nullptr;
        bool character = false;
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
            // The flag is fresh for each binding, since compare may set it and still return 0 at a
            // later key.
            bool c = false;
            int32_t r = compare(*it, c);
            if (r == 1)
                return true;
            if (r == 2) {
                match = &*it;
                character = c;
                break;
            }
        }
        if (match) {
            size_t n = size_t(match->key_count);
            out.push_back({match->command, m_pending[n - 1], character});
            m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(n));
            result = true;
        } else {
            out.push_back({nullptr, m_pending.front(), false});
            m_pending.erase(m_pending.begin());
            result = false;
        }
    }
    return result;
}

// A character that follows a pending key event is left out, because the walk ends at that key.
std::vector<pending_key_event> key_sequence_matcher::pending_characters() const {
    std::vector<pending_key_event> out;
    for (const pending_key_event& e : m_pending) {
        if (e.kind != px_event_char)
            break;
        out.push_back(e);
    }
    return out;
}

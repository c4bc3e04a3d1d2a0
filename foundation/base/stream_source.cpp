/*
 * Keeps the links between sources and listeners on both sides: a source changes its own list first
 * and then tells the listener, which updates its record of sources.
 */
#include "stream_source.h"

#include <algorithm>

stream_source_base::~stream_source_base() {
    for (stream_listener* l : m_listeners.clear())
        l->on_unsubscribed(this);
}

void stream_source_base::add_listener(stream_listener* listener) {
    m_listeners.push_back(listener);
    listener->on_subscribed(this);
    retain();
}

void stream_source_base::remove_listener(stream_listener* listener) {
    if (!m_listeners.erase_value(listener))
        return;
    listener->on_unsubscribed(this);
    // Comes last because a reference-counted source may destroy itself in release(), after which
    // no member may be touched.
    release();
}

void stream_source_base::notify_listeners() {
    m_listeners.for_each_safe([](stream_listener* l) { l->on_value_changed(); });
}

observer::~observer() {
    while (!m_sources.empty()) {
        stream_source_base* source = m_sources.back();
        source->remove_listener(this); // its on_unsubscribed normally pops the entry
        // remove_listener returns early for a listener it does not hold, leaving the entry in
        // place; without this pop the loop would never end.
        if (!m_sources.empty() && m_sources.back() == source)
            m_sources.pop_back();
    }
}

void observer::on_value_changed() {
    if (m_callback) {
        // The callback may replace itself (set_callback) while it runs: call a copy.
        std::function<void()> running = m_callback;
        running();
    }
}

void observer::on_subscribed(stream_source_base* source) {
    m_sources.push_back(source);
}

void observer::on_unsubscribed(stream_source_base* source) {
    auto it = std::find(m_sources.begin(), m_sources.end(), source);
    if (it != m_sources.end())
        m_sources.erase(it);
}

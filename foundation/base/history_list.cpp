/*
 * Keeps the newest string at the front of a deque, trims at the back on a push, and tells the
 * listeners afterwards. Saving and loading keep the same order, so a saved array loads back with
 * its first element as the newest entry.
 */
#include "history_list.h"

#include <algorithm>

void history_list::notify(bool reset) {
    m_listeners.for_each_safe([reset](listener* l) { l->on_changed(reset); });
}

void history_list::push(const std::string& s) {
    if (m_flags & remove_duplicates) {
        // The search starts at the second entry, leaving an equal newest entry to the repeat test
        // below; the min keeps the start within an empty list.
        auto older = std::find(m_entries.begin() + std::min<size_t>(1, m_entries.size()),
                               m_entries.end(), s);
        if (older != m_entries.end())
            m_entries.erase(older);
    }
    bool repeat = !(m_flags & keep_repeats) && !m_entries.empty() && m_entries.front() == s;
    if (!repeat && (!s.empty() || (m_flags & keep_empty))) {
        m_entries.push_front(s);
        if (m_entries.size() > capacity)
            m_entries.pop_back();
    }
    notify(!(m_flags & show_newest));
}

void history_list::clear() {
    m_entries.clear();
    notify(true);
}

value history_list::to_value() const {
    std::vector<value> elements;
    elements.reserve(m_entries.size());
    for (const std::string& e : m_entries) {
        if (e.size() < max_saved_bytes)
            elements.push_back(value::construct_from_string(e));
    }
    return value::construct_array_move(std::move(elements));
}

bool history_list::from_value(const value& v) {
    m_entries.clear();
    // This path empties the list without telling the listeners.
    if (!v.is_array())
        return false;
    for (const value& e : v.as_array()) {
        if (!e.is_string())
            continue;
        m_entries.push_back(e.as_string());
        // Trimming drops the front, so of 130 elements the first two go and the third becomes
        // entry 0.
        if (m_entries.size() > capacity)
            m_entries.pop_front();
    }
    notify(!(m_flags & show_newest));
    return true;
}

bool value_object_set_history_list(value_object& map, substring key, const history_list& history) {
    return value_object_set_value_move(map, key, history.to_value());
}

bool value_object_get_history_list(const value_object& map, substring key, history_list& history) {
    const value* member = value_object_find(map, key);
    // A missing member leaves the history untouched, while a member that is no array empties it.
    return member && history.from_value(*member);
}

/*
 * Keeps query and choice pairs in a ring ordered newest first, and converts them to and from a
 * session value in that same order. Recording adds at the front and loading at the back, so index
 * 0 stays the newest either way.
 */
#include "filter_history.h"

#include <vector>

#include "value.h"

// The arguments are copied after the erase loop, so they must not point into this history's own
// strings.
void filter_history::record(substring query, substring chosen) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (substring(it->first) == query)
            it = m_entries.erase(it);
        else
            ++it;
    }
    m_entries.push_front(entry(query.to_string(), chosen.to_string()));
}

value filter_history::to_value() const {
    std::vector<value> items;
    items.reserve(m_entries.size());
    for (const entry& e : m_entries) {
        std::vector<value> pair;
        pair.push_back(value::construct_from_string(e.first));
        pair.push_back(value::construct_from_string(e.second));
        items.push_back(value::construct_array_move(std::move(pair)));
    }
    value_object object;
    object.emplace("selected_items", value::construct_array_move(std::move(items)));
    return value::construct_object_move(std::move(object));
}

bool filter_history::load(const value& v) {
    // Cleared before the checks, so a failed load leaves the history empty.
    m_entries.clear();
    m_entries.set_capacity(capacity);
    if (!v.is_object())
        return false;
    const value* list = v.find_key("selected_items");
    if (!list || !list->is_array())
        return false;
    const std::vector<value>& items = list->as_array();
    // The first stored pair is the most recent: keep the first 128 well-formed ones.
    for (const value& item : items) {
        // Stops here because push_back on a full ring would overwrite the front, the newest pair.
        if (m_entries.full())
            break;
        if (!item.is_array())
            continue;
        const std::vector<value>& pair = item.as_array();
        if (pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            continue;
        m_entries.push_back(entry(pair[0].as_string(), pair[1].as_string()));
    }
    return true;
}

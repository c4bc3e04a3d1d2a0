#pragma once
// filter_history: the "selected_items" history of a filtered list's owner: which entry the user
// chose for which query, most recent first, at most 128 pairs. It is saved with the window's
// session and preselects the same entry when the same query is typed again. UI thread only.

#include <string>
#include <utility>

#include <boost/circular_buffer.hpp>

#include "substring.h"

class value;

class filter_history {
public:
    static constexpr size_t capacity = 128;
    using entry = std::pair<std::string, std::string>; // query, chosen text

    filter_history() : m_entries(capacity) {}

    // Drops every entry for the same query, then puts {query, chosen} first; a full history drops
    // its oldest entry.
    void record(substring query, substring chosen);
    // {"selected_items": [[query, chosen], ...]}, most recent first.
    value to_value() const;
    // Empties the history, then reads the pairs of v's "selected_items" (the first is the most
    // recent); of a longer list the 128 most recent are kept. Elements that are not arrays of
    // exactly two strings are skipped. True when the key was read.
    bool load(const value& v);

    size_t size() const { return m_entries.size(); }
    // i = 0 is the most recent.
    const entry& operator[](size_t i) const { return m_entries[i]; }

private:
    boost::circular_buffer<entry> m_entries;
};

#pragma once
// history_list: a most-recent-first list of at most 128 strings (recent files and folders, the
// input histories of the find, replace, find-in-files and console panels), with listeners that
// bound text fields use, stored in the session file as an array of strings, newest first.
//
// Thread-safety: none; UI thread only.

#include <cstdint>
#include <deque>
#include <string>

#include "callback_list.h"
#include "substring.h"
#include "value.h"

class history_list {
public:
    static constexpr size_t capacity = 128;
    // Entries this long or longer are left out of the session value.
    static constexpr size_t max_saved_bytes = 65536;

    enum flag : int32_t {
        show_newest = 1,       // listeners show the newest entry after a push (else they empty)
        remove_duplicates = 2, // a push removes an older equal entry
        keep_empty = 4,        // empty strings are pushed too
        keep_repeats = 8,      // a push equal to the newest entry is added again (an input line
                               // entered twice is kept twice)
    };

    class listener {
    public:
        virtual ~listener() = default;
        // reset true: a bound text field empties itself; false: it shows the newest entry.
        virtual void on_changed(bool reset) = 0;
    };

    explicit history_list(int32_t flags = 0) : m_flags(flags) {}
    history_list(const history_list&) = delete;
    history_list& operator=(const history_list&) = delete;

    // Adds the string as the newest entry (see the flags); pushing the newest entry again changes
    // nothing unless keep_repeats is set. Listeners are told in every case.
    void push(const std::string& s);
    // Removes every entry, then tells the listeners with reset = true.
    void clear();

    value to_value() const;
    // Replaces the entries with the string elements of an array (the last 128 of them) and tells
    // the listeners; false, with the list left empty, for a value that is not an array.
    bool from_value(const value& v);

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // Entry 0 is the newest.
    const std::string& operator[](size_t i) const { return m_entries[i]; }
    int32_t flags() const { return m_flags; }

    // Listeners are not owned; one removed while the list notifies is not called afterwards.
    void add_listener(listener* l) { m_listeners.push_back(l); }
    void remove_listener(listener* l) { m_listeners.erase_value(l); }

private:
    void notify(bool reset);

    std::deque<std::string> m_entries;
    int32_t m_flags;
    iteration_safe_vector<listener*> m_listeners;
};

// Stores history.to_value() under the key, replacing any member of that name. Returns true.
bool value_object_set_history_list(value_object& map, substring key, const history_list& history);
// Fills the history from the member `key`; false when the key is missing or not an array.
bool value_object_get_history_list(const value_object& map, substring key, history_list& history);

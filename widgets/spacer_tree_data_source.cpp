/*
 * Inserts blank label rows between a root's children and takes them out again. The inserted rows
 * are kept in m_spacers, so is_spacer() can tell them from real children by address.
 */
#include "spacer_tree_data_source.h"

#include <algorithm>

bool spacer_tree_data_source::is_spacer(const tree_node_data_source* node) const {
    return std::any_of(m_spacers.begin(), m_spacers.end(),
                       [node](const SP<label_node>& s) { return s.get() == node; });
}

void spacer_tree_data_source::set_spacers(bool on) {
    if (on == m_spacers_on)
        return;
    m_spacers_on = on;
    if (!m_subscriber || child_count() <= 1)
        return;
    m_subscriber->begin_changes();
    if (on) {
        // The count is read again after each insertion: A B C becomes A _ B C, then A _ B _ C.
        for (int32_t i = 1; i < child_count(); i += 2) {
            auto blank = make_sp<label_node>(std::string());
            m_spacers.push_back(blank);
            insert_child(blank.get(), i);
        }
    } else {
        // Only blank rows this root inserted: a switch stored while nothing was inserted must not
        // take real children away.
        for (int32_t i = child_count() - 2; i >= 0; i -= 2) {
            tree_node_data_source* c = child_at(i);
            if (!is_spacer(c))
                continue;
            remove_child(i, true);
            m_spacers.erase(std::find_if(m_spacers.begin(), m_spacers.end(),
                                         [c](const SP<label_node>& s) { return s.get() == c; }));
        }
    }
    m_subscriber->end_changes();
}

/*
 * Keeps the root's child list and reports each change to it as rows; removals are measured while
 * the child is still linked in.
 */
#include "tree_data_source.h"

tree_data_source::tree_data_source() {
    set_expanded_flag(true);
    on_expand();
}

tree_node_data_source* tree_data_source::child_at(int32_t index) const {
    if (index < 0 || index >= child_count())
        return nullptr;
    return m_children[index];
}

void tree_data_source::insert_child(tree_node_data_source* node, int32_t index) {
    if (!node)
        return;
    if (index < 0 || index > child_count())
        index = child_count();
    m_children.insert(m_children.begin() + index, node);
    node->set_parent(this);
    if (expanded())
        tree_notify_node_inserted(m_subscriber, node, false);
}

void tree_data_source::remove_child(int32_t index, bool notify) {
    if (index < 0 || index >= child_count())
        return;
    tree_node_data_source* child = m_children[index];
    row_span span;
    // Must come before the unlinking below, after which the child's row can no longer be worked
    // out.
    if (notify)
        span = child->get_row_span();
    child->set_parent(nullptr);
    m_children.erase(m_children.begin() + index);
    if (notify && span.count != 0)
        tree_notify_node_removed(m_subscriber, this, span, false);
}

void tree_data_source::remove_all_children() {
    // Counted before the children go: two collapsed ones give 2, reported as one removal at row 0.
    int32_t b = visible_rows_below();
    // From the back, so erasing never shifts a child still to be removed.
    for (int32_t i = child_count() - 1; i >= 0; --i)
        remove_child(i, false);
    if (b < 1)
        return;
    propagate_row_count(this, -b);
    if (!m_subscriber)
        return;
    m_subscriber->begin_changes();
    m_subscriber->on_rows_removed(this, shows_own_row() ? 1 : 0, b, false);
    m_subscriber->end_changes();
}

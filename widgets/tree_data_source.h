#pragma once
// tree_data_source: the root of a tree. It shows no row of its own, cannot be collapsed (it is
// expanded from construction on), holds its child nodes in a vector and reports their coming and
// going to its one tree subscriber. The tree does not own its children: whoever removes a child
// disposes of it. UI thread only.

#include <vector>

#include "tree_node_data_source.h"

class tree_data_source : public tree_node_data_source {
public:
    tree_data_source();

    bool shows_own_row() const override { return false; }
    bool can_expand() const override { return false; }
    int32_t child_count() const override { return static_cast<int32_t>(m_children.size()); }
    tree_node_data_source* child_at(int32_t index) const override;

    // Not owned; null detaches.
    virtual void set_subscriber(subscriber* s) { m_subscriber = s; }
    subscriber* get_subscriber() const { return m_subscriber; }
    // Inserts at index (-1, or any index outside the children, appends) and reports the node's
    // rows.
    virtual void insert_child(tree_node_data_source* node, int32_t index);
    // Nothing for an index outside the children. With notify, the node's rows are reported removed.
    virtual void remove_child(int32_t index, bool notify);
    // Removes every child, reporting their rows as one removal.
    virtual void remove_all_children();

protected:
    std::vector<tree_node_data_source*> m_children;
    subscriber* m_subscriber = nullptr;
};

#pragma once
// spacer_tree_data_source: a tree root that can show a blank row between every two of its
// children. The blank rows are label nodes of its own; it creates and destroys them, and never
// takes away a child it did not insert. UI thread only.

#include <vector>

#include "label_node.h"
#include "tree_data_source.h"

class spacer_tree_data_source : public tree_data_source {
public:
    // On: a blank row between every two children; off: the blank rows go. Only a root with a
    // subscriber and more than one child changes, in one batch; the switch is stored either way.
    void set_spacers(bool on);
    bool spacers() const { return m_spacers_on; }
    bool is_spacer(const tree_node_data_source* node) const;

private:
    std::vector<SP<label_node>> m_spacers;
    bool m_spacers_on = false;
};

#pragma once
// Test helpers for trees: a node with an id, child nodes and plain rows (each with an id of its
// own), and the naive depth-first flattening that the flattened source must agree with.

#include <cstdint>
#include <vector>

#include "table_test_support.h"
#include "tree_data_source.h"
#include "tree_node_data_source.h"

class test_node : public tree_node_data_source {
public:
    struct child {
        SP<test_node> node; // null for a plain row
        int32_t plain_id = 0;
    };

    explicit test_node(int32_t id, test_node* parent = nullptr)
        : tree_node_data_source(parent), id(id) {}

    int32_t id;
    bool expandable = true;
    bool own_row = true;
    std::vector<child> children;

    SP<control> create_row_control(const row_location& loc) override {
        if (loc.node != this)
            return nullptr;
        if (loc.child_index == -1)
            return make_sp<id_control>(id);
        if (loc.child_index < child_count() && !children[loc.child_index].node)
            return make_sp<id_control>(children[loc.child_index].plain_id);
        return nullptr;
    }
    bool shows_own_row() const override { return own_row; }
    bool can_expand() const override { return expandable; }
    int32_t child_count() const override { return static_cast<int32_t>(children.size()); }
    tree_node_data_source* child_at(int32_t i) const override {
        if (i < 0 || i >= child_count())
            return nullptr;
        return children[i].node.get();
    }
};

// A root whose children the test owns through `owned`.
class test_root : public tree_data_source {
public:
    std::vector<SP<test_node>> owned;
    SP<control> create_row_control(const row_location&) override { return nullptr; }
};

struct naive_row {
    int32_t id;
    row_location loc;
};

// Depth-first over the visible rows, with each row's location.
inline void naive_flatten(tree_node_data_source* root, std::vector<naive_row>& out) {
    out.clear();
    struct frame {
        tree_node_data_source* node;
        int32_t next;
        int32_t depth;
    };
    std::vector<frame> stack{{root, 0, root->shows_own_row() ? 1 : 0}};
    if (root->shows_own_row())
        out.push_back({static_cast<test_node*>(root)->id, {root, -1, 0}});
    if (!root->expanded())
        return;
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.next >= f.node->child_count()) {
            stack.pop_back();
            continue;
        }
        int32_t i = f.next++;
        tree_node_data_source* c = f.node->child_at(i);
        row_location loc{f.node, i, f.depth};
        if (!c) {
            out.push_back({static_cast<test_node*>(f.node)->children[i].plain_id, loc});
            continue;
        }
        if (c->shows_own_row())
            out.push_back({static_cast<test_node*>(c)->id, loc});
        if (c->expanded())
            stack.push_back({c, 0, f.depth + (c->shows_own_row() ? 1 : 0)});
    }
}

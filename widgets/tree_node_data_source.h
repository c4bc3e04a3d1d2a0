#pragma once
// tree_node_data_source: a node of a tree model. A node may show a row of its own, has children
// (child nodes, or plain rows that have no node: child_at gives null), and may be expanded. It
// keeps a cached count of the rows visible below it so that a visible row can be resolved without
// walking the whole tree.
//
// Cached counts: -1 means unknown. Counting and locating fill them in; every notification below
// adjusts them along the chain of ancestors (an unknown count makes every count above it unknown);
// expand and collapse reset them for the subtree concerned. A collapsed node's count is always
// unknown, so rows that come and go below it never leak into the counts of visible nodes. All
// walks are iterative (explicit stacks): trees of any depth cannot exhaust the call stack.
//
// Rows relative to a node: its own row is 0 when it shows one, and its first child's row follows.
// Row indices out of range give empty locations, null controls or -1; nothing throws.
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "ref_counted.h"

class control;
class drag_data;
class tree_node_data_source;

// Where a visible row comes from: child `child_index` of `node`, or `node`'s own row when the index
// is -1. `depth` counts the row-showing nodes from the root down to and including `node`. An empty
// location has a null node.
struct row_location {
    tree_node_data_source* node = nullptr;
    int32_t child_index = -1;
    int32_t depth = -1;
    bool empty() const { return node == nullptr; }
    friend bool operator==(const row_location&, const row_location&) = default;
};

// A row relative to a node's parent and the rows it occupies.
struct row_span {
    int32_t row = 0;
    int32_t count = 0;
};

class tree_node_data_source : public virtual ref_counted {
public:
    // Told about changes in node-relative rows; every call arrives inside begin/end.
    class subscriber {
    public:
        virtual ~subscriber() = default;
        virtual void begin_changes() = 0;
        virtual void end_changes() = 0;
        virtual void on_rows_inserted(tree_node_data_source* node, int32_t row, int32_t count,
                                      bool animate) = 0;
        // The node became expanded; `count` rows appeared below its own row (`row` is 0).
        virtual void on_expanded(tree_node_data_source* node, int32_t row, int32_t count,
                                 bool animate) = 0;
        virtual void on_rows_removed(tree_node_data_source* node, int32_t row, int32_t count,
                                     bool animate) = 0;
        // The node collapsed; `count` rows below its own row disappeared.
        virtual void on_collapsed(tree_node_data_source* node, int32_t row, int32_t count,
                                  bool animate) = 0;
        virtual void on_rows_changed(tree_node_data_source* node, int32_t row, int32_t count) = 0;
    };

    explicit tree_node_data_source(tree_node_data_source* parent = nullptr) : m_parent(parent) {}

    // ---- what a model supplies ----
    // Asked first with the location of a node's own row ({node, -1, depth}), then, for rows of a
    // node's children, with {that node, child index, depth}, going up the ancestors.
    virtual SP<control> create_row_control(const row_location& location);
    virtual bool shows_own_row() const { return true; }
    virtual bool can_expand() const { return true; }
    // Children, nodes and plain rows together.
    virtual int32_t child_count() const { return 0; }
    // Null for a plain row (and for an index out of range).
    virtual tree_node_data_source* child_at(int32_t index) const = 0;
    virtual std::unique_ptr<drag_data> create_drag_data(int32_t child_index);
    // Whether a payload may be dropped among this node's children.
    virtual bool accepts_drop(drag_data* data);
    virtual int32_t drop_index(int32_t child_index, drag_data* data);
    virtual void remove_dragged_child(int32_t child_index);
    virtual void drop(int32_t child_index, drag_data* data);
    virtual void drag_completed(drag_data* data);
    virtual void drag_cancelled(drag_data* data);
    // Right after `expanded` became true (lazy models load their children here).
    virtual void on_expand() {}
    // Right after `expanded` became false.
    virtual void on_collapse() {}

    // ---- state ----
    bool expanded() const { return m_expanded; }
    int32_t cached_row_count() const { return m_cached_row_count; }
    tree_node_data_source* parent() const { return m_parent; }
    // For the node that lists this one among its children (or null when it leaves).
    void set_parent(tree_node_data_source* parent) { m_parent = parent; }

    // ---- rows ----
    // Resolves a visible row counted from `node`; a negative row gives the empty location.
    static row_location locate_row(tree_node_data_source* node, int32_t row);
    // The rows below the node's own row.
    int32_t visible_rows_below();
    // The descendant's row relative to this node (0 for this node); -1 when it is not below it.
    int32_t row_of_node(const tree_node_data_source* descendant);
    // -1 without a parent (or when the parent does not list it).
    int32_t index_in_parent() const;
    // The visible rows of children 0..n-1.
    int32_t rows_before_child(int32_t n);
    // {row relative to the parent (0 without one), visible row count}.
    row_span get_row_span();
    // The node, then its visible descendants, depth first: `before` on the way down, `after` once
    // a node's children are done (at once for a collapsed node). Either may be empty.
    void visit_expanded(const std::function<void(tree_node_data_source*)>& before,
                        const std::function<void(tree_node_data_source*)>& after);
    // Whether the node and every ancestor up to the top are expanded.
    bool is_visible_expanded() const;

    void expand(subscriber* s, bool animate);
    void collapse(subscriber* s, bool animate);
    // The whole subtree opens; one on_expanded per node that was collapsed at the top of an
    // opened block, not animated.
    void expand_recursively(subscriber* s);
    void collapse_recursively(subscriber* s);

    // Adds d to the cached counts from `start` up through its ancestors; an unknown count stays
    // unknown and makes every count above it unknown.
    static void propagate_row_count(tree_node_data_source* start, int32_t d);

protected:
    ~tree_node_data_source() override = default;
    void set_expanded_flag(bool e) { m_expanded = e; }
    void set_cached_row_count(int32_t c) { m_cached_row_count = c; }

private:
    friend int32_t tree_node_visible_row_count(tree_node_data_source* node);

    bool m_expanded = false;
    int32_t m_cached_row_count = -1;
    tree_node_data_source* m_parent = nullptr;
};

// The rows the node occupies: its own row (1 or 0) and, when expanded, every visible row below it.
// A null node (a plain row) counts 1.
int32_t tree_node_visible_row_count(tree_node_data_source* node);

// Notifications that models call after changing their children; each updates the cached counts
// first and then, when there is a subscriber, reports one batch.
void tree_notify_rows_inserted(tree_node_data_source::subscriber* s, tree_node_data_source* node,
                               int32_t count, int32_t row, bool animate);
void tree_notify_rows_removed(tree_node_data_source::subscriber* s, tree_node_data_source* node,
                              int32_t count, int32_t row, bool animate);
void tree_notify_row_changed(tree_node_data_source::subscriber* s, tree_node_data_source* node,
                             int32_t row);
void tree_notify_node_inserted(tree_node_data_source::subscriber* s,
                               tree_node_data_source* inserted, bool animate);
void tree_notify_node_removed(tree_node_data_source::subscriber* s, tree_node_data_source* parent,
                              row_span span, bool animate);

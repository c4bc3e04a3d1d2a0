/*
 * Shows a tree as the flat rows of a table. Row numbers are turned into a parent node and child
 * index through the root, and changes reported by nodes are turned back into table rows for the
 * subscriber. A drag runs through shared state: create_drag_data records the origin, drop_position
 * chooses the target and remembers it as the pending drop, remove_row takes the dragged child out,
 * and drop uses what was remembered. Completing or cancelling the drag clears both records.
 */
#include "flattened_tree_data_source.h"

#include "control.h"
#include "tree_control.h"

flattened_tree_data_source::flattened_tree_data_source(tree_node_data_source* root)
    : m_root(root) {}

flattened_tree_data_source::~flattened_tree_data_source() = default;

// The control is kept in two roles: as the receiver of row notifications and as the tree whose
// expansion record report_expansion fills in.
void flattened_tree_data_source::attach_tree_control(tree_control* tree) {
    m_tree = tree;
    m_table_subscriber = tree;
}

// The node of the row is asked first for a control for itself, with child index -1 and one level
// more of depth. If it gives none, its parent and then the ancestors are asked with the original
// location, and the first control wins.
SP<control> flattened_tree_data_source::create_row(int32_t row) {
    row_location loc = tree_node_data_source::locate_row(m_root, row);
    if (loc.empty())
        return nullptr;
    if (tree_node_data_source* c = loc.node->child_at(loc.child_index)) {
        if (SP<control> r = c->create_row_control({c, -1, loc.depth + 1}))
            return r;
    }
    for (tree_node_data_source* p = loc.node; p; p = p->parent()) {
        if (SP<control> r = p->create_row_control(loc))
            return r;
        // The root has been asked by now; nodes above it, if it has a parent, are outside this
        // table.
        if (p == m_root)
            break;
    }
    return nullptr;
}

int32_t flattened_tree_data_source::size() {
    return tree_node_visible_row_count(m_root);
}

// ---- drags ----

std::unique_ptr<drag_data> flattened_tree_data_source::create_drag_data(int32_t row) {
    row_location loc = tree_node_data_source::locate_row(m_root, row);
    if (loc.empty())
        return nullptr;
    std::unique_ptr<drag_data> data = loc.node->create_drag_data(loc.child_index);
    // The origin is recorded only when the node agrees to the drag, because the drop code below
    // takes a set origin as a drag from this tree.
    if (data)
        m_drag_origin = loc;
    return data;
}

flattened_tree_data_source::drop_target
flattened_tree_data_source::find_drop_target(int32_t a, drag_data* data, const row_location& loc) {
    if (loc.empty())
        return {};
    tree_node_data_source* cur = loc.node->child_at(loc.child_index);
    if (!cur)
        cur = loc.node;
    // A node cannot go inside itself: over its own row the drop stays among its siblings, over
    // the rows below it there is nowhere to drop.
    if (tree_node_data_source* dragged = dragged_node()) {
        for (tree_node_data_source* p = loc.node; p; p = p->parent())
            if (p == dragged)
                return {};
        if (cur == dragged)
            cur = dragged->parent();
    }
    // The nearest ancestor that accepts the data takes the drop; running out of ancestors means no
    // target.
    while (cur && !cur->accepts_drop(data))
        cur = cur->parent();
    if (!cur)
        return {};
    int32_t d = m_root->row_of_node(cur);
    int32_t side = 0;
    // Side is 0 when the target is the dragged child's own parent, 1 when that parent's row is
    // above the target's, and -1 otherwise.
    if (cur != m_drag_origin.node)
        side = m_root->row_of_node(m_drag_origin.node) < d ? 1 : -1;
    // Over the own row of the dragged child's parent, the drop goes to the sibling above if that
    // accepts it. Say that sibling is at row 2 with three single-row children and the parent at
    // row 6: counting starts at row 3, and insertion_index gives 3, the end of the sibling's
    // children.
    if (a > 0 && a == d && cur == m_drag_origin.node && cur->parent()) {
        int32_t i = cur->index_in_parent() - 1;
        tree_node_data_source* prev = i >= 0 ? cur->parent()->child_at(i) : nullptr;
        if (prev && prev->accepts_drop(data)) {
            cur = prev;
            d = m_root->row_of_node(prev);
            side = -1;
        }
    }
    // The row is where counting of children starts. For a target at row 4 that shows its own row
    // it is 5, or 4 when side is 1.
    return {cur, side <= 0 && cur->shows_own_row() ? d + 1 : d, side};
}

// Walks the children, taking their visible rows off the distance c until it falls inside one. An
// open child is split in half: with side -1 and children of 1, 4 and 1 rows, c = 2 is in the top
// half of child 1 and gives 1, while c = 3 is in the lower half and gives 2.
int32_t flattened_tree_data_source::insertion_index(const drop_target& t, int32_t a) {
    int32_t c = a - t.row;
    int32_t i = 0;
    int32_t count = t.node->child_count();
    int32_t e = t.side;
    int32_t origin = m_drag_origin.child_index;
    int32_t d = 1;
    for (;;) {
        d = i < count ? tree_node_visible_row_count(t.node->child_at(i)) : 1;
        if (c < d / 2) {
            // Among siblings the index counts without the dragged child. Moving child 0 over the
            // top half of an open child 2 gives 1, which is just before it once child 0 has left.
            if (d < 2 || (e != 1 && (e != 0 || origin >= i)))
                return i;
            // Over the top half of an open first child the place is still before it.
            return i > 0 ? i - 1 : 0;
        }
        if (c < d)
            break;
        // Stops at the end of the list. Among siblings that is count - 1, since the dragged child
        // gives up its own place.
        if ((e != 0 && i >= count) || (e == 0 && i >= count - 1))
            return i;
        c -= d;
        i += 1;
    }
    // For a move down among siblings i already means after this child, because the dragged one
    // above it leaves; in a move up nothing above leaves, so it takes i + 1.
    if (d > 1 && (e == -1 || (e == 0 && i < origin)))
        return i + 1;
    return i;
}

// Looks the node up by parent and index at each call, and gives null when no drag from this tree
// is recorded.
tree_node_data_source* flattened_tree_data_source::dragged_node() const {
    return m_drag_origin.node ? m_drag_origin.node->child_at(m_drag_origin.child_index) : nullptr;
}

int32_t flattened_tree_data_source::drop_position(int32_t a, drag_data* data) {
    row_location loc = tree_node_data_source::locate_row(m_root, a);
    if (loc.empty())
        return -1;
    drop_target t = find_drop_target(a, data, loc);
    if (!t.node)
        return -1;
    // Above the first child's row, which includes the target's own row, the drop goes in front of
    // all children.
    int32_t insert_at = a < t.row ? 0 : insertion_index(t, a);
    int32_t k = t.node->drop_index(insert_at, data);
    // Turns an index without the dragged child into one in the list as it stands. Dragging the
    // first of three single rows to the end gives 2, which becomes 3 here; the dragged row is
    // subtracted again below, so it lands at offset 2.
    if (t.side == 0 && m_drag_origin.child_index < k)
        k += 1;
    // The row of the insertion point as the tree stands, then where it is once the dragged rows
    // (the row and, for an open node, everything shown below it) have left: the table puts the
    // row there, and the drop must land there too.
    int64_t row = m_root->row_of_node(t.node) + (t.node->shows_own_row() ? 1 : 0);
    int32_t count = t.node->child_count();
    for (int32_t i = 0; i < k && i < count; ++i)
        row += tree_node_visible_row_count(t.node->child_at(i));
    if (m_drag_origin.node) {
        int64_t from = m_root->row_of_node(m_drag_origin.node) +
                       (m_drag_origin.node->shows_own_row() ? 1 : 0) +
                       m_drag_origin.node->rows_before_child(m_drag_origin.child_index);
        // Only rows above the insertion point shift it when they leave. An open node showing 3
        // rows, dragged from row 2 to an insertion point at row 8, gives 5.
        if (from < row)
            row -= tree_node_visible_row_count(dragged_node());
    }
    // The sum is kept in 64 bits so that this test comes before the narrowing to int32_t.
    if (row < 0 || row > 2147483647)
        return -1;
    // Once the dragged row is removed the rows no longer say where it was meant to go.
    m_pending_drop = {data, static_cast<int32_t>(row), t.node, insert_at};
    return static_cast<int32_t>(row);
}

// Ignores the row it is given and removes the recorded origin. The flag is up during the call so
// that the removal's own notification does not erase the pending drop, which is still needed by
// drop.
void flattened_tree_data_source::remove_row(int32_t) {
    if (!m_drag_origin.node)
        return;
    m_removing_dragged = true;
    m_drag_origin.node->remove_dragged_child(m_drag_origin.child_index);
    m_removing_dragged = false;
}

void flattened_tree_data_source::forget_pending_drop() {
    // Any other change may have taken the target node away; the drop then finds its place again.
    if (!m_removing_dragged)
        m_pending_drop = {};
}

void flattened_tree_data_source::drop(int32_t a, drag_data* data) {
    // The remembered target counts only for the same data at the same row; otherwise the target is
    // worked out again from the row.
    if (m_pending_drop.node && m_pending_drop.data == data && m_pending_drop.row == a) {
        // Copied and cleared before the call, because the drop can insert rows, and that
        // notification resets m_pending_drop.
        pending_drop p = m_pending_drop;
        m_pending_drop = {};
        p.node->drop(p.index, data);
        return;
    }
    row_location loc = tree_node_data_source::locate_row(m_root, a);
    drop_target t = find_drop_target(a, data, loc);
    if (t.node)
        t.node->drop(insertion_index(t, a), data);
}

void flattened_tree_data_source::drag_completed(drag_data* data) {
    m_pending_drop = {};
    if (m_drag_origin.node)
        m_drag_origin.node->drag_completed(data);
    // Cleared after the node has been told, since the origin is what leads to that node.
    m_drag_origin = {};
}

void flattened_tree_data_source::drag_cancelled(drag_data* data) {
    m_pending_drop = {};
    if (m_drag_origin.node)
        m_drag_origin.node->drag_cancelled(data);
    m_drag_origin = {};
}

// ---- tree notifications ----

void flattened_tree_data_source::begin_changes() {
    if (m_table_subscriber)
        m_table_subscriber->begin_changes();
}

void flattened_tree_data_source::end_changes() {
    if (m_table_subscriber)
        m_table_subscriber->end_changes();
}

// Turns a row counted from the node's own row into a table row. It gives -1 without a subscriber
// too, so callers may use the subscriber whenever the result is not negative.
int32_t flattened_tree_data_source::visible_row(tree_node_data_source* node, int32_t row) {
    if (!m_table_subscriber || !node || !node->is_visible_expanded())
        return -1;
    int32_t r = m_root->row_of_node(node);
    if (r < 0 || row < 0)
        return -1;
    return r + row;
}

void flattened_tree_data_source::on_rows_inserted(tree_node_data_source* node, int32_t row,
                                                  int32_t count, bool animate) {
    forget_pending_drop();
    int32_t r = visible_row(node, row);
    if (r >= 0)
        m_table_subscriber->on_rows_inserted(r, count, animate);
}

void flattened_tree_data_source::on_rows_removed(tree_node_data_source* node, int32_t row,
                                                 int32_t count, bool animate) {
    forget_pending_drop();
    int32_t r = visible_row(node, row);
    if (r >= 0)
        m_table_subscriber->on_rows_removed(r, count, animate);
}

// Leaves the pending drop alone: changed rows neither appear nor leave, so the target still
// stands.
void flattened_tree_data_source::on_rows_changed(tree_node_data_source* node, int32_t row,
                                                 int32_t count) {
    int32_t r = visible_row(node, row);
    if (r >= 0)
        m_table_subscriber->on_rows_changed(r, count);
}

// For a node at row 5 with row 0 and count 3, row 5 is reported as changed and rows 6 to 8 as
// inserted or removed. The test looks at the parent, because a node that has just closed is no
// longer expanded itself.
void flattened_tree_data_source::report_expansion(tree_node_data_source* node, int32_t row,
                                                  int32_t count, bool animate, bool expanding) {
    forget_pending_drop();
    // A node opened or closed under a collapsed ancestor shows no rows: there is nothing to tell.
    if (!m_table_subscriber || !node || (node->parent() && !node->parent()->is_visible_expanded()))
        return;
    int32_t r = m_root->row_of_node(node);
    if (r < 0)
        return;
    r += row;
    // Set before the notifications and reset after them, so the tree can tell while they arrive
    // that they belong to one opening or closing. The count covers the node's row and the rows
    // below it.
    if (m_tree)
        m_tree->expansion = {true, r, count + 1};
    m_table_subscriber->begin_changes();
    m_table_subscriber->on_rows_changed(r, 1);
    if (expanding)
        m_table_subscriber->on_rows_inserted(r + 1, count, animate);
    else
        m_table_subscriber->on_rows_removed(r + 1, count, animate);
    m_table_subscriber->end_changes();
    if (m_tree)
        m_tree->expansion = {};
}

void flattened_tree_data_source::on_expanded(tree_node_data_source* node, int32_t row,
                                             int32_t count, bool animate) {
    report_expansion(node, row, count, animate, true);
}

void flattened_tree_data_source::on_collapsed(tree_node_data_source* node, int32_t row,
                                              int32_t count, bool animate) {
    report_expansion(node, row, count, animate, false);
}

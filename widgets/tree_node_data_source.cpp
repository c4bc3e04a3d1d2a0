// Counting, locating and the expand/collapse walks run with explicit stacks. Counting a node is
// linear in its visible subtree the first time and linear in the children of the nodes whose
// counts are unknown afterwards; locating a row skips every subtree whose count is known.

#include "tree_node_data_source.h"

#include <limits>
#include <vector>

#include "control.h"
#include "table_data_source.h"

namespace {

// Sums are kept in 64 bits and brought into the range 0 to the int32_t maximum here. A delta of -5
// on a count of 3 gives 0, so a known count can't turn into the -1 that means unknown.
int32_t saturate(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < 0)
        return 0;
    return static_cast<int32_t>(v);
}

bool has_children(tree_node_data_source* n) {
    return n->child_count() > 0;
}

} // namespace

SP<control> tree_node_data_source::create_row_control(const row_location&) {
    return nullptr;
}
// The defaults from here on keep a node out of drags: nothing to pick up, no drops taken, and the
// remaining calls do nothing. A node that takes part overrides them, usually several together.
std::unique_ptr<drag_data> tree_node_data_source::create_drag_data(int32_t) {
    return nullptr;
}
bool tree_node_data_source::accepts_drop(drag_data*) {
    return false;
}
int32_t tree_node_data_source::drop_index(int32_t child_index, drag_data*) {
    return child_index;
}
void tree_node_data_source::remove_dragged_child(int32_t) {}
void tree_node_data_source::drop(int32_t, drag_data*) {}
void tree_node_data_source::drag_completed(drag_data*) {}
void tree_node_data_source::drag_cancelled(drag_data*) {}

// A cached count covers the visible rows below a node without its own row, and -1 means unknown.
// Known counts are adjusted by d on the way up. From the first unknown one on, every ancestor
// becomes unknown too, so a later count walks down again instead of using an old total.
void tree_node_data_source::propagate_row_count(tree_node_data_source* start, int32_t d) {
    bool unknown = false;
    for (tree_node_data_source* n = start; n; n = n->m_parent) {
        if (unknown || n->m_cached_row_count == -1) {
            n->m_cached_row_count = -1;
            unknown = true;
        } else {
            n->m_cached_row_count = saturate(int64_t{n->m_cached_row_count} + d);
        }
    }
}

// A null child is a plain row and counts as 1. The starting node's own cached count is not used:
// its children are gone through again and the count is refreshed. Cached counts are used below it.
int32_t tree_node_visible_row_count(tree_node_data_source* node) {
    if (!node)
        return 1;
    int64_t result = node->shows_own_row() ? 1 : 0;
    if (!node->m_expanded)
        return saturate(result);
    struct frame {
        tree_node_data_source* node;
        int32_t next;
        int64_t at_entry;
    };
    // at_entry is the running total when a node's children begin, so the difference at the end is
    // the node's count. For C the total starts at 1; 31 makes 2, E with its known 2 makes 5, 32
    // makes 6. C caches 6 - 1 = 5 and the result is 6.
    std::vector<frame> stack{{node, 0, result}};
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.next >= f.node->child_count()) {
            f.node->m_cached_row_count = saturate(result - f.at_entry);
            stack.pop_back();
            continue;
        }
        tree_node_data_source* c = f.node->child_at(f.next++);
        if (!c || c->shows_own_row())
            result += 1;
        if (c && c->m_expanded && has_children(c)) {
            if (c->m_cached_row_count >= 0)
                result += c->m_cached_row_count;
            else
                stack.push_back({c, 0, result});
        }
    }
    return saturate(result);
}

// Row 0 is the first row of top's block. The result is the parent, the child index and the depth;
// top's own row gives index -1, and a row outside the block gives an empty location.
row_location tree_node_data_source::locate_row(tree_node_data_source* top, int32_t a) {
    if (a < 0 || !top)
        return {};
    int64_t n = a;
    int64_t rows = 0;
    if (top->shows_own_row()) {
        rows = 1;
        n = int64_t{a} - 1;
    }
    if (n < 0)
        return {top, -1, 0};
    if (!top->m_expanded)
        return {};
    int32_t depth = top->shows_own_row() ? 1 : 0;
    struct frame {
        tree_node_data_source* node;
        int32_t next;
        int64_t rows_at_entry;
    };
    // n is how many rows are still to pass, and the row that takes it below zero is the answer.
    // For row 7 of the drag test's tree, A and its 3 rows leave 3, B leaves 2, C leaves 1, 31
    // leaves 0, and E is found as child 1 of C at depth 1.
    std::vector<frame> stack{{top, 0, rows}};
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.next >= f.node->child_count()) {
            // Only nodes whose count was unknown are walked: their count is now known.
            if (stack.size() > 1) {
                f.node->m_cached_row_count = saturate(rows - f.rows_at_entry);
                if (f.node->shows_own_row())
                    depth -= 1;
            }
            stack.pop_back();
            continue;
        }
        int32_t i = f.next++;
        tree_node_data_source* parent = f.node;
        tree_node_data_source* c = parent->child_at(i);
        if (!c || c->shows_own_row()) {
            rows += 1;
            n -= 1;
            if (n < 0)
                return {parent, i, depth};
        }
        if (c && c->m_expanded && has_children(c)) {
            int32_t count = c->m_cached_row_count;
            // A known subtree that ends before the target is skipped whole. With count equal to n
            // the target is the first row after it, so that is skipped as well.
            if (count >= 0 && count <= n) {
                rows += count;
                n -= count;
            } else {
                // A node without its own row adds no level, so its children keep the depth of its
                // siblings. The same test takes the level off again when the walk leaves the node.
                if (c->shows_own_row())
                    depth += 1;
                stack.push_back({c, 0, rows});
            }
        }
    }
    return {};
}

int32_t tree_node_data_source::visible_rows_below() {
    return tree_node_visible_row_count(this) - (shows_own_row() ? 1 : 0);
}

// Searches the parent's children by pointer, so the cost grows with their number. Returns -1 for a
// node without a parent or one its parent doesn't list.
int32_t tree_node_data_source::index_in_parent() const {
    if (!m_parent)
        return -1;
    int32_t n = m_parent->child_count();
    for (int32_t i = 0; i < n; ++i)
        if (m_parent->child_at(i) == this)
            return i;
    return -1;
}

// Counts as if this node were open and leaves out its own row. A caller that needs visible rows
// has to check that the node is expanded.
int32_t tree_node_data_source::rows_before_child(int32_t n) {
    int64_t sum = 0;
    int32_t count = child_count();
    for (int32_t i = 0; i < n && i < count; ++i)
        sum += tree_node_visible_row_count(child_at(i));
    // Past the end, each missing child counts as one plain row.
    if (n > count)
        sum += n - count;
    return saturate(sum);
}

// Climbs from x to this node, adding the rows before it at each level and the own rows of the
// nodes in between. For E seen from the root: 1 row before it in C, 5 before C (A's 4 and B), and
// C's own row, which makes 7.
int32_t tree_node_data_source::row_of_node(const tree_node_data_source* x) {
    if (x == this)
        return 0;
    if (!x)
        return -1;
    int64_t r = shows_own_row() ? 1 : 0;
    const tree_node_data_source* cur = x;
    while (cur != this) {
        tree_node_data_source* p = cur->m_parent;
        if (!p)
            return -1; // not below this node
        int32_t i = cur->index_in_parent();
        if (i < 0)
            return -1;
        r += p->rows_before_child(i);
        if (cur != x && cur->shows_own_row())
            r += 1;
        cur = p;
    }
    return saturate(r);
}

// The row is relative to the parent's block, or 0 without a parent. Take the span before unlinking
// a node, since its row can't be worked out afterwards.
row_span tree_node_data_source::get_row_span() {
    int32_t row = m_parent ? m_parent->row_of_node(this) : 0;
    return {row, tree_node_visible_row_count(this)};
}

bool tree_node_data_source::is_visible_expanded() const {
    for (const tree_node_data_source* n = this; n; n = n->m_parent)
        if (!n->m_expanded)
            return false;
    return true;
}

// `before` runs from the top down, `after` once everything below a node is done. The expanded flag
// is read after `before` returns, so `before` can open a node and have its children visited in the
// same walk; expand_recursively depends on this.
void tree_node_data_source::visit_expanded(
    const std::function<void(tree_node_data_source*)>& before,
    const std::function<void(tree_node_data_source*)>& after) {
    if (before)
        before(this);
    if (!m_expanded) {
        if (after)
            after(this);
        return;
    }
    struct frame {
        tree_node_data_source* node;
        int32_t next;
    };
    std::vector<frame> stack{{this, 0}};
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.next >= f.node->child_count()) {
            // Copied out because `f` refers to the frame that pop_back destroys.
            tree_node_data_source* done = f.node;
            stack.pop_back();
            if (after)
                after(done);
            continue;
        }
        tree_node_data_source* c = f.node->child_at(f.next++);
        if (!c)
            continue;
        if (before)
            before(c);
        if (c->m_expanded && has_children(c))
            stack.push_back({c, 0});
        else if (after)
            after(c);
    }
}

void tree_node_data_source::expand(subscriber* s, bool animate) {
    if (m_expanded || !can_expand())
        return;
    // Set before on_expand and before counting, as a closed node counts no rows below itself.
    // Counts cached below are dropped first, then the recount fills them and this node's own, so
    // the change is passed on from the parent up.
    m_expanded = true;
    on_expand();
    visit_expanded([](tree_node_data_source* n) { n->m_cached_row_count = -1; }, nullptr);
    int32_t b = visible_rows_below();
    propagate_row_count(m_parent, b);
    if (s)
        s->on_expanded(this, 0, b, animate);
}

void tree_node_data_source::collapse(subscriber* s, bool animate) {
    if (!m_expanded || !can_expand())
        return;
    // Counting and clearing must come before the flag is reset: on a closed node the count would
    // be 0 and the walk would stop at the node itself.
    int32_t b = visible_rows_below();
    visit_expanded([](tree_node_data_source* n) { n->m_cached_row_count = -1; }, nullptr);
    m_expanded = false;
    on_collapse();
    propagate_row_count(m_parent, -b);
    if (s)
        s->on_collapsed(this, 0, b, animate);
}

void tree_node_data_source::collapse_recursively(subscriber* s) {
    int64_t total = 0;
    // Closes from the inside out, so a node's children are done before the node itself. Each open
    // node adds its direct children: for C that is 2 from E and then 3 of its own, 5 in total.
    visit_expanded(nullptr, [&](tree_node_data_source* v) {
        if (v->m_expanded && v->can_expand()) {
            total += v->child_count();
            v->m_expanded = false;
            v->on_collapse();
        }
        v->m_cached_row_count = -1;
    });
    // The walk has just set this node's count to unknown, so the call makes every ancestor's count
    // unknown too, whatever the delta is.
    propagate_row_count(this, -saturate(total));
    if (s)
        s->on_collapsed(this, 0, saturate(total), false);
}

void tree_node_data_source::expand_recursively(subscriber* s) {
    tree_node_data_source* first = nullptr;
    int64_t total = 0;
    // `first` is the topmost closed node of a block. Everything below it is opened in the same
    // walk and reported once, when the walk leaves it. With C and E closed, C adds 3 and E adds 2,
    // and one call reports 5 rows below C. Separate blocks get separate calls.
    visit_expanded(
        [&](tree_node_data_source* v) {
            if (!v->m_expanded && v->can_expand()) {
                if (!first) {
                    first = v;
                    total = 0;
                    // The block's count is unknown, and so is every count above it: once here
                    // rather than once per opened node, which would walk a deep chain again and
                    // again.
                    v->m_cached_row_count = -1;
                    propagate_row_count(v, 0);
                }
                v->m_expanded = true;
                v->on_expand();
            }
            // Every node of the block may have opened something below it.
            if (first)
                v->m_cached_row_count = -1;
            // Added after on_expand, so children that a node creates when it opens are counted
            // too.
            total += v->child_count();
        },
        [&](tree_node_data_source* v) {
            if (v == first) {
                if (s)
                    s->on_expanded(first, 0, saturate(total), false);
                first = nullptr;
            }
        });
}

// ---- notifications ----

void tree_notify_rows_inserted(tree_node_data_source::subscriber* s, tree_node_data_source* node,
                               int32_t count, int32_t row, bool animate) {
    if (!node || count <= 0)
        return;
    // The children must already be changed when this is called. Counts are updated before the
    // subscriber hears of it, so it can locate rows at once, and they are updated even without a
    // subscriber.
    tree_node_data_source::propagate_row_count(node, count);
    if (!s)
        return;
    s->begin_changes();
    s->on_rows_inserted(node, row, count, animate);
    s->end_changes();
}

void tree_notify_rows_removed(tree_node_data_source::subscriber* s, tree_node_data_source* node,
                              int32_t count, int32_t row, bool animate) {
    if (!node || count <= 0)
        return;
    // `row` and `count` describe the rows as they were before the removal, so callers measure them
    // first. drag_node::remove_dragged_child shows the order.
    tree_node_data_source::propagate_row_count(node, -count);
    if (!s)
        return;
    s->begin_changes();
    s->on_rows_removed(node, row, count, animate);
    s->end_changes();
}

void tree_notify_row_changed(tree_node_data_source::subscriber* s, tree_node_data_source* node,
                             int32_t row) {
    // A changed row alters no count, so without a subscriber there is nothing to do.
    if (!node || !s)
        return;
    s->begin_changes();
    s->on_rows_changed(node, row, 1);
    s->end_changes();
}

void tree_notify_node_inserted(tree_node_data_source::subscriber* s,
                               tree_node_data_source* inserted, bool animate) {
    if (!inserted)
        return;
    // The node must already be linked to its parent, which is where the row comes from. For an
    // open E put second in C, the count is 3 and the row is 2. A node that shows no rows is not
    // reported.
    int32_t b = tree_node_visible_row_count(inserted);
    tree_node_data_source* p = inserted->parent();
    if (b == 0 || !p)
        return;
    tree_node_data_source::propagate_row_count(p, b);
    int32_t r = p->row_of_node(inserted);
    if (!s)
        return;
    s->begin_changes();
    s->on_rows_inserted(p, r, b, animate);
    s->end_changes();
}

// The removed node is no longer linked, so the caller passes the old parent and the span that
// get_row_span gave before the removal.
void tree_notify_node_removed(tree_node_data_source::subscriber* s, tree_node_data_source* parent,
                              row_span span, bool animate) {
    if (!parent)
        return;
    tree_node_data_source::propagate_row_count(parent, -span.count);
    if (!s)
        return;
    s->begin_changes();
    s->on_rows_removed(parent, span.row, span.count, animate);
    s->end_changes();
}

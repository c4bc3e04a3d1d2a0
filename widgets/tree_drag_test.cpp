// Row drags in a flattened tree: where a drop lands for each row the pointer is over, and what
// the tree looks like after the drop, in the order a table drives a drag (drop positions while
// moving, then remove the dragged row and drop it at the last position).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "animation_settings.h"
#include "flattened_tree_data_source.h"
#include "px_event.h"
#include "tree_control.h"
#include "tree_test_support.h"

namespace {

using ranges_t = std::vector<row_range>;

// What is being dragged: a child node or a plain row.
class tree_payload : public drag_data {
public:
    tree_payload() : drag_data("tree-row") {}
    // Holds a copy of the child entry. For a node this includes its SP, which keeps the node alive
    // between its removal from the old parent and the drop into the new one.
    test_node::child child;
};

// A node whose children can be dragged out and dropped in. Every change is reported to the tree.
class drag_node : public test_node {
public:
    // Takes the address of the subscriber pointer, not the pointer itself, so each notification
    // reads whatever subscriber is set at that moment.
    drag_node(int32_t id, tree_node_data_source::subscriber** s, test_node* parent = nullptr)
        : test_node(id, parent), subscriber(s) {}
    bool accepting = true;
    tree_node_data_source::subscriber** subscriber;
    std::vector<std::string>* log = nullptr;

    // Copies the entry and leaves the tree as it is. The child leaves its node in
    // remove_dragged_child, so a drag that is cancelled has nothing to undo here.
    std::unique_ptr<drag_data> create_drag_data(int32_t i) override {
        if (i < 0 || i >= child_count())
            return nullptr;
        auto p = std::make_unique<tree_payload>();
        p->child = children[i];
        return p;
    }
    bool accepts_drop(drag_data*) override { return accepting; }
    void remove_dragged_child(int32_t i) override {
        if (i < 0 || i >= child_count())
            return;
        // Row and count have to be measured while the child is still listed, because after the
        // erase its size can't be read here. Removing E from C gives row 1 + 1 = 2 (C's own row,
        // then 31) and count 3 (E, 51, 52).
        int32_t row = (own_row ? 1 : 0) + rows_before_child(i);
        int32_t count = tree_node_visible_row_count(children[i].node.get());
        if (children[i].node)
            children[i].node->set_parent(nullptr);
        children.erase(children.begin() + i);
        // A closed node shows none of its children, so taking one out changes no visible row and
        // nothing is reported.
        if (expanded())
            tree_notify_rows_removed(*subscriber, this, count, row, false);
    }
    // The static_cast relies on the payload being a tree_payload, which is what both
    // create_drag_data overrides in these tests make. An index equal to child_count() is valid and
    // appends.
    void drop(int32_t i, drag_data* data) override {
        auto* p = static_cast<tree_payload*>(data);
        if (i < 0 || i > child_count()) {
            ADD_FAILURE() << "drop at child " << i << " of " << child_count();
            i = std::clamp(i, 0, child_count());
        }
        // The copy shares the node with the payload. The parent is set before the notification, so
        // that walks up from the node already find its new place.
        children.insert(children.begin() + i, p->child);
        if (p->child.node)
            p->child.node->set_parent(this);
        if (log)
            log->push_back("drop " + std::to_string(id) + " " + std::to_string(i));
        // Rows before child i are the same with or without the new child, so the insertion row can
        // be computed after the insert. Dropping 11 at index 0 of open C reports one row at row 1,
        // just below C's own.
        if (expanded())
            tree_notify_rows_inserted(*subscriber, this,
                                      tree_node_visible_row_count(p->child.node.get()),
                                      (own_row ? 1 : 0) + rows_before_child(i), false);
    }
};

// A root that takes nodes (not plain rows) among its children.
class drag_root : public test_root {
public:
    std::vector<std::string>* log = nullptr;
    std::unique_ptr<drag_data> create_drag_data(int32_t i) override {
        if (i < 0 || i >= child_count())
            return nullptr;
        auto p = std::make_unique<tree_payload>();
        // The child list gives a bare pointer, so the owning SP is looked up in `owned`. Without a
        // match the payload has no node, and accepts_drop then refuses it at the root.
        for (const SP<test_node>& n : owned)
            if (n.get() == child_at(i))
                p->child.node = n;
        return p;
    }
    // This refusal is why 11 dragged over D has nowhere to land: D takes no drops and the root
    // takes no plain rows.
    bool accepts_drop(drag_data* data) override {
        return static_cast<tree_payload*>(data)->child.node != nullptr;
    }
    void remove_dragged_child(int32_t i) override { remove_child(i, true); }
    void drop(int32_t i, drag_data* data) override {
        if (log)
            log->push_back("drop root " + std::to_string(i));
        SP<test_node> n = static_cast<tree_payload*>(data)->child.node;
        // A node moved within the root can still be in `owned`, while one that comes from another
        // node, such as E out of C, is not. The search prevents a second entry for the same node.
        if (std::find(owned.begin(), owned.end(), n) == owned.end())
            owned.push_back(n);
        insert_child(n.get(), i);
    }
};

// Rows of the fixture (the root shows no row):
//   0 A(1) open: 11 12 13 | 4 B(2) closed: 21 22 | 5 C(3) open: 6 31, 7 E(5) open: 8 51, 9 52;
//   10 32 | 11 D(4) closed, empty, takes no drops
struct drag_tree {
    // The root is declared before `flat`, which is built on its address. Members are destroyed in
    // reverse, so the source goes before the root it reads.
    drag_root root;
    tree_node_data_source::subscriber* sub = nullptr;
    SP<flattened_tree_data_source> flat = make_sp<flattened_tree_data_source>(&root);
    std::vector<std::string> log;
    // Plain pointers for the tests' convenience. The nodes are kept alive by root.owned, and E by
    // its entry in C's children.
    drag_node* a;
    drag_node* b;
    drag_node* c;
    drag_node* d;
    drag_node* e;

    // With `open_node_first`, C lists E before 31.
    explicit drag_tree(bool open_node_first = false) {
        root.log = &log;
        root.set_subscriber(flat.get());
        // Set before the nodes are built and opened, since they reach the subscriber through &sub.
        sub = flat.get();
        auto top = [&](int32_t id) {
            auto n = make_sp<drag_node>(id, &sub);
            n->log = &log;
            root.owned.push_back(n);
            root.insert_child(n.get(), -1);
            return n.get();
        };
        a = top(1);
        b = top(2);
        c = top(3);
        d = top(4);
        d->accepting = false;
        for (int32_t id : {11, 12, 13})
            a->children.push_back({nullptr, id});
        for (int32_t id : {21, 22})
            b->children.push_back({nullptr, id});
        // E is linked by hand: the constructor gives it C as parent, and the assignment to C's
        // children below lists it there. Both directions are needed for finding its row.
        auto en = make_sp<drag_node>(5, &sub, c);
        en->log = &log;
        e = en.get();
        c->children = {{nullptr, 31}, {en, 0}, {nullptr, 32}};
        if (open_node_first)
            std::swap(c->children[0], c->children[1]);
        for (int32_t id : {51, 52})
            e->children.push_back({nullptr, id});
        // Opened from the inside out. E is opened while C is still closed, so opening C then shows
        // all five rows below it at once: 31, E, 51, 52 and 32, in either child order.
        e->expand(sub, false);
        c->expand(sub, false);
        a->expand(sub, false);
    }
    // `flat` is destroyed before `root`, so the root must let go of its subscriber first or it
    // would be left with a dangling pointer.
    ~drag_tree() { root.set_subscriber(nullptr); }

    // Flattens straight from the root instead of asking `flat`, which gives the tests an order to
    // compare the flattened source against.
    std::vector<int32_t> ids() {
        std::vector<naive_row> rows;
        naive_flatten(&root, rows);
        std::vector<int32_t> out;
        for (const naive_row& r : rows)
            out.push_back(r.id);
        return out;
    }
    // The ids below a node, depth first, collapsed or not.
    void all_ids(std::vector<int32_t>& out) {
        // Starts from the root's children, as the root has no id to list. Unlike ids(), the walk
        // also reaches 21 and 22 inside the closed B.
        for (int32_t i = 0; i < root.child_count(); ++i) {
            auto* n = static_cast<test_node*>(root.child_at(i));
            out.push_back(n->id);
            all_ids(n, out);
        }
    }
    static void all_ids(test_node* n, std::vector<int32_t>& out) {
        for (const test_node::child& ch : n->children) {
            out.push_back(ch.node ? ch.node->id : ch.plain_id);
            if (ch.node)
                all_ids(ch.node.get(), out);
        }
    }
};

TEST(TreeDrag, DropPositionsAndOutcomes) {
    // B and D are closed, so children dropped into them don't show up in `after`. Their child
    // lists are checked separately, with the unchanged lists as defaults.
    struct drag_case {
        const char* name;
        int32_t from;
        int32_t over;
        int32_t position;           // drop_position (over); -1 refused
        std::vector<int32_t> after; // the visible ids once the drag ends
        std::vector<int32_t> b_children = {21, 22};
        std::vector<int32_t> d_children = {};
    };
    const std::vector<int32_t> same = {1, 11, 12, 13, 2, 3, 31, 5, 51, 52, 32, 4};
    // Positions are counted with the dragged rows already gone. For E from 7 over 10, rows 7 to 9
    // leave and 32 moves up to row 7, so landing below it gives 8. For 11 over C at row 5, C moves
    // up to row 4 and its first child place is row 5.
    const drag_case cases[] = {
        {"a row over itself stays", 1, 1, 1, same},
        {"a row over the next row of its node",
         1,
         2,
         2,
         {1, 12, 11, 13, 2, 3, 31, 5, 51, 52, 32, 4}},
        {"a row over the last child of its node",
         1,
         3,
         3,
         {1, 12, 13, 11, 2, 3, 31, 5, 51, 52, 32, 4}},
        {"a row over its node's own row becomes the first child",
         2,
         0,
         1,
         {1, 12, 11, 13, 2, 3, 31, 5, 51, 52, 32, 4}},
        {"a row over a closed node goes into it",
         1,
         4,
         4,
         {1, 12, 13, 2, 3, 31, 5, 51, 52, 32, 4},
         {11, 21, 22}},
        {"a row over an open node's own row becomes its first child",
         1,
         5,
         5,
         {1, 12, 13, 2, 3, 11, 31, 5, 51, 52, 32, 4}},
        {"a row over the first child of an open node below",
         1,
         6,
         5,
         {1, 12, 13, 2, 3, 11, 31, 5, 51, 52, 32, 4}},
        {"a row over an open child node below goes into it",
         1,
         7,
         7,
         {1, 12, 13, 2, 3, 31, 5, 11, 51, 52, 32, 4}},
        {"a row over a node above", 6, 2, 2, {1, 11, 31, 12, 13, 2, 3, 5, 51, 52, 32, 4}},
        {"a plain row over a node that takes no drops, under a root that takes no rows", 1, 11, -1,
         same},
        {"a node at the root level moved to the end",
         4,
         11,
         11,
         {1, 11, 12, 13, 3, 31, 5, 51, 52, 32, 4, 2}},
        {"a node over the root's first row goes into that node",
         11,
         0,
         1,
         {1, 4, 11, 12, 13, 2, 3, 31, 5, 51, 52, 32}},
        {"a row out of its node, below that node's last row in the node above",
         8,
         10,
         9,
         {1, 11, 12, 13, 2, 3, 31, 5, 52, 51, 32, 4}},
        {"an open node over its own row stays", 7, 7, 7, same},
        {"an open node over its own first child is refused", 7, 8, -1, same},
        {"an open node over its own last child is refused", 7, 9, -1, same},
        {"an open node moved below the next row of its node",
         7,
         10,
         8,
         {1, 11, 12, 13, 2, 3, 31, 32, 5, 51, 52, 4}},
        {"an open node moved to the first row of its node",
         7,
         6,
         6,
         {1, 11, 12, 13, 2, 3, 5, 51, 52, 31, 32, 4}},
        {"an open node moved into a node above",
         7,
         2,
         2,
         {1, 11, 5, 51, 52, 12, 13, 2, 3, 31, 32, 4}},
    };
    for (const drag_case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new tree for each case, because a finished drag changes the tree and the row numbers
        // of the next case assume the starting layout.
        drag_tree t;
        std::unique_ptr<drag_data> data = t.flat->create_drag_data(k.from);
        ASSERT_NE(data, nullptr);
        int32_t p = t.flat->drop_position(k.over, data.get());
        EXPECT_EQ(p, k.position);
        // As a table finishes a drag: a refused position keeps the row where it was.
        int32_t to = p < 0 ? k.from : p;
        // A refused position and a position equal to the start both end here. The row has not been
        // removed yet, so cancelling is all that is needed.
        if (to == k.from) {
            t.flat->drag_cancelled(data.get());
        } else {
            // The row is removed before the drop because `to` is a position in the table without
            // it. The payload keeps a dragged node alive in between.
            t.flat->remove_row(k.from);
            t.flat->drop(to, data.get());
            t.flat->drag_completed(data.get());
        }
        EXPECT_EQ(t.ids(), k.after) << ::testing::PrintToString(t.log);
        EXPECT_EQ(t.flat->size(), static_cast<int32_t>(k.after.size()));
        std::vector<int32_t> below;
        drag_tree::all_ids(t.b, below);
        EXPECT_EQ(below, k.b_children);
        below.clear();
        drag_tree::all_ids(t.d, below);
        EXPECT_EQ(below, k.d_children);
        // Holds after both endings: neither a cancelled nor a completed drag may leave its origin
        // behind in the source.
        EXPECT_EQ(t.flat->drag_origin().node, nullptr);
    }
}

// Every row dragged over every row: the table's mirror stays equal to the tree, nothing is lost
// or doubled, a node never ends up inside itself, and a row that stays in view lands on the row
// its drop position named.
TEST(TreeDrag, EveryRowOverEveryRow) {
    // Twelve visible rows, so the loops below try 144 pairs for each of the two child orders of C,
    // 288 drags in all.
    const int32_t n = drag_tree().flat->size();
    for (bool open_node_first : {false, true})
        for (int32_t from = 0; from < n; ++from) {
            for (int32_t over = 0; over < n; ++over) {
                SCOPED_TRACE(::testing::Message() << "from " << from << " over " << over
                                                  << (open_node_first ? ", E first in C" : ""));
                drag_tree t(open_node_first);
                mirror_subscriber mirror(t.flat.get());
                t.flat->set_subscriber(&mirror);
                std::vector<int32_t> before = t.ids();
                // The id is remembered instead of the row, since row numbers shift once the drag
                // is done.
                int32_t moved = before[from];
                std::unique_ptr<drag_data> data = t.flat->create_drag_data(from);
                ASSERT_NE(data, nullptr);
                int32_t p = t.flat->drop_position(over, data.get());
                ASSERT_GE(p, -1);
                // At least one row leaves before the drop, so at most n - 1 rows remain and n - 1
                // is the highest place to insert at.
                ASSERT_LT(p, n);
                if (p < 0 || p == from) {
                    t.flat->drag_cancelled(data.get());
                    EXPECT_EQ(t.ids(), before);
                    continue;
                }
                t.flat->remove_row(from);
                t.flat->drop(p, data.get());
                t.flat->drag_completed(data.get());
                std::vector<int32_t> after = t.ids();
                EXPECT_EQ(mirror.rows, after);
                EXPECT_FALSE(mirror.bad);
                EXPECT_EQ(t.flat->size(), static_cast<int32_t>(after.size()));
                std::vector<int32_t> all, want;
                t.all_ids(all);
                std::sort(all.begin(), all.end());
                // The twelve visible ids plus 21 and 22 in the closed B. Comparing sorted lists
                // shows both a lost and a doubled id. A node dropped inside itself would be cut
                // off from the root, and its ids would be missing.
                want = {1, 2, 3, 4, 5, 11, 12, 13, 21, 22, 31, 32, 51, 52};
                EXPECT_EQ(all, want);
                auto at = std::find(after.begin(), after.end(), moved);
                // A row dropped into a closed node is out of view and has no row to compare, so
                // the position is checked just for rows that are still visible.
                if (at != after.end()) {
                    EXPECT_EQ(at - after.begin(), p);
                }
                t.flat->set_subscriber(nullptr);
            }
        }
}

TEST(TreeDrag, TargetRemovedBeforeTheDrop) {
    drag_tree t;
    std::unique_ptr<drag_data> data = t.flat->create_drag_data(1);
    ASSERT_EQ(t.flat->drop_position(4, data.get()), 4); // into B
    // B goes away (and is freed) before the release.
    t.root.remove_child(1, true);
    t.root.owned.erase(t.root.owned.begin() + 1);
    t.b = nullptr;
    // Row 1 is still 11, because B was below it. Position 4 was computed for a tree that had B, so
    // the drop has to cope with a target that is gone.
    t.flat->remove_row(1);
    t.flat->drop(4, data.get());
    t.flat->drag_completed(data.get());
    std::vector<int32_t> all;
    t.all_ids(all);
    std::sort(all.begin(), all.end());
    // 21 and 22 went away with B. The dragged 11 must still be somewhere in the tree; where it
    // lands is left open.
    EXPECT_EQ(all, (std::vector<int32_t>{1, 3, 4, 5, 11, 12, 13, 31, 32, 51, 52}));
}

px_event pointer(px_event_type type, double y) {
    px_event e;
    e.type = type;
    e.position = {20, y};
    e.button = 1;
    // A press has one click. Moves have none, and drag() sets a release back to zero, which is how
    // press and release differ although both are button events.
    e.clicks = type == px_event_button ? 1 : 0;
    return e;
}

// The same tree in a tree control, dragged with the pointer as a person would.
struct tree_drag_fixture : drag_tree {
    injected_clock clock;
    drag_keeping_window window;
    SP<control> top = make_sp<control>();
    SP<tree_control> tree = make_sp<tree_control>(flat, "tree_control");

    // The base class has already built the tree and `flat`, so the control can be created on it.
    // The viewport is passed in directly: the first 400 of the control's 1000 units of height.
    tree_drag_fixture() {
        top->set_frame({0, 0, 200, 400});
        top->add_child(tree.get());
        window.set_root(top);
        tree->set_frame({0, 0, 200, 1000});
        tree->on_viewport_changed({0, 0, 200, 400}, {});
    }
    // Runs before the members and the drag_tree base are destroyed, so work still in the queue
    // finds the control and the source alive.
    ~tree_drag_fixture() {
        window.set_root(nullptr);
        run_ui_queue();
    }
    double y_of(int32_t row) { return row * tree->row_height() + 5; }
    // Presses the row, moves in small steps to the middle of `over` and releases there.
    void drag(int32_t row, int32_t over) {
        tree->slot_control(row)->on_event(pointer(px_event_button, y_of(row)));
        // The press alone has to start a drag. If it doesn't, the assertion returns from this
        // helper, not from the test that called it.
        ASSERT_NE(window.drag, nullptr);
        double step = over > row ? 3 : -3;
        for (double y = y_of(row); step > 0 ? y < y_of(over) : y > y_of(over); y += step)
            window.drag->on_pointer_event(pointer(px_event_move, y));
        // The loop stops short of the target, as steps of 3 need not hit it exactly. This last
        // move makes the final drop position belong to `over` itself.
        window.drag->on_pointer_event(pointer(px_event_move, y_of(over)));
        px_event up = pointer(px_event_button, y_of(over));
        up.clicks = 0;
        window.drag->on_pointer_event(up);
        window.drag = nullptr;
        // Moves the injected clock on, ticks the window and empties the queue, so timed and queued
        // work has run before the caller looks at the rows.
        clock.advance(1.0);
        window.tick(clock.now());
        run_ui_queue();
    }
    // Reads the ids from the row controls, with -1 for a row that has none. Comparing this with
    // ids() shows whether the controls followed the tree.
    std::vector<int32_t> slot_ids() {
        std::vector<int32_t> out;
        for (int32_t r = 0; r < flat->size(); ++r) {
            table_row* c = tree->slot_control(r);
            out.push_back(c ? id_of(c->content()) : -1);
        }
        return out;
    }
};

TEST(TreeDrag, DraggedInATreeControl) {
    bool saved = animation_enabled;
    // Switched off so that rows don't move over time. The flag is global, so the old value is put
    // back at the end for the tests that run after this one.
    animation_enabled = false;
    {
        SCOPED_TRACE("a row to the last place of its node stays selected there");
        tree_drag_fixture f;
        ASSERT_GT(f.tree->row_height(), 0);
        f.drag(1, 3);
        EXPECT_EQ(f.ids(), (std::vector<int32_t>{1, 12, 13, 11, 2, 3, 31, 5, 51, 52, 32, 4}));
        EXPECT_EQ(f.slot_ids(), f.ids());
        // Ranges are half-open: {3, 4} is row 3 alone, where 11 has landed.
        EXPECT_EQ(f.tree->selection().ranges, (ranges_t{{3, 4}}));
    }
    {
        SCOPED_TRACE("an open node moved down takes its rows along");
        tree_drag_fixture f;
        f.drag(7, 10);
        EXPECT_EQ(f.ids(), (std::vector<int32_t>{1, 11, 12, 13, 2, 3, 31, 32, 5, 51, 52, 4}));
        EXPECT_EQ(f.slot_ids(), f.ids());
        // The selection covers E's own row 8 and not 51 and 52, although they moved with it.
        EXPECT_EQ(f.tree->selection().ranges, (ranges_t{{8, 9}}));
    }
    {
        SCOPED_TRACE("an open node released over its own rows stays where it was");
        tree_drag_fixture f;
        std::vector<int32_t> before = f.ids();
        f.drag(7, 9);
        EXPECT_EQ(f.ids(), before);
        EXPECT_EQ(f.slot_ids(), before);
        // An empty log proves that no node's drop() ran, which unchanged ids alone would not: a
        // drop back into the same place looks the same.
        EXPECT_TRUE(f.log.empty()) << ::testing::PrintToString(f.log);
    }
    animation_enabled = saved;
}

} // namespace

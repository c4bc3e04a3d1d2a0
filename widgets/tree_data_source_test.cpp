/*
 * Checks the row arithmetic and the notifications of trees made of numbered nodes. Small cases
 * compare logged text exactly. A seeded random run compares the flattened source, the locating
 * functions and a mirror fed by notifications with a plain walk of the tree after each step, and
 * the last test repeats the main checks on 100,000 rows, wide and deep. Below the root, tests edit
 * the children lists directly, so each edit made while someone listens has to be followed by its
 * notification.
 */
#include "tree_data_source.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "animation_settings.h"
#include "flattened_tree_data_source.h"
#include "tree_control.h"
#include "tree_test_support.h"

namespace {

// Records the notifications a tree subscriber gets, as text.
class recording_tree_subscriber : public tree_node_data_source::subscriber {
public:
    std::vector<std::string> log;
    void begin_changes() override { log.push_back("begin"); }
    void end_changes() override { log.push_back("end"); }
    // The animate flag is left out of the text, so logs read the same with and without animation.
    void on_rows_inserted(tree_node_data_source* n, int32_t row, int32_t count, bool) override {
        log.push_back(text("inserted", n, row, count));
    }
    void on_expanded(tree_node_data_source* n, int32_t row, int32_t count, bool) override {
        log.push_back(text("expanded", n, row, count));
    }
    void on_rows_removed(tree_node_data_source* n, int32_t row, int32_t count, bool) override {
        log.push_back(text("removed", n, row, count));
    }
    void on_collapsed(tree_node_data_source* n, int32_t row, int32_t count, bool) override {
        log.push_back(text("collapsed", n, row, count));
    }
    void on_rows_changed(tree_node_data_source* n, int32_t row, int32_t count) override {
        log.push_back(text("changed", n, row, count));
    }

private:
    // An entry reads as event, node, row, count, so "expanded 2 0 2" is node 2, row 0, two rows. A
    // node that is not a test_node is written as "root".
    static std::string text(const char* what, tree_node_data_source* n, int32_t row, int32_t c) {
        auto* t = dynamic_cast<test_node*>(n);
        return std::string(what) + " " + (t ? std::to_string(t->id) : "root") + " " +
               std::to_string(row) + " " + std::to_string(c);
    }
};

// Logs the table notifications of a flattened source.
class recording_table_subscriber : public table_data_source::subscriber {
public:
    std::vector<std::string> log;
    tree_control* tree = nullptr;
    void begin_changes() override { log.push_back("begin"); }
    void end_changes() override { log.push_back("end"); }
    void on_rows_inserted(int32_t row, int32_t count, bool) override {
        log.push_back("inserted " + std::to_string(row) + " " + std::to_string(count));
    }
    void on_rows_removed(int32_t row, int32_t count, bool) override {
        log.push_back("removed " + std::to_string(row) + " " + std::to_string(count));
    }
    void on_rows_changed(int32_t row, int32_t count) override {
        log.push_back("changed " + std::to_string(row) + " " + std::to_string(count));
    }
};

SP<test_node> add_node(test_root& root, int32_t id) {
    auto n = make_sp<test_node>(id);
    // The root keeps plain pointers only, so the owned list is what keeps the node alive.
    root.owned.push_back(n);
    root.insert_child(n.get(), -1);
    return n;
}

// Tells no one: with a subscriber attached, the caller has to report the row itself.
void add_plain(test_node& n, int32_t id) {
    n.children.push_back({nullptr, id});
}

SP<test_node> add_child_node(test_node& parent, int32_t id) {
    auto c = make_sp<test_node>(id, &parent);
    parent.children.push_back({c, 0});
    return c;
}

TEST(TreeDataSource, EdgeCases) {
    {
        SCOPED_TRACE("a root without a row and three collapsed children");
        test_root root;
        for (int32_t i = 1; i <= 3; ++i)
            add_node(root, i);
        flattened_tree_data_source flat(&root);
        EXPECT_EQ(flat.size(), 3);
        // A location is node, child index and depth: row 1 is the root's child 1 at depth 0.
        EXPECT_EQ(tree_node_data_source::locate_row(&root, 1), (row_location{&root, 1, 0}));
        // The valid rows are 0 to 2; on either side the location is empty and no control is made.
        EXPECT_TRUE(tree_node_data_source::locate_row(&root, -1).empty());
        EXPECT_TRUE(tree_node_data_source::locate_row(&root, 3).empty());
        EXPECT_EQ(flat.create_row(3), nullptr);
        EXPECT_EQ(flat.create_row(-2), nullptr);
    }
    {
        SCOPED_TRACE("expanding a child with two plain rows");
        test_root root;
        add_node(root, 1);
        auto b = add_node(root, 2);
        add_plain(*b, 20);
        add_plain(*b, 21);
        recording_tree_subscriber s;
        b->expand(&s, true);
        EXPECT_EQ(s.log, (std::vector<std::string>{"expanded 2 0 2"}));
        // Closed again with no subscriber, so the tree built below starts from the collapsed
        // state.
        b->collapse(nullptr, false);
        auto flat = make_sp<flattened_tree_data_source>(&root);
        root.set_subscriber(flat.get());
        // Notes each call before passing it on, so the log shows the expansion range and batch
        // depth as they were on arrival.
        struct recording_tree : tree_control {
            using tree_control::tree_control;
            std::vector<std::string> seen;
            void on_rows_changed(int32_t row, int32_t count) override {
                seen.push_back("changed " + std::to_string(row) + " active " +
                               std::to_string(expansion.active) + " " +
                               std::to_string(expansion.first_row) + " " +
                               std::to_string(expansion.count));
                tree_control::on_rows_changed(row, count);
            }
            void on_rows_inserted(int32_t row, int32_t count, bool animate) override {
                seen.push_back("inserted " + std::to_string(row) + " " + std::to_string(count) +
                               " depth " + std::to_string(batch_depth()));
                tree_control::on_rows_inserted(row, count, animate);
            }
        };
        auto tree = make_sp<recording_tree>(flat, "tree_control");
        b->expand(flat.get(), true);
        // Node 2 is table row 1. The range is already active when that row is reported changed,
        // and covers it plus its two new rows: first row 1, count 3. The rows then arrive at 2,
        // inside one batch.
        EXPECT_EQ(tree->seen,
                  (std::vector<std::string>{"changed 1 active 1 1 3", "inserted 2 2 depth 1"}));
        // The range has ended with the batch, and two rows have become four.
        EXPECT_FALSE(tree->expansion.active);
        EXPECT_EQ(flat->size(), 4);
    }
    {
        SCOPED_TRACE("rows inserted below a collapsed node reach no table rows");
        test_root root;
        auto a = add_node(root, 1);
        auto c = add_child_node(*a, 2);
        // With node 1 open and node 2 closed there are two rows, and anything under node 2 is
        // hidden.
        a->expand(nullptr, false);
        flattened_tree_data_source flat(&root);
        root.set_subscriber(&flat);
        recording_table_subscriber t;
        flat.set_subscriber(&t);
        EXPECT_EQ(flat.size(), 2);
        add_plain(*c, 30);
        tree_notify_rows_inserted(&flat, c.get(), 1, 1, false);
        // The batch still opens and closes, but nothing is reported inside it.
        EXPECT_EQ(t.log, (std::vector<std::string>{"begin", "end"}));
        EXPECT_EQ(flat.size(), 2);
        // The hidden row was not lost: opening the node now brings it in, 2 + 1 = 3.
        c->expand(&flat, false);
        EXPECT_EQ(flat.size(), 3);
    }
    {
        SCOPED_TRACE("remove_child past the end and remove_all_children of an empty root");
        test_root root;
        recording_tree_subscriber s;
        root.set_subscriber(&s);
        // Indexes outside the children and an empty root must stay silent, without even an empty
        // batch.
        root.remove_child(0, true);
        root.remove_child(-1, true);
        root.remove_all_children();
        EXPECT_TRUE(s.log.empty());
        add_node(root, 1);
        add_node(root, 2);
        // Drops the two insertions logged by add_node.
        s.log.clear();
        root.remove_all_children();
        // Both rows go in one removal starting at row 0, since the root has no row of its own.
        EXPECT_EQ(s.log, (std::vector<std::string>{"begin", "removed root 0 2", "end"}));
        EXPECT_EQ(tree_node_visible_row_count(&root), 0);
    }
    {
        SCOPED_TRACE("create_row of a plain row asks the parent, then its ancestors");
        struct asking_node : test_node {
            using test_node::test_node;
            // Both nodes write to the same list, so it shows every question asked for one row.
            std::vector<row_location>* asked;
            SP<control> create_row_control(const row_location& loc) override {
                asked->push_back(loc);
                return nullptr;
            }
        };
        std::vector<row_location> asked;
        test_root root;
        auto a = make_sp<asking_node>(1);
        a->asked = &asked;
        root.owned.push_back(a);
        root.insert_child(a.get(), -1);
        auto b = make_sp<asking_node>(2, a.get());
        b->asked = &asked;
        a->children.push_back({b, 0});
        add_plain(*b, 5);
        a->expand(nullptr, false);
        b->expand(nullptr, false);
        flattened_tree_data_source flat(&root);
        EXPECT_EQ(flat.create_row(2), nullptr);
        // The rows are 1, 2 and plain row 5, so row 2 is child 0 of node 2 at depth 2.
        row_location loc{b.get(), 0, 2};
        // Each node declines, so the question goes on to the ancestor with the location unchanged,
        // and in the end there is no control.
        EXPECT_EQ(asked, (std::vector<row_location>{loc, loc}));
    }
}

// Random expand, collapse, recursive toggles, child nodes and plain rows inserted and removed
// under expanded and collapsed nodes. A mirror fed only by the table notifications equals the
// naive flattening after every batch; so do size, locate_row and row_of_node; the expansion range
// is active only inside the batch of an expand or collapse.
TEST(TreeDataSource, ModelAgainstNaiveFlattening) {
    bool saved = tree_animation_enabled;
    // A fixed seed repeats the same run, so the step number of a failure can be reached again.
    std::mt19937 rng(109);
    test_root root;
    // Plain pointers: the nodes belong to their parents or to root.owned, so a removed subtree has
    // to be taken out of this list too.
    std::vector<test_node*> nodes; // every node in the tree
    int32_t next_id = 1;
    for (int i = 0; i < 20; ++i)
        nodes.push_back(add_node(root, next_id++).get());
    // Counts nodes only. As one addition in three is a plain row, about 5,000 of those come on
    // top.
    while (nodes.size() < 10000) {
        test_node* p = nodes[rng() % nodes.size()];
        if (rng() % 3 == 0) {
            add_plain(*p, next_id++);
        } else {
            nodes.push_back(add_child_node(*p, next_id++).get());
        }
    }
    auto flat = make_sp<flattened_tree_data_source>(&root);
    root.set_subscriber(flat.get());

    struct checking_tree : tree_control {
        using tree_control::tree_control;
        bool in_expansion = false; // the test is inside an expand or collapse
        bool bad = false;
        mirror_subscriber* mirror = nullptr;
        // The mirror's batch encloses the tree's: it begins before it and ends after it.
        void begin_changes() override {
            mirror->begin_changes();
            tree_control::begin_changes();
        }
        void end_changes() override {
            tree_control::end_changes();
            mirror->end_changes();
            // Read after the tree has closed its batch; the range may stay active only while a
            // batch is open.
            if (batch_depth() == 0 && expansion.active)
                bad = true;
        }
        void on_rows_inserted(int32_t row, int32_t count, bool animate) override {
            // Rows that come from an expand must arrive with the range active, and rows from an
            // ordinary insertion with it off.
            bad |= expansion.active != in_expansion;
            mirror->on_rows_inserted(row, count, animate);
            tree_control::on_rows_inserted(row, count, animate);
        }
        void on_rows_removed(int32_t row, int32_t count, bool animate) override {
            bad |= expansion.active != in_expansion;
            mirror->on_rows_removed(row, count, animate);
            tree_control::on_rows_removed(row, count, animate);
        }
        void on_rows_changed(int32_t row, int32_t count) override {
            mirror->on_rows_changed(row, count);
            tree_control::on_rows_changed(row, count);
        }
    };
    mirror_subscriber mirror(flat.get());
    auto tree = make_sp<checking_tree>(flat, "tree_control");
    // The overrides use this pointer unchecked, so it is set before the first change to the tree.
    tree->mirror = &mirror;

    std::vector<naive_row> naive;
    std::vector<std::pair<test_node*, int32_t>> child_nodes; // scratch
    for (int step = 0; step < 10000; ++step) {
        test_node* n = nodes[rng() % nodes.size()];
        bool animate = rng() % 2 == 0;
        // 0 and 1 expand, 2 and 3 collapse, 4 toggles recursively one time in four, 5 inserts
        // plain rows, 6 inserts a node, 7 removes a child, and 8 and 9 change nothing but are
        // still checked.
        uint32_t op = rng() % 10;
        if (op <= 1) {
            // For a node hidden under a closed ancestor the flag stays false, so rows reported
            // with an active range would count as an error.
            tree->in_expansion = n->is_visible_expanded() || n->parent()->is_visible_expanded();
            n->expand(flat.get(), animate);
        } else if (op <= 3) {
            tree->in_expansion = true;
            n->collapse(flat.get(), animate);
        } else if (op == 4 && rng() % 4 == 0) {
            tree->in_expansion = true;
            // A closed node with 200 or more direct children is left alone; the limit does not
            // look deeper.
            if (n->expanded())
                n->collapse_recursively(flat.get());
            else if (n->child_count() < 200)
                n->expand_recursively(flat.get());
        } else if (op == 5) {
            // The index may equal the child count, so insertion at the end is tried too.
            int32_t i = static_cast<int32_t>(rng() % (n->child_count() + 1));
            // Counted from the node: its own row, if shown, is row 0. If the first child shows 3
            // rows, inserting at index 1 gives row 1 + 3 = 4.
            int32_t row = (n->shows_own_row() ? 1 : 0) + n->rows_before_child(i);
            int32_t count = 1 + static_cast<int32_t>(rng() % 3);
            for (int32_t k = 0; k < count; ++k)
                n->children.insert(n->children.begin() + i, {nullptr, next_id++});
            tree_notify_rows_inserted(flat.get(), n, count, row, animate);
        } else if (op == 6) {
            int32_t i = static_cast<int32_t>(rng() % (n->child_count() + 1));
            auto c = make_sp<test_node>(next_id++, n);
            // Half of the new nodes get a row of their own to show, so later steps can open them
            // with an effect.
            if (rng() % 2)
                add_plain(*c, next_id++);
            n->children.insert(n->children.begin() + i, {c, 0});
            nodes.push_back(c.get());
            // Sent once the node is in the list, as its rows are placed by looking it up in its
            // parent.
            tree_notify_node_inserted(flat.get(), c.get(), animate);
        } else if (op == 7 && n->child_count() > 0) {
            int32_t i = static_cast<int32_t>(rng() % n->child_count());
            if (!n->children[i].node) {
                int32_t row = (n->shows_own_row() ? 1 : 0) + n->rows_before_child(i);
                // The list is changed first and reported second, so whoever gets the notification
                // sees the tree without the row.
                n->children.erase(n->children.begin() + i);
                tree_notify_rows_removed(flat.get(), n, 1, row, animate);
            } else if (n->children[i].node->child_count() < 50) {
                // Holds the node while the parent's entry, and its reference, are erased.
                SP<test_node> c = n->children[i].node;
                // Taken while the node is still linked, in the same order as remove_child of the
                // root.
                row_span span = c->get_row_span();
                n->children.erase(n->children.begin() + i);
                c->set_parent(nullptr);
                // Its descendants leave with it.
                std::vector<test_node*> gone{c.get()};
                // Walks by index because gone grows inside the loop and its storage may move.
                for (size_t k = 0; k < gone.size(); ++k)
                    for (auto& ch : gone[k]->children)
                        if (ch.node)
                            gone.push_back(ch.node.get());
                // Without this, a later step could pick a node that no longer exists.
                std::erase_if(nodes, [&](test_node* x) {
                    return std::find(gone.begin(), gone.end(), x) != gone.end();
                });
                // A node with no visible rows leaves unreported.
                if (span.count != 0)
                    tree_notify_node_removed(flat.get(), n, span, animate);
            }
        }
        tree->in_expansion = false;
        ASSERT_FALSE(tree->bad) << "step " << step;
        ASSERT_FALSE(mirror.bad) << "step " << step;
        naive_flatten(&root, naive);
        // The sizes are compared first, so the loop below cannot read past the mirror's rows.
        ASSERT_EQ(flat->size(), static_cast<int32_t>(naive.size())) << "step " << step;
        ASSERT_EQ(mirror.rows.size(), naive.size()) << "step " << step;
        for (size_t r = 0; r < naive.size(); ++r)
            ASSERT_EQ(mirror.rows[r], naive[r].id) << "step " << step << " row " << r;
        // Locations and node rows: a sample every step, every row now and then.
        bool all = step % 1000 == 999;
        // Every row is checked in steps 999, 1999 and so on, ten times in all; other steps take up
        // to 8 random rows.
        size_t samples = all ? naive.size() : std::min<size_t>(naive.size(), 8);
        for (size_t k = 0; k < samples; ++k) {
            // The list is never empty: the root itself is not among the nodes picked, so its 20
            // children stay.
            size_t r = all ? k : rng() % naive.size();
            ASSERT_EQ(tree_node_data_source::locate_row(&root, static_cast<int32_t>(r)),
                      naive[r].loc)
                << "step " << step << " row " << r;
            // The way back, from node to row. A plain row has no child node and is skipped.
            if (tree_node_data_source* c = naive[r].loc.node->child_at(naive[r].loc.child_index)) {
                ASSERT_EQ(root.row_of_node(c), static_cast<int32_t>(r)) << "step " << step;
            }
        }
    }
    tree_animation_enabled = saved;
    // flat is released before root, which would otherwise keep a pointer to it.
    root.set_subscriber(nullptr);
}

// A folder of 100,000 rows and a chain 100,000 deep: nothing recurses, and locating agrees with
// the naive walk.
TEST(TreeDataSource, ExpansionAtScale) {
    test_root root;
    auto folder = add_node(root, 1);
    for (int32_t i = 0; i < 100000; ++i)
        add_plain(*folder, 10 + i);
    add_node(root, 2);
    flattened_tree_data_source flat(&root);
    root.set_subscriber(&flat);
    recording_table_subscriber t;
    flat.set_subscriber(&t);
    folder->expand(&flat, false);
    // 100,000 plain rows and the two nodes.
    EXPECT_EQ(flat.size(), 100002);
    // The folder's own row is reported changed, then all its rows come in a single insertion, not
    // one by one.
    EXPECT_EQ(t.log,
              (std::vector<std::string>{"begin", "changed 0 1", "inserted 1 100000", "end"}));
    std::mt19937 rng(7);
    for (int k = 0; k < 20; ++k) {
        // Picks rows 1 to 100,000, the folder's plain rows. The folder itself is row 0, so row r
        // is its child r - 1.
        int32_t r = 1 + static_cast<int32_t>(rng() % 100000);
        EXPECT_EQ(tree_node_data_source::locate_row(&root, r),
                  (row_location{folder.get(), r - 1, 1}));
    }
    // The second node comes after the folder's row and its 100,000 rows: 1 + 100,000.
    EXPECT_EQ(root.row_of_node(root.child_at(1)), 100001);
    folder->collapse(&flat, false);
    EXPECT_EQ(flat.size(), 2);

    test_root deep_root;
    auto top = add_node(deep_root, 0);
    test_node* cur = top.get();
    // Holds a second reference to each node below the top, which the cleanup at the end relies on.
    std::vector<SP<test_node>> chain;
    for (int32_t i = 1; i < 100000; ++i) {
        chain.push_back(add_child_node(*cur, i));
        cur = chain.back().get();
    }
    // Gives the last node something to show, so expanding it adds a row.
    add_plain(*cur, -5);
    top->expand_recursively(nullptr);
    // The nodes numbered 0 to 99,999 each have a row, and the plain row under the last one makes
    // 100,001.
    EXPECT_EQ(tree_node_visible_row_count(&deep_root), 100001);
    EXPECT_EQ(tree_node_data_source::locate_row(&deep_root, 100000),
              (row_location{cur, 0, 100000}));
    // Each node has one row above it per ancestor, so node 99,999 is at row 99,999.
    EXPECT_EQ(deep_root.row_of_node(cur), 99999);
    top->collapse_recursively(nullptr);
    EXPECT_EQ(tree_node_visible_row_count(&deep_root), 1);
    // The deepest node is closed as well, not just hidden by the top one.
    EXPECT_FALSE(cur->expanded());
    // The test's own nodes hold their children: let them go without a deep chain of releases.
    top->children.clear();
    // No node dies here, as chain still holds each one; later each goes with an empty list.
    for (auto& n : chain)
        n->children.clear();
}

} // namespace

/*
 * Drives a tree control in a recorded window over small hand-built trees and checks pixel
 * positions by depth, the effect of clicks and keys on expansion and selection, and the rows a
 * spacer root adds. Nodes and plain rows are known by number, and rows() reads the visible order
 * back from the flattened source, so a list of numbers describes what is expanded. The fixture is
 * built afresh for each case, so no case depends on another's expansion.
 */
#include "tree_control.h"

#include <gtest/gtest.h>

#include "animation_settings.h"
#include "command.h"
#include "px_event.h"
#include "spacer_tree_data_source.h"
#include "table_test_support.h"
#include "theme_rule.h"
#include "tree_test_support.h"
#include "value.h"

namespace {

// A root without a row over: 1 (children 10 (children 100, plain 101), plain 11), 2, 3.
struct tree_fixture {
    injected_clock clock;
    recording_window window;
    SP<control> top = make_sp<control>();
    test_root root;
    SP<test_node> a, b, c, a1, a1x;
    SP<flattened_tree_data_source> flat;
    SP<tree_control> tree;

    tree_fixture() {
        a = make_sp<test_node>(1);
        b = make_sp<test_node>(2);
        c = make_sp<test_node>(3);
        for (auto& n : {a, b, c}) {
            root.owned.push_back(n);
            root.insert_child(n.get(), -1);
        }
        // Only the root's children go through insert_child. Deeper nodes are put into the children
        // list by hand, so they get their parent in the constructor.
        a1 = make_sp<test_node>(10, a.get());
        a->children.push_back({a1, 0});
        // An entry without a node is a plain row, and the second value is its number.
        a->children.push_back({nullptr, 11});
        a1x = make_sp<test_node>(100, a1.get());
        a1->children.push_back({a1x, 0});
        a1->children.push_back({nullptr, 101});
        add_plain_to(*a1x, 1000);
        flat = make_sp<flattened_tree_data_source>(&root);
        // Subscribed after the nodes are in place, so building the tree reports nothing.
        root.set_subscriber(flat.get());
        tree = make_sp<tree_control>(flat, "tree_control");
        top->set_frame({0, 0, 200, 100});
        top->add_child(tree.get());
        window.set_root(top);
        tree->set_frame({0, 0, 200, 1000});
        // The control above is a plain one, so the test itself tells the tree which part is in
        // view.
        tree->on_viewport_changed({0, 0, 200, 100}, {});
    }
    // The root holds a plain pointer to its subscriber and flat is released before root, so the
    // link is cut here. Queued work runs while the members still exist.
    ~tree_fixture() {
        window.set_root(nullptr);
        root.set_subscriber(nullptr);
        run_ui_queue();
    }
    static void add_plain_to(test_node& n, int32_t id) { n.children.push_back({nullptr, id}); }
    std::vector<int32_t> rows() {
        std::vector<int32_t> out;
        for (int32_t r = 0; r < flat->size(); ++r)
            out.push_back(id_of(flat->create_row(r).get()));
        return out;
    }
    tree_row* row(int32_t r) { return dynamic_cast<tree_row*>(tree->slot_control(r)); }
};

TEST(TreeControl, IndentationTable) {
    struct indent_case {
        int32_t indent;
        bool top_level;
        int32_t depth;
        double expected;
    };
    // At indent 5, depth 3 gives 5 * 3 = 15, or 5 * (3 - 1) = 10 when the top level is not
    // indented.
    const indent_case cases[] = {
        {8, true, 0, 0},  {8, true, 1, 8},  {8, true, 2, 16}, {8, false, 0, 0},
        {8, false, 1, 0}, {8, false, 2, 8}, {5, true, 3, 15}, {5, false, 3, 10},
    };
    for (const indent_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.indent << " " << c.top_level << " " << c.depth);
        tree_fixture f;
        f.tree->set_indent(c.indent);
        f.tree->set_indent_top_level(c.top_level);
        EXPECT_EQ(f.tree->indentation(c.depth), c.expected);
    }
    {
        SCOPED_TRACE("rows laid out at their depth, the arrow one pixel before the content");
        tree_fixture f;
        f.tree->toggle_row(0);
        // Row 1 is node 10 only because row 0 was opened first.
        f.tree->toggle_row(1);
        ASSERT_EQ(f.rows(), (std::vector<int32_t>{1, 10, 100, 101, 11, 2, 3}));
        tree_row* r = f.row(2); // 100, depth 2
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->depth(), 2);
        r->layout();
        EXPECT_EQ(r->content()->frame().x0, 16 + 1); // indentation + padding
        EXPECT_TRUE(r->button_attached());
        EXPECT_EQ(r->disclosure_button()->frame().x1, 16);
        EXPECT_FALSE(f.row(3)->button_attached()); // a plain row
        f.tree->set_indent_top_level(false);
        tree_row* top = f.row(0);
        // Laid out by hand so that the frames below reflect the new setting.
        top->layout();
        EXPECT_EQ(top->disclosure_button()->frame().x0, -top->disclosure_button()->width());
        EXPECT_EQ(top->content()->frame().x0, 1);
        f.tree->toggle_row(0); // top-level rows cannot be toggled now
        EXPECT_TRUE(f.a->expanded());
    }
}

TEST(TreeControl, ArrowsAndToggles) {
    {
        SCOPED_TRACE("Alt+click expands the whole subtree in one step");
        tree_fixture f;
        // Fills the slots first, so that row 0 has a control with an arrow.
        f.tree->update_row_slots();
        tree_row* r = f.row(0);
        ASSERT_TRUE(r->button_attached());
        f.tree->on_disclosure_clicked(*r->disclosure_button(), px_mod_alt);
        EXPECT_TRUE(f.a->expanded() && f.a1->expanded() && f.a1x->expanded());
        // 1000 lies three nodes down, below 1, 10 and 100, so its presence shows that the whole
        // chain opened.
        EXPECT_EQ(f.rows(), (std::vector<int32_t>{1, 10, 100, 1000, 101, 11, 2, 3}));
        EXPECT_EQ(f.tree->slot_count() > 0, true);
        // The row is fetched again, as the batch may have replaced the control that r points to.
        f.tree->on_disclosure_clicked(*f.row(0)->disclosure_button(), px_mod_alt);
        EXPECT_FALSE(f.a->expanded() || f.a1->expanded() || f.a1x->expanded());
        EXPECT_EQ(f.rows(), (std::vector<int32_t>{1, 2, 3}));
        // The recursive collapse also closed 10 and 100, so a plain click opens node 1 alone.
        f.tree->on_disclosure_clicked(*f.row(0)->disclosure_button(), 0);
        EXPECT_TRUE(f.a->expanded());
        EXPECT_FALSE(f.a1->expanded());
    }
    {
        SCOPED_TRACE("left collapses, then goes to the parent; right expands");
        tree_fixture f;
        f.tree->toggle_row(0);
        f.tree->toggle_row(1);
        f.tree->select(1, select_clear); // 10, expanded
        f.tree->move_left();
        // The first key press closes 10 and leaves the selection; the second finds it closed and
        // moves up.
        EXPECT_FALSE(f.a1->expanded());
        EXPECT_EQ(f.tree->selected_row(), 1);
        f.tree->move_left();
        EXPECT_EQ(f.tree->selected_row(), 0); // the parent's row
        f.tree->move_right();
        EXPECT_TRUE(f.a->expanded());
        std::vector<int32_t> before = f.rows();
        f.tree->move_right(); // already expanded: nothing
        EXPECT_EQ(f.rows(), before);
        // With 10 closed the rows are 1, 10, 11, 2, 3.
        f.tree->select(2, select_clear); // 11, a plain row
        f.tree->move_right();
        EXPECT_EQ(f.rows(), before);
        f.tree->select(3, select_clear); // 2, a top-level collapsed node: its parent is row -1
        // Three rows come before node 2 under the root: 3 - 3 - 1 = -1, which leaves nothing
        // selected.
        f.tree->move_left();
        EXPECT_EQ(f.tree->selected_row(), -1);
        EXPECT_TRUE(f.tree->selection().ranges.empty());
    }
    {
        SCOPED_TRACE("the keys arrive as move by characters");
        tree_fixture f;
        f.tree->select(0, select_clear);
        value args;
        substring name;
        ASSERT_TRUE(
            parse_command_string(R"(move {"by": "characters", "forward": true})", name, args));
        // Goes through the table's command handling, which has to end in move_right.
        EXPECT_TRUE(f.tree->run_command(name, args));
        EXPECT_TRUE(f.a->expanded());
        EXPECT_TRUE(f.row(0)->attributes() & attribute_expanded);
    }
}

TEST(TreeControl, SpacerRows) {
    spacer_tree_data_source root;
    auto a = make_sp<test_node>(1), b = make_sp<test_node>(2), c = make_sp<test_node>(3);
    {
        SCOPED_TRACE("a switch stored without a subscriber takes no real child away");
        root.insert_child(a.get(), -1);
        root.insert_child(b.get(), -1);
        root.insert_child(c.get(), -1);
        root.set_spacers(true);
        // Without a subscriber no spacers are inserted, so switching off later must not count on
        // any being there.
        EXPECT_EQ(root.child_count(), 3);
        auto flat = make_sp<flattened_tree_data_source>(&root);
        root.set_subscriber(flat.get());
        root.set_spacers(false);
        EXPECT_EQ(root.child_count(), 3);
        root.set_subscriber(nullptr);
    }
    auto flat = make_sp<flattened_tree_data_source>(&root);
    root.set_subscriber(flat.get());
    // Follows the rows from notifications alone, so it also shows that each spacer was reported.
    mirror_subscriber mirror(flat.get());
    flat->set_subscriber(&mirror);
    root.set_spacers(true);
    // Spacers go between neighbours only: three nodes take two, which puts the real nodes at
    // indexes 0, 2 and 4.
    EXPECT_EQ(root.child_count(), 5);
    EXPECT_EQ(mirror.rows, (std::vector<int32_t>{1, -1000, 2, -1000, 3})); // blank label rows
    EXPECT_EQ(root.child_at(0), a.get());
    EXPECT_EQ(root.child_at(2), b.get());
    root.set_spacers(false);
    EXPECT_EQ(mirror.rows, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_FALSE(mirror.bad);
    // flat is destroyed before root, so root must let go of it.
    root.set_subscriber(nullptr);
}

} // namespace

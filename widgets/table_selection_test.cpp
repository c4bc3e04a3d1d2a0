/*
 * Checks selection, the keyboard commands and row dragging on tables built by table_fixture,
 * mostly as lists of cases that each start from a new table. Pointer input goes in as events: a
 * press on a slot control leaves a drag handler in window.drag, which the test feeds with moves
 * and a release and then drops itself. Dropping it matters, because the handler's destructor is
 * what cancels a drag still open. Results are read from the selection ranges, the anchor, the
 * order of the source's ids and the source's log of calls.
 */
#include <gtest/gtest.h>

#include "animation_settings.h"
#include "command.h"
#include "px_event.h"
#include "table_control.h"
#include "table_test_support.h"
#include "value.h"

namespace {

using ranges_t = std::vector<row_range>;

// Refuses the rows in `refused`; records what it hears.
class test_handler : public table_control_handler {
public:
    std::vector<int32_t> refused;
    // Items as passed by the table, with -1 for no selected row.
    std::vector<int32_t> changes;
    // Gets one entry for the press and another if the release also counts as a click.
    std::vector<int32_t> clicks;
    bool take_clicks = false;
    bool is_selectable(int32_t row) override {
        return std::find(refused.begin(), refused.end(), row) == refused.end();
    }
    void on_selection_changed(int32_t item) override { changes.push_back(item); }
    bool on_row_clicked(int32_t item, const px_event&) override {
        clicks.push_back(item);
        return take_clicks;
    }
};

px_event press(double y, int32_t modifiers = 0, int32_t button = 1) {
    px_event e;
    e.type = px_event_button;
    e.position = {20, y};
    e.button = button;
    // A count other than 0 is what marks a button event as a press.
    e.clicks = 1;
    e.modifiers = modifiers;
    return e;
}

px_event release(double y, int32_t button = 1) {
    px_event e = press(y, 0, button);
    // The table code recognises a release by its click count of 0.
    e.clicks = 0;
    return e;
}

px_event move(double y) {
    px_event e;
    e.type = px_event_move;
    e.position = {20, y};
    return e;
}

// Clicks the row's slot control as the window would deliver the press.
void click(table_fixture& f, int32_t row, int32_t modifiers = 0, int32_t button = 1) {
    // Three units below the row's top edge. This takes the table to start at the top of the
    // window, since no offset is added.
    double y = row * f.table->row_height() + 3;
    f.table->slot_control(row)->on_event(press(y, modifiers, button));
    // The press leaves a handler here unless the table's handler took the click. The release
    // follows without any move, so no row drag can begin.
    if (f.window.drag) {
        f.window.drag->on_pointer_event(release(y, button));
        f.window.drag = nullptr;
    }
}

TEST(TableSelection, SelectFlagsTable) {
    struct flag_case {
        const char* name;
        ranges_t before;
        // -1 means no anchor. Any other value is itself selected during the setup, so "keep the
        // anchor" ends with row 1 selected although its starting ranges are empty.
        int32_t anchor;
        int32_t row, flags;
        ranges_t after;
        int32_t anchor_after;
    };
    const flag_case cases[] = {
        {"plain select", {}, -1, 3, select_clear, {{3, 4}}, 3},
        {"extend from the anchor", {{2, 3}}, 2, 5, select_extend, {{2, 6}}, 2},
        {"extend with no anchor selects nothing", {}, -1, 5, select_extend, {}, -1},
        {"extend with no anchor and clear only clears",
         {{1, 2}},
         -1,
         5,
         select_extend | select_clear,
         {},
         -1},
        {"deselect drops the anchor", {{2, 5}}, 2, 3, select_deselect, {{2, 3}, {4, 5}}, -1},
        {"keep the anchor", {}, 1, 4, select_keep_anchor, {{1, 2}, {4, 5}}, 1},
        {"a selected row without clear stays as it is", {{2, 6}}, 5, 3, 0, {{2, 6}}, 5},
        {"anchor if selected", {}, -1, 4, select_anchor_if_selected, {{4, 5}}, 4},
        {"a row past the end selects nothing and anchors nothing",
         {{1, 2}},
         1,
         40,
         select_clear,
         {},
         -1},
        {"a negative row", {{1, 2}}, 1, -3, select_clear, {}, -1},
    };
    for (const flag_case& c : cases) {
        SCOPED_TRACE(c.name);
        table_fixture f(20);
        // Sets the anchor and selects its row. It has to come first, as select_clear would wipe
        // the ranges added below.
        if (c.anchor >= 0)
            f.table->select(c.anchor, select_clear);
        // Adds the remaining rows one at a time without moving the anchor. Neighbouring rows must
        // join into one range for the comparison to hold: 2, 3, 4 and 5 have to come out as {2,
        // 6}.
        for (const row_range& r : c.before)
            for (int32_t i = r.start; i < r.end; ++i)
                f.table->select(i, select_keep_anchor);
        // Confirms the setup itself, so that a wrong starting anchor is not mistaken for a wrong
        // result.
        EXPECT_EQ(f.table->anchor_row(), c.anchor);
        f.table->select(c.row, c.flags);
        EXPECT_EQ(f.table->selection().ranges, c.after);
        EXPECT_EQ(f.table->anchor_row(), c.anchor_after);
        // Each control must show what the ranges say. The slot index serves as the row because
        // none of the cases scrolls.
        for (int32_t r = 0; r < f.table->slot_count(); ++r)
            EXPECT_EQ(f.table->slot_control(r)->selected(), f.table->is_row_selected(r));
    }
}

TEST(TableSelection, ClickTable) {
    struct click_case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> clicks; // row, modifiers (button 2 when >= 1000)
        ranges_t after;
        int32_t selected_row;
    };
    // Added to the modifiers to mark a right click. It has to be larger than any combination of
    // modifiers, since the loop below takes it off again.
    const int32_t right = 1000;
    // In the shift+ctrl case the ctrl click has moved the anchor to 5, so the extension covers 5
    // to 7, and row 1 survives because ctrl leaves out the clearing. A right click inside the
    // selection changes nothing, so the anchor stays at 3.
    const click_case cases[] = {
        {"plain", {{3, 0}, {5, 0}}, {{5, 6}}, 5},
        {"ctrl adds", {{3, 0}, {5, px_mod_ctrl}}, {{3, 4}, {5, 6}}, 5},
        {"ctrl on the only selected row empties", {{3, 0}, {3, px_mod_ctrl}}, {}, -1},
        {"shift from the anchor", {{3, 0}, {6, px_mod_shift}}, {{3, 7}}, 3},
        {"shift replaces the previous extension",
         {{3, 0}, {6, px_mod_shift}, {4, px_mod_shift}},
         {{3, 5}},
         3},
        {"shift with no anchor selects nothing", {{4, px_mod_shift}}, {}, -1},
        {"shift+ctrl extends without clearing",
         {{1, 0}, {5, px_mod_ctrl}, {7, px_mod_shift | px_mod_ctrl}},
         {{1, 2}, {5, 8}},
         5},
        {"right click inside a selection keeps it",
         {{3, 0}, {6, px_mod_shift}, {4, right}},
         {{3, 7}},
         3},
        {"right click outside selects only that row",
         {{3, 0}, {6, px_mod_shift}, {8, right}},
         {{8, 9}},
         8},
    };
    for (const click_case& c : cases) {
        SCOPED_TRACE(c.name);
        table_fixture f(20);
        for (auto [row, mods] : c.clicks) {
            int32_t button = mods >= right ? 2 : 1;
            click(f, row, mods >= right ? mods - right : mods, button);
        }
        EXPECT_EQ(f.table->selection().ranges, c.after);
        EXPECT_EQ(f.table->selected_row(), c.selected_row);
    }
}

TEST(TableSelection, KeyboardMovesTable) {
    struct move_case {
        const char* name;
        int32_t start; // selected first; -1 none
        std::vector<int32_t> refused;
        const char* command;
        int32_t expected;
    };
    // 20 rows of 12 units in a 100-unit view: a page is 8 rows.
    const move_case cases[] = {
        {"down with nothing selected", -1, {}, R"(move {"by": "lines", "forward": true})", 0},
        {"down skips a refused row", -1, {0, 1}, R"(move {"by": "lines", "forward": true})", 2},
        {"up from the first row stays", 0, {}, R"(move {"by": "lines", "forward": false})", 0},
        {"up skips refused rows", 5, {3, 4}, R"(move {"by": "lines", "forward": false})", 2},
        {"down at the end stays", 19, {}, R"(move {"by": "lines", "forward": true})", 19},
        {"page down", 2, {}, R"(move {"by": "pages", "forward": true})", 10},
        {"page down clamps", 15, {}, R"(move {"by": "pages", "forward": true})", 19},
        {"page up searches forwards from the clamped row",
         3,
         {0, 1},
         R"(move {"by": "pages", "forward": false})",
         2},
        {"page down past every selectable row changes nothing",
         10,
         {18, 19},
         R"(move {"by": "pages", "forward": true})",
         10},
        {"to the first selectable row", 9, {0}, R"(move_to {"to": "bof"})", 1},
        {"bol too", 9, {}, R"(move_to {"to": "hardbol", "extend": true})", 0},
        {"to the last selectable row", 3, {19}, R"(move_to {"to": "eof"})", 18},
        {"an unknown target", 3, {}, R"(move_to {"to": "middle"})", 3},
        {"by words is disabled", 3, {}, R"(move {"by": "words", "forward": true})", 3},
        {"a missing argument", 3, {}, R"(move {"by": "lines"})", 3},
        {"an argument of another type", 3, {}, R"(move {"by": 1, "forward": true})", 3},
        {"characters do nothing in a plain table",
         3,
         {},
         R"(move {"by": "characters", "forward": true})",
         3},
    };
    // Two of the cases worked through: page up from 3 gives -5, is clamped to 0 and moves on to 2
    // past the refused rows. Page down from 10 gives 18, and with 18 and 19 refused there is
    // nowhere to go, so 10 stays.
    for (const move_case& c : cases) {
        SCOPED_TRACE(c.name);
        table_fixture f(20);
        test_handler h;
        // Done before the handler is attached, so the start row is selected whatever the case
        // refuses.
        if (c.start >= 0)
            f.table->select(c.start, select_clear);
        h.refused = c.refused;
        f.table->set_handler(&h);
        substring name;
        value args;
        // Commands go in as text, so the cases also cover missing arguments and arguments of the
        // wrong type. A string that does not parse stops the test here.
        ASSERT_TRUE(parse_command_string(c.command, name, args));
        f.table->run_command(name, args);
        EXPECT_EQ(f.table->selected_row(), c.expected);
    }
    {
        SCOPED_TRACE("is_enabled follows the arguments");
        table_fixture f(5);
        value args;
        substring name;
        ASSERT_TRUE(parse_command_string(R"(move {"by": "words", "forward": true})", name, args));
        EXPECT_FALSE(f.table->find_command("move")->is_enabled(args));
        ASSERT_TRUE(parse_command_string(R"(move {"by": "pages", "forward": true})", name, args));
        EXPECT_TRUE(f.table->find_command("move")->is_enabled(args));
        // Enabled even with no arguments, although running it that way would do nothing.
        EXPECT_TRUE(f.table->find_command("move_to")->is_enabled(value()));
    }
}

// Before any row is measured the row height is 0: a page has no row count, and page moves do
// nothing (instead of turning an infinite page into an integer).
TEST(TableSelection, PageMovesWithoutARowHeightDoNothing) {
    table_fixture f(0);
    // Fills the source directly after the table was built empty, so there are ten rows but none
    // has been measured.
    f.source->ids = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The test means nothing if a row has already been measured, so it stops here in that case.
    ASSERT_EQ(f.table->row_height(), 0);
    f.table->select(2, select_clear);
    f.table->move_by_pages(true);
    f.table->move_by_pages(false);
    EXPECT_EQ(f.table->selected_row(), 2);
    // The page move has to return before it reaches the scroller, not just before it selects.
    EXPECT_EQ(f.scroller.scrolled_by, (vec2{0, 0}));
}

// Rows removed above the anchor move it with its row (it named the wrong row before).
TEST(TableSelection, AnchorFollowsItsRowWhenRowsAboveGo) {
    table_fixture f(20);
    f.table->select(8, select_clear);
    f.table->select(10, select_extend);
    // Removes rows 2, 3 and 4, so everything below moves up by three: the range 8 to 10 becomes 5
    // to 7 and the anchor goes from 8 to 5.
    f.source->erase(2, 3);
    EXPECT_EQ(f.table->selection().ranges, (ranges_t{{5, 8}}));
    EXPECT_EQ(f.table->anchor_row(), 5);
    f.table->select(2, select_extend); // extends from the same row as before
    // Rows 6 and 7 are gone although select_clear was not given, because a new extension first
    // takes back the previous one.
    EXPECT_EQ(f.table->selection().ranges, (ranges_t{{2, 6}}));
}

struct drag_fixture : table_fixture {
    drag_fixture() : table_fixture(20) {}
    // Presses row `row`, moves in steps to y, and returns the handler.
    void press_and_move(int32_t row, double to_y) {
        // Five units into the row, which becomes the grab offset used in the sums below.
        double y = row * table->row_height() + 5;
        table->slot_control(row)->on_event(press(y));
        ASSERT_NE(window.drag, nullptr);
        // Steps of 4 are longer than the 3 units needed to start a drag, so the second move event
        // already lifts the row.
        double step = to_y > y ? 4 : -4;
        for (double p = y; (step > 0 ? p < to_y : p > to_y); p += step)
            window.drag->on_pointer_event(move(p));
        // The steps need not land on the target, so a last move goes exactly there.
        window.drag->on_pointer_event(move(to_y));
    }
    void end(const px_event& e) {
        int32_t r = window.drag->on_pointer_event(e);
        // A finished gesture must say so. The handler is then dropped, which cancels a row drag
        // still open.
        EXPECT_EQ(r, drag_done);
        window.drag = nullptr;
    }
};

TEST(TableRowDrag, DragsTable) {
    bool saved = animation_enabled;
    // Both ways of placing rows, at once or by a glide, must end in the same order and at the same
    // positions.
    for (bool animate : {false, true}) {
        animation_enabled = animate;
        SCOPED_TRACE(animate ? "animated" : "not animated");
        {
            SCOPED_TRACE("row 3 dropped at row 7, selected before, stays selected");
            drag_fixture f;
            // The press at 41 grabs row 3 five units down. With the pointer at 89 the row's top is
            // at 84 and its middle at 90, and 90 / 12 is 7.5, hence drop row 7.
            f.press_and_move(3, 7 * 12 + 5);
            EXPECT_EQ(f.table->drag_row(), 3);
            EXPECT_EQ(f.table->drop_row(), 7);
            f.end(release(7 * 12 + 5));
            // With animation on, the rows are still gliding at this point, so this comes before
            // their frames are compared.
            f.settle();
            EXPECT_EQ(f.source->ids, (std::vector<int32_t>{0,  1,  2,  4,  5,  6,  7,  3,  8, 9, 10,
                                                           11, 12, 13, 14, 15, 16, 17, 18, 19}));
            // The press itself selected row 3, and the selection has to follow it to its new
            // place.
            EXPECT_EQ(f.table->selection().ranges, (ranges_t{{7, 8}}));
            EXPECT_TRUE(f.table->slot_control(7)->selected());
            // One "create" despite many moves, and no "cancelled" after "completed", although the
            // handler was destroyed after the drop.
            EXPECT_EQ(f.source->log,
                      (std::vector<std::string>{"create 3", "remove 3", "drop 7", "completed"}));
            EXPECT_EQ(f.slot_ids(), f.naive_ids());
            for (int32_t r = 0; r < 9; ++r)
                EXPECT_EQ(f.table->slot_control(r)->frame().y0, r * 12.0);
        }
        {
            SCOPED_TRACE("released where it started");
            drag_fixture f;
            // The pointer at 72 puts the row's top at 67 and its middle at 73, just past the start
            // of row 6.
            f.press_and_move(3, 6 * 12);
            EXPECT_EQ(f.table->drop_row(), 6);
            for (double y = 6 * 12; y > 3 * 12 + 5; y -= 4)
                f.window.drag->on_pointer_event(move(y));
            // Back at the press point the middle is at 42, and 42 / 12 is 3.5, so the drop row is
            // 3 again.
            f.window.drag->on_pointer_event(move(3 * 12 + 5));
            EXPECT_EQ(f.table->drop_row(), 3);
            f.end(release(3 * 12 + 5));
            // A drop on its own row ends as a cancel, without removing or inserting anything.
            EXPECT_EQ(f.source->log.back(), "cancelled");
            EXPECT_EQ(f.source->ids[3], 3);
        }
        {
            SCOPED_TRACE("Escape mid-drag");
            drag_fixture f;
            f.press_and_move(2, 6 * 12);
            px_event esc;
            esc.type = px_event_key;
            esc.key = px_key_escape;
            esc.down = true;
            // Pressing the key is only swallowed; the drag ends when it comes up.
            EXPECT_EQ(f.window.drag->on_pointer_event(esc), drag_continue_handled);
            esc.down = false;
            f.end(esc);
            // The cancel comes from the handler's destructor when end() drops it, and the source's
            // rows are never touched.
            EXPECT_EQ(f.source->log, (std::vector<std::string>{"create 2", "cancelled"}));
            f.settle();
            EXPECT_EQ(f.slot_ids(), f.naive_ids());
            for (int32_t r = 0; r < 9; ++r)
                EXPECT_EQ(f.table->slot_control(r)->frame().y0, r * 12.0);
        }
        {
            SCOPED_TRACE("a source that gives no payload: a click, no drag");
            drag_fixture f;
            test_handler h;
            f.table->set_handler(&h);
            f.source->draggable = false;
            f.press_and_move(4, 9 * 12);
            EXPECT_EQ(f.table->drag_row(), -1);
            f.end(release(9 * 12));
            // Without a payload there is nothing to give back, so the source hears no cancel
            // either.
            EXPECT_TRUE(f.source->log.empty());
            EXPECT_EQ(h.clicks, (std::vector<int32_t>{4})); // the press only: released elsewhere
        }
    }
    // The flag is global, so later tests would otherwise run with the last value set here.
    animation_enabled = saved;
}

} // namespace

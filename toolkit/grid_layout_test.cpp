/*
 * Checks grid_layout's parsing and pixel rounding, then the control's cells, borders, handles and
 * drags, and finally the edge resizers that share drag_resizer. Most control tests go through
 * grid_fixture, which parses a JSON layout, attaches plain controls and runs layout once. Drags
 * are driven by hand: create_resizer() takes the press, and later events go straight to the
 * handler it returns. After a change, a test has to call run_pending_layout() before it reads
 * frames.
 */
#include "grid_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "drag_resizer.h"
#include "grid_layout_control.h"
#include "json.h"
#include "px_event.h"
#include "recording_window_test_support.h"
#include "resize_handle.h"
#include "theme_test_support.h"

namespace {

// A parse error marks the test as failed but does not stop it; the value is still returned.
value json(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(text, v)) << text;
    return v;
}

// In these tests clicks is 1 for a press, 2 for a double click and 0 for the event that ends a
// drag.
px_event button_event(vec2 at, int32_t clicks) {
    px_event e;
    e.type = px_event_button;
    e.button = 1;
    e.clicks = clicks;
    e.position = at;
    return e;
}

// The speed is along x only; it decides whether a drag may be caught by the even split.
px_event move_event(vec2 at, double speed = 0) {
    px_event e;
    e.type = px_event_move;
    e.position = at;
    e.velocity = {speed, 0};
    return e;
}

// The grid takes plain pointers, so the fixture's cells vector keeps the controls alive. The size
// is set before the layout runs, since the frames are computed from it.
struct grid_fixture {
    recording_window window;
    SP<grid_layout_control> grid = make_sp<grid_layout_control>();
    std::vector<SP<control>> cells;
    grid_fixture(const char* layout, int32_t controls, vec2 size) {
        window.set_root(grid);
        grid->set_frame({0, 0, size.x, size.y});
        grid_layout l;
        EXPECT_TRUE(l.from_value(json(layout)));
        grid->set_layout_value(l);
        std::vector<control*> list;
        for (int32_t i = 0; i < controls; ++i) {
            cells.push_back(make_sp<control>());
            list.push_back(cells.back().get());
        }
        grid->set_cell_controls(list);
        grid->run_pending_layout();
    }
};

const char* const two_columns =
    R"({"rows": [0, 1], "cols": [0, 0.5, 1], "cells": [[0, 0, 1, 1], [1, 0, 2, 1]]})";

} // namespace

// The middle of 201 units is 100.5, which is not a whole pixel. The left cell ends at 99, the
// strip covers 99 to 100 and the right cell starts at 100, so nothing overlaps and no gap is left.
// The fixture has already laid out without a border, hence the second run.
TEST(GridLayout, TwoColumnsWithAOneUnitBorder) {
    grid_fixture f(two_columns, 2, {201, 100});
    f.grid->set_border_size(1);
    f.grid->run_pending_layout();
    EXPECT_EQ(f.cells[0]->frame(), (rect{0, 0, 99, 100}));
    EXPECT_EQ(f.cells[1]->frame(), (rect{100, 0, 201, 100}));
    ASSERT_EQ(f.grid->borders().size(), 1u);
    EXPECT_EQ(f.grid->borders()[0]->frame(), (rect{99, 0, 100, 100}));

    // One cell: the whole frame, no border, no handle.
    grid_fixture one(R"({"rows": [0, 1], "cols": [0, 1], "cells": [[0, 0, 1, 1]]})", 1, {80, 60});
    one.grid->set_border_size(1);
    one.grid->run_pending_layout();
    EXPECT_EQ(one.cells[0]->frame(), (rect{0, 0, 80, 60}));
    EXPECT_TRUE(one.grid->borders().empty());
    std::vector<resize_handle> handles;
    one.grid->collect_resize_handles(handles);
    EXPECT_TRUE(handles.empty());
}

// A line dragged by whole units lands on them: the fraction it is stored as, multiplied back by
// the width, may fall a hair short of the unit, which flooring to the pixel grid would make a
// whole device pixel.
TEST(GridLayout, LinesMovedByWholeUnitsLandOnThem) {
    for (double scale : {1.0, 2.0}) {
        for (double width : {601.0, 600.0, 997.0, 1280.0}) {
            for (double moved = -120; moved <= 120; moved += 1) {
                grid_layout g;
                g.cols = {0, 0.5 + moved / width, 1};
                g.cells = {{0, 0, 1, 1}, {1, 0, 2, 1}};
                rect bounds{0, 0, width, 100};
                // The expected line is the unmoved middle, floored to a device pixel, plus the
                // whole units moved. For width 601 and a move of 7, that is 300 + 7 = 307 at scale
                // 1, and 300.5 + 7 = 307.5 at scale 2, where half units are device pixels.
                double line = std::floor((width * 0.5) * scale) / scale + moved;
                rect left = g.cell_rect(bounds, g.cells[0], 0, scale);
                ASSERT_EQ(left.x1, line)
                    << "scale " << scale << " width " << width << " moved " << moved;
                // Without a border both cells must meet on exactly the same coordinate.
                ASSERT_EQ(g.cell_rect(bounds, g.cells[1], 0, scale).x0, line);
            }
        }
    }
}

TEST(GridLayout, FromValueTable) {
    struct row {
        const char* what;
        const char* text;
        bool replaced;
        const char* logged; // empty: nothing logged
    };
    // A bad cell is logged after its short form is expanded: 1 becomes (1,1 1,1) and [0, 1]
    // becomes (0,1 0,1), and neither spans anything. Fractions are cut towards zero, so [0.9, 0,
    // 1.7, 1] is the valid cell (0,0 1,1). Bad lines, missing keys and an index too large for an
    // integer are refused without a message.
    const row rows[] = {
        {"good", two_columns, true, ""},
        {"short cells", R"({"rows": [0, 1], "cols": [0, 1], "cells": [[0, 0, 1, 1]]})", true, ""},
        {"cell past the lines", R"({"rows": [0, 1], "cols": [0, 1], "cells": [[0, 0, 2, 1]]})",
         false, "invalid cell: (0,0 2,1)"},
        {"one number", R"({"rows": [0, 1], "cols": [0, 1], "cells": [1]})", false,
         "invalid cell: (1,1 1,1)"},
        {"pair", R"({"rows": [0, 1], "cols": [0, 1], "cells": [[0, 1]]})", false,
         "invalid cell: (0,1 0,1)"},
        {"reversed cell", R"({"rows": [0, 1], "cols": [0, 0.5, 1], "cells": [[2, 0, 1, 1]]})",
         false, "invalid cell: (2,0 1,1)"},
        {"negative", R"({"rows": [0, 1], "cols": [0, 1], "cells": [[-1, 0, 1, 1]]})", false,
         "invalid cell: (-1,0 1,1)"},
        {"real cells truncate", R"({"rows": [0, 1], "cols": [0, 1], "cells": [[0.9, 0, 1.7, 1]]})",
         true, ""},
        {"no cells", R"({"rows": [0, 1], "cols": [0, 1]})", false, ""},
        {"cells not an array", R"({"rows": [0, 1], "cols": [0, 1], "cells": 3})", false, ""},
        {"string line", R"({"rows": [0, "1"], "cols": [0, 1], "cells": [[0, 0, 1, 1]]})", false,
         ""},
        {"descending lines",
         R"({"rows": [0, 1], "cols": [0, 0.7, 0.3, 1], "cells": [[0, 0, 1, 1]]})", false, ""},
        {"repeated line", R"({"rows": [0, 1], "cols": [0, 0.5, 0.5, 1], "cells": [[0, 0, 1, 1]]})",
         false, ""},
        {"not from 0", R"({"rows": [0.1, 1], "cols": [0, 1], "cells": [[0, 0, 1, 1]]})", false, ""},
        {"not to 1", R"({"rows": [0, 0.9], "cols": [0, 1], "cells": [[0, 0, 1, 1]]})", false, ""},
        {"one line", R"({"rows": [0], "cols": [0, 1], "cells": [[0, 0, 0, 0]]})", false, ""},
        {"no lines", R"({"rows": [], "cols": [0, 1], "cells": []})", false, ""},
        {"huge index", R"({"rows": [0, 1], "cols": [0, 1], "cells": [[0, 0, 1e300, 1]]})", false,
         ""},
        {"not an object", "[1, 2]", false, ""},
    };
    // Every case gets a fresh layout and a fresh log. A refused value must leave the layout equal
    // to its copy, so a parser that stored the rows before checking the cells would fail here.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        grid_layout l;
        grid_layout before = l;
        theme_test::log_recorder log;
        EXPECT_EQ(l.from_value(json(r.text)), r.replaced);
        if (!r.replaced) {
            EXPECT_EQ(l, before);
        }
        // Only the first logged line is compared.
        std::string logged = log.lines.empty() ? "" : log.lines[0];
        EXPECT_EQ(logged, r.logged);
    }

    // Lines that are not finite (which JSON cannot write, but a plugin's value can hold).
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // The middle line is replaced, so the ends are still 0 and 1. NaN makes every ordering
        // comparison false, so a check that only looks for a descending pair would let it through.
        value v = json(R"({"rows": [0, 0.5, 1], "cols": [0, 1], "cells": [[0, 0, 1, 1]]})");
        value_object_find(v.as_object(), "rows")->as_array()[1] = value::construct_double(bad);
        grid_layout l;
        EXPECT_FALSE(l.from_value(v));
        EXPECT_EQ(l, grid_layout{});
    }
}

// The first cell spans both rows, so uneven spans make the round trip too. The fractions 0.25 and
// 0.5 are exact in binary, which allows plain equality.
TEST(GridLayout, ToValueReadsBackToTheSameLayout) {
    grid_layout l;
    ASSERT_TRUE(l.from_value(json(R"({"rows": [0, 0.25, 1], "cols": [0, 0.5, 1],
        "cells": [[0, 0, 1, 2], [1, 0, 2, 1], [1, 1, 2, 2]]})")));
    grid_layout back;
    ASSERT_TRUE(back.from_value(l.to_value()));
    EXPECT_EQ(back, l);
    std::string text = theme_test::text_of(l.to_value());
    EXPECT_NE(text.find("0.25"), std::string::npos) << text;
}

// With one control for three cells, only the first cell is placed. With three controls for two
// cells, the third keeps its empty frame. Handles follow the cells, not the controls: the one
// inner line gives one handle. Id 8 means cell 4, which does not exist, so no drag starts.
TEST(GridLayout, CountsThatDifferNeverIndexPastEither) {
    grid_fixture more_cells(R"({"rows": [0, 1], "cols": [0, 0.25, 0.5, 1],
        "cells": [[0, 0, 1, 1], [1, 0, 2, 1], [2, 0, 3, 1]]})",
                            1, {400, 100});
    EXPECT_EQ(more_cells.cells[0]->frame(), (rect{0, 0, 100, 100}));
    grid_fixture more_controls(two_columns, 3, {200, 100});
    EXPECT_EQ(more_controls.cells[1]->frame(), (rect{100, 0, 200, 100}));
    EXPECT_EQ(more_controls.cells[2]->frame(), rect{});
    std::vector<resize_handle> handles;
    more_controls.grid->collect_resize_handles(handles);
    EXPECT_EQ(handles.size(), 1u);
    EXPECT_EQ(more_controls.grid->create_resizer(8, button_event({}, 1)), nullptr);
}

// Cell 0 gives ids 0 and 1 for its right and lower lines. Cell 1 touches the last column and the
// last row and gives none. Cell 2 has only a right line, id 2 * 2 = 4. The areas reach two units
// past the cell on every side. Cursor 24 is the left and right flags together, as the column line
// has 100 units on either side.
TEST(GridLayout, HandlesAndTheirCursors) {
    grid_fixture f(R"({"rows": [0, 0.5, 1], "cols": [0, 0.5, 1],
        "cells": [[0, 0, 1, 1], [1, 0, 2, 2], [0, 1, 1, 2]]})",
                   3, {200, 100});
    std::vector<resize_handle> handles;
    f.grid->collect_resize_handles(handles);
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles[0].area, (rect{98, -2, 102, 52}));
    EXPECT_EQ(handles[0].cursor, 24);
    EXPECT_EQ(handles[0].id, 0);
    EXPECT_EQ(handles[1].area, (rect{-2, 48, 102, 52}));
    EXPECT_EQ(handles[1].cursor, 0); // rows 50 units either side: no room to move
    EXPECT_EQ(handles[1].id, 1);
    EXPECT_EQ(handles[2].id, 4);
    EXPECT_EQ(handles[0].owner, f.grid.get());
}

// The line jumps inside create_resizer(), before any further event, and the drag is then already
// over: the next move gets drag_done and changes nothing. With three columns the clicks run left
// to right, so the second is limited by the first line's new place, 1/3. Id 2 is the column line
// of cell 1.
TEST(GridLayout, DoubleClickSplitsEvenly) {
    grid_fixture two(R"({"rows": [0, 1], "cols": [0, 0.8, 1], "cells": [[0, 0, 1, 1],
        [1, 0, 2, 1]]})",
                     2, {300, 100});
    SP<drag_handler> d = two.grid->create_resizer(0, button_event({240, 5}, 2));
    EXPECT_EQ(two.grid->layout_value().cols[1], 0.5);
    EXPECT_EQ(d->on_pointer_event(move_event({10, 5})), drag_done);
    grid_fixture three(R"({"rows": [0, 1], "cols": [0, 0.2, 0.9, 1],
        "cells": [[0, 0, 1, 1], [1, 0, 2, 1], [2, 0, 3, 1]]})",
                       3, {600, 100});
    three.grid->create_resizer(0, button_event({}, 2));
    three.grid->create_resizer(2, button_event({}, 2));
    EXPECT_DOUBLE_EQ(three.grid->layout_value().cols[1], 1.0 / 3);
    EXPECT_DOUBLE_EQ(three.grid->layout_value().cols[2], 2.0 / 3);
}

TEST(GridLayout, SnapWithinFiveUnitsReleaseBeyondEight) {
    grid_fixture f(R"({"rows": [0, 1], "cols": [0, 0.3, 1], "cells": [[0, 0, 1, 1],
        [1, 0, 2, 1]]})",
                   2, {1000, 100});
    // The press is exactly on the line at 300 of 1000 units, so a pointer at x puts a free line at
    // x / 1000.
    SP<drag_handler> d = f.grid->create_resizer(0, button_event({300, 5}, 1));
    double& line = f.grid->layout_value().cols[1];
    struct row {
        double x;
        double speed;
        double expected;
    };
    // The rows are one continuous drag and their order matters: 507 is held only because 496 was
    // caught before it, while 509 is 9 units away and lets go. The fast move to 496 leaves the
    // line free, and 504 catches it again. At 1200 the line stops at 1 - 50 / 1000 = 0.95.
    const row rows[] = {
        {494, 0, 0.494},                    // 6 units short: free
        {496, 0, 0.5},                      // within 5 of the even split: caught
        {507, 0, 0.5},                      // caught: held within 8
        {509, 0, 0.509},                    // beyond 8: let go
        {496, 400, 0.496},                  // fast moves are not caught
        {504, 0, 0.5},     {1200, 0, 0.95}, // the right cell keeps 50 units
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(d->on_pointer_event(move_event({r.x, 5}, r.speed)), drag_continue_handled);
        EXPECT_NEAR(line, r.expected, 1e-12);
        EXPECT_TRUE(f.grid->needs_layout());
        // Runs the layout just asked for, so the next row shows that its own move asks again.
        f.grid->run_pending_layout();
    }
    // At its upper limit the line can only go left. Escape then ends the drag, and a later button
    // event gets drag_done as well.
    EXPECT_EQ(d->cursor(), drag_resizer::cursor_left);
    px_event escape;
    escape.type = px_event_key;
    escape.down = true;
    escape.key = px_key_escape;
    EXPECT_EQ(d->on_pointer_event(escape), drag_done);
    EXPECT_EQ(d->on_pointer_event(button_event({}, 0)), drag_done);
}

TEST(GridLayout, SideBarWidthsAreWholeAndGridLinesAreNot) {
    recording_window w;
    SP<control> window_root = make_sp<control>();
    w.set_root(window_root);
    window_root->set_frame({0, 0, 800, 600});
    SP<control> side_bar = make_sp<control>();
    window_root->add_child(side_bar.get());
    side_bar->set_frame({0, 0, 200, 600});
    double width = 200;
    std::vector<resize_handle> handles;
    // The handle covers three units on each side of the bar's right edge at 200. Its owner is the
    // parent, not the bar.
    add_edge_resize_handle(*side_bar, &width, 100, edge_right, 7, handles);
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0].area, (rect{197, 0, 203, 600}));
    EXPECT_EQ(handles[0].cursor, 24);
    EXPECT_EQ(handles[0].owner, window_root.get());
    SP<drag_resizer> d = create_edge_resizer(*side_bar, &width, 100, 0, edge_resizer_horizontal,
                                             button_event({200, 5}, 1));
    // The press was at the bar's edge, so the width follows the pointer and is floored: 210.4
    // gives 210.
    for (double x : {210.4, 233.9, 187.5}) {
        d->on_pointer_event(move_event({x, 5}, 500));
        EXPECT_EQ(width, std::floor(x)) << x;
    }
    // The width stops at 750, which is 50 short of the root's 800, and the cursor then offers only
    // the way back.
    d->on_pointer_event(move_event({5000, 5}, 500));
    EXPECT_EQ(width, 750);
    EXPECT_EQ(d->cursor(), drag_resizer::cursor_left);

    // A bottom panel grows as the pointer moves up.
    double height = 150;
    // Inverted, so 30 units up from 450 to 420 add 30 to the height of 150.
    SP<drag_resizer> up = create_edge_resizer(*side_bar, &height, 50, 0, edge_resizer_inverted,
                                              button_event({5, 450}, 1));
    up->on_pointer_event(move_event({5, 420}, 500));
    EXPECT_EQ(height, 180);

    grid_fixture f(two_columns, 2, {333, 100});
    // The pointer moves 34 units, so the line becomes 0.5 + 34 / 333, about 0.602. Rounding to
    // whole numbers, as for a side bar, would turn this fraction into 0.
    SP<drag_handler> g = f.grid->create_resizer(0, button_event({166, 5}, 1));
    g->on_pointer_event(move_event({200, 5}, 500));
    EXPECT_NE(f.grid->layout_value().cols[1], std::floor(f.grid->layout_value().cols[1]));
    EXPECT_NEAR(f.grid->layout_value().cols[1], 0.5 + 34.0 / 333, 1e-12);
}

/*
 * Tests how a headless window routes pointer events to controls, resize handles, drags and
 * tooltips. Events are sent by hand and time moves only through timers.advance, so delays are
 * checked to the millisecond. Controls and drags write what they receive to a shared log, which
 * tests clear between steps to compare only the latest calls. Closed tooltip windows disappear
 * only once px_run_deferred_calls has run.
 */
#include <gtest/gtest.h>

#include "json.h"
#include "key_bindings.h"
#include "key_names.h"
#include "value.h"
#include "window_behaviours.h"
#include "window_test_support.h"

namespace {

using strings = std::vector<std::string>;

class Pointer : public ::testing::Test, public headless_windows {
protected:
    void SetUp() override {
        install_key_name_functions();
        w = make(root, 400, 300);
    }
    // Made by the member initialiser, so it already exists when SetUp passes it to make.
    SP<probe_control> root = probe("root", nullptr, {});
    window_impl* w = nullptr;
};

// The root is entered together with the child and stays entered while the pointer is over the
// child. Moving from (20,20) to (60,60), outside the child's frame, therefore logs no second
// root:enter, and leaving the window afterwards concerns only the root.
TEST_F(Pointer, ChildToParentSendsMoveAndLeaveButNoEnter) {
    SP<probe_control> child = probe("child", root.get(), {10, 10, 50, 50});
    send(w, pointer(px_event_move, {20, 20}));
    EXPECT_EQ(log, (strings{"root:enter", "child:enter", "root:move", "child:move"}));
    log.clear();
    send(w, pointer(px_event_move, {60, 60}));
    EXPECT_EQ(log, (strings{"child:move", "child:leave", "root:move"}));
    log.clear();
    send(w, pointer(px_event_leave, {}));
    EXPECT_EQ(log, (strings{"root:leave"}));
}

TEST_F(Pointer, HoverAfter400MsAndZeroDeltaMovesChangeNothing) {
    send(w, pointer(px_event_move, {20, 20}));
    log.clear();
    timers.advance(399);
    EXPECT_TRUE(log.empty());
    timers.advance(1);
    EXPECT_EQ(log, (strings{"root:hover"}));

    log.clear();
    send(w, pointer(px_event_move, {30, 30}));
    timers.advance(200);
    // A move of no distance (a control moved under the pointer) neither delays nor cancels it.
    send(w, pointer(px_event_move, {30, 30}, {0, 0}));
    // 200 + 200 ms after the real move to (30,30) the hover is due, which shows that the
    // zero-distance move between them did not restart the wait.
    timers.advance(200);
    EXPECT_EQ(log, (strings{"root:move", "root:move", "root:hover"}));

    log.clear();
    // The hover for this spot has already been sent, and a move of no distance does not start
    // another wait.
    send(w, pointer(px_event_move, {30, 30}, {0, 0}));
    timers.advance(1000);
    EXPECT_EQ(log, (strings{"root:move"}));

    log.clear();
    send(w, pointer(px_event_move, {40, 40}));
    // The press comes before the 400 ms are over and cancels the hover.
    send(w, button({40, 40}, 1, 1));
    timers.advance(1000);
    EXPECT_EQ(log, (strings{"root:move", "root:press1@40.00,40.00"}));
}

// The press matches the binding and shows up only as the command. The release is not matched: it
// reaches the focused child, and send reports it as handled.
TEST_F(Pointer, KeyUpReachesTheFocusChainAndKeyDownGoesToTheBindings) {
    SP<probe_control> child = probe("child", root.get(), {0, 0, 10, 10});
    control::set_focus(child.get());
    key_binding_set keys;
    value v;
    ASSERT_TRUE(parse_json(substring(R"([{"keys":["ctrl+d"],"command":"dup"}])"), v));
    keys.add_from_value(v);
    w->set_key_bindings(&keys);
    px_event e;
    e.type = px_event_key;
    e.key = 'd';
    e.modifiers = px_mod_ctrl;
    e.down = true;
    send(w, e);
    e.down = false;
    EXPECT_TRUE(send(w, e));
    EXPECT_EQ(log, (strings{"child:cmd:dup", "child:keyup"}));
}

class PointerHandles : public Pointer {
protected:
    void SetUp() override {
        Pointer::SetUp();
        // A vertical splitter line at x 100–104 and a horizontal one at y 150–154.
        root->handles = {{{100, 0, 104, 300}, 24, nullptr, 0},
                         {{0, 150, 400, 154}, 96, nullptr, 1}};
        // The handles were changed behind the window's back, so it has to be told to collect them
        // again. The move to (300,50), off both lines, gets the root's enter out of the log.
        w->invalidate_resize_handles();
        send(w, pointer(px_event_move, {300, 50}));
        log.clear();
    }
};

TEST_F(PointerHandles, PressWithinHalfThePointerSizeStartsTheResizeButNotARightPress) {
    struct row {
        vec2 at;
        int32_t button;
        double size;
        bool drags;
    };
    // A press hits when the line, widened by half the pointer size on each side, contains it. For
    // size 12 that is x from 94 up to but not including 110, so 98 and 109.9 start a drag and 110
    // does not. For size 1 it begins at 99.5, and 98 misses.
    const std::vector<row> table = {
        {{98, 50}, 1, 12, true}, // 2 units left of the line, a 12-unit touch press
        {{109.9, 50}, 1, 12, true}, {{110, 50}, 1, 12, false}, // x1 + s/2 is outside
        {{98, 50}, 1, 1, false},  // a mouse's 1-unit pointer must hit the line
        {{102, 50}, 2, 1, false}, // right press on the line
        {{102, 50}, 1, 1, true},
    };
    // Presses no handle takes fall through to the controls, which here leave them.
    root->takes_events = false;
    for (const row& r : table) {
        log.clear();
        bool handled = send(w, button(r.at, r.button, 1, r.size));
        EXPECT_EQ(w->is_dragging(), r.drags) << r.at.x << " " << r.button;
        EXPECT_EQ(handled, r.drags);
        // Ends the drag so that the next row starts from an idle window.
        w->cancel_drag();
    }
}

TEST_F(PointerHandles, TwoHandlesAtACornerMoveTogetherWithTheirCursorsOred) {
    // (102,152) lies on both lines, so one press starts two resizes. Each move and the release go
    // to both in handle order, and the pointer stays captured until the release.
    send(w, button({102, 152}, 1, 1));
    ASSERT_TRUE(w->is_dragging());
    EXPECT_EQ(w->cursor_at({102, 152}), 24 | 96);
    EXPECT_EQ(platform.cursor_shapes.back(), 24 | 96);
    EXPECT_EQ(platform.captured, w->native_window());
    send(w, pointer(px_event_move, {120, 170}));
    EXPECT_EQ(log, (strings{"root#0:drag move", "root#1:drag move"}));
    log.clear();
    send(w, button({120, 170}, 1, 0));
    EXPECT_FALSE(w->is_dragging());
    EXPECT_EQ(platform.captured, nullptr);
    EXPECT_EQ(log, (strings{"root#0:drag release1", "root#1:drag release1"}));
}

// Each handle yields one cursor region, in the same order, with its area and cursor unchanged.
TEST_F(PointerHandles, CursorRegionsFollowTheHandles) {
    ASSERT_EQ(platform.cursor_regions.size(), 2u);
    EXPECT_EQ(platform.cursor_regions[0].area, (rect{100, 0, 104, 300}));
    EXPECT_EQ(platform.cursor_regions[1].cursor, 96);
}

TEST_F(Pointer, AnswerThreeEndsTheDragAndDeliversTheRelease) {
    // Both answers end the drag. After drag_done the release stops there; after drag_done_pass_on
    // the root receives it as well.
    for (int32_t answer : {drag_done, drag_done_pass_on}) {
        log.clear();
        SP<probe_drag> drag = make_sp<probe_drag>("d", &log, 8);
        drag->release_answer = answer;
        w->start_drag(drag);
        send(w, button({5, 5}, 1, 0));
        EXPECT_FALSE(w->is_dragging());
        if (answer == drag_done)
            EXPECT_EQ(log, (strings{"d:drag release1"}));
        else
            EXPECT_EQ(log, (strings{"d:drag release1", "root:release1@5.000,5.000"}));
    }
}

TEST_F(Pointer, AWheelStepInADragStillScrolls) {
    SP<probe_drag> drag = make_sp<probe_drag>("d", &log, 8);
    w->start_drag(drag);
    px_event wheel = pointer(px_event_wheel, {30, 40});
    wheel.pixels_y = 12;
    // The drag sees the wheel step as a move and goes on, and the root still scrolls by the 12
    // pixels.
    send(w, wheel);
    EXPECT_TRUE(w->is_dragging());
    EXPECT_EQ(log, (strings{"d:drag move", "root:wheel(0,12)"}));
}

// Losing the capture ends the drag without a button release, and the event counts as handled.
TEST_F(Pointer, CaptureLostEndsTheDrag) {
    w->start_drag(make_sp<probe_drag>("d", &log, 8));
    px_event lost;
    lost.type = px_event_capture_lost;
    EXPECT_TRUE(send(w, lost));
    EXPECT_FALSE(w->is_dragging());
}

// ---- tooltips ----

class Tooltips : public Pointer {
protected:
    void SetUp() override {
        Pointer::SetUp();
        one = probe("one", root.get(), {10, 10, 60, 30});
        one->tooltip = "first";
        two = probe("two", root.get(), {70, 10, 120, 30});
        two->tooltip = "second";
        platform.find(w->native_window())->origin = {100, 200};
    }
    // The main window is made first, so a tooltip is the last of at least two records. The pointer
    // is fetched anew each time because opening or closing windows changes the vector.
    headless_window_platform::record* tip() {
        return platform.windows.size() > 1 ? &platform.windows.back() : nullptr;
    }
    SP<probe_control> one, two;
};

TEST_F(Tooltips, ShowAfterARestSwapAtOnceHideAtOnceAndEndShowingLater) {
    window_tooltip_aspect* t = w->tooltip_aspect();
    send(w, pointer(px_event_move, {20, 20}));
    // The wait is 650 ms: nothing after 649, the window after one more.
    timers.advance(649);
    EXPECT_EQ(tip(), nullptr);
    timers.advance(1);
    ASSERT_NE(tip(), nullptr);
    EXPECT_TRUE(tip()->shown);
    EXPECT_FALSE(tip()->activated);
    EXPECT_EQ(tip()->flags, window_tooltip_aspect::window_flags);
    // The control's lower left corner is (10,30) in a window at (100,200), and the tooltip sits
    // one unit below it: (110,231).
    EXPECT_EQ(tip()->origin, (vec2{110, 231}));
    EXPECT_EQ(tip()->client_size, (vec2{120, 20}));
    EXPECT_EQ(platform.focused, w->native_window()) << "showing a tooltip takes no focus";

    // With a tooltip already up, moving onto the second control opens its tooltip without a wait.
    // The deferred calls remove the old window, leaving the main one and the new one, at x 100 +
    // 70.
    send(w, pointer(px_event_move, {80, 20}));
    px_run_deferred_calls();
    ASSERT_EQ(platform.windows.size(), 2u);
    EXPECT_EQ(tip()->origin, (vec2{170, 231}));

    // Over the bare root the tooltip is given up at once, though its native window lives until the
    // deferred calls run. Showing mode lasts another 650 ms, and only after that does a new
    // tooltip have to wait again.
    send(w, pointer(px_event_move, {200, 200}));
    EXPECT_EQ(t->tooltip_window(), nullptr);
    px_run_deferred_calls();
    EXPECT_EQ(platform.windows.size(), 1u);
    EXPECT_TRUE(t->showing());
    timers.advance(649);
    EXPECT_TRUE(t->showing());
    timers.advance(1);
    EXPECT_FALSE(t->showing());
    // Showing mode over: the next tooltip waits again.
    send(w, pointer(px_event_move, {20, 20}));
    EXPECT_EQ(t->tooltip_window(), nullptr);
}

// Neither the unfocused window nor the press before the wait is over lets a tooltip open, even
// after 700 ms.
TEST_F(Tooltips, NoneWithoutFocusAndNoneAfterAPress) {
    platform.focused = nullptr;
    send(w, pointer(px_event_move, {20, 20}));
    timers.advance(700);
    EXPECT_EQ(tip(), nullptr);
    platform.focused = w->native_window();
    send(w, pointer(px_event_move, {80, 20}));
    send(w, button({80, 20}, 1, 1));
    timers.advance(700);
    EXPECT_EQ(tip(), nullptr);
}

TEST_F(Tooltips, PlacementOnTheMonitor) {
    struct row {
        std::vector<px_monitor> monitors;
        vec2 origin;
        vec2 expected;
    };
    // The tooltip is 120 by 20. In the second row it would end at 990 + 31 + 20 = 1041, past 1024,
    // so it goes above: 990 + 10 - 20 = 980. In the third, 1210 + 120 passes 1280, so x becomes
    // 1160. The last row flips the same way against a bottom edge of 524: 490 + 10 - 20 = 480.
    const std::vector<row> table = {
        // Below the control.
        {{{{0, 0, 1280, 1024}, 1}}, {100, 200}, {110, 231}},
        // At the monitor's bottom: above it (control top 10 − height 20).
        {{{{0, 0, 1280, 1024}, 1}}, {100, 990}, {110, 980}},
        // Clamped at the right and left sides.
        {{{{0, 0, 1280, 1024}, 1}}, {1200, 200}, {1160, 231}},
        {{{{0, 0, 1280, 1024}, 1}}, {-30, 200}, {0, 231}},
        // The second of two monitors, left of the first (negative origin).
        {{{{0, 0, 1280, 1024}, 1}, {{-1280, 0, 0, 1024}, 1}}, {-1300, 100}, {-1280, 131}},
        {{{{0, 0, 1280, 1024}, 1}, {{-1280, -500, 0, 524}, 1}}, {-600, 490}, {-590, 480}},
    };
    for (const row& r : table) {
        platform.monitors = r.monitors;
        platform.find(w->native_window())->origin = r.origin;
        // Moves off the control and out of the window, then runs the deferred calls, so the
        // previous row's tooltip is gone and the next one is placed with the new monitors and
        // origin.
        send(w, pointer(px_event_move, {200, 200}));
        send(w, pointer(px_event_leave, {}));
        px_run_deferred_calls();
        send(w, pointer(px_event_move, {20, 20}));
        timers.advance(650);
        ASSERT_NE(tip(), nullptr);
        EXPECT_EQ(tip()->origin, r.expected) << r.origin.x << "," << r.origin.y;
    }
}

} // namespace

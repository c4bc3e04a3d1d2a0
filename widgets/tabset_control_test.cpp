/*
 * Drives the tab strip headlessly under an injected clock, with a handler and a scroller that only
 * record. The first fixture uses a strip without a window: a test lays it out with
 * run_pending_layout, acts through the source or the strip, then advances the time in small steps
 * that also run the tabs' animations and the work these post. The second puts two strips in two
 * fake windows and sends pointer events to the first, even while the pointer is over the other.
 * expect_settled is the shared check that, once the animations are over, the tabs' frames equal
 * the strip's own layout.
 */
#include "tabset_control.h"

#include <gtest/gtest.h>

#include <random>

#include "animation_settings.h"
#include "clock.h"
#include "drag_data_source.h"
#include "drag_operation.h"
#include "geometry.h"
#include "tab_control.h"
#include "table_test_support.h"
#include "window_test_support.h"
#include "work_queue.h"

namespace {

// step_animations is fed seconds, while the timers of the tests count in milliseconds.
double now() {
    return double(clock_now_ms()) / 1000.0;
}

// A source whose tabs can also be dragged in: the preview is a row control for the payload.
class tabset_source : public vector_source {
public:
    SP<control> drag_preview(drag_data* d) override {
        // The cast is dynamic because a drag may carry another kind of drag_data; such a payload
        // gets no preview.
        auto* p = dynamic_cast<drag_payload_for_test*>(d);
        return p ? make_sp<id_control>(p->id, 10, width) : nullptr;
    }
    SP<control> create_row(int32_t row) override {
        if (row < 0 || row >= size())
            return nullptr;
        return make_sp<id_control>(ids[row], 10, width);
    }
    double width = 40;
};

// Ids run upwards from first_id, so sources with different ranges show where a row came from: 0 to
// 9 in strip A of the drag tests, 100 to 109 in strip B.
SP<tabset_source> tabset_source_of(int32_t n, int32_t first_id = 0, double width = 40) {
    SP<tabset_source> s = make_sp<tabset_source>();
    s->width = width;
    for (int32_t i = 0; i < n; ++i)
        s->ids.push_back(first_id + i);
    return s;
}

class tabset_handler_log : public tabset_control_handler {
public:
    void on_tab_selected(int32_t i) override { log.push_back("selected " + std::to_string(i)); }
    void on_tab_close(int32_t i) override { log.push_back("close " + std::to_string(i)); }
    void on_tab_context_menu(vec2 p, int32_t i) override {
        // Coordinates are cut to int, so an expected string has to cut its numbers in the same
        // way.
        log.push_back("menu " + std::to_string(i) + " at " + std::to_string(int(p.x)) + "," +
                      std::to_string(int(p.y)));
    }
    void on_tab_dropped_outside(vec2 p, drag_data* d) override {
        // The cast is unchecked: a strip with this handler must only drag payloads of type
        // drag_payload_for_test.
        log.push_back("outside " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) +
                      " id " + std::to_string(static_cast<drag_payload_for_test*>(d)->id));
    }
    void on_double_click() override { log.push_back("double"); }
    std::vector<std::string> log;
};

// Records requests and moves nothing, so the strip's view changes only when a test calls
// on_viewport_changed itself. into_view and modes grow together: one index means the same call in
// both.
class fake_scroller : public scroller {
public:
    void scroll_to(vec2, bool, bool) override {}
    void scroll_by(vec2 d, bool) override { by.push_back(d); }
    void scroll_into_view(const rect& r, int32_t mode, bool) override {
        into_view.push_back(r);
        modes.push_back(mode);
    }
    void scroll_point_into_view(vec2, int32_t, bool) override {}
    void refresh_bar_style() override {}
    void animate_content_size(const content_size_keyframe*, int32_t) override { ++size_animations; }
    void stop_content_size_animation() override {}
    std::vector<vec2> by;
    std::vector<rect> into_view;
    std::vector<int32_t> modes;
    int size_animations = 0;
};

// Steps every tab's animations, then runs what they posted (a slid-out tab leaves its strip
// through the UI work queue).
void step_all(tabset_control* strip, double t) {
    for (const SP<control>& c : strip->children())
        c->step_animations(t);
    // The queue is emptied after the loop: a tab whose slide has just ended then leaves within the
    // same step, and the child list does not change while it is being walked.
    std::vector<work_queue_entry> due;
    int64_t next = 0;
    ui_work_queue.take_due(due, &next);
    for (work_queue_entry& e : due)
        e.item->run();
}

struct TabSet : testing::Test {
    headless_windows hw; // also the injected clock
    void advance(tabset_control* strip, int64_t ms) {
        // Small steps let timers and animations take turns; one big step would jump over the
        // states between. The last step takes what is left: 12 ms goes as 5, 5 and 2, and 0 ms
        // does nothing.
        for (int64_t done = 0; done < ms; done += 5) {
            hw.timers.advance(std::min<int64_t>(5, ms - done));
            step_all(strip, now());
        }
    }
};

// Every tab of the strip sits exactly where the layout says, in its z order.
void expect_settled(tabset_control* strip, int trial) {
    int32_t n = strip->tab_count();
    // A removed tab stays a child while it slides out, so equal counts show that no removal is
    // still under way.
    ASSERT_EQ(static_cast<int32_t>(strip->children().size()), n) << trial;
    for (int32_t i = 0; i < n; ++i) {
        tab_control* t = strip->tab_at(i);
        ASSERT_NE(t, nullptr) << trial;
        bool visible = false;
        rect r = strip->tab_rect(i, n, &visible);
        // x comes from computed widths and may differ by rounding; y below must match exactly.
        EXPECT_NEAR(t->frame().x0, r.x0, 1e-9) << trial << " tab " << i;
        EXPECT_NEAR(t->frame().x1, r.x1, 1e-9) << trial << " tab " << i;
        EXPECT_EQ(t->frame().y0, r.y0) << trial << " tab " << i;
        EXPECT_EQ(t->z_order(), strip->tab_z_order(i)) << trial;
        EXPECT_EQ(t->index(), i);
        std::optional<tab_geometry> g = strip->layout_engine().geometry(i);
        // With nothing selected, selected() is -1 and no tab gets here. An unstacked selection has
        // z order -1, a stacked one keeps its place in the fan.
        if (i == strip->selected()) {
            EXPECT_EQ(t->z_order(), g->stacked ? g->z : -1);
        }
    }
}

// Mixes inserts, removals, changes, selections and wheel turns with random pauses, then waits for
// everything to finish and compares with the layout. The fixed seed makes a failing trial
// repeatable.
TEST_F(TabSet, RandomBatchesEndExactlyOnTheLayout) {
    std::mt19937 rng(132);
    for (int trial = 0; trial < 40; ++trial) {
        // 3 to 8 rows, 20 to 219 wide, in a strip 200 to 1099 wide: both tight and roomy layouts
        // can come up.
        SP<tabset_source> src = tabset_source_of(3 + rng() % 6, 0, 20 + rng() % 200);
        SP<tabset_control> strip = make_sp<tabset_control>(hw.factory, src);
        strip->set_frame({0, 0, 200.0 + rng() % 900, 35});
        strip->run_pending_layout();
        expect_settled(strip.get(), trial);
        int32_t next_id = 100;
        for (int op = 0; op < 12; ++op) {
            int32_t n = strip->tab_count();
            switch (rng() % 5) {
            case 0:
                // n + 1 positions, the last of which appends.
                src->insert(rng() % (n + 1), {next_id++}, true);
                break;
            case 1:
                if (n > 0)
                    src->erase(rng() % n, 1, true);
                break;
            case 2:
                if (n > 0)
                    src->change(rng() % n, next_id++);
                break;
            case 3:
                // The index runs from -1 to n, so it covers no selection and also one past the
                // last tab.
                strip->select_tab(static_cast<int32_t>(rng() % (n + 2)) - 1, 0);
                break;
            default: {
                strip->set_mouse_wheel_switch(true);
                px_event e;
                e.type = px_event_wheel;
                // The remainder becomes an int before the subtraction, since an unsigned value
                // would wrap below 15. The result is -15 to 15 notches, which can be more than
                // there are tabs.
                e.notches_y = static_cast<float>(static_cast<int>(rng() % 31) - 15);
                strip->on_event(e);
                break;
            }
            }
            // Looked at after ops 2, 5, 8 and 11, before time moves on: the selection must be none
            // or an existing row at once, not only when the animations are over.
            if (strip->tab_count() > 0 && op % 3 == 2) {
                ASSERT_GE(strip->selected(), -1);
                ASSERT_LT(strip->selected(), strip->tab_count());
            }
            // 0 to 299 ms is less than the 350 ms an inserted tab needs, so the next change can
            // meet running animations.
            advance(strip.get(), rng() % 300);
        }
        // 400 ms outlasts the longest animation, 200 ms of waiting plus 150 ms of sliding.
        advance(strip.get(), 400);
        expect_settled(strip.get(), trial);
        // An ASSERT in expect_settled returns only from that function, so the test has to stop
        // itself here.
        if (HasFailure())
            return;
    }
}

TEST_F(TabSet, InsertedTabsWaitThenSlideUpRemovedOnesLeaveAfterAQuarter) {
    SP<tabset_source> src = tabset_source_of(3);
    SP<tabset_control> strip = make_sp<tabset_control>(hw.factory, src);
    strip->set_frame({0, 0, 600, 35});
    strip->run_pending_layout();
    src->insert(1, {9}, true);
    tab_control* in = strip->tab_at(1);
    ASSERT_NE(in, nullptr);
    // 35 is the strip's height, so the tab starts just below its lower edge.
    EXPECT_EQ(in->frame().y0, 35);
    advance(strip.get(), 195);
    EXPECT_EQ(in->frame().y0, 35) << "waits 0.2 s below the strip";
    // 295 ms in all: 95 of the 150 ms of sliding are over, so the tab is part of the way up.
    advance(strip.get(), 100);
    EXPECT_GT(in->frame().y0, 0);
    EXPECT_LT(in->frame().y0, 35);
    advance(strip.get(), 55);
    EXPECT_EQ(in->frame().y0, 0) << "arrives at 0.35 s";

    // The extra reference keeps the tab alive once the strip has let it go, so its parent can
    // still be read. It is taken before the erase, after which row 2 is another tab.
    SP<control> out(strip->tab_at(2));
    src->erase(2, 1, true);
    EXPECT_EQ(out->parent(), strip.get()) << "slides out first";
    advance(strip.get(), 145);
    EXPECT_EQ(out->parent(), strip.get());
    EXPECT_GT(out->frame().y0, 30);
    advance(strip.get(), 5);
    EXPECT_EQ(out->parent(), nullptr) << "gone at 0.15 s";
    // 300 ms covers the 0.2 s in which the other tabs move to their new places.
    advance(strip.get(), 300);
    expect_settled(strip.get(), 0);
}

// The wheel wraps with a true modulo: a step longer than the row count stays on a row.
TEST_F(TabSet, WheelSwitchWrapsAnyStep) {
    struct row {
        int32_t selected;
        float notches;
        int32_t expected;
    };
    // With five tabs the target is selected plus notches, modulo 5: 1 + 12 = 13 gives 3, and 1 -
    // 13 = -12 gives 3 too. From no selection, -1 + 1 gives tab 0.
    const row rows[] = {{1, 1, 2},   {4, 1, 0}, {0, -1, 4},  {1, 12, 3},
                        {1, -13, 3}, {2, 5, 2}, {3, -25, 3}, {-1, 1, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.selected) + " " + std::to_string(r.notches));
        SP<tabset_control> strip = make_sp<tabset_control>(hw.factory, tabset_source_of(5));
        tabset_handler_log h;
        strip->set_handler(&h);
        strip->set_frame({0, 0, 600, 35});
        strip->run_pending_layout();
        // Quiet, so that the log holds only what the wheel causes.
        strip->select_tab(r.selected, tab_select_quiet);
        px_event e;
        e.type = px_event_wheel;
        e.notches_y = r.notches;
        EXPECT_FALSE(strip->on_event(e)) << "off by default";
        strip->set_mouse_wheel_switch(true);
        EXPECT_TRUE(strip->on_event(e));
        EXPECT_EQ(strip->selected(), r.expected);
        // A turn of whole rounds, such as 2 + 5, ends on the same tab; the log is then not looked
        // at.
        if (r.expected != r.selected) {
            ASSERT_FALSE(h.log.empty());
            EXPECT_EQ(h.log.back(), "selected " + std::to_string(r.expected));
        }
    }
}

TEST_F(TabSet, SelectingAStackedTabScrollsItIntoViewWithMargin) {
    SP<tabset_control> strip = make_sp<tabset_control>(hw.factory, tabset_source_of(20, 0, 100));
    fake_scroller sc;
    strip->set_scroller(&sc);
    // 1677 is the full length of 20 tabs of 100 that overlap by 17: 20 * 83 + 17. The view shows
    // only 300 of it, which forces stacks.
    strip->set_frame({0, 0, 1677, 35});
    strip->on_viewport_changed({0, 0, 300, 35}, {0, 0, 300, 35});
    strip->run_pending_layout();
    // The premise: unless tab 10 starts in a stack, the checks of scrolling and z order below
    // prove nothing.
    ASSERT_TRUE(strip->layout_engine().geometry(10)->stacked);
    strip->select_tab(10, 0);
    ASSERT_EQ(sc.into_view.size(), 1u);
    // Rest place 830..930, 24 + 17 units either side.
    EXPECT_EQ(sc.into_view[0], (rect{789, 0, 971, 0}));
    EXPECT_EQ(sc.modes[0], 0);
    // Stacked, so it keeps the stack's z order; unstacked it comes in front.
    EXPECT_EQ(strip->tab_at(10)->z_order(), strip->layout_engine().geometry(10)->z);
    // Tab 1 rests at 83 to 183; even with 41 units of margin, 42 to 224, it lies inside the view
    // of 0 to 300.
    strip->select_tab(1, 0);
    EXPECT_EQ(strip->tab_at(1)->z_order(), -1);
    EXPECT_EQ(sc.into_view.size(), 1u) << "already in view";
}

TEST_F(TabSet, NeighbourOverlapsCountOnlyNeighboursInFront) {
    SP<tabset_control> strip = make_sp<tabset_control>(hw.factory, tabset_source_of(3, 0, 100));
    strip->set_frame({0, 0, 600, 35});
    strip->run_pending_layout();
    // This puts tab 1 in front of both neighbours, so it can cover them while its own result stays
    // zero.
    strip->select_tab(1, tab_select_quiet);
    tab_control* t0 = strip->tab_at(0);
    tab_control* t1 = strip->tab_at(1);
    tab_control* t2 = strip->tab_at(2);
    struct row {
        rect f0, f1, f2;
        std::pair<double, double> o0, o1, o2;
    };
    // A result is the covered width less the overlap of 17: 100 - 50 = 50 leaves 33, and 150 - 120
    // = 30 leaves 13.
    const row rows[] = {
        // The plain overlap is no cover.
        {{0, 0, 100, 35}, {83, 0, 183, 35}, {166, 0, 266, 35}, {0, 0}, {0, 0}, {0, 0}},
        // The selected middle tab covers 50 of its left neighbour and 30 of its right one.
        {{0, 0, 100, 35}, {50, 0, 150, 35}, {120, 0, 220, 35}, {0, 33}, {0, 0}, {13, 0}},
        // Another row: no cover.
        {{0, 0, 100, 35}, {50, 1, 150, 36}, {120, 0, 220, 35}, {0, 0}, {0, 0}, {0, 0}},
        // A neighbour inside the tab (the tab reaches past it) does not count.
        {{0, 0, 100, 35}, {50, 0, 90, 35}, {120, 0, 220, 35}, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(&r - rows);
        // Frames set by hand stand in for an animation: neighbour_overlaps must go by where the
        // tabs are now, not by where the layout wants them.
        t0->set_frame(r.f0);
        t1->set_frame(r.f1);
        t2->set_frame(r.f2);
        EXPECT_EQ(strip->neighbour_overlaps(t0), r.o0);
        EXPECT_EQ(strip->neighbour_overlaps(t1), r.o1);
        EXPECT_EQ(strip->neighbour_overlaps(t2), r.o2);
    }
}

} // namespace

namespace {

// Two strips of ten tabs in two windows side by side, A at (0, 0) and B at (700, 0).
struct TabDrag : testing::Test {
    headless_windows hw;
    SP<tabset_source> src_a = tabset_source_of(10, 0);
    SP<tabset_source> src_b = tabset_source_of(10, 100);
    SP<tabset_control> a, b;
    tabset_handler_log ha, hb;
    window_impl* wa = nullptr;
    window_impl* wb = nullptr;

    void SetUp() override {
        a = make_sp<tabset_control>(hw.factory, src_a);
        b = make_sp<tabset_control>(hw.factory, src_b);
        a->set_handler(&ha);
        b->set_handler(&hb);
        a->set_frame({0, 0, 600, 35});
        b->set_frame({0, 0, 600, 35});
        wa = hw.make(a, 600, 35);
        wb = hw.make(b, 600, 35);
        // A ends at 600 and B starts at 700, so a pointer between them is over neither window.
        hw.platform.find(wb->native_window())->origin = {700, 0};
        // The layouts must have run before a test calls centre, since tab_rect is empty without a
        // geometry.
        a->run_pending_layout();
        b->run_pending_layout();
    }
    // Each strip fills its window from (0, 0), so control and window coordinates agree; for A they
    // are screen coordinates as well.
    vec2 centre(tabset_control* s, int32_t i) {
        rect r = s->tab_rect(i, s->tab_count(), nullptr);
        return {(r.x0 + r.x1) / 2, 17};
    }
    // Moves go to window A, where the press was, wherever the pointer is; 700 + x is x in window
    // B.
    void move(vec2 p) { hw.send(wa, headless_windows::pointer(px_event_move, p)); }
    // Presses A's tab 3 and drags it 4 units: the drag operation starts.
    void grab_fourth() {
        vec2 p = centre(a.get(), 3);
        hw.send(wa, headless_windows::button(p, 1, 1));
        // 4 units exceed the 3 within which a press is not yet a drag.
        move(p + vec2{4, 0});
        ASSERT_NE(a->drag_tabs(), nullptr);
    }
};

TEST_F(TabDrag, ATabMovesToTheOtherWindowsStrip) {
    grab_fourth();
    // Leaving A: its placeholder goes, the row stays hidden.
    move({650, 17});
    // Only the view has lost the row. The source keeps it until the drop, so that a cancelled drag
    // can bring it back.
    EXPECT_EQ(a->tab_count(), 9);
    // Into B at its sixth tab: a placeholder follows the pointer.
    move({700 + 250, 17});
    ASSERT_NE(b->drag_tabs(), nullptr);
    EXPECT_EQ(b->tab_count(), 11);
    int32_t first = b->current_drop_index();
    move({700 + 400, 17});
    int32_t g = b->current_drop_index();
    EXPECT_GT(g, first) << "the placeholder follows the pointer";
    EXPECT_EQ(b->drag_tabs()->placeholder_row(), g);
    hw.send(wa, headless_windows::button({700 + 400, 17}, 1, 0));
    EXPECT_FALSE(wa->is_dragging());
    EXPECT_EQ(src_a->ids, (std::vector<int32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
    ASSERT_EQ(src_b->ids.size(), 11u);
    EXPECT_EQ(src_b->ids[size_t(g)], 3);
    // The logs fix each source's part: A's creates from row 3 and then removes it, B's takes one
    // drop at the placeholder's row.
    EXPECT_EQ(src_a->log, (std::vector<std::string>{"create 3", "remove 3"}));
    EXPECT_EQ(src_b->log, (std::vector<std::string>{"drop " + std::to_string(g)}));
    EXPECT_EQ(a->drag_tabs(), nullptr);
    EXPECT_EQ(b->drag_tabs(), nullptr);
    EXPECT_EQ(a->tab_count(), 9);
    EXPECT_EQ(b->tab_count(), 11);
    EXPECT_EQ(b->selected(), g);
    // These strips are in windows, so advancing the timers is enough and step_all is not called.
    hw.timers.advance(1000);
    expect_settled(a.get(), 0);
    expect_settled(b.get(), 0);
}

TEST_F(TabDrag, LeavingBRestoresItsSelectionEscapeBringsTheTabBack) {
    b->select_tab(7, tab_select_quiet);
    grab_fourth();
    move({700 + 250, 17});
    EXPECT_EQ(b->selected(), b->current_drop_index()) << "the placeholder shows selected";
    // This point is outside both windows, so B drops its placeholder: 11 tabs become 10 and the
    // selection from before the drag returns.
    move({650, 300});
    EXPECT_EQ(b->drag_tabs(), nullptr);
    EXPECT_EQ(b->selected(), 7);
    EXPECT_EQ(b->tab_count(), 10);
    px_event esc;
    esc.type = px_event_key;
    esc.down = true;
    esc.key = px_key_escape;
    hw.send(wa, esc);
    EXPECT_EQ(a->tab_count(), 10);
    EXPECT_EQ(a->selected(), 3);
    // The content is checked as well as the index, so that another tab at row 3 cannot pass.
    EXPECT_EQ(id_of(a->tab_at(3)->content()), 3);
    EXPECT_EQ(src_a->ids.size(), 10u);
    hw.timers.advance(1000);
    expect_settled(a.get(), 0);
}

TEST_F(TabDrag, AReleaseOutsideEveryWindowGoesToTheHandler) {
    vec2 p = centre(a.get(), 3);
    // Taken before the drag, while the strip still shows its ten tabs at rest; grab_fourth presses
    // at the same centre.
    rect r = a->tab_rect(3, 10, nullptr);
    grab_fourth();
    move({2000, 900});
    hw.send(wa, headless_windows::button({2000, 900}, 1, 0));
    // The grab offset counts from the press, not from the point 4 units further on where the drag
    // began. Vertically it is 17, so a release at 900 is reported as 883.
    vec2 grab = p - r.origin();
    EXPECT_EQ(ha.log.back(), "outside " + std::to_string(int(2000 - grab.x)) + "," +
                                 std::to_string(int(900 - grab.y)) + " id 3");
    EXPECT_EQ(src_a->ids.size(), 9u);
    EXPECT_EQ(src_a->log.back(), "remove 3");
}

TEST_F(TabDrag, HoldingNearTheRightEndScrollsAt400UnitsASecond) {
    fake_scroller sc;
    b->set_scroller(&sc);
    b->on_viewport_changed({0, 0, 600, 35}, {0, 0, 600, 35});
    grab_fourth();
    move({700 + 590, 17});
    ASSERT_NE(b->drag_tabs(), nullptr);
    ASSERT_TRUE(b->on_drag_tick(0.25));
    ASSERT_EQ(sc.by.size(), 1u);
    // 400 units a second for 0.25 s make 100; near the left end 0.1 s makes -40.
    EXPECT_EQ(sc.by[0], (vec2{100, 0}));
    move({700 + 5, 17});
    b->on_drag_tick(0.1);
    ASSERT_EQ(sc.by.size(), 2u);
    EXPECT_EQ(sc.by[1], (vec2{-40, 0}));
    move({700 + 300, 17});
    b->on_drag_tick(0.1);
    EXPECT_EQ(sc.by.size(), 2u) << "not near an edge";
    hw.send(wa, headless_windows::button({700 + 300, 17}, 1, 0));
    // sc dies with this function while b lives on in the fixture, so b must not keep the pointer.
    b->set_scroller(nullptr);
}

} // namespace

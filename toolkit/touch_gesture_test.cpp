/*
 * Checks how touch samples become taps, long presses, drags, pans and flings, first on a bare
 * touch_gesture_state and then on touch frames sent to a headless window. The first group passes
 * in times by hand and reads the returned items and the continues flag. The second goes through
 * the Touch fixture: stroke builds a finger path out of frame calls, and the probe controls write
 * what reaches them to a shared log that the tests compare. Time there moves when a test advances
 * timers, which also runs the posted fling steps, so a stroke's speed follows exactly from its
 * offsets and step length.
 */
#include "touch_gesture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "window_behaviours.h"
#include "window_test_support.h"

namespace {

using strings = std::vector<std::string>;

// ---- the recogniser by itself ----

TEST(TouchGesture, TwoSamplesInOneMillisecondNeverFling) {
    // Both frames of the pan were handled in the same clock tick: no span to measure a speed over.
    touch_gesture_state s(true, true, false, false);
    s.add_sample({100, 100}, 5.0);
    // With both drag switches off, 50 units along y are past the 8 unit threshold and make this a
    // pan, so the lift reaches the velocity measurement with a time span of zero.
    s.add_sample({100, 150}, 5.0);
    gesture_output end = s.end_contact();
    EXPECT_FALSE(end.continues);
    ASSERT_EQ(end.items.size(), 1u);
    // The phase is compared as a whole: the end bit alone, without the fling bit.
    EXPECT_EQ(end.items[0].phase, uint32_t(gesture_phase_end));
    EXPECT_EQ(s.state(), touch_gesture_state::undecided);
    EXPECT_TRUE(std::isfinite(s.fling_velocity().x) && std::isfinite(s.fling_velocity().y));
}

// The last sample is 1 s older than the first, so the span is negative. It has to count as no
// speed, just like a zero span, or the pan would fling with a velocity of the wrong sign.
TEST(TouchGesture, BackwardTimesMeasureNoSpeed) {
    touch_gesture_state s(true, true, false, false);
    s.add_sample({100, 100}, 5.0);
    s.add_sample({100, 150}, 5.05);
    s.add_sample({100, 300}, 4.0);
    EXPECT_FALSE(s.end_contact().continues);
}

TEST(TouchGesture, EveryFlingEndsEvenWhenTimeStandsStill) {
    touch_gesture_state s(true, true, false, false);
    s.add_sample({100, 100}, 1.0);
    // 100 units in 0.1 s is 1000 units per second, so the fling has 0.8 * 1000 = 800 units to
    // cover.
    s.add_sample({100, 200}, 1.1);
    ASSERT_TRUE(s.end_contact().continues);
    int steps = 0;
    double moved = 0;
    // Each step gets the time of the lift, so the decay makes no progress and the remaining
    // distance cannot fall below the 5 units that normally stop a fling. The step limit is what
    // ends this loop.
    for (gesture_output out = s.kinetic_step(1.1); out.continues; out = s.kinetic_step(1.1)) {
        for (const gesture_item& i : out.items)
            moved += i.delta.y;
        ASSERT_LT(++steps, touch_gesture_state::max_fling_steps);
    }
    EXPECT_EQ(s.state(), touch_gesture_state::undecided);
}

// One sample has a bad position and the other a bad time. Neither may leave a trace: the lift
// still sees a single still contact and reports one tap.
TEST(TouchGesture, NonFiniteSamplesAreIgnored) {
    touch_gesture_state s(true, true, false, false);
    s.add_sample({100, 100}, 1.0);
    EXPECT_TRUE(s.add_sample({NAN, 100}, 1.05).items.empty());
    EXPECT_TRUE(s.add_sample({100, 100}, INFINITY).items.empty());
    gesture_output out = s.end_contact();
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_EQ(out.items[0].kind, gesture_tap);
}

// ---- through a window ----

class Touch : public ::testing::Test, public headless_windows {
protected:
    void SetUp() override {
        // Has to be in place before a fling starts, so that its steps are posted to the simulated
        // timers and not to the UI work queue.
        set_gesture_step_scheduler(&timers);
        w = make(root, 400, 300);
        pad = probe("pad", root.get(), {50, 50, 350, 250});
        root->takes_events = false;
    }
    // The scheduler is global state, so the default is put back before this fixture's timers go
    // away.
    void TearDown() override { set_gesture_step_scheduler(nullptr); }

    // One frame of the primary finger (and, with `second`, a second finger elsewhere).
    bool frame(vec2 at, int32_t flags, bool second = false) {
        px_event e;
        e.type = px_event_touch;
        e.count = second ? 2 : 1;
        // The start is kept from the frame that opens the contact and repeated in the later
        // frames, so a path has to begin with flag_new.
        if (flags & px_touch_contact::flag_new)
            m_start = at;
        e.contacts[0] = {at, m_start, 1, flags | px_touch_contact::flag_primary};
        if (second)
            e.contacts[1] = {at + vec2{40, 40}, m_start, 2, 0};
        return send(w, e);
    }
    // A finger path: (dx, dy) offsets from the start at each `step_ms`, then the lift.
    void stroke(vec2 start, const std::vector<vec2>& path, int64_t step_ms, int64_t hold_ms = 0) {
        frame(start, px_touch_contact::flag_new);
        vec2 at = start;
        for (vec2 p : path) {
            // Time moves before the frame is sent, so consecutive samples are step_ms apart, the
            // first one after the touch included.
            timers.advance(step_ms);
            at = start + p;
            frame(at, 0);
        }
        // No frame is sent during the hold, as with a real finger held still. The press therefore
        // lasts path.size() * step_ms + hold_ms, while the last sample is hold_ms old at the lift.
        timers.advance(hold_ms);
        frame(at, px_touch_contact::flag_ended);
    }
    // The wheel pixels the pad got, summed.
    vec2 wheel_sum() const {
        vec2 sum;
        for (const std::string& line : log) {
            int x = 0, y = 0;
            // The step that ends a pan is logged as a bare "pad:wheel" without numbers. It does
            // not give two values here and so adds nothing.
            if (sscanf(line.c_str(), "pad:wheel(%d,%d)", &x, &y) == 2)
                sum += vec2{double(x), double(y)};
        }
        return sum;
    }

    SP<probe_control> root = probe("root", nullptr, {});
    SP<probe_control> pad;
    window_impl* w = nullptr;
    vec2 m_start;
};

TEST_F(Touch, TapAndLongPressClickAtTheLastPoint) {
    struct row {
        int64_t hold_ms;
        strings expected;
    };
    // The 6 unit move stays under the drag threshold of 8, so both rows remain presses. They last
    // 100 + 100 = 200 ms, a tap, and 100 + 500 = 600 ms, past the 500 ms of a long press.
    const std::vector<row> table = {
        {100, {"pad:press1@106.5,100.5", "pad:release1@106.5,100.5"}},
        {500, {"pad:press2@106.5,100.5", "pad:release2@106.5,100.5"}},
    };
    for (const row& r : table) {
        log.clear();
        stroke({100, 100}, {{6, 0}}, 100, r.hold_ms);
        EXPECT_EQ(log, r.expected) << r.hold_ms;
    }
}

TEST_F(Touch, DragAlongXAndPanAlongYWithTheYSwitchOnATie) {
    pad->touch_drag_x = true;
    struct row {
        std::vector<vec2> path;
        strings expected;
    };
    // The larger offset picks the axis, and that axis's switch picks drag or pan. In the last row
    // both are 20, the y switch decides, and as it is off the result is a pan.
    const std::vector<row> table = {
        {{{20, 3}, {30, 4}},
         {"pad:press1@120.5,103.5", "root:enter", "pad:enter", "root:move", "pad:move",
          "pad:release1@130.5,104.5"}},
        {{{3, 20}, {4, 30}}, {"pad:wheel(-3,-20)", "pad:wheel(-1,-10)", "pad:wheel"}},
        {{{20, 20}}, {"pad:wheel(-20,-20)", "pad:wheel"}},
    };
    for (const row& r : table) {
        log.clear();
        stroke({100, 100}, r.path, 300);
        EXPECT_EQ(log, r.expected);
    }
}

TEST_F(Touch, SlowPanEndsAndFastPanFlingsAbout800UnitsInASecond) {
    // 9 units per second at the lift: no fling.
    stroke({100, 100}, {{0, 20}, {0, 29}}, 1000);
    EXPECT_EQ(timers.live_items(), 0u);
    EXPECT_EQ(wheel_sum(), (vec2{0, -29}));

    // 1000 units per second.
    log.clear();
    // Two steps of 50 units in 50 ms each. The wheel sum is negative because the content follows
    // the finger.
    stroke({100, 100}, {{0, 50}, {0, 100}}, 50);
    EXPECT_EQ(wheel_sum(), (vec2{0, -100}));
    log.clear();
    int64_t start = timers.now();
    int64_t last_step = start;
    size_t seen = 0;
    // The 3000 ms bound keeps a fling that does not stop from hanging the test; the check on
    // live_items after the loop then reports it.
    while (timers.live_items() > 0 && timers.now() - start < 3000) {
        timers.advance(16);
        if (log.size() != seen)
            last_step = timers.now();
        seen = log.size();
    }
    EXPECT_EQ(timers.live_items(), 0u);
    double flung = -wheel_sum().y;
    EXPECT_NEAR(flung, 800, 5);
    // What remains after t seconds is 800 * exp(-t / 0.2), which falls below 5 at 0.2 * ln(160),
    // about 1.015 s.
    EXPECT_NEAR(double(last_step - start), 1000, 120);
}

TEST_F(Touch, ATouchStopsAFling) {
    stroke({100, 100}, {{0, 50}, {0, 100}}, 50);
    timers.advance(64);
    ASSERT_GT(timers.live_items(), 0u);
    frame({200, 200}, px_touch_contact::flag_new);
    // Cleared after the new touch, so whatever the interrupted fling logged up to then does not
    // count. The log must then stay empty for 500 ms, which also shows that a long press is
    // reported at the lift and not while the finger is down.
    log.clear();
    timers.advance(500);
    EXPECT_EQ(timers.live_items(), 0u);
    EXPECT_TRUE(log.empty());
    // Recognised from scratch: held that long, the touch is a long press.
    frame({200, 200}, px_touch_contact::flag_ended);
    EXPECT_EQ(log, (strings{"pad:press2@200.5,200.5", "pad:release2@200.5,200.5"}));
}

TEST_F(Touch, FramesInOneMillisecondNeverFlingForEver) {
    frame({100, 100}, px_touch_contact::flag_new);
    frame({100, 150}, 0);
    frame({100, 150}, px_touch_contact::flag_ended);
    EXPECT_EQ(timers.live_items(), 0u);
    for (const std::string& line : log)
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
}

TEST_F(Touch, ASecondFingerChangesNothing) {
    frame({100, 100}, px_touch_contact::flag_new, true);
    timers.advance(100);
    frame({100, 100}, 0, true);
    frame({100, 100}, px_touch_contact::flag_ended, true);
    EXPECT_EQ(log, (strings{"pad:press1@100.5,100.5", "pad:release1@100.5,100.5"}));
}

TEST_F(Touch, ATouchOnAHandleResizes) {
    root->handles = {{{20, 0, 24, 300}, 24, nullptr, 0}};
    w->invalidate_resize_handles();
    send(w, pointer(px_event_move, {300, 20}));
    log.clear();
    // The first step of 5 units is under the drag threshold; the second, at 15, passes it and
    // starts the resize.
    stroke({22, 100}, {{5, 0}, {15, 0}}, 20);
    EXPECT_EQ(log, (strings{"root#0:drag move", "root#0:drag release1"}));
    EXPECT_FALSE(w->is_dragging());
}

} // namespace

/*
 * Checks the three animations by calling step with chosen times and reading back the property or
 * the value given to the setter, so no real clock is involved. Property tests run on a fresh
 * control per fixture, while scroll tests capture the value in a local variable. The scroll speed
 * is a global that feeds into acceleration, so tests that change it hold a guard that puts it
 * back. The last test drives an animation through the control that owns it.
 */
#include "property_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "animation_settings.h"
#include "class_info.h"
#include "json.h"
#include "property_test_support.h"

namespace {

// Restores the global scroll speed however the test ends.
struct scroll_speed_guard {
    // Read when the guard is constructed, so the guard must be declared before the test assigns a
    // new speed.
    double saved = scroll_speed;
    ~scroll_speed_guard() { scroll_speed = saved; }
};

struct fixture {
    // Members are initialised in declaration order, and find uses the control, so it has to stay
    // ahead of the property pointers.
    SP<property_test_control> c = make_sp<property_test_control>();
    const property* count = find("count");
    const property* color = find("color");
    const property* title = find("title");
    const property* find(const char* name) {
        return class_info::find_property(c->get_class_info(), name);
    }
};

TEST(PropertyAnimation, LinearAndSmoothstep) {
    fixture f;
    f.c->set_count(0);
    auto linear = property_animation::make(f.c.get(), f.count, value::construct_int(10), 0, 10, 0);
    EXPECT_EQ(linear->duration(), 1.0);
    EXPECT_TRUE(linear->step(0.5));
    EXPECT_EQ(f.c->count(), 5);
    EXPECT_FALSE(linear->step(1.0));
    EXPECT_EQ(f.c->count(), 10);
    f.c->set_count(0);
    property_animation smooth(0, 1, property_animation::smoothstep, f.c.get(), f.count,
                              value::construct_int(0), value::construct_int(10));
    EXPECT_TRUE(smooth.step(0.25));
    EXPECT_EQ(f.c->count(), 1);   // 0.15625 of the way, truncated
    // Going back in time works because step keeps no state between calls.
    EXPECT_TRUE(smooth.step(-5)); // before the start: the start value
    EXPECT_EQ(f.c->count(), 0);
}

TEST(PropertyAnimation, NonNumbersSwitchHalfWayAndZeroDurationsLandAtOnce) {
    fixture f;
    value red, blue;
    ASSERT_TRUE(parse_json("[255, 0, 0, 255]", red));
    ASSERT_TRUE(parse_json("[0, 0, 255, 255]", blue));
    f.color->set(static_cast<control*>(f.c.get()), red);
    // Colours are arrays, not numbers, so the span counts as 1 and speed 2 gives 0.5 s. The switch
    // falls at 10.25: 10.2 is 0.4 of the way and still red, 10.3 is 0.6 and already blue.
    auto fade = property_animation::make(f.c.get(), f.color, blue, 10, 2, 0);
    EXPECT_EQ(fade->duration(), 0.5);
    EXPECT_TRUE(fade->step(10.2));
    EXPECT_EQ(f.c->tint(), make_color(255, 0, 0));
    EXPECT_TRUE(fade->step(10.3));
    EXPECT_EQ(f.c->tint(), make_color(0, 0, 255));
    // The control is blue by now, so start and target are equal and the duration is 0.
    auto same = property_animation::make(f.c.get(), f.color, blue, 10, 2, 0);
    EXPECT_EQ(same->duration(), 0.0);
    EXPECT_FALSE(same->step(10));
    // A speed of 0 or NaN: the target on the first step, and the end.
    for (double speed : {0.0, double(NAN), -1.0}) {
        SCOPED_TRACE(speed);
        f.c->set_count(0);
        // Speed 0 gives an infinite duration, NaN gives NaN and -1 gives -10; each takes the
        // branch that lands at once.
        auto a =
            property_animation::make(f.c.get(), f.count, value::construct_int(10), 0, speed, 1);
        EXPECT_FALSE(a->step(0.1));
        EXPECT_EQ(f.c->count(), 10);
    }
}

TEST(KeyframedAnimation, FramesLoopingAndEnds) {
    fixture f;
    std::vector<value> frames;
    for (int i = 0; i < 20; ++i)
        frames.push_back(value::construct_int(i));
    keyframed_property_animation looping(1, 0.08, true, frames, f.c.get(), f.count);
    f.c->set_count(-1);
    EXPECT_TRUE(looping.step(0.5)); // before the start: nothing set
    EXPECT_EQ(f.c->count(), -1);
    // The extra 0.01 keeps the time off a frame boundary, where rounding could pick either
    // neighbour: 0.25 / 0.08 is 3.125, hence frame 3.
    EXPECT_TRUE(looping.step(1 + 0.08 * 3 + 0.01));
    EXPECT_EQ(f.c->count(), 3);
    // 1.64 / 0.08 is about 20.5, so frame 20 of 20 wraps to index 0. The run without looping below
    // ends on frame 19 at the same time.
    EXPECT_TRUE(looping.step(1 + 1.64 + 1e-9));
    EXPECT_EQ(f.c->count(), 0);
    EXPECT_TRUE(looping.step(1e18)); // no integer overflow on a long run
    keyframed_property_animation once(1, 0.08, false, frames, f.c.get(), f.count);
    EXPECT_FALSE(once.step(1 + 1.64 + 1e-9));
    EXPECT_EQ(f.c->count(), 19);
    keyframed_property_animation empty(0, 0.08, true, {}, f.c.get(), f.count);
    EXPECT_FALSE(empty.step(1));
    // An infinite frame time would hold the first frame forever, so it is expected to end on the
    // last frame like the others.
    for (double frame_time : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        SCOPED_TRACE(frame_time);
        f.c->set_count(-1);
        keyframed_property_animation bad(0, frame_time, true, frames, f.c.get(), f.count);
        EXPECT_FALSE(bad.step(0.5));
        EXPECT_EQ(f.c->count(), 19);
    }
}

TEST(ScrollAnimation, AcceleratesAndLandsOnTheTarget) {
    double position = 0;
    scroll_animation a("scrolly", 0, 100, 100, 0, false, [&](double v) { position = v; });
    // 100 * 150 = 15000 holds only while the global scroll speed is 1, so a test that left it
    // changed would break this one.
    EXPECT_EQ(a.acceleration(), 15000);
    EXPECT_EQ(a.max_speed(), 10000);
    double t = 0;
    int steps = 0;
    while (a.step(t += 0.008))
        ++steps;
    // Exact comparison is intended: the landing step sets the remaining distance to 0 rather than
    // approaching it.
    EXPECT_EQ(position, 100);
    EXPECT_LT(steps, 100);
}

TEST(ScrollAnimation, RandomRunsMoveMonotonicallyAndEndExactly) {
    // The fixed seed repeats the same runs with the same standard library, so a failure can be
    // reproduced.
    std::mt19937 rng(6105);
    std::uniform_real_distribution<double> end(-5000, 5000), distance(1, 3000), speed(0.01, 10);
    scroll_speed_guard guard;
    for (int run = 0; run < 300; ++run) {
        scroll_speed = speed(rng);
        double start = end(rng), target = end(rng), dist = distance(rng);
        bool round = rng() % 2;
        // With rounding, the setter reports whole numbers from the first step. Starting at 2.4 and
        // moving up, it may first report 2, which is no step backwards only if the comparison also
        // begins at 2.
        double last = round ? std::floor(start + 0.5) : start, value = start;
        scroll_animation a("scrollx", 0, target, dist, start, round, [&](double v) { value = v; });
        double t = 0;
        int steps = 0;
        bool running = true;
        SCOPED_TRACE(testing::Message() << start << " -> " << target << " distance " << dist
                                        << " speed " << scroll_speed);
        while (running) {
            // Uneven steps of 1 to 50 ms, since the braking estimate assumes 1/60 s and must cope
            // with other frame times.
            t += (1 + rng() % 50) / 1000.0;
            running = a.step(t);
            if (target > start) {
                ASSERT_GE(value, last);
            } else {
                ASSERT_LE(value, last);
            }
            last = value;
            // Turns an animation that never ends into a failure instead of a hang.
            ASSERT_LT(++steps, 200000);
        }
        EXPECT_EQ(value, round ? std::floor(target + 0.5) : target);
    }
}

TEST(ScrollAnimation, RetargetingBackwardsKeepsTheSpeed) {
    double value = 0;
    scroll_animation a("scrolly", 0, 1000, 1000, 0, false, [&](double v) { value = v; });
    // Six steps, all still accelerating, so there is a clear forward speed to reverse.
    for (double t = 0.008; t < 0.05; t += 0.008)
        a.step(t);
    double speed = a.velocity();
    ASSERT_GT(speed, 0);
    a.retarget(-500, 100, value);
    // The motion itself is unchanged; the sign flips because velocity is now measured towards
    // -500.
    EXPECT_EQ(a.velocity(), -speed);
    EXPECT_EQ(a.acceleration(), 150000); // the larger of old and new
    double before = value;
    // With the scroll speed at 1, 0.01 s at 150000 takes only 1500 off a speed of 8400, so the
    // value still rises.
    a.step(0.058);
    EXPECT_GT(value, before); // still carried forwards for a moment
    double t = 0.058;
    while (a.step(t += 0.008)) {
    }
    EXPECT_EQ(value, -500);
}

TEST(ScrollAnimation, ATinyScrollSpeedStillSteps) {
    scroll_speed_guard guard;
    scroll_speed = 1e-12;
    double value = 0;
    // Acceleration is 1e9 * 150 * 1e-12 = 0.15. The first step moves about 2e-5, small but above
    // the spacing of doubles near 1e9, so it is not lost in the position.
    scroll_animation a("scrolly", 0, 1e9, 1e9, 0, false, [&](double v) { value = v; });
    for (double t = 0.008; t < 1; t += 0.008)
        a.step(t); // each step is a closed form
    EXPECT_GT(value, 0);
}

TEST(ControlAnimationList, ThemeStyleAnimationOnAControl) {
    fixture f;
    f.c->set_count(0);
    f.c->add_animation(
        property_animation::make(f.c.get(), f.count, value::construct_int(10), 0, 10, 0));
    EXPECT_TRUE(f.c->step_animations(0.5));
    EXPECT_EQ(f.c->count(), 5);
    f.c->reset_theme_properties(); // removes the running animation and resets the property
    EXPECT_EQ(f.c->find_animation("count"), nullptr);
    // 3 is neither the 0 set at the beginning nor the 5 left by the animation, so it shows that
    // the property really was reset.
    EXPECT_EQ(f.c->count(), 3);
}

} // namespace

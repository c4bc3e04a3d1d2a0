/*
 * Checks scroll_area_control in two ways. A random walk applies each operation to a real area and
 * to scroll_model, a small restatement of the rules, then runs layout and compares viewport, bars
 * and position; the other tests pin single behaviours with worked numbers. area_fixture joins a
 * window, a themed area and its content, and the pending layout has to run between a size change
 * and its checks. Animated cases step an injected clock and tick the window with its time, so the
 * order is advance, tick, check.
 */
#include "scroll_area_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "animation_settings.h"
#include "px_event.h"
#include "scroll_bar_control.h"
#include "scroll_test_support.h"

namespace {

// Restores the global animation switches after a test changes them.
struct animation_switches {
    // The values are copied on construction, so declare this before the first change to a switch.
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT or
    // a return.
    bool enabled = animation_enabled, smooth = smooth_scroll;
    double speed = scroll_speed;
    ~animation_switches() {
        animation_enabled = enabled;
        smooth_scroll = smooth;
        scroll_speed = speed;
    }
};

// The window is the first member and so is destroyed last, after the fixture has dropped its own
// references to the area, content and theme.
struct area_fixture {
    drag_keeping_window window;
    SP<theme> bar_theme = scroll_bar_theme();
    SP<test_scroll_content> content = make_sp<test_scroll_content>();
    SP<scroll_area_control> area;

    // The scale is set before the area joins the window, so even the first layout uses it. The
    // content is passed twice, once as the control to show and once as its own scroll target.
    explicit area_fixture(vec2 size, vec2 content_size, double scale = 1) {
        window.scale = scale;
        content->size = content_size;
        area = make_sp<scroll_area_control>(content.get(), content.get());
        window.set_root(area);
        area->set_theme(bar_theme.get());
        area->set_frame({0, 0, size.x, size.y});
        layout();
    }
    // Layout is deferred: a new content size or frame reaches the viewport and bars when this
    // runs. Plain scrolls are checked without it.
    void layout() { area->run_pending_layout(); }
    // A bar can exist without being shown, because a bar made earlier may have been taken out of
    // the area. Being shown therefore means having the area as parent, not just a pointer that is
    // set.
    bool shows(scroll_bar_control* bar) const { return bar && bar->parent() == area.get(); }
};

// Builds a step of three lines per notch, so 3 lines is one notch and 1 line a third of one.
// Positive lines scroll down or right.
px_event wheel(float lines_x, float lines_y, int32_t modifiers = 0) {
    px_event e;
    e.type = px_event_wheel;
    e.notches_x = lines_x / 3;
    e.notches_y = lines_y / 3;
    e.lines_x = lines_x;
    e.lines_y = lines_y;
    e.modifiers = modifiers;
    return e;
}

// A plain model of the area's rules: which bars show, the viewport, and where the position goes.
struct scroll_model {
    vec2 area_size;
    vec2 content;
    double side = 0; // width of a right side control
    bool overlay = false;
    bool keep_at_top = true, follow_end = true, follow_right = true;
    vec2 position;
    vec2 viewport;
    bool need_v = false, need_h = false;
    // Room that a shown bar takes from the viewport: an area 100 wide keeps 88 beside a vertical
    // bar.
    static constexpr double bar = 12;

    // One second look is enough, because the first has already found at least one bar and only the
    // other can follow. With a 100 x 100 area and 95 x 101 content, the height asks for a vertical
    // bar, 88 is then too narrow for 95, and the viewport ends as 88 x 88. In overlay mode the
    // bars float, so neither takes room nor causes the other.
    void decide() {
        vec2 a{area_size.x - side, area_size.y};
        need_v = content.y > a.y;
        need_h = content.x > a.x;
        if (!overlay && (need_v || need_h)) {
            vec2 r{a.x - (need_v ? bar : 0), a.y - (need_h ? bar : 0)};
            need_v = need_v || content.y > r.y;
            need_h = need_h || content.x > r.x;
            a = {a.x - (need_v ? bar : 0), a.y - (need_h ? bar : 0)};
        }
        viewport = a;
    }
    // The inner maximum keeps the upper limit at 0 when the content is smaller than the viewport,
    // so such content stays at its start.
    vec2 clamp(vec2 p) const {
        return {std::min(std::max(p.x, 0.0), std::max(0.0, content.x - viewport.x)),
                std::min(std::max(p.y, 0.0), std::max(0.0, content.y - viewport.y))};
    }
    // Rounds after clamping. The sizes in the walk are whole numbers, so the limit is too and
    // rounding cannot push the position past it. Whole units are also whole device pixels at both
    // scales tested.
    void scroll_to(vec2 p) {
        p = clamp(p);
        position = {std::round(p.x), std::round(p.y)};
    }
    // Whether the view is at an end is decided with the old content and old viewport, before
    // either changes. If a new bar then shrinks the viewport, the second clamp does not raise the
    // position, so it stops short of the new end by the bar's width.
    void resize_content(vec2 s) {
        vec2 cur = position, next = position;
        // Content that fits is at its top and its end at once; the top wins, so growing content
        // does not run away from the reader. The end has a tolerance of one unit: with 300 in a
        // view of 100, 199 still follows and 198 does not.
        if (keep_at_top && cur.y == 0)
            next.y = 0;
        else if (follow_end && cur.y >= content.y - viewport.y - 1)
            next.y = s.y - viewport.y;
        // The right end needs an exact match and a position other than 0, since content exactly as
        // wide as the view would otherwise count as scrolled to the right.
        if (follow_right && cur.x == content.x - viewport.x && cur.x != 0)
            next.x = s.x - viewport.x;
        content = s;
        position = clamp(next); // against the old viewport, then laid out
        decide();
        position = clamp(position);
    }
    // A change of the room alone does not follow an end; it only pulls the position back into
    // range. With content 300 tall, growing the viewport from 88 to 100 moves 212 to 200.
    void relayout() {
        decide();
        position = clamp(position);
    }
};

} // namespace

TEST(ScrollArea, ModelOfClampingFollowingAndBars) {
    animation_switches keep;
    // With smooth scrolling off, wheel steps land at once and can be compared after one layout.
    smooth_scroll = false;
    for (double scale : {1.0, 2.0}) {
        for (uint32_t seed = 1; seed <= 24; ++seed) {
            SCOPED_TRACE("scale " + std::to_string(scale) + " seed " + std::to_string(seed));
            // The draws do not depend on the area's results, so a seed replays the same operations
            // at both scales. The trace names scale, seed, step and operation, which is enough to
            // repeat a failure.
            std::mt19937 rng(seed);
            auto pick = [&](int lo, int hi) {
                return std::uniform_int_distribution<int>(lo, hi)(rng);
            };
            scroll_model m;
            m.area_size = {double(pick(40, 300)), double(pick(40, 300))};
            m.content = {double(pick(0, 600)), double(pick(0, 600))};
            area_fixture f(m.area_size, m.content, scale);
            // One draw sets the flag in both the model and the area, so the two cannot differ. The
            // same goes for the next two flags.
            m.keep_at_top = f.area->keep_at_top = pick(0, 1);
            m.follow_end = f.area->follow_end = pick(0, 1);
            m.follow_right = f.area->follow_right = pick(0, 1);
            // A single side control serves the whole walk, so it is also taken out and added again
            // after use.
            SP<test_scroll_content> side = make_sp<test_scroll_content>();
            m.relayout();
            for (int step = 0; step < 60; ++step) {
                int op = pick(0, 9);
                SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
                switch (op) {
                case 0: { // content grows or shrinks (at the end or above: the area sees a size)
                    vec2 s{std::max(0.0, m.content.x + pick(-80, 80)),
                           std::max(0.0, m.content.y + pick(-80, 80))};
                    m.resize_content(s);
                    f.content->resize(s);
                    break;
                }
                case 1: {
                    m.area_size = {double(pick(30, 300)), double(pick(30, 300))};
                    f.area->set_frame({0, 0, m.area_size.x, m.area_size.y});
                    m.relayout();
                    break;
                }
                case 2: {
                    int lines = pick(-6, 6);
                    bool shift = pick(0, 1);
                    f.area->on_event(wheel(0, float(lines), shift ? px_mod_shift : 0));
                    // Lines count 10 units each, and shift turns a vertical step sideways: 4 lines
                    // with shift move by (40, 0).
                    vec2 d = shift ? vec2{lines * 10.0, 0} : vec2{0, lines * 10.0};
                    m.scroll_to(m.position + d);
                    break;
                }
                case 3: {
                    px_event e;
                    e.type = px_event_wheel;
                    bool pages = pick(0, 1);
                    bool shift = pick(0, 1);
                    e.notches_y = 1;
                    e.modifiers = shift ? px_mod_shift : 0;
                    double amount = pick(-3, 3);
                    (pages ? e.pages_y : e.pixels_y) = float(amount);
                    // A page is the viewport's extent along the axis that scrolls, so shift
                    // changes the length as well as the direction: -2 pages in a viewport 88 tall
                    // is -176.
                    double d = pages ? amount * (shift ? m.viewport.x : m.viewport.y) : amount;
                    f.area->on_event(e);
                    m.scroll_to(m.position + (shift ? vec2{d, 0} : vec2{0, d}));
                    break;
                }
                case 4: {
                    // Fractions and values outside the content exercise rounding and clamping
                    // together; 12.5 becomes 13, and -50 becomes 0.
                    vec2 p{pick(-50, 700) + 0.25 * pick(0, 3), pick(-50, 700) + 0.5 * pick(0, 1)};
                    f.area->scroll_to(p, false, true);
                    m.scroll_to(p);
                    break;
                }
                case 5: {
                    vec2 d{double(pick(-90, 90)), double(pick(-90, 90))};
                    f.area->scroll_by(d, false);
                    m.scroll_to(m.position + d);
                    break;
                }
                case 6: {
                    m.overlay = !m.overlay;
                    f.area->set_overlay(m.overlay);
                    m.relayout();
                    break;
                }
                case 7: {
                    // Width 0 stands for no side control, so the model's width and the null
                    // pointer passed below always agree.
                    m.side = pick(0, 1) ? pick(0, 30) : 0;
                    f.area->set_side_control(scroll_area_control::side_right,
                                             m.side > 0 ? side.get() : nullptr);
                    side->resize({m.side, 0});
                    m.relayout();
                    break;
                }
                default: { // scroll into view: unclamped, the next layout clamps
                    rect r{double(pick(0, 600)), double(pick(0, 600)), 0, 0};
                    r.x1 = r.x0 + pick(0, 40);
                    r.y1 = r.y0 + pick(0, 40);
                    // The target may be empty or lie outside the content. The model takes over the
                    // resulting position instead of predicting it, as the axis function has tests
                    // of its own; what is compared here is the clamping by the layout that
                    // follows.
                    f.area->scroll_into_view(r, pick(0, 2), false);
                    f.area->set_needs_layout();
                    m.position = f.area->scroll_position(true);
                    m.relayout();
                    break;
                }
                }
                f.layout();
                vec2 p = f.area->scroll_position(true);
                vec2 V = f.area->viewport_size();
                EXPECT_EQ(V, m.viewport);
                EXPECT_EQ(f.shows(f.area->vertical_bar()), m.need_v);
                EXPECT_EQ(f.shows(f.area->horizontal_bar()), m.need_h);
                // The null check is always false, so the corner's parent decides. A corner is
                // expected only where two bars that take room meet.
                EXPECT_EQ(f.shows(nullptr) ||
                              (f.area->corner() && f.area->corner()->parent() == f.area.get()),
                          m.need_v && m.need_h && !m.overlay);
                EXPECT_EQ(p, m.position);
                EXPECT_GE(p.x, 0);
                EXPECT_GE(p.y, 0);
                EXPECT_LE(p.x, std::max(0.0, m.content.x - V.x));
                EXPECT_LE(p.y, std::max(0.0, m.content.y - V.y));
                // Scaling to device pixels has to give a whole number, which at scale 2 would also
                // allow half units.
                EXPECT_EQ(p.x * scale, std::round(p.x * scale));
                EXPECT_EQ(p.y * scale, std::round(p.y * scale));
                // The content has to be told the same position that the area reports.
                EXPECT_EQ(f.content->position, p);
                // Each step starts from the state the last one left, so one mismatch would make
                // the following steps fail as well.
                if (testing::Test::HasFailure())
                    return;
            }
        }
    }
}

namespace {

// Wraps like text: its height depends on the width it gets, so that a vertical bar taking room
// makes it short enough to lose the bar again, and so on.
class wrapping_content : public test_scroll_content {
public:
    bool stable = false;
    void layout() override {
        // In a 100 x 100 area this never settles: at width 100 the height is 120 and needs a bar,
        // at 88 it is 90 and needs none, which gives back the width of 100. Setting stable fixes
        // the height at 90.
        double h = stable || width() < 100 ? 90 : 120;
        // Resizing only on a real change lets a settled layout end; reporting the same height
        // again could ask for another pass.
        if (h != size.y)
            resize({0, h});
    }
};

} // namespace

TEST(ScrollArea, ContentResizingWhileLaidOutEndsWithinNinePasses) {
    animation_switches keep;
    smooth_scroll = false;
    drag_keeping_window w;
    SP<theme> t = scroll_bar_theme();
    SP<wrapping_content> content = make_sp<wrapping_content>();
    content->size = {0, 120};
    SP<scroll_area_control> area = make_sp<scroll_area_control>(content.get(), content.get());
    w.set_root(area);
    area->set_theme(t.get());
    area->set_frame({0, 0, 100, 100});
    area->run_pending_layout();
    EXPECT_EQ(area->last_layout_passes(), 9);
    content->stable = true;
    content->set_needs_layout();
    area->set_needs_layout();
    area->run_pending_layout();
    // One pass may still change the height to 90, and a second finds it unchanged.
    EXPECT_LE(area->last_layout_passes(), 2);
    EXPECT_EQ(area->natural_content_size().y, 90);
    EXPECT_EQ(area->viewport_size(), (vec2{100, 100}));
}

TEST(ScrollArea, BarCascadeAndAlwaysShow) {
    // Exactly as tall as the viewport: no bar; one unit taller: a vertical bar whose width makes
    // the content too wide, so a horizontal bar follows.
    area_fixture f({100, 100}, {95, 100});
    EXPECT_FALSE(f.shows(f.area->vertical_bar()));
    f.content->resize({95, 101});
    f.layout();
    EXPECT_TRUE(f.shows(f.area->vertical_bar()));
    EXPECT_TRUE(f.shows(f.area->horizontal_bar()));
    EXPECT_EQ(f.area->viewport_size(), (vec2{88, 88}));
    // The corner fills the 12 x 12 square left between the ends of the two bars.
    EXPECT_EQ(f.area->corner()->frame(), (rect{88, 88, 100, 100}));

    area_fixture g({100, 100}, {10, 10});
    g.area->always_show_vertical_bar = true;
    // The flag is a plain field that triggers nothing when set, so the layout has to be asked for.
    g.area->set_needs_layout();
    g.layout();
    EXPECT_TRUE(g.shows(g.area->vertical_bar()));
    // Always showing a bar applies only to bars that take room; in overlay mode content that fits
    // has none.
    g.area->set_overlay(true);
    g.layout();
    EXPECT_FALSE(g.shows(g.area->vertical_bar()));
}

TEST(ScrollArea, ScrollIntoViewModeZeroIsTheLeastMove) {
    std::mt19937 rng(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 3000; ++i) {
        // The draws keep the view and the target inside the extent, but the target may be empty or
        // longer than the view.
        int extent = pick(1, 120);
        int v = pick(1, extent);
        int a = pick(0, extent - v);
        int c = pick(0, extent - 1);
        int t = pick(0, extent - c);
        // Brute force: the start s in [0, extent - v] nearest to a whose view holds the target,
        // or the target's start when it is longer than the view.
        int best = -1;
        // A target longer than the view cannot fit, so the expected start is the target's own, c.
        // No clamp is needed, because more than a view's length of content follows it.
        if (t > v) {
            best = (c >= a && c + t <= a + v) ? a : c;
            if (c == a)
                best = a;
        } else {
            // Tries every start in range. For view [10, 30) and target [35, 40), starts below 20
            // miss the target's end, so 20 is the nearest that works.
            for (int s = 0; s <= extent - v; ++s)
                if (c >= s && c + t <= s + v && (best < 0 || std::abs(s - a) < std::abs(best - a)))
                    best = s;
        }
        double got = scroll_axis_into_view(a, a + v, c, c + t, 10, extent, 0);
        if (t > v && c > a && c + t > a + v)
            best = c;
        if (t > v && c < a)
            best = c;
        ASSERT_EQ(got, best) << "a " << a << " v " << v << " c " << c << " t " << t << " extent "
                             << extent;
    }
}

TEST(ScrollArea, ScrollIntoViewContextModes) {
    // View [100, 200) over an extent of 1000, line step 10.
    struct row {
        int32_t mode;
        double c, d;
        double expected;
    };
    // Context is added to the least move and the result is then limited: for 990 to 1000 it is 900
    // + 18, cut back to 900, and for 10 to 20 it is 10 - 18, raised to 0. Mode 2 leaves the
    // context out when the least move is within one step: 90 to 100 needs 10 and gives 90, while
    // 40 to 50 needs 60 and gives 40 - 18 = 22.
    const row rows[] = {
        {0, 200, 210, 110},  // just below: the missing amount
        {2, 200, 210, 110},  // within one line step: still the missing amount
        {1, 200, 210, 128},  // context: floor((100 - 10) × 0.2) = 18 more
        {2, 500, 510, 428},  // far below: a fifth of the spare room below it
        {2, 990, 1000, 900}, // never past the extent
        {0, 90, 100, 90},    // just above
        {2, 90, 100, 90},    {1, 90, 100, 72}, {2, 40, 50, 22}, {2, 10, 20, 0}, // never before 0
        {1, 150, 160, 100},                                                     // visible: stays
        {1, 150, 400, 150}, // longer than the view: its start
    };
    for (const row& r : rows) {
        SCOPED_TRACE("mode " + std::to_string(r.mode) + " at " + std::to_string(r.c));
        EXPECT_EQ(scroll_axis_into_view(100, 200, r.c, r.d, 10, 1000, r.mode), r.expected);
    }
}

TEST(ScrollArea, InfiniteUnclampedPositionIsIgnored) {
    area_fixture f({100, 100}, {300, 300});
    f.area->scroll_to({30, 40}, false, true);
    // The calls below pass no clamp, since clamping would turn an infinite value into a finite
    // limit and hide the case. One bad coordinate drops the whole request: the finite 0 or 5
    // beside it must not replace the old value either.
    for (vec2 p : {vec2{INFINITY, 0}, vec2{0, -INFINITY}, vec2{NAN, 5}}) {
        f.area->scroll_to(p, false, false);
        EXPECT_EQ(f.area->scroll_position(true), (vec2{30, 40}));
        EXPECT_TRUE(std::isfinite(f.content->frame().x0) && std::isfinite(f.content->frame().y0));
        EXPECT_EQ(f.content->position, (vec2{30, 40}));
    }
}

TEST(ScrollArea, FollowEndAndKeepAtTop) {
    area_fixture f({100, 100}, {50, 300});
    f.area->scroll_to({0, 1000}, false, true);
    EXPECT_EQ(f.area->scroll_position(true).y, 200);
    f.content->resize({50, 340}); // a log appends lines
    f.layout();
    EXPECT_EQ(f.area->scroll_position(true).y, 240);
    // This gives 238, while the end counts from 340 - 100 - 1 = 239.
    f.area->scroll_by({0, -2}, false); // scrolled up by more than one unit: stays
    f.content->resize({50, 400});
    f.layout();
    EXPECT_EQ(f.area->scroll_position(true).y, 238);
    f.area->scroll_to({0, 0}, false, true);
    f.content->resize({50, 500});
    f.layout();
    EXPECT_EQ(f.area->scroll_position(true).y, 0);
}

// Content that may scroll past its end by a viewport less one line, as a text view does: its
// height follows the viewport's, and it measures again while the area lays it out.
class scroll_area_past_end_content : public test_scroll_content {
public:
    double text = 0, line = 13;
    void on_viewport_changed(const rect& c, const rect& f) override {
        test_scroll_content::on_viewport_changed(c, f);
        // In a view 440 tall this adds 427, so at the very end one line of 13 is still visible. A
        // view shorter than a line adds nothing.
        double h = text + std::max(0.0, c.height() - line);
        if (h != size.y)
            resize({size.x, h});
    }
};

TEST(ScrollArea, AViewportThatGrowsDoesNotMakeAPositionAboveTheEndFollowIt) {
    // A sheet laid out one pixel tall while it was hidden, then shown with its restored
    // position: well above the end at either height, so it stays.
    drag_keeping_window window;
    SP<theme> bar_theme = scroll_bar_theme();
    SP<scroll_area_past_end_content> content = make_sp<scroll_area_past_end_content>();
    content->text = 2614;
    content->size = {50, 2614};
    SP<scroll_area_control> area = make_sp<scroll_area_control>(content.get(), content.get());
    window.set_root(area);
    area->set_theme(bar_theme.get());
    area->set_frame({0, 0, 100, 1});
    area->run_pending_layout();
    area->scroll_to({0, 2186}, false, true);
    ASSERT_EQ(area->scroll_position(true).y, 2186);
    // The content is still 2614 tall when the viewport grows. Against the new height its end would
    // be 2614 - 440 = 2174, and 2186 would pass for the end and jump to 2601 once the content
    // measures 3041. Against the viewport the position was placed in, the end is 2613 and 2186 is
    // well above it.
    area->set_frame({0, 0, 100, 440});
    area->run_pending_layout();
    EXPECT_EQ(area->scroll_position(true).y, 2186);
    // At its end it follows content that grows.
    area->scroll_to({0, 1e9}, false, true);
    // The text is set first so that the content's own measuring agrees with the size given next:
    // 3000 + 427 = 3427, whose end is 2987.
    content->text = 3000;
    content->resize({50, 3000 + 440 - 13});
    area->run_pending_layout();
    EXPECT_EQ(area->scroll_position(true).y, 3000 - 13);
}

TEST(ScrollArea, WheelNotchesAnimateAndAddUp) {
    animation_switches keep;
    animation_enabled = smooth_scroll = true;
    scroll_speed = 1;
    injected_clock clock;
    area_fixture f({100, 100}, {100, 1000});
    f.area->on_event(wheel(0, 3));
    EXPECT_EQ(f.area->scroll_position(true).y, 0); // animating
    clock.advance(0.02);
    f.window.tick(clock.now());
    f.area->on_event(wheel(0, 3));
    // The second step adds to the first one's target, not to the point reached so far, so no
    // distance is lost: 30 + 30. Passing false asks for where the scroll will end, true for where
    // it is now.
    EXPECT_EQ(f.area->scroll_position(false).y, 60);
    // The limit of 400 ticks, 3.2 seconds, keeps an animation that never ends from hanging the
    // test.
    for (int i = 0; i < 400 && f.area->has_animations(); ++i) {
        clock.advance(0.008);
        f.window.tick(clock.now());
    }
    EXPECT_FALSE(f.area->has_animations());
    EXPECT_EQ(f.area->scroll_position(true).y, 60);

    // Precise steps and pixel scrolls jump at once; so does everything with the switches off.
    px_event precise = wheel(0, 1);
    precise.precise = true;
    f.area->on_event(precise);
    EXPECT_EQ(f.area->scroll_position(true).y, 70);
    for (int off = 0; off < 2; ++off) {
        // Either switch alone has to stop the animation: smoothing off, or smoothing on with speed
        // 0.
        if (off == 0)
            smooth_scroll = false;
        else {
            smooth_scroll = true;
            scroll_speed = 0;
        }
        double before = f.area->scroll_position(true).y;
        f.area->on_event(wheel(0, 3));
        EXPECT_EQ(f.area->scroll_position(true).y, before + 30);
        EXPECT_FALSE(f.area->has_animations());
    }

    // Ctrl wheel steps are left to outer handlers.
    EXPECT_FALSE(f.area->on_event(wheel(0, 3, px_mod_ctrl)));
}

TEST(ScrollArea, OverlayBarsFadeWithSmoothstep) {
    animation_switches keep;
    smooth_scroll = false;
    injected_clock clock;
    area_fixture f({100, 100}, {100, 1000});
    f.area->set_overlay(true);
    f.layout();
    scroll_bar_control* bar = f.area->vertical_bar();
    ASSERT_TRUE(f.shows(bar));
    // An overlay bar belongs to the area as soon as the content needs it, but stays invisible
    // until something scrolls.
    EXPECT_EQ(bar->puck()->opacity(), 0);
    f.area->scroll_by({0, 10}, false);
    EXPECT_EQ(f.area->fade_state(), 1);
    struct row {
        double at; // seconds after the scroll
        float puck;
    };
    // The puck holds full opacity for 0.45 seconds and fades over the next 0.15. At 0.12 into the
    // fade, t is 0.8 and smoothstep gives 3 x 0.64 - 2 x 0.512 = 0.896, which leaves 0.104.
    const row rows[] = {
        {0.1, 1}, {0.45, 1}, {0.45 + 0.075, 0.5f}, {0.45 + 0.12, 0.104f}, {0.61, 0}};
    double start = clock.now();
    for (const row& r : rows) {
        SCOPED_TRACE(r.at);
        // Each time is computed from the start instead of added to the last, so rounding to
        // milliseconds does not build up.
        test_clock_ms = uint32_t(std::lround(start * 1000 + r.at * 1000));
        f.window.tick(clock.now());
        EXPECT_NEAR(bar->puck()->opacity(), r.puck, 1e-6);
        EXPECT_EQ(bar->opacity(), 0); // no hover: the track stays hidden
    }
    EXPECT_EQ(f.area->fade_state(), 0);
    EXPECT_FALSE(f.area->has_animations());

    // Hovering a bar shows its track and holds the bars; leaving restarts the fade.
    f.area->scroll_by({0, 10}, false);
    bar->on_pointer_enter();
    EXPECT_EQ(f.area->fade_state(), 2);
    EXPECT_EQ(bar->opacity(), 1);
    // Far longer than the whole fade, so a bar that is still opaque shows that hovering holds it.
    clock.advance(5);
    f.window.tick(clock.now());
    EXPECT_EQ(bar->puck()->opacity(), 1);
    bar->on_pointer_leave();
    clock.advance(0.7);
    f.window.tick(clock.now());
    EXPECT_EQ(bar->puck()->opacity(), 0);

    // Overlay off: fully opaque.
    f.area->set_overlay(false);
    EXPECT_EQ(bar->puck()->opacity(), 1);
    EXPECT_EQ(bar->opacity(), 1);
}

TEST(ScrollArea, ContentSizeAnimationEndsExactlyAtItsTarget) {
    injected_clock clock;
    area_fixture f({100, 100}, {100, 100});
    double t0 = clock.now();
    // The keyframes are passed latest first.
    content_size_keyframe keys[] = {{t0 + 1, {100, 300}}, {t0, {100, 100}}};
    f.area->animate_content_size(keys, 2);
    f.window.tick(t0 + 0.5); // smoothstep of one half
    f.layout();
    // Half way, smoothstep is also one half: 100 + 0.5 x 200 = 200. The forced size replaces the
    // content's own, which is still 100 tall.
    EXPECT_EQ(f.area->forced_content_size(), (vec2{100, 200}));
    EXPECT_EQ(f.area->content_size(), (vec2{100, 200}));
    // The content takes its final size before the last tick, so when the forced size is dropped
    // the measured one matches and nothing jumps.
    f.content->size = {100, 300};
    f.window.tick(t0 + 1);
    f.layout();
    EXPECT_EQ(f.area->forced_content_size(), (vec2{-1, -1}));
    EXPECT_EQ(f.area->content_size(), (vec2{100, 300}));
    EXPECT_FALSE(f.area->has_animations());
}

TEST(ScrollArea, PreferredSizeWithinMinAndMax) {
    area_fixture f({100, 100}, {80, 500});
    f.area->max_size = {1000, 200};
    size_constraints c = f.area->get_size_constraints();
    // The height of 500 is capped at 200, so a vertical bar is needed and its 12 units are added
    // to the width of 80.
    EXPECT_EQ(c.preferred, (vec2{92, 200})); // room for the vertical bar
    f.area->min_size = {150, 0};
    // The lower bound applies after the bar's room is added, so 92 is raised to 150.
    EXPECT_EQ(f.area->get_size_constraints().preferred.x, 150);
}

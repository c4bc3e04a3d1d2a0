/*
 * Checks the bar's arithmetic and its input handling. Most tests drive a bar over fake_source,
 * whose values they set and whose recorded requests they compare with hand-worked numbers. The
 * drag test adds a window that keeps the handler it is given, and the last one builds a whole
 * scroll area to see the attributes it puts on its bars. Expected values rest on a 200-unit track
 * and, in bar_fixture, a puck of at least 20.
 */
#include "scroll_bar_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "animation_settings.h"
#include "px_event.h"
#include "scroll_test_support.h"
#include "theme_rule.h"

namespace {

// A data source with values the test sets, recording the requests.
struct fake_source : scroll_data_source {
    vec2 position, content, viewport{100, 100};
    std::vector<std::pair<vec2, bool>> requests;
    // Subscribers are dropped, so a request here does not move the puck; a test has to call
    // update_puck() or layout() itself.
    void add_subscriber(subscriber*) override {}
    void remove_subscriber(subscriber*) override {}
    void request_scroll(vec2 p, bool animate) override {
        requests.emplace_back(p, animate);
        // Takes the position at once and unclamped, animated or not, so a test sees exactly what
        // the bar asked for.
        position = p;
    }
    vec2 scroll_position(bool) const override { return position; }
    vec2 content_size() const override { return content; }
    vec2 viewport_size() const override { return viewport; }
    vec2 line_step() const override { return {10, 10}; }
};

struct bar_fixture {
    fake_source source;
    SP<scroll_bar_control> bar;
    explicit bar_fixture(double track = 200) {
        bar = make_sp<scroll_bar_control>(&source, scroll_bar_control::vertical);
        bar->puck()->set_content_margin({6, 10, 6, 10}); // minimum length 20
        bar->set_frame({0, 0, 12, track});
        // Gives the track its length, which the puck's placement depends on.
        bar->layout();
    }
    // Sets all the inputs, then places the puck by hand, since the source notifies nobody.
    rect puck(vec2 position, double content, double viewport = 100) {
        source.position = position;
        source.content = {100, content};
        source.viewport = {100, viewport};
        bar->update_puck();
        return bar->puck()->frame();
    }
};

// The defaults make a single left press; clicks 0 makes a release.
px_event press(vec2 at, int32_t clicks = 1, int32_t modifiers = 0, int32_t button = 1) {
    px_event e;
    e.type = px_event_button;
    e.position = at;
    e.button = button;
    e.clicks = clicks;
    e.modifiers = modifiers;
    return e;
}

} // namespace

TEST(ScrollBar, PuckTable) {
    bar_fixture f; // track 200, viewport 100
    struct row {
        const char* what;
        double position, content, viewport;
        rect puck;
    };
    // Pulled by 10 of 100, the 100-unit puck shrinks to 90, which starts at 0 above the top and at
    // 200 − 90 = 110 beyond the end. Content of 50 would give a puck of 400, cut to the track's
    // 200. An empty viewport leaves the minimum of 20, so beyond the end it starts at 180.
    const row rows[] = {
        {"twice the viewport", 0, 200, 100, {0, 0, 12, 100}},
        {"twice, at the end", 100, 200, 100, {0, 100, 12, 200}},
        {"long content: the minimum", 0, 1e6, 100, {0, 0, 12, 20}},
        {"10% above the top", -10, 200, 100, {0, 0, 12, 90}},
        {"10% beyond the end", 110, 200, 100, {0, 110, 12, 200}},
        {"no content", 0, 0, 100, {0, 0, 12, 20}},
        {"content fits", 0, 50, 100, {0, 0, 12, 200}},
        {"empty viewport pulled", -10, 200, 0, {0, 0, 12, 20}},
        {"empty viewport beyond", 300, 200, 0, {0, 180, 12, 200}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(f.puck({0, r.position}, r.content, r.viewport), r.puck);
    }
}

TEST(ScrollBar, LongContentDragOverTheFreeTrackCoversTheRange) {
    bar_fixture f;
    f.puck({0, 0}, 1e6, 100);
    double units = f.bar->units_per_track_pixel();
    // The puck has 200 − 20 = 180 units of travel for 999,900 units of scrolling, or 5555 each.
    EXPECT_DOUBLE_EQ(units * (200 - 20), 1e6 - 100);
    // The press is at y 5, so the move to 185 below is exactly the free 180.
    puck_drag_handler drag(f.bar.get(), {0, 0}, {6, 5});
    px_event move;
    move.type = px_event_move;
    move.position = {6, 5 + 180};
    EXPECT_EQ(drag.on_pointer_event(move), drag_continue_handled);
    EXPECT_DOUBLE_EQ(f.source.position.y, 1e6 - 100);
    EXPECT_FALSE(f.source.requests.back().second);
    move.position = {6, 5 + 400}; // past the end: clamped
    drag.on_pointer_event(move);
    EXPECT_DOUBLE_EQ(f.source.position.y, 1e6 - 100);

    // Escape puts the view back, animated, and ends the drag.
    px_event escape;
    escape.type = px_event_key;
    escape.down = true;
    escape.key = px_key_escape;
    EXPECT_EQ(drag.on_pointer_event(escape), drag_done);
    EXPECT_EQ(f.source.requests.back(), std::make_pair(vec2{0, 0}, true));
    // The handler keeps no finished state, so it can be called again here: a release gives
    // drag_done whatever came before.
    EXPECT_EQ(drag.on_pointer_event(press({6, 5}, 0)), drag_done);
}

TEST(ScrollBar, TrackClicksPageAndAltJumps) {
    bar_fixture f;
    f.puck({0, 0}, 1000, 100); // puck [0, 20)
    struct row {
        double position;
        double click_y;
        int32_t modifiers;
        double expected;
    };
    // At 5 units per pixel, position 850 puts the puck on 170 to 190 and 500 puts it on 100 to
    // 120, so the clicks at 195 and 10 fall on the track. The last row works out at 5 × 199 − 50 =
    // 945, cut to 900.
    const row rows[] = {
        {0, 150, 0, 100},          // below the puck: one page down
        {850, 195, 0, 900},        // below the puck near the end: clamped
        {500, 10, 0, 400},         // above the puck: one page up
        {0, 101, px_mod_alt, 455}, // the clicked point to the middle: 900/180 × 101 − 50
        {0, 199, px_mod_alt, 900}, // clamped
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.click_y);
        f.source.requests.clear();
        // Needed for each row, because the previous request has moved the fake's position.
        f.puck({0, r.position}, 1000, 100);
        rect puck = f.bar->puck()->frame();
        // A press on the puck takes the drag path and requests no scroll, so such a row would have
        // nothing to compare.
        if (puck.y0 <= r.click_y && r.click_y < puck.y1)
            continue;
        EXPECT_TRUE(f.bar->on_event(press({6, r.click_y}, 1, r.modifiers)));
        ASSERT_EQ(f.source.requests.size(), 1u);
        EXPECT_EQ(f.source.requests[0].first.y, r.expected);
        EXPECT_TRUE(f.source.requests[0].second);
    }
    // Releases and other buttons do nothing; a hidden bar takes nothing.
    f.source.requests.clear();
    // The visible bar claims the release although it does nothing with it.
    EXPECT_TRUE(f.bar->on_event(press({6, 150}, 0)));
    EXPECT_FALSE(f.bar->on_event(press({6, 150}, 1, 0, 2)));
    f.bar->set_bar_opacity(0);
    EXPECT_FALSE(f.bar->on_event(press({6, 150})));
    int32_t cursor = 5;
    EXPECT_FALSE(f.bar->get_cursor_at({6, 150}, cursor));
    EXPECT_TRUE(f.source.requests.empty());
}

TEST(ScrollBar, PuckPressOfAnyButtonStartsADrag) {
    drag_keeping_window w;
    fake_source source;
    source.content = {100, 1000};
    SP<scroll_bar_control> bar = make_sp<scroll_bar_control>(&source, scroll_bar_control::vertical);
    // The puck starts a drag only when it has a window to hand it to.
    w.set_root(bar);
    bar->set_frame({0, 0, 12, 200});
    bar->layout();
    // The puck is 200 × 100 / 1000 = 20 long at the top, so y 10 lies on it and the bar passes the
    // press on.
    EXPECT_TRUE(bar->on_event(press({6, 10}, 1, 0, 1)));
    EXPECT_NE(w.drag, nullptr);
    w.drag = nullptr;
    // Sent straight to the puck, because the bar refuses buttons other than 1.
    EXPECT_TRUE(bar->puck()->on_event(press({6, 10}, 1, 0, 2)));
    EXPECT_NE(w.drag, nullptr);
    w.drag = nullptr;
    // A second click is handled but starts no new drag.
    EXPECT_TRUE(bar->puck()->on_event(press({6, 10}, 2)));
    EXPECT_EQ(w.drag, nullptr);
}

TEST(ScrollBar, AreaTintsAndMarksDarkBars) {
    drag_keeping_window w;
    SP<theme> t = scroll_bar_theme();
    SP<test_scroll_content> content = make_sp<test_scroll_content>();
    // Larger than the 100 by 100 area on both axes, so there is something to scroll each way.
    content->size = {500, 500};
    content->light = false;
    SP<scroll_area_control> area = make_sp<scroll_area_control>(content.get(), content.get());
    w.set_root(area);
    area->set_theme(t.get());
    area->set_frame({0, 0, 100, 100});
    area->run_pending_layout();
    scroll_bar_control* bar = area->vertical_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->puck()->attributes() & attribute_dark);
    EXPECT_TRUE(bar->track()->attributes() & attribute_dark);
    content->light = true;
    // The light flag is a plain field that notifies nobody, so the test asks for the restyle
    // itself.
    area->refresh_bar_style();
    EXPECT_FALSE(bar->attributes() & attribute_dark);
    // Clearing the dark mark must leave the orientation mark, set when the bar was built, in
    // place.
    EXPECT_TRUE(area->horizontal_bar()->attributes() & attribute_horizontal);
    EXPECT_TRUE(area->horizontal_bar()->puck()->attributes() & attribute_horizontal);
}

/*
 * Checks the progress bar's clamping, geometry and counter binding, then the icon button panel's
 * edge attributes, row layout and click handling. The bar tests call layout directly or run the
 * pending one, so a frame or a layout request can be checked at a known moment. The panel tests
 * work through observables, which the buttons both change and follow.
 */
#include "progress_bar_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "filter_font_descriptor.h"
#include "icon_button_panel.h"
#include "px_event.h"
#include "scroll_test_support.h"
#include "theme_rule.h"

TEST(ProgressBar, SetProgressClamps) {
    SP<progress_bar_control> bar = make_sp<progress_bar_control>();
    bar->run_pending_layout();
    struct row {
        float in, stored;
    };
    const row rows[] = {{0.25f, 0.25f},
                        {1.5f, 1},
                        {std::numeric_limits<float>::quiet_NaN(), 0},
                        {-3, 0},
                        {std::numeric_limits<float>::infinity(), 1}};
    for (const row& r : rows) {
        // Starting each row from 0.5 makes every input a real change, so no row passes on the
        // value left by the one before.
        bar->set_progress(0.5f);
        bar->run_pending_layout();
        bar->set_progress(r.in);
        EXPECT_EQ(bar->progress(), r.stored) << r.in;
    }
    // The last row left the progress at 1; clearing its layout request lets the next call show
    // that an equal value makes no new one.
    bar->run_pending_layout();
    bar->set_progress(1); // unchanged: no layout
    EXPECT_FALSE(bar->needs_layout());
}

TEST(ProgressBar, GaugeSpansProgressOfTheWidthLessTheRightMargin) {
    SP<progress_bar_control> bar = make_sp<progress_bar_control>();
    bar->set_content_margin({2, 3, 6, 1});
    bar->set_frame({0, 0, 206, 20});
    for (float p : {0.0f, 0.5f, 1.0f}) {
        bar->set_progress(p);
        bar->layout();
        // The right edge is p * (206 - 6), so 0, 100 and 200; the bottom is 20 - 1 = 19.
        EXPECT_EQ(bar->gauge()->frame(), (rect{2, 3, p * 200.0, 19})) << p;
    }
    bar->gauge()->set_content_margin({0, 6, 0, 6});
    size_constraints c = bar->get_size_constraints();
    // The gauge's own margins make it 0 by 12; the bar adds 2 + 6 across and 3 + 1 down, giving 8
    // by 16.
    EXPECT_EQ(c.min, (vec2{8, 16}));
    EXPECT_EQ(c.preferred, (vec2{8, 16}));
}

TEST(ProgressBar, FollowsCountersIncludingATotalOfZero) {
    observable<uint64_t> done(0), total(0);
    auto pair = std::make_unique<stream_map2<uint64_t, uint64_t>>(&done, &total);
    SP<progress_bar_control> bar = make_sp<progress_bar_control>();
    // A value other than 0 beforehand proves that binding applies the current counts at once.
    bar->set_progress(0.7f);
    bar->bind_progress(pair.get());
    EXPECT_EQ(bar->progress(), 0); // 0 of 0: empty
    struct row {
        uint64_t done, total;
        float progress;
    };
    // 3 of 0 divides to infinity and 9 of 3 to 3, both clamped to 1. The fractions used are exact
    // in float, so EXPECT_EQ is enough.
    const row rows[] = {{1, 4, 0.25f}, {4, 4, 1}, {3, 0, 1}, {0, 0, 0}, {9, 3, 1}};
    for (const row& r : rows) {
        done.set(r.done);
        total.set(r.total);
        // Both counters hold the row's values by now, so the last update the bar sees is the
        // complete pair.
        total.notify_listeners();
        EXPECT_EQ(bar->progress(), r.progress) << r.done << " of " << r.total;
    }
    bar = nullptr; // leaves its source
    EXPECT_EQ(pair->listener_count(), 0u);
}

TEST(IconButtonPanel, LeftAndRightFollowPositions) {
    SP<icon_button_panel> panel = make_sp<icon_button_panel>();
    observable<bool> a(false), b(true), c(false);
    auto* first = panel->add_toggle_button("icon_case", &a, "Case sensitive", "toggle_case");
    const uint64_t both = attribute_left | attribute_right;
    // A lone button is both the leftmost and the rightmost. Each added button takes the right
    // attribute from its neighbour, so with three the middle one has neither.
    EXPECT_EQ(first->attributes() & both, both);
    auto* second = panel->add_toggle_button("icon_word", &b, "Whole word", "toggle_word");
    EXPECT_EQ(first->attributes() & both, attribute_left);
    EXPECT_EQ(second->attributes() & both, attribute_right);
    auto* third = panel->add_toggle_button("icon_regex", &c, "Regex", "toggle_regex");
    EXPECT_EQ(second->attributes() & both, 0u);
    EXPECT_EQ(third->attributes() & both, attribute_right);
    EXPECT_STREQ(first->first_child()->class_string(), "icon_case");
    EXPECT_EQ(second->attributes() & attribute_selected, attribute_selected);
    EXPECT_EQ(first->tooltip, "Case sensitive");
    EXPECT_EQ(first->command_name, "toggle_case");

    // Row layout with spacing.
    for (control* btn : {static_cast<control*>(first), static_cast<control*>(second),
                         static_cast<control*>(third)})
        static_cast<themed_control*>(btn)->set_content_margin({10, 8, 10, 8});
    panel->set_spacing(3);
    // Three buttons of 10 + 10 and two gaps of 3 make 66; the third starts after two buttons and
    // two gaps, at 2 * (20 + 3) = 46.
    EXPECT_EQ(panel->get_size_constraints().preferred, (vec2{66, 16}));
    panel->layout();
    EXPECT_EQ(third->frame(), (rect{46, 0, 66, 16}));
}

TEST(IconButtonPanel, ClickTogglesTheObservableAndTheButtonFollows) {
    drag_keeping_window w;
    SP<icon_button_panel> panel = make_sp<icon_button_panel>();
    w.set_root(panel);
    panel->set_frame({0, 0, 200, 30});
    observable<bool> option(false);
    auto* button = panel->add_toggle_button("icon_case", &option, "Case", "");
    button->set_frame({0, 0, 20, 20});
    px_event e;
    e.type = px_event_button;
    e.button = 1;
    e.clicks = 1;
    e.position = {5, 5};
    button->on_event(e);
    // The press only starts a drag, which the window keeps; the option changes when the release
    // below goes to that drag.
    ASSERT_NE(w.drag, nullptr);
    e.clicks = 0;
    EXPECT_EQ(w.drag->on_pointer_event(e), drag_done);
    EXPECT_TRUE(option.get());
    EXPECT_TRUE(button->attributes() & attribute_selected);
    // A change from outside must reach the button too, not just one made by its own click.
    option.set(false);
    option.notify_listeners();
    EXPECT_FALSE(button->attributes() & attribute_selected);
    // The window is declared first and so destroyed last; without this it would hold the drag
    // after the option is gone.
    w.drag = nullptr;
}

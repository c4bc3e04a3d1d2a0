/*
 * Shows popups on a headless platform with made-up monitors and checks the side chosen, the
 * position, the size and the window flags. Further tests show a popup twice to see its window
 * reused, and check the bare corner arithmetic without a platform.
 */
#include "popup_window.h"

#include <gtest/gtest.h>

#include "px_gtk_window.h"
#include "window_test_support.h"

namespace {

// A popup whose content asks for a fixed size.
class sized_control : public control {
public:
    explicit sized_control(vec2 size) : m_size(size) {}
    size_constraints get_size_constraints() override {
        size_constraints c;
        // Only the preferred size is filled in, as that is what show_at() asks for.
        c.preferred = m_size;
        return c;
    }

private:
    vec2 m_size;
};

// Gives each test its own headless platform and window factory.
struct PopupPlacement : testing::Test {
    headless_windows hw;
};

TEST_F(PopupPlacement, LeastShiftingSideWins) {
    using monitors = std::vector<px_monitor>;
    const monitors one{{{0, 0, 1280, 1024}, 1}};
    // The second set puts a monitor to the left of the origin, so its x coordinates are negative.
    const monitors two{{{-1920, 0, 0, 1080}, 1}, {{0, 0, 1280, 1024}, 1}};
    struct row {
        const char* name;
        monitors screens;
        rect anchor;
        vec2 size;
        std::vector<int32_t> placements;
        int32_t used;
        vec2 at;
    };
    // In the first row, below would reach 1020 + 200 = 1220, past 1024; pushed up to 824 it covers
    // the anchor, so above wins at 1000 - 200 = 800. With below as the only choice, 824 is used
    // despite the overlap. The oversized popup ends at 1280 - 1500 = -220 and 1024 - 1200 = -176,
    // keeping its right and bottom edges on the monitor. In the last row, x = -50 would cross into
    // the other monitor, so it becomes 0 - 100.
    const row rows[] = {
        {"bottom opens above", one, {100, 1000, 200, 1020}, {300, 200}, {0, 4}, 4, {100, 800}},
        {"bottom alone is pushed up", one, {100, 1000, 200, 1020}, {300, 200}, {0}, 0, {100, 824}},
        {"ties keep the earlier", one, {500, 500, 600, 520}, {100, 50}, {2, 0}, 2, {600, 500}},
        {"right edge goes left", one, {1200, 500, 1270, 520}, {100, 50}, {2, 6}, 6, {1100, 500}},
        {"every one overlaps: the first",
         one,
         {0, 0, 1280, 1024},
         {100, 50},
         {1, 0},
         1,
         {1180, 974}},
        {"larger than the monitor", one, {100, 100, 200, 120}, {1500, 1200}, {0}, 0, {-220, -176}},
        {"unknown placement is left", one, {500, 500, 600, 520}, {100, 50}, {42}, 42, {400, 500}},
        {"onto the monitor at a negative origin",
         two,
         {0, 500, 40, 520},
         {100, 50},
         {6},
         6,
         {-100, 500}},
        {"negative monitor's top edge",
         two,
         {-1920, 0, -1900, 20},
         {100, 50},
         {4, 0},
         0,
         {-1920, 20}},
        {"kept on the negative monitor", two, {-50, 500, -10, 520}, {100, 50}, {0}, 0, {-100, 520}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        hw.platform.monitors = r.screens;
        window_impl* owner = hw.make(make_sp<control>());
        SP<popup_window> popup = make_sp<popup_window>(hw.factory);
        popup->add_child(make_sp<sized_control>(r.size).get());
        EXPECT_EQ(popup->show_at(owner, r.anchor, r.placements), r.used);
        ASSERT_NE(popup->popup_native_window(), nullptr);
        headless_window_platform::record* rec =
            hw.platform.find(popup->popup_native_window()->native_window());
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->origin, r.at);
        EXPECT_EQ(rec->client_size, r.size);
        EXPECT_TRUE(rec->shown);
        // Shown without being activated, so that opening a popup does not take activation from its
        // owner.
        EXPECT_FALSE(rec->activated);
        EXPECT_EQ(rec->flags, px_window_dialog | px_window_popup);
        popup->close();
        owner->close();
        // Runs what closing has deferred before the next row replaces the monitors.
        px_run_deferred_calls();
    }
}

TEST_F(PopupPlacement, ASecondShowMovesAndResizesTheSameWindow) {
    window_impl* owner = hw.make(make_sp<control>());
    SP<popup_window> popup = make_sp<popup_window>(hw.factory);
    SP<sized_control> content = make_sp<sized_control>(vec2{100, 50});
    popup->add_child(content.get());
    popup->show_at(owner, {10, 10, 20, 20}, {0});
    window* first = popup->popup_native_window();
    size_t windows = hw.platform.windows.size();
    SP<sized_control> bigger = make_sp<sized_control>(vec2{200, 80});
    // Swapping the content changes the preferred size, so the second show has to resize as well as
    // move.
    popup->remove_child(content.get());
    popup->add_child(bigger.get());
    EXPECT_EQ(popup->show_at(owner, {300, 300, 320, 320}, {4}), 4);
    EXPECT_EQ(popup->popup_native_window(), first);
    // An unchanged count shows that no further native window was created.
    EXPECT_EQ(hw.platform.windows.size(), windows);
    headless_window_platform::record* rec = hw.platform.find(first->native_window());
    // Above the anchor: 300 - 80 = 220, using the new height.
    EXPECT_EQ(rec->origin, (vec2{300, 220}));
    EXPECT_EQ(rec->client_size, (vec2{200, 80}));
    popup->close();
}

TEST(PopupPlacementPosition, TableWithoutClamping) {
    const rect a{10, 20, 30, 60};
    const vec2 s{5, 7};
    // The index is the placement's value, so entry 5 is {10 - 5, 20 - 7} = {5, 13}.
    const vec2 expected[] = {{10, 60}, {30, 60}, {30, 20}, {30, 13},
                             {10, 13}, {5, 13},  {5, 20},  {5, 60}};
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_EQ(popup_placement_position(s, a, k, nullptr), expected[k]) << k;
    // A value outside the enum falls to the default case, the same corner as entry 6.
    EXPECT_EQ(popup_placement_position(s, a, -3, nullptr), expected[6]);
}

} // namespace

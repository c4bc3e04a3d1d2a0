/*
 * Checks the layout through its public calls, from widths worked out by hand to properties of
 * random strips. strip() builds a layout with common inputs, the tests then set an available width
 * or a view range, and all() reads the geometry, which triggers the lazy computation. grow_widths
 * is compared with reference_grow, a slow version that gives out single units. The random tests
 * use fixed seeds, so their cases repeat on every run.
 */
#include "tab_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "geometry.h"

namespace {

// The reset sits in the destructor because a failed ASSERT returns early, and the scale would
// otherwise carry over into later tests. It goes back to 1, not to the scale found before.
struct ui_scale_scope {
    explicit ui_scale_scope(double s) { set_ui_scale(s); }
    ~ui_scale_scope() { set_ui_scale(1); }
};

// The empty result past the last tab ends the loop, so a strip without tabs gives an empty vector.
std::vector<tab_geometry> all(tab_layout& l) {
    std::vector<tab_geometry> out;
    for (int32_t i = 0;; ++i) {
        std::optional<tab_geometry> g = l.geometry(i);
        if (!g)
            return out;
        out.push_back(*g);
    }
}

tab_layout strip(std::vector<int32_t> desired, double overlap = 17, int32_t width = 180,
                 int32_t min = 48) {
    tab_layout l;
    l.set_desired(desired);
    l.set_overlap(overlap);
    l.set_tab_width(width);
    l.set_tab_min_width(min);
    return l;
}

// Hands out one unit at a time, round robin, to the entries below their caps.
void reference_grow(const std::vector<int32_t>& caps, int64_t room, std::vector<int32_t>& w) {
    int64_t left = room;
    for (int32_t x : w)
        left -= x;
    bool gave = true;
    // A full pass that gives nothing means every entry is at its cap, and the loop ends even with
    // units left. Each pass starts again at entry 0, so the first entries with a gap get the odd
    // units, as in grow_widths.
    while (left > 0 && gave) {
        gave = false;
        for (size_t j = 0; j < w.size() && left > 0; ++j) {
            if (w[j] < caps[j]) {
                ++w[j];
                --left;
                gave = true;
            }
        }
    }
}

TEST(TabLayout, NonScrollingStripGrowsTowardsMedianThenTabWidth) {
    struct row {
        std::vector<int32_t> desired;
        std::vector<int32_t> trims;
        double available;
        std::vector<double> widths;
    };
    const row rows[] = {
        // room 1034: 48 → 60, 100, 300; the narrowest to the median 100; both narrower to 180.
        {{60, 100, 300}, {}, 1000, {180, 180, 300}},
        // Too narrow: every tab the same share above the minimum, never below 48.
        {{200, 200, 200}, {}, 200, {78, 78, 78}},
        {{200, 200, 200}, {}, 10, {48, 48, 48}},
        // Trims are given up first: caps 180, 80 before the full desired widths.
        {{200, 100}, {10, 10}, 243, {180, 80}},
        {{200, 100}, {10, 10}, 263, {190, 90}},
        {{}, {}, 500, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.desired) + " in " + std::to_string(r.available));
        // The expected widths rest on the defaults of strip(): overlap 17, preferred width 180,
        // minimum 48. An available width of 263 for two tabs is thus a room of 280, 20 more than
        // the trimmed 180 and 80 need, and each tab gets 10.
        tab_layout l = strip(r.desired);
        l.set_trims(r.trims);
        l.set_available(r.available);
        std::vector<tab_geometry> g = all(l);
        ASSERT_EQ(g.size(), r.widths.size());
        double x = 0;
        for (size_t i = 0; i < g.size(); ++i) {
            EXPECT_EQ(g[i].width, r.widths[i]) << i;
            EXPECT_EQ(g[i].x, x) << i;
            EXPECT_EQ(g[i].z, static_cast<int32_t>(i));
            EXPECT_TRUE(g[i].visible);
            EXPECT_FALSE(g[i].stacked);
            x += g[i].width - 17;
        }
    }
}

TEST(TabLayout, ScrollingStripThatFitsStartsAtViewStart) {
    tab_layout l = strip({60, 100, 300});
    // A view of 1000 gives the same room of 1034 as an available width of 1000, so only the origin
    // differs from the strip that does not scroll.
    l.set_view_range(40, 1040);
    std::vector<tab_geometry> g = all(l);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].x, 40);
    EXPECT_EQ(g[0].width, 180);
    EXPECT_EQ(g[1].width, 180);
    EXPECT_EQ(g[2].width, 300);
    // Counts the desired widths, not the grown ones.
    EXPECT_EQ(l.total_width(), 460 - 34);
}

TEST(TabLayout, StackedFanAtBothScales) {
    // 24 times the sine of k × 15 degrees, rounded to two places, hence the tolerance of 0.006 per
    // unit of scale below.
    const double fan[] = {0, 6.21, 12, 16.97, 20.78, 23.18};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ui_scale_scope ui(scale);
        tab_layout l = strip(std::vector<int32_t>(20, 100));
        double vs = 800, ve = 1300;
        l.set_view_range(vs, ve);
        std::vector<tab_geometry> g = all(l);
        ASSERT_EQ(g.size(), 20u);
        int32_t c = l.last_left_stacked();
        // With c at 6 or more the stack has its full depth s and at least one hidden tab, so both
        // branches of the loop below run.
        ASSERT_GE(c, 6);
        double s = 24 * scale;
        EXPECT_EQ(g[c].x, vs + s);
        for (int32_t k = 0; k <= c; ++k) {
            const tab_geometry& t = g[c - k];
            EXPECT_TRUE(t.stacked);
            EXPECT_EQ(t.z, c + 2 + k);
            if (k < 6) {
                EXPECT_NEAR(vs + s - t.x, fan[k] * scale, 0.006 * scale) << k;
                EXPECT_TRUE(t.visible);
            } else {
                EXPECT_EQ(t.x, vs) << k;
                EXPECT_FALSE(t.visible);
            }
        }
        // The middle starts where the tabs before it end, unstacked.
        EXPECT_FALSE(g[c + 1].stacked);
        // Stacking does not shift the middle: each earlier tab still advances it by 100 - 17 = 83.
        EXPECT_EQ(g[c + 1].x, (c + 1) * 83.0);
        // The right stack ends on the view's end, the innermost reaching under the last middle
        // tab.
        int32_t f = l.first_right_stacked();
        ASSERT_LT(f, 20);
        EXPECT_EQ(g[19].x + g[19].width, ve);
        EXPECT_LE(g[f].x, g[f - 1].x + g[f - 1].width - 17);
    }
}

TEST(TabLayout, GrowWidthsMatchesOneUnitRoundRobin) {
    std::mt19937 rng(57);
    for (int trial = 0; trial < 2000; ++trial) {
        // The ranges take in empty lists, caps below the starting width and negative rooms, none
        // of which may shrink a width.
        size_t n = rng() % 9;
        std::vector<int32_t> caps(n), w(n);
        for (size_t j = 0; j < n; ++j) {
            w[j] = static_cast<int32_t>(rng() % 60);
            caps[j] = static_cast<int32_t>(rng() % 120);
        }
        int64_t room = static_cast<int64_t>(rng() % 700) - 50;
        std::vector<int32_t> expected = w;
        reference_grow(caps, room, expected);
        tab_layout::grow_widths(caps, room, w);
        ASSERT_EQ(w, expected) << "trial " << trial;
    }
}

// A room of int32's whole range must not wrap the sums: the widths reach their caps.
TEST(TabLayout, HugeRoomAndWidthsSaturate) {
    std::vector<int32_t> caps(3, std::numeric_limits<int32_t>::max());
    std::vector<int32_t> w(3, 48);
    tab_layout::grow_widths(caps, std::numeric_limits<int32_t>::max(), w);
    // The room less three times 48 is 2147483503, so each entry grows by 715827834 and the first
    // by one more, which spends the room exactly.
    int64_t sum = int64_t{w[0]} + w[1] + w[2];
    EXPECT_EQ(sum, std::numeric_limits<int32_t>::max());

    const double hostile[] = {1e300, -1e300, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (double v : hostile) {
        SCOPED_TRACE(v);
        tab_layout l = strip({std::numeric_limits<int32_t>::max(), 100, 200});
        // 1e300 and infinity saturate the room at the int32 maximum, -1e300 at the minimum, and
        // NaN makes it 0; in the last two cases the tabs stay at 48.
        l.set_available(v);
        std::vector<tab_geometry> g = all(l);
        ASSERT_EQ(g.size(), 3u);
        for (const tab_geometry& t : g)
            EXPECT_GE(t.width, 48);
    }
    EXPECT_EQ(saturate_int32(1e300), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(saturate_int32(-1e300), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(saturate_int32(std::nan("")), 0);
    EXPECT_EQ(saturate_int32(-7.9), -7);
}

TEST(TabLayout, RandomStripsKeepTheirInvariants) {
    std::mt19937 rng(136);
    for (int trial = 0; trial < 3000; ++trial) {
        int32_t min = 20 + static_cast<int32_t>(rng() % 60);
        int32_t width = static_cast<int32_t>(rng() % 250);
        // Whole numbers keep the sums exact, so the width checks below need no tolerance.
        double overlap = rng() % 30;
        size_t n = 1 + rng() % 30;
        std::vector<int32_t> desired(n), trims(n);
        for (size_t i = 0; i < n; ++i) {
            desired[i] = min + static_cast<int32_t>(rng() % 300);
            trims[i] = static_cast<int32_t>(rng() % 20);
        }
        tab_layout l = strip(desired, overlap, width, min);
        if (rng() % 2)
            l.set_trims(trims);
        bool scrolling = rng() % 2;
        double available = rng() % 3000;
        double vs = rng() % 2000;
        // The extra 1 keeps the range positive, since an empty range would mean a strip that does
        // not scroll.
        if (scrolling)
            l.set_view_range(vs, vs + 1 + rng() % 1500);
        else
            l.set_available(available);
        std::vector<tab_geometry> g = all(l);
        ASSERT_EQ(g.size(), n) << trial;
        if (!scrolling) {
            double sum = 0;
            for (const tab_geometry& t : g) {
                ASSERT_GE(t.width, min) << trial;
                sum += t.width;
            }
            // The strip may overflow when even the minimum widths do not fit, so the bound is
            // checked only when they do.
            if (n * min - (n - 1) * overlap <= available) {
                ASSERT_LE(sum - (n - 1) * overlap, available) << trial;
            }
            continue;
        }
        if (l.total_width() <= l.view_end() - l.view_start()) {
            ASSERT_EQ(g[0].x, vs);
            for (size_t i = 0; i < n; ++i)
                ASSERT_GE(g[i].width, desired[i]) << trial;
            // Only stack_layout() sets the stack bounds that the checks below read, and this strip
            // never reached it.
            continue;
        }
        // Fans ordered: left-stack starts rise inwards, right-stack ends rise outwards.
        int32_t c = l.last_left_stacked(), f = l.first_right_stacked();
        for (int32_t j = 1; j <= c; ++j) {
            ASSERT_LE(g[j - 1].x, g[j].x) << trial;
        }
        // Cuts and extensions move only the left edge of a right-stacked tab, so its right end
        // keeps its place in the fan; 1e-9 absorbs rounding.
        for (int32_t j = std::max(f, 0) + 1; j < static_cast<int32_t>(n); ++j)
            ASSERT_LE(g[j - 1].x + g[j - 1].width, g[j].x + g[j].width + 1e-9) << trial;
        for (const tab_geometry& t : g)
            ASSERT_TRUE(std::isfinite(t.x) && std::isfinite(t.width)) << trial;
    }
}

// A view narrower than a tab: the right stack must not take the innermost left-stacked tab.
TEST(TabLayout, NarrowViewKeepsTheStacksApart) {
    tab_layout l =
        strip({98, 173, 225, 153, 126, 330, 354, 298, 140, 329, 311, 244, 80, 127}, 28, 180, 48);
    l.set_view_range(1989, 2002);
    std::vector<tab_geometry> g = all(l);
    int32_t c = l.last_left_stacked();
    // Tabs 0 to 9 advance by 1946 and tab 10 brings that to 2229, past 1989, so c is 10. Tab 11
    // would start at 2229, beyond the view's end at 2002, and opens the right stack with no middle
    // tab between.
    ASSERT_EQ(c, 10);
    EXPECT_GT(l.first_right_stacked(), c);
    EXPECT_EQ(g[c].x, 1989 + 24);
    EXPECT_EQ(g[c].z, c + 2);
}

TEST(TabLayout, RestGeometryAndDirtyMarks) {
    tab_layout l = strip({60, 100, 300});
    l.set_view_range(0, 100);
    EXPECT_EQ(l.rest_geometry(2), (tab_geometry{126, 300, 2, false, true}));
    EXPECT_EQ(l.rest_geometry(3), (tab_geometry{100, 0, 3, false, true}));
    ASSERT_TRUE(l.geometry(0));
    // The geometry() call above computed the layout and cleared the flag; from here only a changed
    // input sets it again.
    EXPECT_FALSE(l.dirty());
    EXPECT_FALSE(l.set_overlap(17));
    EXPECT_TRUE(l.set_overlap(10));
    EXPECT_TRUE(l.dirty());
    EXPECT_FALSE(l.geometry(3));
}

} // namespace

#include "layout_containers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "recording_window_test_support.h"
#include "theme.h"
#include "theme_test_support.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
using track = grid_container_control::track;

// A child with fixed constraints.
class sized_control : public control {
public:
    explicit sized_control(size_constraints c) : constraints(c) {}
    size_constraints get_size_constraints() override { return constraints; }
    size_constraints constraints;
};

SP<sized_control> sized(vec2 min, vec2 max = {inf, inf}, vec2 preferred = {}) {
    return make_sp<sized_control>(size_constraints{min, max, preferred});
}

TEST(GridContainer, SharesExtraSpaceByWeightInWholeUnits) {
    // One row of three columns, weights 0, 1, 1, minimum widths 10, width 100, inside spacing 4.
    std::vector<double> sizes = grid_container_control::distribute(
        {{10, inf, 0}, {10, inf, 0}, {10, inf, 0}}, {0, 1, 1}, 100, 2);
    EXPECT_EQ(sizes, (std::vector<double>{12, 45, 43}));

    SP<grid_container_control> grid = make_sp<grid_container_control>(1, 3);
    grid->column_weights = {0, 1, 1};
    grid->set_outside_spacing(0);
    std::vector<SP<sized_control>> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(sized({10, 10}));
        grid->add(children.back().get(), 0, i, 0);
    }
    grid->set_frame({0, 0, 100, 10});
    grid->run_pending_layout();
    EXPECT_EQ(children[0]->frame(), (rect{0, 0, 10, 10}));
    EXPECT_EQ(children[1]->frame(), (rect{14, 0, 55, 10}));  // 12 + 2, then 45 less 2 and 2
    EXPECT_EQ(children[2]->frame(), (rect{59, 0, 100, 10}));
}

TEST(GridContainer, UnweightedTracksKeepTheirMeasuredSize) {
    SP<grid_container_control> grid = make_sp<grid_container_control>(2, 2);
    SP<sized_control> a = sized({20, 10});
    SP<sized_control> b = sized({30, 15});
    grid->add(a.get(), 0, 0, 0);
    grid->add(b.get(), 1, 1, 0);
    grid->set_frame({0, 0, 300, 300});
    grid->run_pending_layout();
    // Outside spacing 4, half the inside spacing (2) on each inner edge.
    EXPECT_EQ(a->frame(), (rect{4, 4, 24, 14}));
    EXPECT_EQ(b->frame(), (rect{4 + 22 + 2, 4 + 12 + 2, 28 + 30, 18 + 15}));
}

TEST(GridContainer, AlignsChildrenSmallerThanTheirCell) {
    struct row {
        int32_t flags;
        double x0, x1, y0, y1;
    };
    // Cell 50 × 40 at (0, 0); the child is at most 20 × 10.
    const row rows[] = {
        {0, 15, 35, 15, 25},
        {grid_container_control::align_right, 30, 50, 15, 25},
        {grid_container_control::align_left | grid_container_control::align_bottom, 0, 20, 30, 40},
        {grid_container_control::align_top, 15, 35, 0, 10},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.flags);
        SP<grid_container_control> grid = make_sp<grid_container_control>(1, 1);
        grid->set_outside_spacing(0);
        grid->row_weights = {1};
        grid->column_weights = {1};
        SP<sized_control> c = sized({5, 5}, {20, 10});
        grid->add(c.get(), 0, 0, r.flags);
        grid->set_frame({0, 0, 50, 40});
        grid->run_pending_layout();
        EXPECT_EQ(c->frame(), (rect{r.x0, r.y0, r.x1, r.y1}));
    }
}

TEST(GridContainer, AChildNeverGetsLessThanItsMinimum) {
    SP<grid_container_control> grid = make_sp<grid_container_control>(1, 1);
    grid->set_outside_spacing(0);
    SP<sized_control> c = sized({10, 80});
    grid->add(c.get(), 0, 0, 0);
    grid->set_frame({0, 0, 50, 40});
    grid->run_pending_layout();
    EXPECT_EQ(c->frame(), (rect{0, 0, 10, 80}));  // overflows downwards
}

TEST(GridContainer, ConstraintsAddSpacingAndTheWeightedExtra) {
    SP<grid_container_control> grid = make_sp<grid_container_control>(1, 2);
    grid->column_weights = {1, 3};
    SP<sized_control> a = sized({10, 5}, {inf, inf}, {30, 5});
    SP<sized_control> b = sized({10, 7}, {inf, inf}, {16, 7});
    grid->add(a.get(), 0, 0, 0);
    grid->add(b.get(), 0, 1, 0);
    size_constraints s = grid->get_size_constraints();
    // Width: 2 × 4 + (10 + 2) + (10 + 2) = 32; extras 20 / (1/4) = 80 and 6 / (3/4) = 8.
    EXPECT_EQ(s.min, (vec2{32, 15}));
    EXPECT_EQ(s.preferred, (vec2{112, 15}));
    EXPECT_TRUE(std::isinf(s.max.x));
}

TEST(GridContainer, DistributeFillsByWeightsWithinOneUnitPerWeightedTrack) {
    std::mt19937 rng(35);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        size_t n = 1 + rng() % 6;
        std::vector<track> tracks(n);
        std::vector<float> weights(n);
        for (size_t i = 0; i < n; ++i) {
            tracks[i] = {static_cast<double>(rng() % 50), inf, 0};
            weights[i] = rng() % 3 == 0 ? 0.0f : static_cast<float>(1 + rng() % 5);
        }
        double half = static_cast<double>(rng() % 4);
        double k_total = 0;
        std::vector<double> start(n);
        for (size_t i = 0; i < n; ++i) {
            start[i] = tracks[i].min + (n == 1 ? 0 : (i == 0 || i + 1 == n) ? 1 : 2) * half;
            k_total += start[i];
        }
        double length = k_total + static_cast<double>(rng() % 500);
        std::vector<double> sizes = grid_container_control::distribute(tracks, weights, length, half);
        double w_total = std::accumulate(weights.begin(), weights.end(), 0.0);
        double k = static_cast<double>(std::count_if(weights.begin(), weights.end(),
                                                     [](float w) { return w > 0; }));
        double extra = length - k_total;
        if (w_total > 0) {
            EXPECT_DOUBLE_EQ(std::accumulate(sizes.begin(), sizes.end(), 0.0), length);
        }
        for (size_t i = 0; i < n; ++i) {
            if (weights[i] == 0) {
                EXPECT_EQ(sizes[i], start[i]);
            } else {
                double share = weights[i] / w_total * extra;
                EXPECT_LE(std::abs(sizes[i] - start[i] - share), k);
            }
        }

        // At the preferred length every weighted track reaches its preferred size, the one that
        // sets the length within k units.
        for (size_t i = 0; i < n; ++i)
            tracks[i].preferred = tracks[i].min + static_cast<double>(rng() % 40);
        track totals = grid_container_control::axis_totals(tracks, weights, 0, 2 * half);
        std::vector<double> at = grid_container_control::distribute(tracks, weights,
                                                                    totals.preferred, half);
        double closest = inf;
        for (size_t i = 0; i < n; ++i) {
            if (weights[i] == 0 || tracks[i].preferred <= tracks[i].min) continue;
            double got = at[i] - (start[i] - tracks[i].min);
            EXPECT_GE(got, tracks[i].preferred - k);
            closest = std::min(closest, std::abs(got - tracks[i].preferred));
        }
        if (closest != inf) {
            EXPECT_LE(closest, k);
        }
    }
}

TEST(GridContainer, ThemedGridTakesItsSpacingsFromTheTheme) {
    SP<theme> t = make_sp<theme>();
    t->parse_rules(theme_test::rules_of(R"([{"class": "themed_grid_container_control",
                                              "inside_spacing": 10, "outside_hspacing": 3}])"),
                   nullptr);
    class counting_parent : public control {
    public:
        void on_child_changed(control&) override { ++changes; }
        int changes = 0;
    };
    SP<counting_parent> p = make_sp<counting_parent>();
    SP<themed_grid_container_control> grid = make_sp<themed_grid_container_control>(1, 1);
    p->add_child(grid.get());
    EXPECT_EQ(grid->inside_spacing(), 4);
    grid->set_theme(t.get());
    EXPECT_EQ(grid->inside_spacing(), 10);
    EXPECT_EQ(grid->outside_hspacing(), 3);
    EXPECT_EQ(grid->outside_vspacing(), 4);  // the theme never reset it: no theme before
    int changes = p->changes;
    grid->set_inside_spacing(10);
    EXPECT_EQ(p->changes, changes);
    grid->set_theme(make_sp<theme>().get());  // reset to the class defaults
    EXPECT_EQ(grid->inside_spacing(), 0);
    EXPECT_EQ(grid->outside_vspacing(), 0);
    EXPECT_GT(p->changes, changes);
}

TEST(ThemedContainer, PlacesItsFirstChildInsideTheContentMargin) {
    SP<themed_container_control> box = make_sp<themed_container_control>();
    box->set_content_margin({5, 2, 3, 1});
    size_constraints empty = box->get_size_constraints();
    EXPECT_EQ(empty.min, (vec2{0, 0}));
    EXPECT_EQ(empty.preferred, (vec2{0, 0}));

    SP<sized_control> child = sized({10, 20}, {100, 200}, {30, 40});
    box->add_child(child.get());
    size_constraints s = box->get_size_constraints();
    EXPECT_EQ(s.min, (vec2{18, 23}));
    EXPECT_EQ(s.max, (vec2{108, 203}));
    EXPECT_EQ(s.preferred, (vec2{38, 43}));
    box->set_frame({0, 0, 50, 60});
    box->run_pending_layout();
    EXPECT_EQ(child->frame(), (rect{5, 2, 47, 59}));

    // In a window of scale 1.5 the margins and the child's values are snapped to its pixels.
    recording_window w;
    w.scale = 1.5;
    box->set_content_margin({1, 1, 1, 1});
    w.set_root(box);
    child->constraints = {{10.1, 10}, {inf, inf}, {10, 10}};
    s = box->get_size_constraints();
    EXPECT_DOUBLE_EQ(s.min.x, 2 * (1 / 1.5) + 16 / 1.5);  // 1.5 rounds to 1 pixel; 15.15 → 16
}

}  // namespace

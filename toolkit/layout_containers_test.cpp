/*
 * Checks the containers by measuring and laying out controls with fixed constraints and comparing
 * the results with numbers worked out by hand. A typical case builds a grid, adds children, sets a
 * frame and calls run_pending_layout, because frames are read only after the pending layout has
 * run. Two cases draw grids from a seeded random generator and check general rules instead: sums
 * and shares in distribute, and whole-pixel edges at fractional scales. The last ones cover
 * spacings taken from a theme and the margin of the one-child container.
 */
#include "layout_containers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <utility>

#include "recording_window_test_support.h"
#include "theme.h"
#include "theme_test_support.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
using track = grid_container_control::track;

// A child with fixed constraints.
class sized_control : public control {
public:
    // The constraints field is public, so a test can change them after the child has been placed
    // in a container.
    explicit sized_control(size_constraints c) : constraints(c) {}
    size_constraints get_size_constraints() override { return constraints; }
    size_constraints constraints;
};

// By default there is no maximum and no wish beyond the minimum, so such a child fills its cell.
SP<sized_control> sized(vec2 min, vec2 max = {inf, inf}, vec2 preferred = {}) {
    return make_sp<sized_control>(size_constraints{min, max, preferred});
}

TEST(GridContainer, SharesExtraSpaceByWeightInWholeUnits) {
    // One row of three columns, weights 0, 1, 1, minimum widths 10, width 100, inside spacing 4.
    std::vector<double> sizes = grid_container_control::distribute(
        {{10, inf, 0}, {10, inf, 0}, {10, inf, 0}}, {0, 1, 1}, 100, 2);
    // Starting sizes 12, 14 and 12 leave 62 of the 100, which is 31 for each weighted track.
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
    EXPECT_EQ(children[1]->frame(), (rect{14, 0, 55, 10})); // 12 + 2, then 45 less 2 and 2
    // The third column begins at 12 + 45 = 57; its left half spacing makes that 59, and its outer
    // edge has none.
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
    // Column 0 is 20 + 2 wide and row 0 is 10 + 2 high. The weights are zero by default, so the
    // rest of the 300 units stays empty.
    EXPECT_EQ(b->frame(), (rect{4 + 22 + 2, 4 + 12 + 2, 28 + 30, 18 + 15}));
}

TEST(GridContainer, AlignsChildrenSmallerThanTheirCell) {
    // Expected edges go x0, x1, y0, y1 here, while rect takes x0, y0, x1, y1.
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
        // With weight 1 the single track grows to the whole 50 × 40, past the child's maximum.
        // Without a flag the 30 spare units on each axis split into 15 and 15; a flag for one axis
        // leaves the other centred.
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
    // The row starts at the child's minimum of 80 and distribute takes nothing from it, though the
    // frame has only 40. The column has weight 0 and stays 10 wide.
    grid->set_frame({0, 0, 50, 40});
    grid->run_pending_layout();
    EXPECT_EQ(c->frame(), (rect{0, 0, 10, 80})); // overflows downwards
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
    // 32 plus the larger extra of 80. Shared 1 to 3 this gives 20 and 60, so the first child just
    // reaches its preferred 30. The only row has no weight and adds nothing: 2 × 4 + 7 = 15.
    EXPECT_EQ(s.preferred, (vec2{112, 15}));
    EXPECT_TRUE(std::isinf(s.max.x));
}

TEST(GridContainer, DistributeFillsByWeightsWithinOneUnitPerWeightedTrack) {
    // A fixed seed makes the same 2000 cases on every run, so the round number in the trace is
    // enough to find a failure again.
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
            // The spacing share is worked out here a second time, apart from the code under test:
            // none for one track, one half at the ends, two between.
            start[i] = tracks[i].min + (n == 1 ? 0 : (i == 0 || i + 1 == n) ? 1 : 2) * half;
            k_total += start[i];
        }
        // Never shorter than the starting sizes, so there are from 0 to 499 units to share.
        double length = k_total + static_cast<double>(rng() % 500);
        std::vector<double> sizes =
            grid_container_control::distribute(tracks, weights, length, half);
        double w_total = std::accumulate(weights.begin(), weights.end(), 0.0);
        // The number of weighted tracks is the tolerance: flooring cuts less than one unit from
        // each, so fewer than that many units go round again.
        double k = static_cast<double>(
            std::count_if(weights.begin(), weights.end(), [](float w) { return w > 0; }));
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
        // axis_totals takes the whole inside spacing and halves it, hence 2 * half. The outside
        // spacing is 0 because distribute works on the length without it.
        track totals = grid_container_control::axis_totals(tracks, weights, 0, 2 * half);
        std::vector<double> at =
            grid_container_control::distribute(tracks, weights, totals.preferred, half);
        double closest = inf;
        for (size_t i = 0; i < n; ++i) {
            if (weights[i] == 0 || tracks[i].preferred <= tracks[i].min)
                continue;
            // Takes the spacing share off again, since preferred speaks of the bare track.
            double got = at[i] - (start[i] - tracks[i].min);
            EXPECT_GE(got, tracks[i].preferred - k);
            closest = std::min(closest, std::abs(got - tracks[i].preferred));
        }
        // It is still infinite when no weighted track asked for more than its minimum; there is
        // then nothing to compare.
        if (closest != inf) {
            EXPECT_LE(closest, k);
        }
    }
}

TEST(GridContainer, ChildrenThatLeaveLoseTheirCells) {
    SP<grid_container_control> grid = make_sp<grid_container_control>(1, 3);
    grid->column_weights = {1, 1, 1};
    grid->set_frame({0, 0, 300, 50});
    SP<sized_control> moved = sized({10, 10});
    SP<sized_control> removed = sized({10, 10});
    SP<sized_control> kept = sized({10, 10});
    grid->add(moved.get(), 0, 0, 0);
    grid->add(removed.get(), 0, 1, 0);
    grid->add(kept.get(), 0, 2, 0);

    SP<control> elsewhere = make_sp<control>();
    elsewhere->add_child(moved.get()); // taken by another parent
    grid->remove_child(removed.get()); // taken out without grid_container_control::remove
    ASSERT_EQ(grid->cells().size(), 1u);
    EXPECT_EQ(&*grid->cells()[0].child, kept.get());

    // The children that left may be gone for good; the grid measures and lays out the rest.
    moved->set_frame({1, 2, 3, 4});
    control* raw_moved = moved.get();
    moved = nullptr;
    removed = nullptr;
    // The other parent still holds the control, so the raw pointer can be read although the test
    // gave up its reference.
    EXPECT_EQ(raw_moved->frame(), (rect{1, 2, 3, 4}));
    grid->run_pending_layout();
    EXPECT_EQ(raw_moved->frame(), (rect{1, 2, 3, 4})); // not the grid's to place any more
    elsewhere = nullptr;
    size_constraints c = grid->get_size_constraints();
    // The empty columns still carry their halves: 2 for the first, 4 for the middle one.
    EXPECT_EQ(c.min, (vec2{4 + 2 + 4 + (10 + 2) + 4, 4 + 10 + 4})); // two empty columns
    grid->set_frame({0, 0, 301, 50});
    grid->run_pending_layout();
    EXPECT_EQ(kept->frame().y0, 4);

    // Added again in another cell, a child has that cell only.
    grid->add(kept.get(), 0, 1, 0);
    ASSERT_EQ(grid->cells().size(), 1u);
    EXPECT_EQ(grid->cells()[0].column0, 1);
}

TEST(GridContainer, AChildMeasuredDuringLayoutMayDropASibling) {
    class meddling_control : public sized_control {
    public:
        using sized_control::sized_control;
        std::function<void()> on_measure;
        size_constraints get_size_constraints() override {
            // The hook is taken out before it runs, so it fires once: layout measures a child more
            // than once, and the second call must not remove the sibling again.
            if (auto f = std::exchange(on_measure, nullptr))
                f();
            return constraints;
        }
    };
    SP<grid_container_control> grid = make_sp<grid_container_control>(1, 2);
    grid->set_frame({0, 0, 100, 50});
    SP<meddling_control> first =
        make_sp<meddling_control>(size_constraints{{10, 10}, {inf, inf}, {}});
    SP<sized_control> second = sized({10, 10});
    grid->add(first.get(), 0, 0, 0);
    grid->add(second.get(), 0, 1, 0);
    grid->run_pending_layout();
    control* raw_second = second.get();
    grid_container_control* raw_grid = grid.get();
    // Drops the cell and the test's own reference while the grid is walking its cells. The copy in
    // measure_tracks keeps the sibling alive until the walk ends, and the parent check skips it.
    first->on_measure = [&] {
        raw_grid->remove(raw_second);
        second = nullptr;
    };
    grid->set_frame({0, 0, 120, 50});
    grid->run_pending_layout();
    ASSERT_EQ(grid->cells().size(), 1u);
    EXPECT_EQ(first->frame(), (rect{4, 4, 14, 14}));
}

TEST(GridContainer, FractionalScalesKeepMinimumsAndEvenGapsInDevicePixels) {
    std::mt19937 rng(1251);
    int grids = 0;
    for (double scale : {1.25, 1.5, 1.75}) {
        recording_window w;
        w.scale = scale;
        for (int round = 0; round < 700; ++round, ++grids) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " round " << round);
            const int32_t rows = 1 + static_cast<int32_t>(rng() % 3);
            const int32_t columns = 1 + static_cast<int32_t>(rng() % 4);
            SP<grid_container_control> grid = make_sp<grid_container_control>(rows, columns);
            for (float& weight : grid->row_weights)
                weight = static_cast<float>(rng() % 3);
            for (float& weight : grid->column_weights)
                weight = static_cast<float>(rng() % 3);
            grid->set_inside_spacing(static_cast<double>(rng() % 9));
            grid->set_outside_vspacing(static_cast<double>(rng() % 7));
            grid->set_outside_hspacing(static_cast<double>(rng() % 7));
            std::vector<std::vector<SP<sized_control>>> children(static_cast<size_t>(rows));
            for (int32_t r = 0; r < rows; ++r) {
                for (int32_t c = 0; c < columns; ++c) {
                    // Minimums of hundredths of a unit: rarely a whole number of pixels.
                    vec2 min{static_cast<double>(rng() % 4000) / 100,
                             static_cast<double>(rng() % 4000) / 100};
                    children[static_cast<size_t>(r)].push_back(sized(min));
                    grid->add(children[static_cast<size_t>(r)].back().get(), r, c, 0);
                }
            }
            // The grid must be in the window before it is measured, or the scale under test would
            // not enter the pixel rounding.
            w.set_root(grid);
            size_constraints need = grid->get_size_constraints();
            // At least the reported minimum and up to 199.99 more, so every child's minimum can be
            // met.
            grid->set_frame({0, 0, need.min.x + static_cast<double>(rng() % 20000) / 100,
                             need.min.y + static_cast<double>(rng() % 20000) / 100});
            grid->run_pending_layout();

            // Each edge is a whole device pixel that flooring keeps.
            auto pixel = [&](double edge) {
                // Floor and not round: an edge a hair below pixel 31 would give 30 here and fail
                // the check by almost 1.
                double p = std::floor(edge * scale);
                EXPECT_NEAR(edge * scale, p, 1e-7) << "edge " << edge;
                return p;
            };
            // The same rounding as in the grid: each side of a gap is rounded by itself, then
            // doubled.
            const double gap =
                2 * std::floor(grid->inside_spacing() * 0.5 * scale + 0.4999999999999998);
            for (int32_t r = 0; r < rows; ++r) {
                for (int32_t c = 0; c < columns; ++c) {
                    const sized_control& child =
                        *children[static_cast<size_t>(r)][static_cast<size_t>(c)];
                    const rect& f = child.frame();
                    // The allowance matches pixel_slack, by which a minimum may be rounded down.
                    EXPECT_GE(pixel(f.x1) - pixel(f.x0), child.constraints.min.x * scale - 1e-6);
                    EXPECT_GE(pixel(f.y1) - pixel(f.y0), child.constraints.min.y * scale - 1e-6);
                    // The children have no maximum and fill their cells, so the distance between
                    // neighbours is the gap and nothing else.
                    if (c > 0) {
                        const rect& left =
                            children[static_cast<size_t>(r)][static_cast<size_t>(c - 1)]->frame();
                        EXPECT_EQ(pixel(f.x0) - pixel(left.x1), gap);
                    }
                    if (r > 0) {
                        const rect& above =
                            children[static_cast<size_t>(r - 1)][static_cast<size_t>(c)]->frame();
                        EXPECT_EQ(pixel(f.y0) - pixel(above.y1), gap);
                    }
                }
            }
            w.set_root(nullptr);
            if (HasFailure())
                return;
        }
    }
    EXPECT_EQ(grids, 2100);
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
    EXPECT_EQ(grid->outside_vspacing(), 4); // the theme never reset it: no theme before
    int changes = p->changes;
    // 10 is already stored, so the setter returns before it tells the parent.
    grid->set_inside_spacing(10);
    EXPECT_EQ(p->changes, changes);
    grid->set_theme(make_sp<theme>().get()); // reset to the class defaults
    // A theme without rules takes the spacings to the registered defaults of 0 and not back to the
    // constructor's 4.
    EXPECT_EQ(grid->inside_spacing(), 0);
    EXPECT_EQ(grid->outside_vspacing(), 0);
    EXPECT_GT(p->changes, changes);
}

TEST(ThemedContainer, PlacesItsFirstChildInsideTheContentMargin) {
    SP<themed_container_control> box = make_sp<themed_container_control>();
    // Left 5, top 2, right 3, bottom 1: together 8 across and 3 down, which turns the child's 10 ×
    // 20 into 18 × 23.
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
    EXPECT_DOUBLE_EQ(s.min.x, 2 * (1 / 1.5) + 16 / 1.5); // 1.5 rounds to 1 pixel; 15.15 → 16
}

} // namespace

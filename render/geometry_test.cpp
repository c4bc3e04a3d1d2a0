/*
 * Checks rounding, grid snapping, clamping and the rectangle operations against fixed values, and
 * rect_subtract also against properties that must hold for random rectangles. The UI scale is
 * global to the process, so the rounding test sets it through ScaleGuard. Line bounds are compared
 * with a tolerance because they come from trigonometric functions.
 */
#include "geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace {

// Puts back 1, not the previous scale, so guards do not nest: after an inner one ends, the outer
// scale is gone.
class ScaleGuard {
public:
    explicit ScaleGuard(double s) { set_ui_scale(s); }
    ~ScaleGuard() { set_ui_scale(1.0); }
};

TEST(Geometry, DpiScaleRoundsHalvesTowardZero) {
    // 1.5 gives 1 but 2.5 gives 3, because 2.5 plus almost_half already rounds to 3.0 in a double
    // before floor sees it.
    struct row {
        double scale, length, expected;
    } rows[] = {
        {1, 0.5, 0},   {1, 1.5, 1},   {1, 2.5, 3},
        {1, -0.5, 0},  {1, -1.5, -1}, {1, 0.49999999999999994, 0},
        {1.25, 3, 4},  {1, 7, 7},     {2, -1.25, -3},
        {1, -2.5, -3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.scale << " x " << r.length);
        ScaleGuard guard(r.scale);
        EXPECT_EQ(dpi_scale_round(r.length), r.expected);
    }
    ScaleGuard guard(1);
    // EXPECT_EQ takes -0.0 and 0 as equal, so the sign that ceil leaves needs its own check.
    EXPECT_TRUE(std::signbit(dpi_scale_round(-0.5)));
}

TEST(Geometry, SnappingToThePixelGrid) {
    EXPECT_EQ(snap_to_pixel_grid(2, 0.25), 0);
    EXPECT_EQ(snap_to_pixel_grid(2, 0.75), 0.5);
    EXPECT_EQ(snap_rect_to_pixel_grid(2, {0.25, 0.75, 1.3, 2.6}), (rect{0, 0.5, 1.5, 2.5}));
    // The last edge shows floor going down, not toward zero: -0.2 * 2 = -0.4 becomes -1, then
    // -0.5.
    EXPECT_EQ(floor_rect_to_pixel_grid(2, {0.3, 0.75, 1.3, -0.2}), (rect{0, 0.5, 1, -0.5}));
}

TEST(Geometry, ClampedDevicePixels) {
    EXPECT_EQ(rect_to_irect_clamped({-1.7, 0.9, 3e10, 5.5}), (irect{-1, 0, 2147483647, 5}));
    EXPECT_EQ(rect_to_irect_clamped({-3e10, -2147483648.5, 2147483646.9, -0.0}),
              (irect{-2147483647 - 1, -2147483647 - 1, 2147483646, 0}));
    double nan = std::nan("");
    EXPECT_EQ(rect_to_irect_clamped({nan, nan, nan, nan}), empty_irect);
    EXPECT_EQ(rect_to_irect_clamped({1, nan, 3, 4}), (irect{1, empty_irect.y0, 3, 4}));
    EXPECT_EQ(rect_to_irect_clamped({-INFINITY, 0, INFINITY, 1}),
              (irect{-2147483647 - 1, 0, 2147483647, 1}));
}

TEST(Geometry, SubtractGivesPiecesInOrder) {
    rect a{0, 0, 10, 10};
    EXPECT_EQ(rect_subtract(a, {2, 2, 8, 8}),
              (std::vector<rect>{{0, 0, 10, 2}, {0, 8, 10, 10}, {0, 2, 2, 8}, {8, 2, 10, 8}}));
    EXPECT_EQ(rect_subtract(a, {10, 0, 20, 10}), std::vector<rect>{a});
    EXPECT_TRUE(rect_subtract(a, {-1, -1, 11, 11}).empty());
    EXPECT_TRUE(rect_subtract(a, a).empty());
    EXPECT_EQ(rect_subtract(a, {3, 5, 8, 5}), std::vector<rect>{a}); // an empty b cuts nothing
}

double area(const rect& r) {
    return r.empty() ? 0 : r.width() * r.height();
}

TEST(Geometry, SubtractPropertyOnRandomRects) {
    // A fixed seed repeats the same rectangles, so a failing i can be run again.
    std::mt19937 rng(7);
    // Few whole coordinates make shared edges and empty rectangles frequent, and keep the area
    // sums exact.
    std::uniform_int_distribution<int> coord(-5, 15);
    auto random_rect = [&] {
        int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        return rect{double(std::min(x0, x1)), double(std::min(y0, y1)), double(std::max(x0, x1)),
                    double(std::max(y0, y1))};
    };
    for (int i = 0; i < 20000; ++i) {
        rect a = random_rect(), b = random_rect();
        // An empty a may come back as its own single piece, which would fail the check for empty
        // pieces.
        if (a.empty())
            continue;
        std::vector<rect> pieces = rect_subtract(a, b);
        SCOPED_TRACE(i);
        double sum = 0;
        for (size_t k = 0; k < pieces.size(); ++k) {
            const rect& p = pieces[k];
            ASSERT_FALSE(p.empty());
            ASSERT_EQ(rect_intersect(p, a), p); // inside a
            ASSERT_TRUE(rect_intersect(p, b).empty());
            for (size_t j = 0; j < k; ++j)
                ASSERT_TRUE(rect_intersect(p, pieces[j]).empty());
            sum += area(p);
        }
        // The pieces are disjoint, inside a and outside b, so equal areas prove that no part of a
        // was lost.
        ASSERT_EQ(sum, area(a) - area(rect_intersect(a, b)));
    }
}

TEST(Geometry, SmallHelpers) {
    // The rectangles do not meet, and the result keeps x0 6 above x1 5 as its sign of being empty.
    EXPECT_EQ(rect_intersect({0, 0, 5, 5}, {6, 1, 9, 3}), (rect{6, 1, 5, 3}));
    EXPECT_TRUE(rect_nearly_equal({0, 0, 1, 1}, {1e-11, 0, 1, 1 - 1e-11}));
    EXPECT_FALSE(rect_nearly_equal({0, 0, 1, 1}, {1e-9, 0, 1, 1}));
    std::ostringstream out;
    ostream_write_rect(out, {0, 0, 10, 20});
    EXPECT_EQ(out.str(), "(0,0 10,20)");
    // Thickness 2 spreads 1 to each side of x = 5, and the ends are not extended.
    rect vertical = thick_line_bounds({5, 0}, {5, 10}, 2);
    EXPECT_TRUE(rect_nearly_equal(vertical, {4, 0, 6, 10}));
    rect horizontal = thick_line_bounds({0, 3}, {8, 3}, 4);
    EXPECT_TRUE(rect_nearly_equal(horizontal, {0, 1, 8, 5}));
}

} // namespace

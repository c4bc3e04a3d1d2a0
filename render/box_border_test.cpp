/*
 * Checks the border and outline geometry on small shapes whose results can be worked out by hand.
 * Borders are built by border_of and compared as groups, while outlines are fed vertex by vertex
 * into a render_path whose points are then inspected. No drawing takes place.
 */
#include "box_border.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// The pairs fill top, right, bottom and left in that order, so a list may hold at most four.
// Styles keep their defaults.
box_border border_of(std::initializer_list<std::pair<float, color>> sides) {
    box_border b;
    int i = 0;
    for (auto [w, c] : sides) {
        b.widths[i] = w;
        b.colors[i] = c;
        ++i;
    }
    return b;
}
// Alpha is the top byte, so clear_red has a width when used in a border but cannot be seen.
constexpr color red = 0xff0000ffu, blue = 0xffff0000u, clear_red = 0x000000ffu;
} // namespace

TEST(BoxBorder, VisibilityAndUniformity) {
    // The two ways to be invisible stand side by side: a colour without width, and a width without
    // alpha.
    EXPECT_FALSE(border_is_visible(border_of({{0, red}, {3, clear_red}, {0, 0}, {0, 0}})));
    EXPECT_TRUE(border_is_visible(border_of({{0, red}, {1, red}, {0, 0}, {0, 0}})));
    // The blue left side has width 0, so neither its width nor its colour is compared.
    EXPECT_TRUE(border_is_uniform(border_of({{2, red}, {2, red}, {2, red}, {0, blue}})));
    EXPECT_FALSE(border_is_uniform(border_of({{2, red}, {2, red}, {2, blue}, {2, red}})));
    EXPECT_FALSE(border_is_uniform(border_of({{2, red}, {1, red}, {2, red}, {2, red}})));
    // An invisible side's colour does not matter, its width does.
    EXPECT_TRUE(border_is_uniform(border_of({{2, red}, {2, clear_red}, {2, red}, {2, red}})));
}

TEST(BoxBorder, GroupingTable) {
    struct row {
        box_border b;
        std::vector<border_group> groups;
    };
    // The expected groups are in painting order, and the comparison depends on that order. Where
    // the top joins sides before it, the group starts at the left or bottom but still comes first.
    const row rows[] = {
        // top alone, then right and bottom together, left alone
        {border_of({{1, red}, {1, blue}, {1, blue}, {1, 0xff00ff00u}}),
         {{side_top, 1, 1, 1}, {side_right, 2, -1, -1}, {side_left, 1, 1, 1}}},
        // top and left red, right and bottom blue
        {border_of({{1, red}, {1, blue}, {1, blue}, {1, red}}),
         {{side_left, 2, 1, 1}, {side_right, 2, -1, -1}}},
        // top, left and bottom
        {border_of({{1, red}, {1, blue}, {1, red}, {1, red}}),
         {{side_bottom, 3, 0, 0}, {side_right, 1, -1, 1}}},
        // top, right and bottom
        {border_of({{1, red}, {1, red}, {1, red}, {1, blue}}),
         {{side_top, 3, 0, 0}, {side_left, 1, 1, 1}}},
        // top and right
        {border_of({{1, red}, {1, red}, {1, blue}, {2, red}}),
         {{side_top, 2, -1, 1}, {side_bottom, 1, 1, -1}, {side_left, 1, 1, 1}}},
        // left, top and right
        {border_of({{1, red}, {1, red}, {1, blue}, {1, red}}),
         {{side_left, 3, 0, 0}, {side_bottom, 1, 1, -1}}},
        // right, bottom and left without a top
        {border_of({{0, red}, {1, red}, {1, red}, {1, red}}), {{side_right, 3, 0, 0}}},
        // bottom and left without top or right
        {border_of({{0, red}, {3, clear_red}, {1, red}, {1, red}}), {{side_bottom, 2, 1, -1}}},
        // uniform on three sides still groups (the all-visible shortcut needs four)
        {border_of({{2, red}, {2, red}, {0, red}, {2, red}}), {{side_left, 3, 0, 0}}},
    };
    for (const row& r : rows)
        EXPECT_EQ(border_groups(r.b), r.groups);
}

TEST(BoxBorder, RectangleOutlineMovesInwardByHalfTheStroke) {
    const vec2 pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    render_path path;
    // Adding 3 modulo 4 reaches the previous vertex without letting the unsigned index go below
    // zero.
    for (uint32_t i = 0; i < 4; ++i)
        polygon_outline_vertex(pts[(i + 3) % 4], pts[i], pts[(i + 1) % 4], i, {0, 0}, {1, 1}, 1,
                               path);
    ASSERT_EQ(path.points.size(), 4u);
    // With h = 1 each corner moves one unit on both axes: the top-right one goes from (10,0) to
    // (9,1).
    const vec2 want[] = {{1, 1}, {9, 1}, {9, 9}, {1, 9}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(path.points[i].x, want[i].x);
        EXPECT_EQ(path.points[i].y, want[i].y);
    }
    EXPECT_EQ(path.verbs[0], render_path::move);
}

TEST(BoxBorder, SlantedOutlineEdgesMoveInwardLikeSquareOnes) {
    // A diamond given clockwise on screen: every vertex moves toward the centre.
    const vec2 pts[] = {{10, 0}, {20, 10}, {10, 20}, {0, 10}};
    // The diamond has no horizontal or vertical edge, so its vertices take the general route of
    // shifted lines and their intersection instead of the table.
    render_path path;
    for (uint32_t i = 0; i < 4; ++i)
        polygon_outline_vertex(pts[(i + 3) % 4], pts[i], pts[(i + 1) % 4], i, {0, 0}, {1, 1}, 1,
                               path);
    ASSERT_EQ(path.points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        double before = std::hypot(pts[i].x - 10, pts[i].y - 10);
        double after = std::hypot(path.points[i].x - 10, path.points[i].y - 10);
        // Two edges at a right angle, each shifted by 1, meet the square root of 2 further in, so
        // (10,0) lands near (10,1.414).
        EXPECT_NEAR(before - after, std::sqrt(2.0), 1e-9);
    }
}

TEST(BoxBorder, ZeroLengthEdgeLosesBothVertices) {
    const vec2 pts[] = {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}};
    render_path path;
    for (uint32_t i = 0; i < 5; ++i)
        polygon_outline_vertex(pts[(i + 4) % 5], pts[i], pts[(i + 1) % 5], i, {0, 0}, {1, 1}, 1,
                               path);
    // Points 1 and 2 coincide. The edge between them has no length, which costs both of them and
    // leaves three of the five.
    EXPECT_EQ(path.points.size(), 3u);
}

TEST(BoxBorder, RoundedSquareKeepsStraightEdgesBetweenCorners) {
    render_path square;
    square.move_to({0, 0});
    square.line_to({10, 0});
    square.line_to({10, 10});
    square.line_to({0, 10});
    square.close_path();
    render_path out;
    // The square is given with three lines, so the fourth edge comes from the close.
    round_path_corners(out, square, 3, false);
    // move (3,0), line (7,0), quad via (10,0) to (10,3), line (10,7), ..., closing corner.
    ASSERT_GE(out.points.size(), 2u);
    EXPECT_EQ(out.verbs[0], render_path::move);
    EXPECT_EQ(out.points[0].x, 3);
    EXPECT_EQ(out.points[0].y, 0);
    EXPECT_EQ(out.verbs[1], render_path::line);
    EXPECT_EQ(out.points[1].x, 7);
    EXPECT_EQ(out.verbs[2], render_path::quad);
    EXPECT_EQ(out.points[2].x, 10); // control point: the corner
    EXPECT_EQ(out.points[2].y, 0);
    EXPECT_EQ(out.points[3].y, 3);
    int quads = 0;
    for (auto v : out.verbs)
        quads += v == render_path::quad;
    // Three corners are cut as the next edge begins and the fourth, at the contour's start, by the
    // close.
    EXPECT_EQ(quads, 4);
    EXPECT_EQ(out.verbs.back(), render_path::close);

    render_path meet;
    // Twice the radius exceeds the side of 10, so each edge is cut at its middle, at 5.
    round_path_corners(meet, square, 6, true);
    // Bevelled at radius 6: the cuts meet at the mid-points, no straight pieces remain.
    for (size_t i = 0; i < meet.points.size(); ++i) {
        bool mid = (meet.points[i].x == 5 && (meet.points[i].y == 0 || meet.points[i].y == 10)) ||
                   (meet.points[i].y == 5 && (meet.points[i].x == 0 || meet.points[i].x == 10));
        EXPECT_TRUE(mid) << meet.points[i].x << "," << meet.points[i].y;
    }
}

TEST(BoxBorder, OpenPathIsCutAtBothEnds) {
    render_path line;
    line.move_to({0, 0});
    line.line_to({10, 0});
    line.line_to({10, 10});
    render_path out;
    // Without a close the start corner is never joined and no edge leads back. The first edge
    // begins 2 in, at (2,0), and the last one stops 2 short, at (10,8).
    round_path_corners(out, line, 2, false);
    EXPECT_EQ(out.points.front().x, 2);
    EXPECT_EQ(out.points.back().x, 10);
    EXPECT_EQ(out.points.back().y, 8);
}

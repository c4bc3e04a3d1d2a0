/*
 * Checks the cursor names, the merging of overlapping regions and the pixels of the I-beam. The
 * first two tests walk tables of inputs and expected results. The last one redraws the beam at
 * scales 1 to 3 and reduces each pixel to a letter, so shape and outline can be checked without a
 * stored picture.
 */
#include "px_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The rows cover the plain ids, same-axis pairs (24, 96), mixed axes (40, 72, 120) and ids with no
// meaning (5, -1).
TEST(PxCursor, NamesById) {
    struct row {
        int32_t id;
        const char* name;
    } rows[] = {
        {0, "default"},    {1, "text"},       {2, "text"},       {3, "pointer"},
        {8, "ew-resize"},  {16, "ew-resize"}, {24, "ew-resize"}, {32, "ns-resize"},
        {64, "ns-resize"}, {96, "ns-resize"}, {40, "move"},      {8 | 64, "move"},
        {120, "move"},     {5, "move"},       {-1, "move"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        // Wrapping the name in std::string compares the text rather than the two pointers.
        EXPECT_EQ(std::string(px_cursor_name(r.id)), r.name);
    }
}

TEST(PxCursor, RegionsCombine) {
    // The first two areas overlap from 5 to 10 on both axes. The other three overlap along x, so x
    // = 47 lies in all three and merges 1, 3 and 16 in turn.
    std::vector<px_cursor_region> regions = {
        {{0, 0, 10, 10}, px_cursor_resize_left},   {{5, 5, 20, 20}, px_cursor_resize_up},
        {{30, 0, 50, 10}, px_cursor_text},         {{40, 0, 60, 10}, px_cursor_hand},
        {{45, 0, 70, 10}, px_cursor_resize_right},
    };
    struct row {
        vec2 point;
        std::optional<int32_t> cursor;
    } rows[] = {
        {{7, 7}, px_cursor_resize_left | px_cursor_resize_up}, // shown as "move"
        {{2, 2}, px_cursor_resize_left},
        {{10, 2}, std::nullopt}, // right edges are outside
        {{35, 5}, px_cursor_text},
        {{42, 5}, px_cursor_hand},         // the larger shape
        {{47, 5}, px_cursor_resize_right}, // a direction is larger than any shape
        {{100, 100}, std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.point.x << "," << r.point.y);
        EXPECT_EQ(px_cursor_from_regions(regions, r.point), r.cursor);
    }
    // The point lies in the first two regions, so the optional holds 8 | 32 = 40, a mixed
    // direction.
    EXPECT_EQ(std::string(px_cursor_name(*px_cursor_from_regions(regions, {7, 7}))), "move");
}

TEST(PxCursor, LightIBeamIsAnOutlinedWhiteBeam) {
    for (int32_t scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        px_cursor_image image = px_light_ibeam_image(scale);
        // The sizes are asserted, not just expected, because the pixel lookups below index by
        // them.
        ASSERT_EQ(image.width, 9 * scale);
        ASSERT_EQ(image.height, 19 * scale);
        ASSERT_EQ(image.rgba.size(), size_t(image.width * image.height * 4));
        // Gives 't' for transparent, 'w' for white, 'b' for black and '?' for anything else.
        // Points outside the image count as transparent, so a white pixel on the image's edge
        // would fail the outline check.
        auto kind = [&](int32_t x, int32_t y) {
            if (x < 0 || y < 0 || x >= image.width || y >= image.height)
                return 't';
            const uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
            if (p[3] == 0)
                return 't';
            if (p[3] == 255 && p[0] == 255 && p[1] == 255 && p[2] == 255)
                return 'w';
            if (p[3] == 255 && p[0] == 0 && p[1] == 0 && p[2] == 0)
                return 'b';
            return '?';
        };
        EXPECT_EQ(kind(image.hot_x, image.hot_y), 'w');
        // The bounds start inside out, so the first white pixel sets all four.
        int32_t white = 0, x0 = image.width, x1 = -1, y0 = image.height, y1 = -1;
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                char k = kind(x, y);
                ASSERT_NE(k, '?') << x << "," << y;
                if (k != 'w')
                    continue;
                ++white;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y),
                y1 = std::max(y1, y);
                // No white pixel touches the transparent ground: the outline is whole.
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        EXPECT_NE(kind(x + dx, y + dy), 't') << x << "," << y;
            }
        // Serifs of five units at rows 2 and 16, a one-unit stem between them.
        EXPECT_EQ(x0, 2 * scale);
        // The bounds are inclusive: at scale 3 the serif covers units 2 to 6, which are pixels 6
        // to 20.
        EXPECT_EQ(x1, 7 * scale - 1);
        EXPECT_EQ(y0, 2 * scale);
        EXPECT_EQ(y1, 17 * scale - 1);
        // Two serifs of 5 units plus 13 stem rows (3 to 15) make 23 units, which is 92 pixels at
        // scale 2.
        EXPECT_EQ(white, (2 * 5 + 13) * scale * scale);
        // Across the hot spot's row: transparent, black, the stem, black, transparent.
        std::string row;
        for (int32_t x = 0; x < image.width; ++x)
            row += kind(x, image.hot_y);
        // At scale 2 the row is 7 't', 'b', "ww", 'b', 7 't': 18 pixels, the full width.
        EXPECT_EQ(row, std::string(size_t(4 * scale - 1), 't') + "b" +
                           std::string(size_t(scale), 'w') + "b" +
                           std::string(size_t(4 * scale - 1), 't'));
    }
}

} // namespace

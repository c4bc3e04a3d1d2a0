#include "px_cursor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
        EXPECT_EQ(std::string(px_cursor_name(r.id)), r.name);
    }
}

TEST(PxCursor, RegionsCombine) {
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
    EXPECT_EQ(std::string(px_cursor_name(*px_cursor_from_regions(regions, {7, 7}))), "move");
}

} // namespace

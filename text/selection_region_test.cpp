/*
 * Checks region arithmetic against tables of literal cases and the binary form against exact
 * bytes. Region equality looks only at a and b, so xpos is compared on its own wherever a test
 * depends on it. The binary tests write a region into a byte_buffer and read it back through a
 * byte_reader over the same memory, so the buffer has to outlive the reader.
 */
#include "selection_region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "byte_buffer.h"
#include "byte_reader.h"

namespace {

TEST(SelectionRegion, CoverTakesTheFirstRegionsOrientation) {
    struct test_case {
        SelectionRegion x, y, expected;
    };
    // In the first row the extents 4 to 8 and 0 to 5 join to 0 to 8, and x is reversed, so the
    // result is {8, 0}. An empty x counts as forward, because reversed() needs a > b.
    const test_case cases[] = {
        {{8, 4}, {0, 5}, {8, 0}},
        {{4, 8}, {5, 0}, {0, 8}},
        {{2, 2}, {7, 9}, {2, 9}},
        {{9, 7}, {2, 2}, {9, 2}},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x.a << "," << c.x.b << " + " << c.y.a << "," << c.y.b);
        // Both inputs carry an xpos of their own, so -1.0 in the result can only come from a
        // reset.
        SelectionRegion covered = SelectionRegion::cover({c.x.a, c.x.b, 3.0}, {c.y.a, c.y.b, 4.0});
        EXPECT_EQ(covered, c.expected);
        EXPECT_EQ(covered.xpos, -1.0);
    }
}

TEST(SelectionRegion, Relations) {
    struct test_case {
        SelectionRegion x, y;
        bool intersects, meets, contains, lies_before;
    };
    const test_case cases[] = {
        // x       y        intersects meets contains lies_before
        {{0, 5}, {5, 8}, false, false, false, true},  // touching non-empty regions
        {{0, 5}, {4, 8}, true, true, false, false},   // overlap by one code point
        {{0, 5}, {5, 0}, true, true, true, false},    // same extent, other orientation
        {{3, 3}, {3, 3}, true, true, true, false},    // identical empties
        {{0, 5}, {5, 5}, false, true, true, false},   // empty on the end
        {{5, 5}, {0, 5}, false, true, false, false},  // empty on the other's end
        {{2, 2}, {5, 9}, false, false, false, true},  // empty before
        {{4, 4}, {5, 5}, false, false, false, true},  // empties apart
        {{0, 10}, {2, 4}, true, true, true, false},   // holds the other
        {{2, 4}, {0, 10}, true, true, false, false},  // held by the other
        {{6, 9}, {0, 5}, false, false, false, false}, // after the other
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.x.a << "," << c.x.b << " vs " << c.y.a << "," << c.y.b);
        EXPECT_EQ(c.x.intersects(c.y), c.intersects);
        // intersects must give the same answer both ways round; contains and lies_before depend on
        // which region asks.
        EXPECT_EQ(c.y.intersects(c.x), c.intersects);
        EXPECT_EQ(c.x.intersects_or_meets_empty(c.y), c.meets);
        EXPECT_EQ(c.x.contains(c.y), c.contains);
        EXPECT_EQ(c.x.lies_before(c.y), c.lies_before);
    }
}

TEST(SelectionRegion, OrderIsByBeginThenEnd) {
    // The reversed region spans 1 to 5 and sorts before 1 to 6; comparing a with a would give the
    // opposite.
    EXPECT_TRUE(SelectionRegion(5, 1) < SelectionRegion(1, 6));
    EXPECT_FALSE(SelectionRegion(2, 3) < SelectionRegion(3, 2));
    EXPECT_TRUE(SelectionRegion(0, 3) < SelectionRegion(1, 1));
    EXPECT_FALSE(SelectionRegion(3, 1) < SelectionRegion(1, 3));
}

TEST(SelectionRegion, EqualityIgnoresXpos) {
    std::vector<SelectionRegion> x = {{1, 2, 5.0}, {4, 3}};
    std::vector<SelectionRegion> y = {{1, 2}, {4, 3, 7.0}};
    EXPECT_TRUE(selection_regions_equal(x, y));
    y[1] = {3, 4};
    EXPECT_FALSE(selection_regions_equal(x, y));
    y.pop_back();
    EXPECT_FALSE(selection_regions_equal(x, y));
}

TEST(SelectionRegion, BinaryFormIs24LittleEndianBytes) {
    byte_buffer out;
    // The second value has eight different bytes, so a swap in byte order shows.
    write_selection_region(out, {-2, 0x0102030405060708, 1.0});
    const std::vector<unsigned char> expected = {
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
    };
    ASSERT_EQ(std::vector<unsigned char>(out.data(), out.data() + out.size()), expected);

    byte_reader in(out.data(), out.size());
    SelectionRegion back;
    read_selection_region(in, back);
    EXPECT_EQ(back, SelectionRegion(-2, 0x0102030405060708));
    EXPECT_EQ(back.xpos, 1.0);
    EXPECT_TRUE(in.at_end());
}

TEST(SelectionRegion, ShortInputReadsAsZeros) {
    byte_buffer out;
    write_selection_region(out, {7, 9, 3.5});
    struct test_case {
        size_t bytes;
        SelectionRegion expected;
        double xpos;
    };
    // A number that is cut off is dropped whole: 12 bytes include the 9 in b's lowest byte, yet b
    // reads as 0.
    const test_case cases[] = {
        {16, {7, 9}, 0.0},
        {20, {7, 9}, 0.0},
        {12, {7, 0}, 0.0},
        {3, {0, 0}, 0.0},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.bytes);
        byte_reader in(out.data(), c.bytes);
        // Starting from non-zero values proves that the zeros were written, not left over.
        SelectionRegion back(1, 1, 9.0);
        read_selection_region(in, back);
        EXPECT_EQ(back, c.expected);
        EXPECT_EQ(back.xpos, c.xpos);
        EXPECT_TRUE(in.at_end());
    }
}

} // namespace

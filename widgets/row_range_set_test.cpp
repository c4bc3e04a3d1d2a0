/*
 * Checks row_range_set with fixed cases, with empty spans given to remove, and with ten thousand
 * random edits mirrored in a std::set. The fixed cases run several edits on one set, so an
 * expectation can depend on the steps before it. The random test also checks the order and gaps of
 * the ranges, which contains would not reveal.
 */
#include "row_range_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using ranges_t = std::vector<row_range>;

row_range_set of(ranges_t r) {
    row_range_set s;
    s.ranges = std::move(r);
    return s;
}

TEST(RowRangeSet, Table) {
    row_range_set s = of({{0, 2}, {5, 9}});
    s.add(3, 4);
    EXPECT_EQ(s.ranges, (ranges_t{{0, 2}, {3, 4}, {5, 9}}));
    // Touches {0, 2} and {3, 4} and joins both; {5, 9} stays apart because row 4 is missing.
    s.add(2, 3);
    EXPECT_EQ(s.ranges, (ranges_t{{0, 4}, {5, 9}}));
    s.add(4, 5);
    EXPECT_EQ(s.ranges, (ranges_t{{0, 9}}));
    s = of({{0, 2}, {5, 9}, {12, 15}});
    s.add(1, 20);
    EXPECT_EQ(s.ranges, (ranges_t{{0, 20}}));
    s = of({{0, 9}});
    s.remove(5, 6);
    EXPECT_EQ(s.ranges, (ranges_t{{0, 5}, {6, 9}}));
    s.remove(0, 100);
    EXPECT_TRUE(s.ranges.empty());
    s = of({{0, 5}});
    s.add(5, 7);
    EXPECT_EQ(s.ranges, (ranges_t{{0, 7}}));
    s.add(4, 4);
    EXPECT_EQ(s.ranges, (ranges_t{{0, 7}}));
}

TEST(RowRangeSet, RemovingAnEmptySpanChangesNothing) {
    row_range_set s = of({{0, 9}});
    s.remove(4, 4);
    s.remove(6, 2);
    EXPECT_EQ(s.ranges, (ranges_t{{0, 9}}));
}

TEST(RowRangeSet, ModelAgainstAStdSet) {
    // The fixed seed repeats the same edits on each run, so a failing step can be reproduced.
    std::mt19937 rng(135);
    row_range_set s;
    std::set<int> model;
    for (int step = 0; step < 10000; ++step) {
        int a = static_cast<int>(rng() % 200), b = static_cast<int>(rng() % 200);
        // About a quarter of the spans are 0 to 2 rows long. In the others b may lie below a,
        // which must change neither the set nor the model.
        if (rng() % 4 == 0)
            b = a + static_cast<int>(rng() % 3);
        bool adding = rng() % 2 == 0;
        if (adding) {
            s.add(a, b);
            for (int r = a; r < b; ++r)
                model.insert(r);
        } else {
            s.remove(a, b);
            for (int r = a; r < b; ++r)
                model.erase(r);
        }
        SCOPED_TRACE(testing::Message()
                     << step << (adding ? " add " : " remove ") << a << ' ' << b);
        // The highest row an edit can reach is 200, from a = 199 and b = 201.
        for (int r = -1; r <= 200; ++r)
            ASSERT_EQ(s.contains(r), model.count(r) == 1) << r;
        for (size_t k = 0; k < s.ranges.size(); ++k) {
            ASSERT_LT(s.ranges[k].start, s.ranges[k].end);
            if (k > 0) {
                if (adding) {
                    ASSERT_LT(s.ranges[k - 1].end, s.ranges[k].start); // not even touching
                } else {
                    ASSERT_LE(s.ranges[k - 1].end, s.ranges[k].start);
                }
            }
        }
    }
}

} // namespace

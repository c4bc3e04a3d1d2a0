/*
 * Tests RegionSet in two ways: small tables of cases with written-out results, and long random
 * runs in which the set and region_model, a plain vector walked from end to end, get the same
 * operations and must agree on regions and change count. The tables end in expect_regions(), which
 * also checks the set's own invariant. The random runs use fixed seeds, so a failure repeats.
 * Batches of edits are checked without the model, against the same edits made one at a time on a
 * set of one region.
 */
#include "region_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using regions = std::vector<SelectionRegion>;

std::string describe(const regions& rs) {
    std::string out = "{";
    for (const SelectionRegion& r : rs)
        out += "[" + std::to_string(r.a) + "," + std::to_string(r.b) + " x" +
               std::to_string(r.xpos) + "]";
    return out + "}";
}

bool same_regions(const regions& x, const regions& y) {
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i].a != y[i].a || x[i].b != y[i].b || x[i].xpos != y[i].xpos)
            return false;
    return true;
}

RegionSet set_of(const regions& rs) {
    RegionSet set;
    set.add_all(rs);
    return set;
}

// Compares through describe(), which prints xpos too, so a row also checks whether xpos was kept
// or dropped. An expected region written without xpos stands for the default one of
// SelectionRegion.
void expect_regions(const RegionSet& set, const regions& expected) {
    EXPECT_EQ(describe(set.regions()), describe(expected));
    std::string why;
    EXPECT_TRUE(set.check_invariant(&why)) << why;
}

TEST(RegionSet, AddMergesAsDocumented) {
    struct test_case {
        const char* name;
        regions start;
        SelectionRegion added;
        regions expected;
    };
    // Two non-empty regions merge only when they overlap, while an empty one merges with whatever
    // it touches. In the bridging row {1,9} reaches {0,2}, {3,3}, {4,6} and {8,9}, which gives
    // {0,9}; {9,12} only touches it and stays. {2,2} touches both {0,2} and {2,4}, so it joins
    // them into {0,4}. The added region sets the orientation: {8,4} over {0,5} gives {8,0}.
    const test_case cases[] = {
        {"empty region on the end is absorbed", {{0, 5}}, {5, 5}, {{0, 5}}},
        {"empty region on the begin is absorbed", {{3, 5}}, {3, 3}, {{3, 5}}},
        {"empty region inside is absorbed", {{0, 5}}, {2, 2}, {{0, 5}}},
        {"touching non-empty regions stay apart", {{0, 5}}, {5, 8}, {{0, 5}, {5, 8}}},
        {"touching before stays apart", {{5, 8}}, {0, 5}, {{0, 5}, {5, 8}}},
        {"one shared code point merges", {{0, 5}}, {4, 8}, {{0, 8}}},
        {"same empty position merges", {{3, 3}}, {3, 3}, {{3, 3}}},
        {"empty regions apart stay apart", {{3, 3}}, {4, 4}, {{3, 3}, {4, 4}}},
        {"reversed new region keeps its orientation", {{0, 5}}, {8, 4}, {{8, 0}}},
        {"forward new region over a reversed one", {{5, 0}}, {4, 8}, {{0, 8}}},
        {"same extent other orientation", {{0, 5}}, {5, 0}, {{5, 0}}},
        {"bridges several regions",
         {{0, 2}, {3, 3}, {4, 6}, {8, 9}, {9, 12}},
         {1, 9},
         {{0, 9}, {9, 12}}},
        {"region between touching neighbours", {{0, 2}, {4, 6}}, {2, 4}, {{0, 2}, {2, 4}, {4, 6}}},
        {"empty region between touching neighbours", {{0, 2}, {2, 4}}, {2, 2}, {{0, 4}}},
        {"covered region is swallowed", {{3, 4}}, {0, 10}, {{0, 10}}},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionSet set = set_of(c.start);
        set.add(c.added);
        expect_regions(set, c.expected);
    }
}

TEST(RegionSet, AddKeepsXposOnlyWhenNothingMerged) {
    RegionSet empty;
    empty.add({2, 2, 7.5});
    EXPECT_EQ(empty[0].xpos, 7.5);
    EXPECT_EQ(empty.change_count(), 1);

    RegionSet set = set_of({{0, 5, 3.0}});
    set.add({2, 2, 7.5});
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0], SelectionRegion(0, 5));
    EXPECT_EQ(set[0].xpos, -1.0);

    RegionSet single({3, 3, 1.0});
    EXPECT_EQ(single.change_count(), 1);
    single.add({3, 3, 2.0});
    EXPECT_EQ(single[0].xpos, -1.0);
}

TEST(RegionSet, SubtractAsDocumented) {
    struct test_case {
        const char* name;
        regions start;
        SelectionRegion removed;
        regions expected;
    };
    // A region that is trimmed or only touched loses its xpos: {4,10} minus {2,4} keeps its extent
    // but not the 4.0, while {0,1} is out of reach of {2,3} and keeps it. Trimming keeps the
    // orientation, so {10,2} minus {0,4} gives {10,4}; splitting does not, so {10,0} minus {4,6}
    // gives two forward halves.
    const test_case cases[] = {
        {"strictly inside splits", {{0, 10, 4.0}}, {2, 4}, {{0, 2}, {4, 10}}},
        {"cuts the begin", {{2, 10, 4.0}}, {2, 4}, {{4, 10}}},
        {"cuts the end", {{0, 3, 4.0}}, {2, 4}, {{0, 2}}},
        {"removes an empty region inside", {{3, 3}}, {2, 4}, {}},
        {"touching keeps the extent, loses xpos", {{4, 10, 4.0}}, {2, 4}, {{4, 10}}},
        {"empty cut strictly inside splits in touching halves",
         {{0, 10}},
         {5, 5},
         {{0, 5}, {5, 10}}},
        {"reversed region keeps its orientation", {{10, 2, 4.0}}, {0, 4}, {{10, 4}}},
        {"reversed region cut at the end", {{10, 2}}, {8, 12}, {{8, 2}}},
        {"removes several and trims both sides",
         {{0, 3}, {4, 5}, {6, 7}, {8, 12}},
         {2, 9},
         {{0, 2}, {9, 12}}},
        {"untouched regions keep their xpos", {{0, 1, 4.0}, {5, 6}}, {2, 3}, {{0, 1, 4.0}, {5, 6}}},
        {"reversed cut gives forward halves", {{10, 0}}, {4, 6}, {{0, 4}, {6, 10}}},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionSet set;
        for (const SelectionRegion& r : c.start)
            set.add(r);
        // Read after the set is built, so that only subtract() is measured. The lower bound leaves
        // room for a split, which counts twice in region_model: once for the cut and once for
        // adding the right half.
        int32_t before = set.change_count();
        set.subtract(c.removed);
        expect_regions(set, c.expected);
        EXPECT_GE(set.change_count(), before + 1);
    }
}

// A begin at the position moves and an end at it stays, so text inserted at either edge of a
// non-empty region stays outside it: {5,9} becomes {8,12} and {1,5} does not change. A caret has
// both ends there, so keep_empty decides. Shifting leaves the change count alone.
TEST(RegionSet, ShiftForInsertAsDocumented) {
    struct test_case {
        const char* name;
        regions start;
        bool keep_empty;
        regions expected;
    };
    // Always 3 code points inserted at position 5.
    const test_case cases[] = {
        {"at the begin moves the region", {{5, 9}}, false, {{8, 12}}},
        {"at the end does not grow it", {{1, 5}}, false, {{1, 5}}},
        {"inside extends it", {{1, 9}}, false, {{1, 12}}},
        {"reversed region inside", {{9, 1}}, false, {{12, 1}}},
        {"reversed region at its begin", {{9, 5}}, false, {{12, 8}}},
        {"caret at the position moves", {{5, 5}}, false, {{8, 8}}},
        {"caret at the position stays when asked", {{5, 5}}, true, {{5, 5}}},
        {"before and after", {{0, 2}, {7, 7}}, true, {{0, 2}, {10, 10}}},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionSet set = set_of(c.start);
        int32_t before = set.change_count();
        set.shift_for_insert(5, 3, c.keep_empty, true);
        expect_regions(set, c.expected);
        EXPECT_EQ(set.change_count(), before);
    }
}

// The reset reaches each region, moved or not: {0,1} lies before position 5 and keeps its ends,
// yet the second call sets its xpos to -1.0 as well.
TEST(RegionSet, ShiftForInsertResetsXposOnlyWhenAsked) {
    RegionSet set = set_of({{0, 1, 2.0}, {20, 30, 3.0}});
    set.shift_for_insert(5, 3, false, false);
    EXPECT_EQ(set[0].xpos, 2.0);
    EXPECT_EQ(set[1].xpos, 3.0);
    set.shift_for_insert(5, 3, false, true);
    EXPECT_EQ(set[0].xpos, -1.0);
    EXPECT_EQ(set[1].xpos, -1.0);
}

TEST(RegionSet, ShiftForEraseAsDocumented) {
    struct test_case {
        const char* name;
        regions start;
        SelectionRegion erased;
        regions expected;
    };
    // Erasing {2,6} maps each end by where it lies: 0 stays, 3 and 5 go to 2, and 9 goes back by
    // four to 5. Under {2,8} both {3,4} and {5,6} shrink to {2,2}, and one of them is left. {2,2}
    // and {2,3} differ, so both stay, although add() would merge them.
    const test_case cases[] = {
        {"ends inside move to the begin", {{0, 3}, {5, 9}}, {2, 6}, {{0, 2}, {2, 5}}},
        {"regions collapsing onto one point become one", {{3, 4}, {5, 6}}, {2, 8}, {{2, 2}}},
        {"reversed range", {{0, 3}, {5, 9}}, {6, 2}, {{0, 2}, {2, 5}}},
        {"an empty region left touching stays", {{3, 4}, {4, 6}}, {2, 5}, {{2, 2}, {2, 3}}},
        {"regions after move back", {{10, 12}, {14, 13}}, {0, 4}, {{6, 8}, {10, 9}}},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionSet set = set_of(c.start);
        set.shift_for_erase(c.erased, true);
        expect_regions(set, c.expected);
    }
}

TEST(RegionSet, ClampPullsRegionsIntoTheText) {
    RegionSet set = set_of({{-3, 4}, {8, 20}});
    int32_t before = set.change_count();
    set.clamp(10);
    expect_regions(set, {{0, 4}, {8, 10}});
    EXPECT_EQ(set.change_count(), before + 2);

    // Positions beyond the text land on its end, so the three carets from 12 to 18 become one at
    // 10.
    RegionSet carets = set_of({{12, 12}, {15, 15}, {18, 18}, {-1, -1}});
    carets.clamp(10);
    expect_regions(carets, {{0, 0}, {10, 10}});
}

TEST(RegionSet, ContainsAndErase) {
    RegionSet set = set_of({{0, 2}, {4, 4}, {6, 10}});
    // A single region must hold the whole query: {1,5} begins in {0,2} but ends past it, so it is
    // not contained, and neither is the caret in the gap at 3. Orientation does not matter, as
    // {10,6} shows.
    EXPECT_TRUE(set.contains({7, 10}));
    EXPECT_TRUE(set.contains({10, 6}));
    EXPECT_TRUE(set.contains({4, 4}));
    EXPECT_FALSE(set.contains({1, 5}));
    EXPECT_FALSE(set.contains({3, 3}));
    EXPECT_FALSE(RegionSet().contains({0, 0}));

    int32_t before = set.change_count();
    EXPECT_EQ(set.erase(1), 1u);
    EXPECT_EQ(set[1], SelectionRegion(6, 10));
    EXPECT_EQ(set.change_count(), before + 1);
}

TEST(RegionSet, ReserveBeyondTheMaximumThrows) {
    RegionSet set;
    set.reserve(100);
    try {
        set.reserve(SIZE_MAX);
        FAIL() << "no exception";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "vector<T> too long");
    }
}

// ---- model test ----

// A plain sorted vector that applies the documented rules directly: which regions merge is decided
// pair by pair, and the result is sorted by begin and end afterwards.
class region_model {
public:
    // Non-empty regions need a real overlap: {0,5} and {4,8} merge because 4 < 5, {0,5} and {5,8}
    // do not because 5 < 5 fails. Two carets merge only at the same position. A caret merges with
    // a non-empty region anywhere from its begin to its end, both included.
    static bool merges(const SelectionRegion& x, const SelectionRegion& y) {
        if (!x.empty() && !y.empty()) {
            bool identical = x.a == y.a && x.b == y.b;
            return identical || std::max(x.begin(), y.begin()) < std::min(x.end(), y.end());
        }
        if (x.empty() && y.empty())
            return x.a == y.a;
        const SelectionRegion& e = x.empty() ? x : y;
        const SelectionRegion& n = x.empty() ? y : x;
        return n.begin() <= e.a && e.a <= n.end();
    }

    // Each item is tested against r as given, not against the result as it grows. The difference
    // shows where an erase left {2,2} beside {2,3}: adding {3,3} merges with {2,3} only, and {2,2}
    // stays although it touches the result.
    void add(const SelectionRegion& r) {
        ++change_count;
        SelectionRegion result = r;
        bool merged = false;
        regions& kept = scratch;
        kept.clear();
        for (const SelectionRegion& e : items) {
            if (merges(e, r)) {
                int64_t lo = std::min(result.begin(), e.begin());
                int64_t hi = std::max(result.end(), e.end());
                result = r.reversed() ? SelectionRegion(hi, lo) : SelectionRegion(lo, hi);
                merged = true;
            } else {
                kept.push_back(e);
            }
        }
        if (!merged)
            result.xpos = r.xpos;
        auto at = std::find_if(kept.begin(), kept.end(),
                               [&](const SelectionRegion& e) { return result < e; });
        kept.insert(at, result);
        items.swap(kept);
    }

    void subtract(const SelectionRegion& x) {
        ++change_count;
        const int64_t x0 = x.begin(), x1 = x.end();
        regions out;
        out.reserve(items.size() + 1);
        for (size_t i = 0; i < items.size(); ++i) {
            SelectionRegion r = items[i];
            const int64_t r0 = r.begin(), r1 = r.end();
            if (x0 <= r0 && r1 <= x1)
                continue; // removed
            // The cut lies strictly inside r, so the later regions are out of its reach and are
            // copied as they stand. The right half goes in through add(), which raises
            // change_count a second time and absorbs an empty region sitting at r1. An empty cut
            // splits as well: {0,10} minus {5,5} gives {0,5} and {5,10}.
            if (r0 < x0 && x1 < r1) {
                out.push_back({r0, x0});
                out.insert(out.end(), items.begin() + static_cast<ptrdiff_t>(i) + 1, items.end());
                items = out;
                add({x1, r1});
                return;
            }
            // True when either end of the cut lies on or inside r. The region is then rebuilt
            // below without its xpos, even if its extent stays the same.
            bool touched = (r0 <= x1 && x1 <= r1) || (r0 <= x0 && x0 <= r1);
            int64_t nb = r0, ne = r1;
            // The covered and split cases are gone, so the cut takes at most one side of r. {0,3}
            // minus {2,9} now ends at 2, and {8,12} minus {2,9} begins at 9. Neither branch can
            // leave an empty region.
            if (r0 < x0 && x0 <= r1)
                ne = x0;
            else if (r0 <= x1 && x1 <= r1)
                nb = x1;
            if (touched)
                r = r.reversed() ? SelectionRegion(ne, nb) : SelectionRegion(nb, ne);
            out.push_back(r);
        }
        items = out;
    }

    void shift_for_insert(int64_t p, int64_t n, bool keep, bool reset) {
        for (SelectionRegion& r : items) {
            int64_t b = r.begin(), e = r.end();
            if (r.empty()) {
                if (b > p || (b == p && !keep))
                    b = e = b + n;
            } else {
                // The begin moves on >= and the end on >. A begin that moves always takes its end
                // along, because the end of a non-empty region is greater, so b stays below e.
                if (b >= p)
                    b += n;
                if (e > p)
                    e += n;
            }
            double xpos = reset ? -1.0 : r.xpos;
            r = r.reversed() ? SelectionRegion(e, b, xpos) : SelectionRegion(b, e, xpos);
        }
    }

    void shift_for_erase(int64_t lo, int64_t hi, bool reset) {
        regions& out = scratch;
        out.clear();
        // Ends up to lo stay, those up to hi collapse onto lo, and later ones go back by the
        // erased length. The order of any two positions is kept or they become equal, so items
        // stays sorted.
        auto move = [&](int64_t p) { return p <= lo ? p : (p <= hi ? lo : p - (hi - lo)); };
        for (SelectionRegion r : items) {
            r.a = move(r.a);
            r.b = move(r.b);
            // Only the region just before is compared, and xpos takes no part: of equal neighbours
            // the first one stays, with its own xpos unless reset is given.
            if (!out.empty() && out.back().a == r.a && out.back().b == r.b)
                continue;
            if (reset)
                r.xpos = -1.0;
            out.push_back(r);
        }
        items.swap(out);
    }

    void clamp(int64_t size) {
        // The set counts a clamp as two changes, even when no region moves, and the model has to
        // match it.
        change_count += 2;
        regions& out = scratch;
        out.clear();
        for (SelectionRegion r : items) {
            r.a = std::clamp<int64_t>(r.a, 0, size);
            r.b = std::clamp<int64_t>(r.b, 0, size);
            if (!out.empty() && out.back().a == r.a && out.back().b == r.b)
                continue;
            out.push_back(r);
        }
        items.swap(out);
    }

    regions items;
    int32_t change_count = 0;
    // Reused between steps so that the model allocates little.
    regions scratch;
};

// Gives both sides one random operation per step and compares them at once. Of 100 draws, 50 add,
// 15 subtract, 15 insert, 17 erase text, 2 clamp, and 1 erases by index, which does nothing when
// the model is empty. The first failed ASSERT leaves the function, so the reported step is the one
// where they parted.
void run_model(uint32_t seed, int64_t span, int steps) {
    std::mt19937 rng(seed);
    auto position = [&] { return static_cast<int64_t>(rng() % static_cast<uint32_t>(span)); };
    auto random_region = [&] {
        int64_t a = position();
        // One in four is made a caret. The others have b from 6 below a to 5 above it, so regions
        // can be reversed and can reach below 0.
        int64_t b = rng() % 4 == 0 ? a : a + static_cast<int64_t>(rng() % 12) - 6;
        double xpos = rng() % 2 ? -1.0 : double(rng() % 100);
        return SelectionRegion(a, b, xpos);
    };

    RegionSet set;
    region_model model;
    for (int step = 0; step < steps; ++step) {
        uint32_t op = rng() % 100;
        // What the step did, for failure messages: an operation name and two numbers.
        const char* what = "";
        int64_t what_x = 0, what_y = 0;
        if (op < 50) {
            SelectionRegion r = random_region();
            what = "add", what_x = r.a, what_y = r.b;
            set.add(r);
            model.add(r);
        } else if (op < 65) {
            SelectionRegion r = random_region();
            what = "subtract", what_x = r.a, what_y = r.b;
            set.subtract(r);
            model.subtract(r);
        } else if (op < 80) {
            int64_t p = position();
            int64_t n = 1 + static_cast<int64_t>(rng() % 5);
            bool keep = rng() % 2, reset = rng() % 2;
            what = "insert at, count", what_x = p, what_y = n;
            set.shift_for_insert(p, n, keep, reset);
            model.shift_for_insert(p, n, keep, reset);
        } else if (op < 97) {
            SelectionRegion r = random_region();
            bool reset = rng() % 2;
            what = "erase", what_x = r.a, what_y = r.b;
            set.shift_for_erase(r, reset);
            model.shift_for_erase(r.begin(), r.end(), reset);
        } else if (op < 99) {
            what = "clamp", what_x = span;
            set.clamp(span);
            model.clamp(span);
        } else if (!model.items.empty()) {
            size_t i = rng() % model.items.size();
            what = "erase index", what_x = static_cast<int64_t>(i);
            set.erase(i);
            model.items.erase(model.items.begin() + static_cast<ptrdiff_t>(i));
            ++model.change_count;
        }

        std::string why;
        ASSERT_TRUE(set.check_invariant(&why))
            << "step " << step << " " << what << " " << what_x << " " << what_y << ": " << why;
        // The strings are built only once a difference is known, since making them on each of
        // 100000 steps would be slow.
        if (!same_regions(set.regions(), model.items)) {
            ASSERT_EQ(describe(set.regions()), describe(model.items))
                << "step " << step << " " << what << " " << what_x << " " << what_y;
        }
        ASSERT_EQ(set.change_count(), model.change_count) << "step " << step;
        // contains() searches by begin; every region of the set must be found that way.
        if (step % 64 == 0) {
            for (const SelectionRegion& r : model.items)
                ASSERT_TRUE(set.contains(r)) << "step " << step;
        }
    }
}

// Many adds between reads, in random, reverse and text order, so that large sets take adds in the
// middle: every read of size, contains and the regions must match the model.
void run_large_model(uint32_t seed, int order, int steps) {
    std::mt19937 rng(seed);
    const int64_t span = 12000;
    // Falls from span in reverse order and rises from 0 in text order; nothing holds it inside the
    // span. Order 0 does not use it.
    int64_t next = order == 1 ? span : 0;
    auto random_region = [&] {
        int64_t a = static_cast<int64_t>(rng() % static_cast<uint32_t>(span));
        if (order != 0 && rng() % 8 != 0) {
            // Mostly each region beyond the last one, now and then one anywhere.
            next += order == 1 ? -static_cast<int64_t>(rng() % 9) : static_cast<int64_t>(rng() % 9);
            a = next;
        }
        int64_t b = rng() % 4 == 0 ? a : a + static_cast<int64_t>(rng() % 12) - 6;
        // Now and then a long one that swallows hundreds of regions.
        if (rng() % 64 == 0)
            b = a + static_cast<int64_t>(rng() % 1200) - 600;
        if (rng() % 512 == 0)
            b = a + static_cast<int64_t>(rng() % 8000) - 4000;
        double xpos = rng() % 2 ? -1.0 : double(rng() % 100);
        return SelectionRegion(a, b, xpos);
    };

    RegionSet set;
    region_model model;
    for (int step = 0; step < steps; ++step) {
        // Of 1000 draws, 985 are adds and 13 are contains() queries; the last two pick one of four
        // rare operations. Since rare is also 0 for the common ones, their branches have to be
        // tested first.
        uint32_t op = rng() % 1000;
        SelectionRegion r = random_region();
        // Reads of the regions are rare, so that adds pile up between them.
        const uint32_t rare = op < 998 ? 0 : rng() % 4;
        if (op < 985) {
            set.add(r);
            model.add(r);
        } else if (op < 998) {
            // A query for a region of the set, widened or not, and for the random one.
            if (!model.items.empty()) {
                SelectionRegion q = model.items[rng() % model.items.size()];
                if (rng() % 2)
                    q = SelectionRegion(q.begin() - 1, q.end());
                // The expected answer comes from a scan of the model's regions, so it needs no
                // assumption about whether a widened query still fits into one.
                auto held = [&](const SelectionRegion& x) {
                    return std::any_of(model.items.begin(), model.items.end(),
                                       [&](const SelectionRegion& e) { return e.contains(x); });
                };
                ASSERT_EQ(set.contains(q), held(q)) << "step " << step << " " << q.a << " " << q.b;
                ASSERT_EQ(set.contains(r), held(r)) << "step " << step << " " << r.a << " " << r.b;
            }
        } else if (rare == 0) {
            set.subtract(r);
            model.subtract(r);
        } else if (rare == 1 && !model.items.empty()) {
            size_t i = rng() % model.items.size();
            set.erase(i);
            model.items.erase(model.items.begin() + static_cast<ptrdiff_t>(i));
            ++model.change_count;
        } else if (rare == 2) {
            int64_t p = r.begin();
            int64_t n = 1 + static_cast<int64_t>(rng() % 5);
            set.shift_for_insert(p, n, false, false);
            model.shift_for_insert(p, n, false, false);
        } else {
            // Also reached when rare is 1 and the model is empty.
            std::string why;
            ASSERT_TRUE(set.check_invariant(&why)) << "step " << step << ": " << why;
            ASSERT_TRUE(same_regions(set.regions(), model.items)) << "step " << step;
        }
        ASSERT_EQ(set.size(), model.items.size()) << "step " << step;
        ASSERT_EQ(set.empty(), model.items.empty()) << "step " << step;
        ASSERT_EQ(set.change_count(), model.change_count) << "step " << step;
    }
    ASSERT_TRUE(same_regions(set.regions(), model.items));
    // A copy of a set in blocks reads the same as the set.
    set.add(SelectionRegion(span / 2, span / 2 + 3));
    model.add(SelectionRegion(span / 2, span / 2 + 3));
    // The copy is taken after an add that no read of the regions has followed. Reading the set
    // after its copy also shows that the copy left it intact.
    RegionSet copy = set;
    EXPECT_TRUE(same_regions(copy.regions(), model.items));
    EXPECT_TRUE(same_regions(set.regions(), model.items));
}

// Regions that touch nothing, added in text, random and reverse order (find-all results and
// carets): the set holds them all in text order, whatever the order of the adds.
TEST(RegionSet, KeepsManyRegionsAddedInAnyOrder) {
    const int count = 5000;
    regions expected;
    // The regions start in steps of ten, so none touch: 0 gives {0,0}, 1 gives {12,17}, 2 gives
    // {22,27} and 3 gives {30,30}.
    for (int i = 0; i < count; ++i)
        expected.emplace_back(i * 10 + (i % 3 == 0 ? 0 : 2), i * 10 + (i % 3 == 0 ? 0 : 7));
    regions shuffled = expected;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    regions reversed(expected.rbegin(), expected.rend());
    // Half the reversed regions go in reversed orientation, keeping what they were given.
    regions reversed_expected = expected;
    // Swapping the ends does not change begin(), and no two regions share one here, so the lookup
    // below can match by begin alone.
    for (size_t i = 0; i < reversed.size(); i += 2)
        std::swap(reversed[i].a, reversed[i].b);
    for (SelectionRegion& r : reversed_expected)
        for (size_t i = 0; i < reversed.size(); i += 2)
            if (reversed[i].begin() == r.begin()) {
                r = reversed[i];
                break;
            }
    for (const auto& [name, order, want] :
         {std::tuple{"text", &expected, &expected}, std::tuple{"random", &shuffled, &expected},
          std::tuple{"reverse", &reversed, &reversed_expected}}) {
        SCOPED_TRACE(name);
        RegionSet set;
        for (const SelectionRegion& r : *order)
            set.add(r);
        // size() and contains() are asked before the first call of regions(), so they must be
        // right straight after the adds.
        EXPECT_EQ(set.size(), want->size());
        EXPECT_TRUE(set.contains((*want)[count / 2]));
        EXPECT_TRUE(same_regions(set.regions(), *want));
        std::string why;
        EXPECT_TRUE(set.check_invariant(&why)) << why;
        // One region over them all leaves one, with its own orientation.
        set.add(SelectionRegion(count * 10, -1));
        EXPECT_EQ(describe(set.regions()), describe({SelectionRegion(count * 10, -1)}));
    }
}

TEST(RegionSet, MatchesModelOnLargeSetsAddedOutOfOrder) {
    struct case_t {
        const char* name;
        int order;
        uint32_t seed;
    };
    for (const case_t& c :
         {case_t{"random", 0, 3}, case_t{"reverse", 1, 4}, case_t{"text", 2, 5}}) {
        SCOPED_TRACE(c.name);
        run_large_model(c.seed, c.order, 6000);
        // A failed ASSERT in run_large_model() leaves only that function; without this check the
        // remaining orders would still run.
        if (HasFatalFailure())
            return;
    }
}

// New regions span at most six positions out of 60, so they collide often and merges, shared edges
// and touching neighbours are frequent.
TEST(RegionSet, MatchesModelOnCrowdedPositions) {
    run_model(1, 60, 100000);
}

TEST(RegionSet, MatchesModelOnSparsePositions) {
    run_model(2, 500, 100000);
}

// A batch of edits moves each region as the edits made one at a time from the last to the first
// do (each an insertion, then the erasure after it), whether the regions come in text order (the
// search for each one's edits starts where the one before it ended) or in any order, overlapping
// or reversed. Batches: dense ones (an edit at nearly every position, as at many carets) and
// sparse ones; every position between and around them is a region end. The last ten batches add
// the same to each position they pass (the same text typed at every caret, or a character erased
// at each), which the map keeps as one step instead of a table, and insert and erase the same,
// which the list keeps once; one list serves every round, as a buffer keeps one from batch to
// batch. Every third batch lies across 2^32, where the list's positions stop fitting 32 bits.
TEST(RegionSet, ShiftForEditsEqualsTheEditsMadeOneByOne) {
    std::mt19937 random(53);
    region_edit_list edits;
    for (int round = 0; round < 60; ++round) {
        const int64_t text = 1 + static_cast<int64_t>(random() % 200);
        const bool dense = round % 2 == 0;
        const bool uniform = round >= 50;
        const auto same_inserted = static_cast<int64_t>(uniform ? random() % 3 : 0);
        const auto same_erased = static_cast<int64_t>(uniform ? random() % 3 : 0);
        edits.clear();
        // With a text of 100 the positions run from 4294967245 to 4294967345, so 2^32 = 4294967296
        // falls near the middle of the batch.
        const int64_t base = round % 3 == 2 ? int64_t{UINT32_MAX} - text / 2 : 0;
        for (int64_t p = static_cast<int64_t>(random() % 3); p < text;) {
            region_edit e;
            e.position = base + p;
            if (uniform) {
                // An edit cut short at the end of the text would differ from the others, so a
                // uniform batch stops before it.
                if (p + same_erased > text)
                    break;
                e.inserted = same_inserted;
                e.erased = same_erased;
            } else {
                e.inserted = random() % 3 == 0 ? 0 : static_cast<int64_t>(random() % 4);
                e.erased = std::min<int64_t>(text - p, random() % 3 == 0 ? random() % 5 : 0);
            }
            edits.push_back(e);
            // Stepping past the erased text, and by at least one, keeps the edits ascending and
            // apart. A batch can also be empty, when the first p already reaches text.
            p += std::max<int64_t>(e.erased, 1) + (dense ? random() % 2 : random() % 40);
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(edits.size()) +
                     " edits");
        auto one_by_one = [&edits](SelectionRegion r, bool keep_empty) {
            RegionSet set{r};
            // Going from last to first, an edit does not disturb the positions of those still to
            // come. The insertion pushes the text to erase ahead of it: with 3 inserted at 10 and
            // 2 erased, the range is 13 to 15.
            for (size_t k = edits.size(); k-- > 0;) {
                const region_edit& e = edits[k];
                if (e.inserted > 0)
                    set.shift_for_insert(e.position, e.inserted, keep_empty, false);
                if (e.erased > 0) {
                    const int64_t lo = e.position + e.inserted;
                    set.shift_for_erase(SelectionRegion(lo, lo + e.erased), false);
                }
            }
            // Neither shift removes a lone region, so index 0 exists. It is returned by value
            // because the set ends with the call.
            return set[0];
        };
        regions all;
        for (int64_t a = 0; a <= text; ++a) {
            all.emplace_back(base + a, base + a);
            const int64_t b = std::min<int64_t>(text, a + static_cast<int64_t>(random() % 12));
            all.emplace_back(base + a, base + b);
            all.emplace_back(base + b, base + a);
        }
        regions shuffled = all;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        const region_edit_map map(edits);
        for (const bool keep_empty : {false, true}) {
            for (const regions* order : {&all, &shuffled}) {
                // Carried from region to region. In the shuffled order it may point past the edits
                // the next region needs, and the result must not depend on that.
                size_t hint = 0;
                for (const SelectionRegion& r : *order) {
                    SelectionRegion moved = r;
                    map.apply(moved, keep_empty, hint);
                    const SelectionRegion want = one_by_one(r, keep_empty);
                    ASSERT_EQ(describe({moved}), describe({want}))
                        << "region " << describe({r}) << (keep_empty ? " keeping empty" : "")
                        << (order == &all ? " in text order" : " in any order");
                    size_t fresh = 0;
                    ASSERT_EQ(map.last_at_or_before(r.begin(), fresh),
                              map.last_at_or_before(r.begin()));
                }
            }
        }
        // A set of regions that touch nothing, in text order, moved in one pass.
        RegionSet set;
        regions separate;
        // The body sets a to the end of its region, and the step adds at least one, so no two
        // regions touch: after {4,6} the next begins at 7 or later.
        for (int64_t a = 0; a <= text; a += 1 + static_cast<int64_t>(random() % 4)) {
            const int64_t b = std::min<int64_t>(text, a + static_cast<int64_t>(random() % 3));
            separate.emplace_back(base + a, base + b);
            set.append_unmerged(SelectionRegion(base + a, base + b));
            a = b;
        }
        set.shift_for_edits(edits, false, false);
        regions want;
        for (const SelectionRegion& r : separate) {
            const SelectionRegion moved = one_by_one(r, false);
            // Neighbours that land on the same region are kept once: after erasing 2 to 6, carets
            // at 3 and 5 are both at 2.
            if (want.empty() || !(want.back() == moved))
                want.push_back(moved);
        }
        EXPECT_EQ(describe(set.regions()), describe(want));
    }
}

} // namespace

/*
 * Checks both case lookups against a plain text list of foldings, so the expected answers do not
 * come from the tables under test. load_folding reads that list into a map. The sweep tests derive
 * from it what each code point must give, falling back to the code point itself where the list has
 * no entry. The example tests pin single values that need no file, and the last test counts the
 * filled table slots.
 */
#include "case_folding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "unicode_tables.h"

namespace {

// The plain Unicode 7.0 simple folding, written by the table generator beside the tables.
std::map<char32_t, char32_t> load_folding() {
    std::map<char32_t, char32_t> fold;
    // A file that fails to open leaves the map empty. The size checks in the tests then fail,
    // where a sweep alone would only compare against "maps to itself".
    std::ifstream in(LUMARIN_SOURCE_DIR "/tools/unicode/case_folding_7.0.txt");
    std::string line;
    while (std::getline(in, line)) {
        unsigned from, to;
        if (line.empty() || line[0] == '#' || std::sscanf(line.c_str(), "%x; %x", &from, &to) != 2)
            continue;
        fold[from] = to;
    }
    return fold;
}

TEST(CaseFolding, ToLowerFollowsUnicode7ForEveryCodePoint) {
    std::map<char32_t, char32_t> fold = load_folding();
    // Stops the test on a short or missing list before the sweep uses it.
    ASSERT_EQ(fold.size(), 1104u);
    // The sweep runs 17 values past U+10FFFF, the last code point, to show that out-of-range input
    // maps to itself.
    for (char32_t cp = 0; cp <= 0x110010; ++cp) {
        auto it = fold.find(cp);
        char32_t want = it == fold.end() ? cp : it->second;
        ASSERT_EQ(codepoint_to_lower(cp), want) << std::hex << static_cast<uint32_t>(cp);
    }
    EXPECT_EQ(codepoint_to_lower(0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST(CaseFolding, ToLowerExamples) {
    // U+0130 maps to itself because its foldings are not of status C or S. The Cherokee letters
    // U+13A0 and U+AB70 do so because their foldings came after Unicode 7.0.
    const std::pair<char32_t, char32_t> cases[] = {
        {U'A', U'a'},       {0x1E9E, 0x00DF}, {0x1F88, 0x1F80},   {0x00B5, 0x03BC}, {0x212A, U'k'},
        {0x10400, 0x10428}, {U'a', U'a'},     {0x0130, 0x0130},   {0x13A0, 0x13A0}, {0x017F, U's'},
        {0x03C2, 0x03C3},   {0xAB70, 0xAB70}, {0x118A0, 0x118C0},
    };
    for (auto [cp, want] : cases)
        EXPECT_EQ(codepoint_to_lower(cp), want) << std::hex << static_cast<uint32_t>(cp);
}

TEST(CaseFolding, OrbitsVisitEveryVariantForEveryCodePoint) {
    std::map<char32_t, char32_t> fold = load_folding();
    std::map<char32_t, std::set<char32_t>> orbits;
    // The list names only code points that change, so the target joins its own orbit here: U+004B
    // and U+212A both fold to U+006B, giving {004B, 006B, 212A}.
    for (auto [from, to] : fold) {
        orbits[to].insert(to);
        orbits[to].insert(from);
    }
    std::map<char32_t, char32_t> next;
    std::map<size_t, int> sizes;
    for (const auto& [key, members] : orbits) {
        ++sizes[members.size()];
        // The set is in ascending order, so each member leads to its neighbour and the last wraps
        // to the first.
        for (auto it = members.begin(); it != members.end(); ++it) {
            auto n = std::next(it);
            next[*it] = n == members.end() ? *members.begin() : *n;
        }
    }
    EXPECT_EQ(sizes[3], 17);
    EXPECT_EQ(sizes[4], 2);
    // Comparing the whole map also rules out orbits of other sizes. The counts agree with the
    // list: an orbit of n members has n - 1 foldings, and 1064 + 17 * 2 + 2 * 3 = 1104.
    EXPECT_EQ((std::map<size_t, int>{{2, 1064}, {3, 17}, {4, 2}}), sizes);
    for (char32_t cp = 0; cp <= 0x110010; ++cp) {
        auto it = next.find(cp);
        char32_t want = it == next.end() ? cp : it->second;
        ASSERT_EQ(codepoint_other_case(cp), want) << std::hex << static_cast<uint32_t>(cp);
    }
}

TEST(CaseFolding, OrbitExamples) {
    EXPECT_EQ(codepoint_other_case(0x006B), 0x212Au);
    EXPECT_EQ(codepoint_other_case(0x212A), 0x004Bu);
    EXPECT_EQ(codepoint_other_case(0x004B), 0x006Bu);
    EXPECT_EQ(codepoint_other_case(0x0031), 0x0031u);
    // The two four-member orbits.
    EXPECT_EQ(codepoint_other_case(0x0345), 0x0399u);
    EXPECT_EQ(codepoint_other_case(0x0399), 0x03B9u);
    EXPECT_EQ(codepoint_other_case(0x03B9), 0x1FBEu);
    EXPECT_EQ(codepoint_other_case(0x1FBE), 0x0345u);
    // U+03F4 is the largest of its orbit, so it leads back to the smallest.
    EXPECT_EQ(codepoint_other_case(0x03F4), 0x0398u);
    EXPECT_EQ(codepoint_other_case(0x10428), 0x10400u);
    EXPECT_EQ(codepoint_other_case(0x118C0), 0x118A0u);
}

// The 72 foldings above U+FFFF are not in these tables: 1104 - 72 = 1032. The orbits have 1104 +
// 1083 = 2187 members, less 144 for those 72 pairs, which leaves 2043.
TEST(CaseFolding, HashedTablesHoldTheExpectedEntries) {
    auto filled = [](const uint32_t* table, size_t n) {
        return std::count_if(table, table + n, [](uint32_t v) { return v != 0; });
    };
    EXPECT_EQ(filled(unicode_tables::k_fold_bmp, 2048), 1032);
    EXPECT_EQ(filled(unicode_tables::k_orbit_bmp, 4096), 2043);
}

} // namespace

/*
 * Walks the general-category lookup through the whole code space against a text file of runs, then
 * spot-checks single values. Each data line gives a run and a two-letter name; the name becomes a
 * number by its place in k_names, so that array has to keep the order of the unicode_category
 * enum. The second test needs no data file and also covers values past U+10FFFF.
 */
#include "unicode_category.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

const char* const k_names[30] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                 "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                                 "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};

int category_number(const char* name) {
    for (int i = 0; i < 30; ++i)
        if (std::strcmp(k_names[i], name) == 0)
            return i;
    // The caller's ASSERT_GE turns this into a failure that prints the offending line.
    return -1;
}

// Checks every code point against the plain runs the table generator wrote from the 7.0 data.
TEST(UnicodeCategory, EveryCodePointMatchesTheUnicode7Data) {
    std::ifstream in(LUMARIN_SOURCE_DIR "/tools/unicode/general_category_7.0.txt");
    std::string line;
    char32_t expected_next = 0;
    long counts[30] = {};
    while (std::getline(in, line)) {
        unsigned first, last;
        char name[3];
        if (line.empty() || line[0] == '#' ||
            std::sscanf(line.c_str(), "%x..%x; %2s", &first, &last, name) != 3)
            continue;
        // Each run must start right after the previous one ended, so a gap, an overlap or a data
        // line skipped by the parse above stops the test here.
        ASSERT_EQ(first, expected_next);
        int cat = category_number(name);
        ASSERT_GE(cat, 0) << line;
        for (char32_t cp = first; cp <= last; ++cp)
            ASSERT_EQ(unicode_general_category(cp), cat) << std::hex << static_cast<uint32_t>(cp);
        counts[cat] += last - first + 1;
        expected_next = last + 1;
    }
    // The last run has to end at U+10FFFF. A file that cannot be opened leaves 0 here and fails.
    EXPECT_EQ(expected_next, 0x110000u);
    // Unicode 7.0 assigns 113,021 characters (everything but private use, surrogates and
    // unassigned code points).
    long assigned = 0;
    for (int i = 0; i < 30; ++i)
        if (i != uc_Co && i != uc_Cs && i != uc_Cn)
            assigned += counts[i];
    EXPECT_EQ(assigned, 113021);
}

TEST(UnicodeCategory, Examples) {
    const std::pair<char32_t, int> cases[] = {
        {U'A', uc_Lu},     {U'a', uc_Ll},       {U'0', uc_Nd},
        {U'_', uc_Pc},     {U' ', uc_Zs},       {0x7F, uc_Cc},
        {0x01C5, uc_Lt},   {0x4E00, uc_Lo},     {0x9FCC, uc_Lo},
        {0x9FCD, uc_Cn},   {0xAC00, uc_Lo},     {0xD800, uc_Cs},
        {0xE000, uc_Co},   {0x2028, uc_Zl},     {0x2029, uc_Zp},
        {0x0301, uc_Mn},   {0x20AC, uc_Sc},     {0x20BE, uc_Cn},
        {0x1F600, uc_So},  {0x10FFFD, uc_Co},   {0x10FFFF, uc_Cn},
        {0x110000, uc_Cn}, {0xFFFFFFFF, uc_Cn}, {0x08B3, uc_Cn}, // assigned only after 7.0
    };
    for (auto [cp, cat] : cases)
        EXPECT_EQ(unicode_general_category(cp), cat) << std::hex << static_cast<uint32_t>(cp);
}

} // namespace

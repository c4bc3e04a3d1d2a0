/*
 * Checks character classes at two levels. The first tests build char_class values directly and
 * look at both membership and representation, since the bitmap, the category mask and the range
 * list each have rules of their own; a randomized test then compares the set operations with a
 * plain bit per code point. The last two go through whole patterns: each one is compiled in two
 * ways, searched in a one-character text, and compared with a table of expected answers, which
 * covers the parser and the named classes as well.
 */
#include "char_class.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "named_class.h"
#include "regex_program.h"
#include "unicode.h"
#include "unicode_category.h"

namespace {

// Supplies the category that contains expects from its caller; for ASCII the bitmap answers and
// the 29 is not looked at.
bool member(const char_class& c, uint32_t cp) {
    return c.contains(cp, cp < 128 ? 29 : unicode_general_category(cp));
}

// Four bytes hold the longest UTF-8 sequence and the fifth the terminator that the conversion to
// std::string relies on.
std::string utf8(char32_t cp) {
    char out[5];
    EXPECT_TRUE(utf8_encode_cstring(cp, out));
    return out;
}

// Whether the pattern matches the whole of the text, checked with both compilers.
bool matches_whole(const std::string& pattern, const std::string& text) {
    bool answers[2];
    int k = 0;
    for (int flags : {0, regex_program::direct}) {
        regex_program program;
        std::string message;
        EXPECT_TRUE(program.compile(pattern, flags, &message)) << pattern << ": " << message;
        substring span;
        // The search is not anchored, so the span has to be compared with both ends of the text; a
        // match of just a part counts as false.
        answers[k++] = program.search(text, &span) && span.begin == text.data() &&
                       span.end == text.data() + text.size();
    }
    // A disagreement is reported here under the pattern, and the caller then judges the answer of
    // the compiler run with flags 0.
    EXPECT_EQ(answers[0], answers[1]) << pattern;
    return answers[0];
}

TEST(CharClass, RangesMergeWhenTheyTouchOrOverlap) {
    char_class c;
    c.add_range(0x200, 0x300);
    // Added below the existing range, so this one has to be inserted in front of it to keep the
    // list sorted.
    c.add_range(0x100, 0x150);
    c.add_range(0x150, 0x160); // touches the first
    c.add_range(0x400, 0x500);
    // Starts inside [0x200, 0x300) and ends inside [0x400, 0x500), so the first grows to 0x410,
    // absorbs the second and ends at 0x500.
    c.add_range(0x2F0, 0x410); // bridges two
    EXPECT_EQ(c.ranges, (std::vector<char_range>{{0x100, 0x160}, {0x200, 0x500}}));
    EXPECT_TRUE(member(c, 0x15F));
    EXPECT_FALSE(member(c, 0x160));
    EXPECT_TRUE(member(c, 0x4FF));
    EXPECT_FALSE(member(c, 0x500));
    EXPECT_FALSE(member(c, 'a'));
}

TEST(CharClass, AsciiPartGoesToTheBitmap) {
    char_class c;
    // One call crosses the boundary at 128: 'a' to 0x7F set bits in the bitmap, and the remainder
    // is clipped to start at 0x80.
    c.add_range('a', 0x102);
    EXPECT_TRUE(member(c, 'z'));
    EXPECT_TRUE(member(c, 0x7F));
    EXPECT_TRUE(member(c, 0x80));
    EXPECT_TRUE(member(c, 0x101));
    EXPECT_FALSE(member(c, '`'));
    EXPECT_EQ(c.ranges, (std::vector<char_range>{{0x80, 0x102}}));
}

TEST(CharClass, FirstExplicitRangeConvertsTheMask) {
    char_class c;
    c.add_category(uc_Nd);
    EXPECT_TRUE(c.ranges.empty());
    EXPECT_EQ(c.categories, 1u << uc_Nd);
    EXPECT_TRUE(member(c, 0x0663));
    // The Nd mask must first be turned into its runs; were it just dropped, U+0663 would no longer
    // be a member below. '7' survives separately, through its bitmap bit.
    c.add_range(0x100, 0x201);
    EXPECT_EQ(c.categories, 0u);
    EXPECT_FALSE(c.ranges.empty());
    EXPECT_TRUE(member(c, 0x0663));
    EXPECT_TRUE(member(c, 0x150));
    EXPECT_TRUE(member(c, '7'));
    EXPECT_FALSE(member(c, 0x0041 + 0x300));
}

// The representation decides here: the complement of a range list stops before U+10FFFF, while the
// complement of a mask flips category bits and so includes it.
TEST(CharClass, NegatedRangeListNeverContainsTheLastCodePoint) {
    char_class ranged;
    ranged.add_range(0x100, 0x101);
    ranged.negate();
    EXPECT_FALSE(member(ranged, 0x100));
    EXPECT_TRUE(member(ranged, 0x10FFFE));
    EXPECT_FALSE(member(ranged, 0x10FFFF));
    char_class masked;
    // An ASCII range touches the bitmap alone, so `ranges` stays empty and negate takes the mask
    // branch, turning the empty mask into all ones.
    masked.add_range('a', 'b');
    masked.negate();
    EXPECT_TRUE(member(masked, 0x10FFFF));
    EXPECT_FALSE(member(masked, 'a'));
}

TEST(CharClass, EqualityComparesMembersNotRepresentation) {
    char_class by_mask;
    by_mask.add_category(uc_Nd);
    char_class by_ranges;
    by_ranges.add_category(uc_Nd);
    by_ranges.add_range(0x660, 0x661); // already a member: converts, changes nothing
    // One side still holds a mask and the other a list, so the comparison expands the mask into
    // ranges before comparing.
    EXPECT_TRUE(by_mask == by_ranges);
    by_ranges.add_range(0x100, 0x101);
    EXPECT_FALSE(by_mask == by_ranges);
    std::vector<char_class> table;
    // The word class goes in first because entry 0 of a table is reserved for it. Adding an equal
    // class again returns the old index and does not grow the table.
    EXPECT_EQ(class_table_add(table, word_class()), 0u);
    EXPECT_EQ(class_table_add(table, by_mask), 1u);
    EXPECT_EQ(class_table_add(table, word_class()), 0u);
    EXPECT_EQ(class_table_add(table, by_mask), 1u);
    EXPECT_EQ(table.size(), 2u);
}

TEST(CharClass, CaseOrbits) {
    uint32_t orbit[8];
    // The orbit follows the other-case links from the starting point, k to U+212A to K, so the
    // order of the members is fixed as well as their number.
    ASSERT_EQ(char_class::case_orbit('k', orbit), 3);
    EXPECT_EQ(orbit[0], uint32_t('k'));
    EXPECT_EQ(orbit[1], 0x212Au);
    EXPECT_EQ(orbit[2], uint32_t('K'));
    EXPECT_EQ(char_class::case_orbit('1', orbit), 1);
    char_class c;
    // The end is exclusive, so 'j' and 'k' are folded and 'l' is not, which is why 'L' stays out.
    c.add_range_folded('j', 'l');
    EXPECT_TRUE(member(c, 'J'));
    EXPECT_TRUE(member(c, 'K'));
    EXPECT_TRUE(member(c, 0x212A));
    EXPECT_FALSE(member(c, 'L'));
}

// Random set algebra against a plain membership vector over every code point.
TEST(CharClass, SetOperationsAgainstAModel) {
    // A fixed seed repeats the same classes on each run, so a failing round can be reproduced.
    std::mt19937 rng(1234);
    // Looked up once per code point, because random_class scans the whole range for each category
    // it adds.
    std::vector<uint8_t> categories(0x110000);
    for (uint32_t cp = 0; cp < 0x110000; ++cp)
        categories[cp] = static_cast<uint8_t>(unicode_general_category(cp));
    // Builds a class and its model in step, from zero to four pieces; with no pieces both are
    // empty. Categories and ranges come in random order, so a category may be added to a mask or
    // to an existing range list.
    auto random_class = [&](std::vector<bool>& model) {
        char_class c;
        model.assign(0x110000, false);
        int pieces = rng() % 5;
        for (int i = 0; i < pieces; ++i) {
            if (rng() % 3 == 0) {
                int g = rng() % 30;
                c.add_category(g);
                for (uint32_t cp = 0; cp < 0x110000; ++cp) {
                    if (categories[cp] == g)
                        model[cp] = true;
                }
            } else {
                // A third of the starts lie below 200, so that ranges often fall in ASCII or cross
                // 128; uniform starts would rarely do so. The length may be 0, which must add
                // nothing.
                uint32_t lo = rng() % 3 == 0 ? rng() % 200 : rng() % 0x110000;
                uint32_t hi = std::min<uint32_t>(lo + rng() % 5000, 0x110000);
                c.add_range(lo, hi);
                for (uint32_t cp = lo; cp < hi; ++cp)
                    model[cp] = true;
            }
        }
        return c;
    };
    // The complement of a range list leaves out U+10FFFF; a mask's complement keeps it.
    auto negate_model = [](std::vector<bool>& model, const char_class& negated) {
        for (uint32_t cp = 0; cp < 0x110000; ++cp)
            model[cp] = !model[cp];
        // negate never turns a mask into ranges, so a list in the result means that the operand
        // held one.
        if (!negated.ranges.empty())
            model[0x10FFFF] = false;
    };
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::vector<bool> ma;
        std::vector<bool> mb;
        char_class a = random_class(ma);
        char_class b = random_class(mb);
        int op = rng() % 3;
        if (op == 0) {
            a.unite(b);
            for (uint32_t cp = 0; cp < 0x110000; ++cp)
                ma[cp] = ma[cp] || mb[cp];
        } else if (op == 1) {
            a.intersect(b);
            for (uint32_t cp = 0; cp < 0x110000; ++cp)
                ma[cp] = ma[cp] && mb[cp];
        } else {
            a.negate();
            negate_model(ma, a);
        }
        // Strictly less, since equal bounds would mean two touching ranges that should have been
        // merged.
        for (size_t i = 1; i < a.ranges.size(); ++i)
            ASSERT_LT(a.ranges[i - 1].hi, a.ranges[i].lo);
        // ASSERT rather than EXPECT ends the test at the first wrong code point, where a broken
        // operation could otherwise print a million failures.
        for (uint32_t cp = 0; cp < 0x110000; ++cp)
            ASSERT_EQ(member(a, cp), ma[cp]) << std::hex << cp;
    }
}

TEST(CharClass, EscapeAndPosixClasses) {
    struct member_case {
        const char* pattern;
        char32_t cp;
        bool expected;
    };
    // Many rows come in pairs on either side of a class boundary, such as 0x7F and 0x80 for ascii.
    // Others pin down combinations: (?i) lets \p{Lu} accept 'a', and in \P{^Lu} the two negations
    // cancel, so 'A' matches.
    const member_case cases[] = {
        {"\\w", '_', true},
        {"\\w", 0x00E9, true},
        {"\\w", 0x0301, true},
        {"\\w", 0x0663, true},
        {"\\w", '-', false},
        {"\\W", '-', true},
        {"\\s", '\t', true},
        {"\\s", '\r', true},
        {"\\s", 0x2028, true},
        {"\\s", 0x00A0, true},
        {"\\s", 0x0085, false},
        {"\\S", 'x', true},
        {"\\d", '7', true},
        {"\\d", 0x0663, true},
        {"\\d", 0x00B2, false},
        {"\\h", 'F', true},
        {"\\h", 'g', false},
        {"\\H", 'g', true},
        {"[[:alpha:]]", 0x00E9, true},
        {"[[:alpha:]]", '1', false},
        {"[[:alnum:]]", '1', true},
        {"[[:ascii:]]", 0x7F, true},
        {"[[:ascii:]]", 0x80, false},
        {"[[:blank:]]", '\t', true},
        {"[[:blank:]]", '\n', false},
        {"[[:cntrl:]]", 0x1F, true},
        {"[[:other:]]", 0x00AD, true},
        {"[[:digit:]]", '5', true},
        {"[[:graph:]]", ' ', false},
        {"[[:graph:]]", '!', true},
        {"[[:graph:]]", 0x0378, false},
        {"[[:lower:]]", 'a', true},
        {"[[:lower:]]", 'A', false},
        {"(?i)[[:lower:]]", 'A', true},
        {"(?i)[[:upper:]]", 0x01C5, true},
        {"[[:print:]]", ' ', true},
        {"[[:print:]]", '\t', true},
        {"[[:print:]]", 0x07, false},
        {"[[:punct:]]", '!', true},
        {"[[:punct:]]", '+', false},
        {"[[:space:]]", 0x2029, true},
        {"[[:upper:]]", 'A', true},
        {"[[:xdigit:]]", 'c', true},
        {"[[:word:]]", '_', true},
        {"\\p{L&}", 'a', true},
        {"\\p{L&}", 'A', true},
        {"\\p{L&}", 0x01C5, true},
        {"\\p{L&}", 0x02B0, false},
        {"\\p{Lu}", 'A', true},
        {"\\p{Lu}", 'a', false},
        {"(?i)\\p{Lu}", 'a', true},
        {"(?i)\\p{Uppercase_Letter}", 'a', true},
        {"\\p{Uppercase_Letter}", 'A', true},
        {"\\P{Lu}", 'a', true},
        {"\\p{^Lu}", 'A', false},
        {"\\P{^Lu}", 'A', true},
        {"\\p{Alpha}", 0x00E9, true},
        {"\\p{XDigit}", 'f', true},
        {"\\p{N}", 0x2163, true},
        {"\\p{Number}", 0x00B2, true},
        {"\\p{Sc}", '$', true},
        {"\\p{Symbol}", '+', true},
        {"\\p{Z}", 0x3000, true},
        {"\\p{Cn}", 0x0378, true},
        {"\\p{Other}", 0xE000, true},
        {"\\p{Mark}", 0x0301, true},
    };
    for (const member_case& c : cases) {
        // The code point is traced as a decimal number, which stays readable for control
        // characters and combining marks.
        SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.cp));
        EXPECT_EQ(matches_whole(c.pattern, utf8(c.cp)), c.expected);
    }
}

TEST(CharClass, BracketClassEdgeCases) {
    // Here the text is given as UTF-8 bytes, so non-ASCII rows spell out their sequence: \xC3\xA9
    // is U+00E9 and \xF4\x8F\xBF\xBF is U+10FFFF.
    struct class_case {
        const char* pattern;
        const char* text;
        bool expected;
    };
    // In [^a-z&&[aeiou]] the intersection leaves the vowels and the complement comes last, so 'b'
    // and 'B' match but 'e' does not. [^a] accepts U+10FFFF and [^\x{100}] rejects it, because the
    // first is negated as a mask and the second as a range list.
    const class_case cases[] = {
        {"[a-c&&b-d]", "a", false},
        {"[a-c&&b-d]", "b", true},
        {"[a-c&&b-d]", "c", true},
        {"[a-c&&b-d]", "d", false},
        {"[^a-z&&[aeiou]]", "e", false},
        {"[^a-z&&[aeiou]]", "b", true},
        {"[^a-z&&[aeiou]]", "B", true},
        {"[^a-z&&[aeiou]]", "\xC3\xA9", true},
        {"[]]", "]", true},
        {"[]a]", "a", true},
        {"[^]a]", "]", false},
        {"[^]a]", "b", true},
        {"[a-]", "a", true},
        {"[a-]", "-", true},
        {"[a-]", "b", false},
        {"[a&b]", "&", true},
        {"[a-&&b]", "-", false},
        {"[a[b-c]]", "c", true},
        {"[a[b-c]-]", "-", true},
        {"[a-c-e]", "d", true},
        {"[\\x{100}-\\x{200}\\p{Nd}]", "\xD9\xA3", true},
        {"[\\x{100}-\\x{200}\\p{Nd}]", "\xC4\x80", true},
        {"[\\x{100}-\\x{200}\\p{Nd}]", "a", false},
        {"[^\\x{100}]", "\xF4\x8F\xBF\xBF", false},
        {"[^a]", "\xF4\x8F\xBF\xBF", true},
        {"(?i)[k]", "K", true},
        {"(?i)[k]", "\xE2\x84\xAA", true},
        {"(?i)[^k]", "K", false},
        {"(?i)[a-c]", "B", true},
        {"[\\b]", "\x0B", true},
        {"[\\w-]", "-", true},
        {"[ #]", " ", true},
        {"(?x)[ #]", "#", true},
        {"[\\d&&[^5]]", "5", false},
        {"[\\d&&[^5]]", "6", true},
        {"[a&&]", "a", false},
    };
    for (const class_case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        EXPECT_EQ(matches_whole(c.pattern, c.text), c.expected);
    }
}

} // namespace

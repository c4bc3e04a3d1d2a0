// Selection operations: expanding to words, lines, brackets, scopes, tags and indented blocks;
// splitting, joining, inverting and the single selection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup_test_lexer.h"
#include "selection_ops.h"
#include "selection_support.h"
#include "text_scope_selectors.h"
#include "view_test_support.h"

using namespace editing_test;

namespace {

struct Selections : ViewFixture {
    void SetUp() override {
        install_text_scope_selectors();
        set("word_separators", value::construct_from_cstring("./\\()\"'-:,;<>~!@#$%^&*|+=[]{}`?"));
    }
    void markup(const std::u32string& text) {
        buffer = make_sp<TextBuffer>(make_sp<markup_test_lexer>(), nullptr);
        open(text);
    }
    spans now() const { return spans_of(regions()); }
};

// "(" ")" "[" "]" "{" "}" matched, "<" ">" too when asked.
bracket_kind_flags all_kinds = bracket_round | bracket_square | bracket_brace;

} // namespace

TEST_F(Selections, ExpandToWordsAndLines) {
    // 0123456789012345
    open(U"alpha beta\ngamma\n");
    caret(7);
    view_expand_to_words(*view);
    EXPECT_EQ(now(), (spans{{6, 10}}));
    select({SelectionRegion(3, 13)});
    view_expand_to_lines(*view, buffer_full_line_end);
    EXPECT_EQ(now(), (spans{{0, 17}}));
    select({SelectionRegion(3, 13)});
    view_expand_to_lines(*view, buffer_line_end);
    EXPECT_EQ(now(), (spans{{0, 16}}));
}

TEST_F(Selections, ExpandToBrackets) {
    // 0123456
    // (a[b]c)
    open(U"(a[b]c)");
    caret(3);
    std::vector<spans> steps;
    for (int i = 0; i < 3; ++i) {
        view_expand_to_brackets(*view, all_kinds);
        steps.push_back(now());
    }
    // b, then [b], then the whole parenthesised text.
    EXPECT_EQ(steps, (std::vector<spans>{{{3, 4}}, {{2, 5}}, {{0, 7}}}));
    // Square brackets only, though the parentheses are there too.
    caret(1);
    view_expand_to_brackets(*view, bracket_square);
    EXPECT_EQ(now(), (spans{{1, 1}}));
    caret(4);
    view_expand_to_brackets(*view, bracket_square);
    EXPECT_EQ(now(), (spans{{3, 4}}));
}

TEST_F(Selections, ExpandToBracketsIgnoresAngleUnlessAsked) {
    open(U"(x<y>z)");
    caret(3);
    view_expand_to_brackets(*view, all_kinds);
    EXPECT_EQ(now(), (spans{{1, 6}}));
    caret(3);
    view_expand_to_brackets(*view, all_kinds | bracket_angle);
    EXPECT_EQ(now(), (spans{{3, 4}}));
}

TEST_F(Selections, ExpandToScopePrefersTheSmaller) {
    // 0123456789012345678
    // x = `ab (cd) ef` + y
    markup(U"x = `ab (cd) ef` + y");
    // Inside the bracket pair within the quoted run: the bracket contents are smaller.
    caret(10);
    view_expand_to_scope(*view);
    EXPECT_EQ(now(), (spans{{9, 11}}));
    // Outside the brackets: the quoted run.
    caret(5);
    view_expand_to_scope(*view);
    EXPECT_EQ(now(), (spans{{4, 16}}));
    // Brackets inside a string do not count, so there the string wins.
    markup(U"x = \"ab (cd) ef\" + y");
    caret(10);
    view_expand_to_scope(*view);
    EXPECT_EQ(now(), (spans{{4, 16}}));
}

TEST_F(Selections, ExpandToTag) {
    //        0         1         2         3
    //        0123456789012345678901234567890123456
    markup(U"<div><p>some text</p><br/></div>");
    caret(10);
    std::vector<spans> steps;
    for (int i = 0; i < 3; ++i) {
        view_expand_to_tag(*view);
        steps.push_back(now());
    }
    // The text, then the element, then the parent's contents.
    EXPECT_EQ(steps, (std::vector<spans>{{{8, 17}}, {{5, 21}}, {{5, 26}}}));
    // Outside every tag the caret drops out; another caret inside stays.
    markup(U"ab <i>x</i>");
    select({SelectionRegion(1, 1), SelectionRegion(6, 6)});
    view_expand_to_tag(*view);
    EXPECT_EQ(now(), (spans{{6, 7}}));
}

TEST_F(Selections, ExpandToIndentation) {
    const std::u32string text = U"def f():\n"     // 0
                                U"    a = 1\n"    // 9
                                U"\n"             // 19
                                U"    if a:\n"    // 20
                                U"        b()\n"  // 30
                                U"    return a\n" // 42
                                U"x = 2\n";       // 55
    open(text);
    caret(14);
    view_expand_to_indentation(*view);
    // The block crosses the blank line and the deeper lines.
    EXPECT_EQ(now(), (spans{{9, 55}}));
    caret(35);
    view_expand_to_indentation(*view);
    EXPECT_EQ(now(), (spans{{30, 42}}));
    // Not indented: the selection stays.
    caret(2);
    view_expand_to_indentation(*view);
    EXPECT_EQ(now(), (spans{{2, 2}}));
}

TEST_F(Selections, SplitIntoLines) {
    open(U"ab\ncd\nef\n");
    struct row {
        SelectionRegion from;
        spans want;
    } rows[] = {
        // Three lines: three regions without their newlines.
        {{0, 8}, {{0, 2}, {3, 5}, {6, 8}}},
        // Ending just after a newline: no empty last region.
        {{0, 6}, {{0, 2}, {3, 5}}},
        {{4, 1}, {{1, 2}, {3, 4}}},
        {{4, 4}, {{4, 4}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(describe({r.from}));
        select({r.from});
        view_split_selection_into_lines(*view);
        EXPECT_EQ(now(), r.want);
    }
    // Lines longer than a token and regions starting and ending inside tokens, against a split of
    // the plain string.
    ustring long_text;
    for (int line = 0; line < 40; ++line)
        long_text += ustring(static_cast<size_t>(line * 23 % 600), U'a' + line % 26) + U"\n";
    open(long_text);
    const auto size = static_cast<int64_t>(long_text.size());
    const std::vector<SelectionRegion> from = {
        {3, 700}, {1000, 1000}, {1500, 4100}, {size - 5, size}};
    spans want;
    for (const SelectionRegion& r : from) {
        int64_t lo = r.begin();
        for (int64_t t = r.begin(); t < r.end(); ++t) {
            if (long_text[static_cast<size_t>(t)] == U'\n') {
                want.push_back({lo, t});
                lo = t + 1;
            }
        }
        if (lo != r.end() || r.empty())
            want.push_back({lo, r.end()});
    }
    select(from);
    view_split_selection_into_lines(*view);
    EXPECT_EQ(now(), want);
}

TEST_F(Selections, InvertAndSingle) {
    open(U"abcdef");
    select({SelectionRegion(1, 2), SelectionRegion(4, 5)});
    view_invert_selection(*view);
    EXPECT_EQ(now(), (spans{{0, 1}, {2, 4}, {5, 6}}));
    select({SelectionRegion(0, 6)});
    view_invert_selection(*view);
    EXPECT_EQ(now(), (spans{{0, 0}}));
    select({SelectionRegion(1, 2), SelectionRegion(4, 5)});
    view_single_selection(*view);
    EXPECT_EQ(now(), (spans{{1, 2}}));
}

TEST_F(Selections, JoinLines) {
    struct row {
        const char32_t* text;
        SelectionRegion sel;
        const char* want;
    } rows[] = {
        {U"foo(\n    bar\n", {2, 2}, "foo(bar\n"},
        {U"a  \n  b\n", {0, 0}, "a b\n"},
        {U"a\nb\nc\nd", {0, 3}, "a b c\nd"},
        // A selection ending at a line's start takes that line too.
        {U"a\nb\nc\nd", {0, 4}, "a b c d"},
        {U"last", {1, 1}, "last"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(ustring_to_string(ustring(r.text)));
        open(r.text);
        select({r.sel});
        view_join_lines(*view);
        EXPECT_EQ(text(), r.want);
    }
}

TEST(RegionSetInBulk, EqualsAddingOneByOne) {
    // Shuffled carets and ranges, some touching, overlapping or equal: the bulk set holds what
    // adding them in text order gives, and keeps the set's invariant.
    std::vector<std::vector<SelectionRegion>> cases = {
        {{9, 9}, {0, 0}, {4, 4}, {4, 4}, {2, 2}},
        {{10, 12}, {0, 3}, {3, 6}, {5, 8}, {20, 20}},
        {{7, 3}, {3, 3}, {1, 2}, {2, 4}},
        {{0, 0}},
        {},
    };
    for (const std::vector<SelectionRegion>& regions : cases) {
        std::vector<SelectionRegion> sorted = regions;
        std::stable_sort(sorted.begin(), sorted.end());
        RegionSet one_by_one;
        for (const SelectionRegion& r : sorted)
            one_by_one.add(r);
        RegionSet bulk = region_set_in_bulk(regions);
        std::string why;
        EXPECT_TRUE(bulk.check_invariant(&why)) << why;
        EXPECT_EQ(spans_of(bulk.regions()), spans_of(one_by_one.regions())) << describe(regions);
    }
}

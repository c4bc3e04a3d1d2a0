// Classes of points, the search for the next point of a class, and regular-expression escaping.

#include <gtest/gtest.h>

#include <string>

#include "caret_stops.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "token_storage.h"

namespace {

struct ViewPoints : ::testing::Test {
    void TearDown() override { buffer_test::run_due_ui_work(); }
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    SP<TextBufferView> view;
    const ustring separators = U"./\\()\"'-:,.;<>~!@#$%^&*|+=[]{}`~?";

    void set_text(const std::u32string& text) {
        buffer->insert(0, usubstring(text), true);
        view = make_sp<TextBufferView>(buffer, nullptr);
    }
    uint32_t classes(int64_t p) { return view_classify_point(*view, separators, p); }
};

} // namespace

TEST_F(ViewPoints, ClassesOfPoints) {
    // 0         1         2         3
    // 0123456789012345678901234567890123456
    set_text(U"foo bar.baz(x)\n\ncamelCase HTTPServer snake_case, a");
    struct row {
        int64_t p;
        uint32_t want;
    } rows[] = {
        // Text start: a line start before a word.
        {0, class_word_start | class_line_start | class_punctuation_end},
        {1, class_inside_word},
        {3, class_word_end},
        {4, class_word_start},
        {7, class_word_end | class_punctuation_start},
        {8, class_word_start | class_punctuation_end},
        // Before '(': a word end, punctuation start and an opening side.
        {11, class_word_end | class_punctuation_start | class_opening_side},
        // Between '(' and 'x'.
        {12, class_word_start | class_punctuation_end | class_opening_side},
        {13, class_word_end | class_punctuation_start | class_closing_side},
        // After ')' before the LF.
        {14,
         class_punctuation_end | class_line_end | class_closing_side | class_separator_then_blank},
        // The empty line.
        {15, class_line_start | class_line_end | class_empty_line},
        // camel|Case: a sub-word boundary.
        {21, class_inside_word | class_sub_word_start | class_sub_word_end},
        // HTTP|Server: the last capital starts the next sub-word.
        {30, class_inside_word | class_sub_word_start | class_sub_word_end},
        // snake|_case and snake_|case.
        {42, class_inside_word | class_sub_word_end},
        {43, class_inside_word | class_sub_word_start},
        // Before ',' and after it.
        {47, class_word_end | class_punctuation_start | class_closing_side},
        {48, class_punctuation_end | class_separator_then_blank},
        // The text end: NUL counts as a separator.
        {50, class_word_end | class_punctuation_start | class_line_end},
    };
    for (const row& r : rows)
        EXPECT_EQ(classes(r.p), r.want) << "at " << r.p;
}

TEST_F(ViewPoints, FindByClass) {
    set_text(U"alpha beta\ngamma_delta epsilon");
    const uint32_t word_end_or_line_end = class_word_end | class_line_end;
    EXPECT_EQ(view_find_by_class(*view, 0, true, word_end_or_line_end, separators), 5);
    // The point itself is never tested.
    EXPECT_EQ(view_find_by_class(*view, 5, true, word_end_or_line_end, separators), 10);
    EXPECT_EQ(view_find_by_class(*view, 11, true, word_end_or_line_end, separators), 22);
    EXPECT_EQ(view_find_by_class(*view, 22, true, class_word_start, separators), 23);
    // Backward to the previous word start; at the bounds nothing moves.
    EXPECT_EQ(view_find_by_class(*view, 9, false, class_word_start, separators), 6);
    EXPECT_EQ(view_find_by_class(*view, 0, false, class_word_start, separators), 0);
    int64_t size = buffer->size();
    EXPECT_EQ(view_find_by_class(*view, size, true, class_word_start, separators), size);
    // Nothing matches: the end of the text.
    EXPECT_EQ(view_find_by_class(*view, 0, true, class_empty_line, separators), size);
    // Out of range points are clamped.
    EXPECT_EQ(view_find_by_class(*view, -5, true, class_word_end, separators), 5);
}

TEST_F(ViewPoints, FindByClassStepsOverClustersAndFolds) {
    // 'e' + combining acute: one caret step.
    set_text(U"xe\u0301y abc def");
    EXPECT_EQ(view_find_by_class(*view, 1, true, 0xffffffff, separators), 3);
    EXPECT_EQ(view_find_by_class(*view, 3, false, 0xffffffff, separators), 1);
    // A fold is stepped over whole.
    SelectionRegion fold(6, 9);
    ASSERT_TRUE(view->fold(fold));
    EXPECT_EQ(view_find_by_class(*view, 5, true, 0xffffffff, separators), 6);
    EXPECT_EQ(view_find_by_class(*view, 6, true, 0xffffffff, separators), 9);
    EXPECT_EQ(view_find_by_class(*view, 9, false, 0xffffffff, separators), 6);
}

TEST_F(ViewPoints, RegexEscapeMatchesTheTextLiterally) {
    const ustring special = U".[]{}+*?|^$()-,=:!\\";
    ustring escaped = ustring_regex_escape(special + U"a\u00e9_ \t");
    ustring want;
    for (char32_t c : special) {
        want += U'\\';
        want += c;
    }
    want += U"a\u00e9_ \t";
    EXPECT_EQ(escaped, want);
    // The escaped text finds itself, and only itself, as a regular expression.
    set_text(U"x (a+b)*[c] y a+b");
    RegionSet found;
    buffer->storage().find_all(ustring_regex_escape(U"(a+b)*[c]"), TokenStorage::search_regex,
                               found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], SelectionRegion(2, 11));
}

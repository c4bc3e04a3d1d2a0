// Caret movement over a real layout: word units, characters, lines, pages, Home and End,
// brackets, several carets and columns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <string>
#include <vector>

#include "caret_movement.h"
#include "caret_stops.h"
#include "selection_support.h"
#include "text_scope_selectors.h"
#include "view_editing.h"
#include "view_test_support.h"

using namespace editing_test;

namespace {

constexpr uint32_t unit_words = 0x14C1;
constexpr uint32_t unit_word_ends = 0x28C2;
constexpr uint32_t unit_subwords = 0xD5;
constexpr uint32_t unit_subword_ends = 0xEA;

const char* const separators = "./\\()\"'-:,;<>~!@#$%^&*|+=[]{}`?";

struct Movement : ViewFixture {
    void SetUp() override {
        install_text_scope_selectors();
        set("word_separators", value::construct_from_cstring(separators));
        set("tab_size", value::construct_from_int(4));
    }
    // Every stop from the start to the end (forward) or back.
    std::vector<int64_t> stops(uint32_t mask, bool forward) {
        std::vector<int64_t> out;
        int64_t p = forward ? 0 : buffer->size();
        for (int guard = 0; guard < 200; ++guard) {
            int64_t q = view_step_by_class(*view, p, forward, mask);
            if (q == p)
                break;
            out.push_back(q);
            p = q;
        }
        return out;
    }
};

} // namespace

TEST_F(Movement, WordUnitsForwardAndBack) {
    struct row {
        const char32_t* text;
        uint32_t mask;
        std::vector<int64_t> forward;
        std::vector<int64_t> backward;
    } rows[] = {
        // 0123456789
        // camelCase x
        {U"camelCase x", unit_words, {10, 11}, {10, 0}},
        {U"camelCase x", unit_subwords, {5, 10, 11}, {10, 5, 0}},
        {U"camelCase x", unit_subword_ends, {5, 9, 11}, {9, 5, 0}},
        {U"camelCase x", unit_word_ends, {9, 11}, {9, 0}},
        // HTML|Parser: the last capital starts the next sub-word.
        {U"HTMLParser", unit_subwords, {4, 10}, {4, 0}},
        // FOO|1
        {U"FOO1 bar", unit_subwords, {3, 5, 8}, {5, 3, 0}},
        // snake_|case (start) and snake|_case (end).
        {U"snake_case", unit_subwords, {6, 10}, {6, 0}},
        {U"snake_case", unit_subword_ends, {5, 10}, {5, 0}},
        // Runs of punctuation: a->b
        {U"a->b", unit_words, {3, 4}, {3, 0}},
        {U"a->b", unit_subwords, {1, 3, 4}, {3, 1, 0}},
        // x += 1: a blank before a separator stops words, a separator before a blank word ends.
        {U"x += 1", unit_words, {2, 5, 6}, {5, 2, 0}},
        {U"x += 1", unit_word_ends, {1, 4, 6}, {4, 1, 0}},
        // Accented and Cyrillic capitals start sub-words.
        {U"caféÉcole", unit_subwords, {4, 9}, {4, 0}},
        {U"приветМир", unit_subwords, {6, 9}, {6, 0}},
        // CJK runs and Latin-CJK mixes are one word.
        {U"漢字かな abc漢字", unit_words, {5, 10}, {5, 0}},
        // Line ends and empty lines.
        {U"ab\n\ncd", unit_words, {2, 3, 4, 6}, {4, 3, 2, 0}},
        // Brackets and commas: the opening and closing sides; a comma before a blank.
        {U"f(a, b)", unit_words, {1, 2, 5, 7}, {5, 2, 1, 0}},
        {U"f(a, b)", unit_word_ends, {1, 3, 4, 6, 7}, {6, 4, 3, 1, 0}},
    };
    for (const row& r : rows) {
        open(r.text);
        SCOPED_TRACE(ustring_to_string(ustring(r.text)) + " mask " + std::to_string(r.mask));
        EXPECT_EQ(stops(r.mask, true), r.forward);
        EXPECT_EQ(stops(r.mask, false), r.backward);
    }
}

namespace {

// A plain model of the stops over the whole text as one string, for texts of ASCII letters,
// digits, blanks, separators, brackets, commas, 'É' and the combining acute (no angle brackets,
// regional indicators or joiners): the classes of a point and the caret step, as the rules say.
struct stop_model {
    std::u32string text;
    std::u32string separators;

    char32_t at(int64_t p) const {
        return p < 0 || p >= int64_t(text.size()) ? 0 : text[size_t(p)];
    }
    static bool blank(char32_t c) { return c == 0 || c == U'\t' || c == U'\n' || c == U' '; }
    bool sep(char32_t c) const { return c == 0 || separators.find(c) != std::u32string::npos; }
    static bool upper(char32_t c) { return (c >= U'A' && c <= U'Z') || c == U'É'; }
    static bool lower_ascii(char32_t c) { return c >= U'a' && c <= U'z'; }
    static bool opener(char32_t c) { return c == U'(' || c == U'[' || c == U'{'; }
    static bool closer(char32_t c) { return c == U')' || c == U']' || c == U'}'; }
    static char32_t pair_of(char32_t c) {
        const std::u32string pairs = U"()[]{}";
        size_t i = pairs.find(c);
        return i == std::u32string::npos ? 0 : pairs[i ^ 1];
    }

    uint32_t classes(int64_t p) const {
        const char32_t a = at(p - 2), b = at(p - 1), c = at(p), d = at(p + 1);
        const bool bw = !blank(b) && !sep(b), cw = !blank(c) && !sep(c);
        uint32_t f = 0;
        f |= cw && !bw ? class_word_start : 0;
        f |= bw && !cw ? class_word_end : 0;
        f |= (sep(c) && !sep(b)) || (blank(b) && sep(c) && !blank(c)) ? class_punctuation_start : 0;
        f |= (sep(b) && !sep(c)) || (sep(b) && !blank(b) && blank(c)) ? class_punctuation_end : 0;
        if ((upper(c) && !upper(b)) ||
            (upper(b) && upper(a) && !upper(c) && cw && !lower_ascii(c)) ||
            (upper(b) && upper(a) && upper(c) && lower_ascii(d)))
            f |= class_sub_word_start | class_sub_word_end;
        f |= b == U'_' && cw && c != U'_' ? class_sub_word_start : 0;
        f |= c == U'_' && bw && b != U'_' ? class_sub_word_end : 0;
        f |= b == U'\n' || b == 0 ? class_line_start : 0;
        f |= c == U'\n' || c == 0 ? class_line_end : 0;
        f |= (f & class_line_start) && (f & class_line_end) ? class_empty_line : 0;
        f |= bw && cw ? class_inside_word : 0;
        f |= sep(c) && blank(b) ? class_blank_then_separator : 0;
        f |= sep(b) && blank(c) ? class_separator_then_blank : 0;
        if (opener(c) || (opener(b) && c != pair_of(b)) || (b == U',' && c != U',' && !blank(c)))
            f |= class_opening_side;
        if (closer(b) || (closer(c) && b != pair_of(c)) || (c == U',' && b != U',' && !blank(b)))
            f |= class_closing_side;
        return f;
    }
    int64_t step(int64_t p, bool forward) const {
        const int64_t size = int64_t(text.size());
        if (forward) {
            for (++p; p < size && at(p) == U'\u0301';)
                ++p;
            return p;
        }
        for (--p; p > 0 && at(p) == U'\u0301';)
            --p;
        return p;
    }
    int64_t find(int64_t p, bool forward, uint32_t mask) const {
        const int64_t bound = forward ? int64_t(text.size()) : 0;
        if (p == bound)
            return p;
        do
            p = step(p, forward);
        while (p != bound && !(classes(p) & mask));
        return p;
    }
};

} // namespace

// Texts of many tokens (a line feed is a token of its own, long lines are cut every 255 code
// points): every point's stops, and a move of many carets at once, equal the plain model's.
TEST_F(Movement, StopsAndManyCaretMovesFollowThePlainModel) {
    std::mt19937 random(55);
    const std::u32string alphabet = U"abcxyzABCXYZÉ\u0301_019 \t.,-()[]{}\n"; // LF last
    for (int round = 0; round < 4; ++round) {
        stop_model model;
        for (const char* c = separators; *c; ++c)
            model.separators += char32_t(*c);
        const size_t length = 200 + random() % 1200;
        for (size_t i = 0; i < length; ++i) {
            // Now and then a long line, longer than a token.
            if (random() % 200 == 0)
                for (int k = 0; k < 300; ++k)
                    model.text += alphabet[random() % (alphabet.size() - 1)];
            model.text += alphabet[random() % alphabet.size()];
        }
        open(model.text);
        const int64_t size = int64_t(model.text.size());
        SCOPED_TRACE("round " + std::to_string(round));
        for (uint32_t mask : {unit_words, unit_word_ends, unit_subwords, unit_subword_ends}) {
            for (bool forward : {true, false}) {
                SCOPED_TRACE("mask " + std::to_string(mask) + (forward ? " forward" : " back"));
                for (int64_t p = 0; p <= size; ++p)
                    ASSERT_EQ(view_step_by_class(*view, p, forward, mask),
                              model.find(p, forward, mask))
                        << "from " << p;
                // Carets at random places (some next to each other, so that they meet) move
                // together; carets landing on one place merge.
                std::vector<int64_t> from;
                for (int64_t p = 0; p <= size; ++p)
                    if (random() % 5 == 0)
                        from.push_back(p);
                std::vector<SelectionRegion> carets;
                std::vector<int64_t> want;
                for (int64_t p : from) {
                    carets.emplace_back(p, p);
                    want.push_back(model.find(p, forward, mask));
                }
                want.erase(std::unique(want.begin(), want.end()), want.end());
                view->selection->selection = region_set_in_bulk(carets);
                view_move_carets_by_class(*view, false, forward, mask,
                                          usubstring(buffer->word_separators()));
                std::vector<int64_t> got;
                for (const SelectionRegion& r : regions()) {
                    EXPECT_TRUE(r.empty());
                    got.push_back(r.b);
                }
                EXPECT_EQ(got, want);
            }
        }
    }
}

TEST_F(Movement, StopsWithCustomSeparators) {
    open(U"a.b-c d");
    // With '-' as the only separator the '.' is part of a word.
    ustring custom = U"-";
    std::vector<int64_t> got;
    for (int64_t p = 0; p < buffer->size();) {
        p = view_find_by_class(*view, p, true, class_word_start | class_word_end, custom);
        got.push_back(p);
    }
    EXPECT_EQ(got, (std::vector<int64_t>{3, 4, 5, 6, 7}));
    // No class at all: every caret goes to the end.
    EXPECT_EQ(view_find_by_class(*view, 0, true, 0, custom), 7);
}

TEST_F(Movement, CharactersOverClustersAndCollapsing) {
    // e + combining acute, a flag pair, an emoji joiner sequence.
    open(U"e\u0301\U0001F1E9\U0001F1EA\U0001F468\u200D\U0001F469!");
    caret(0);
    std::vector<int64_t> got;
    for (int i = 0; i < 5; ++i) {
        view_move_characters(*view, true, false);
        got.push_back(regions()[0].b);
    }
    EXPECT_EQ(got, (std::vector<int64_t>{2, 4, 7, 8, 8}));
    for (int i = 0; i < 4; ++i)
        view_move_characters(*view, false, false);
    EXPECT_EQ(regions()[0].b, 0);
    // A selection collapses to its end in the direction without moving further.
    select({SelectionRegion(2, 7)});
    view_move_characters(*view, false, false);
    EXPECT_EQ(spans_of(regions()), (spans{{2, 2}}));
    select({SelectionRegion(7, 2)});
    view_move_characters(*view, true, false);
    EXPECT_EQ(spans_of(regions()), (spans{{7, 7}}));
    // Extending keeps the anchor.
    select({SelectionRegion(2, 2)});
    view_move_characters(*view, true, true);
    EXPECT_EQ(spans_of(regions()), (spans{{2, 4}}));
}

TEST_F(Movement, ColumnKeptThroughShortLinesForgottenAfterHorizontalMove) {
    open(U"0123456789\nab\n0123456789\n0123456789");
    caret(7);
    view_move_lines(*view, true, false, false);
    EXPECT_EQ(regions()[0].b, 13); // the end of "ab"
    view_move_lines(*view, true, false, false);
    EXPECT_EQ(regions()[0].b, 14 + 7); // column 7 again
    EXPECT_EQ(regions()[0].xpos, 7 * cell);
    view_move_characters(*view, false, false);
    EXPECT_EQ(regions()[0].xpos, -1.0);
    view_move_lines(*view, true, false, false);
    EXPECT_EQ(regions()[0].b, 25 + 6);
}

TEST_F(Movement, MoveToLimitOnUpDown) {
    open(U"abc\ndef");
    struct row {
        int64_t from;
        bool forward, extend, limit;
        int64_t want;
    } rows[] = {
        {5, true, false, false, 5},  {5, true, false, true, 7},  {5, true, true, false, 7},
        {1, false, false, false, 1}, {1, false, false, true, 0}, {6, false, false, false, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.from);
        caret(r.from);
        view_move_lines(*view, r.forward, r.extend, r.limit);
        EXPECT_EQ(regions()[0].b, r.want);
    }
}

TEST_F(Movement, SmartHomeAndEnd) {
    // 0123 4567
    open(U"    foo\n    \nbar");
    struct row {
        int64_t from;
        int64_t want;
    } home[] = {
        {7, 4},   {4, 0},  {0, 4}, {2, 4}, // indented line: toggles
        {12, 8},  {8, 12},                 // a line of blanks
        {16, 13},                          // no indentation
    };
    for (const row& r : home) {
        SCOPED_TRACE(r.from);
        caret(r.from);
        view_move_carets_with_xpos(
            *view, false, [&](int64_t p, double x) { return view_line_begin_target(*view, p, x); });
        EXPECT_EQ(regions()[0].b, r.want);
    }
    caret(4);
    view_move_carets_with_xpos(
        *view, false, [&](int64_t p, double x) { return view_line_end_target(*view, p, x); });
    EXPECT_EQ(regions()[0].b, 7);
    EXPECT_EQ(regions()[0].xpos, DBL_MAX);
}

TEST_F(Movement, EndOnWrappedLine) {
    set("word_wrap", value::construct_from_bool(true));
    open(U"aaaa bbbb cccc dddd\nx");
    view->set_viewport_width(100);
    caret(0);
    auto end = [&] {
        view_move_carets_with_xpos(
            *view, false, [&](int64_t p, double x) { return view_line_end_target(*view, p, x); });
        return regions()[0].b;
    };
    int64_t first = end();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 19);
    EXPECT_EQ(end(), 19);
    // Home on the continuation goes to the display line start first.
    caret(17);
    view_move_carets_with_xpos(
        *view, false, [&](int64_t p, double x) { return view_line_begin_target(*view, p, x); });
    EXPECT_GT(regions()[0].b, 0);
    EXPECT_LT(regions()[0].b, 17);
}

TEST_F(Movement, BracketTargets) {
    // 0123456
    // x(abc)y
    open(U"x(abc)y");
    struct row {
        int64_t from;
        bool outer;
        int64_t want;
    } rows[] = {
        {4, false, 5}, {5, false, 2}, {2, false, 5}, {4, true, 6},  {2, true, 6},
        {5, true, 1},  {1, false, 6}, {6, false, 1}, {0, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.from) + (r.outer ? " outer" : ""));
        EXPECT_EQ(view_bracket_target(*view, r.from, r.outer), r.want);
    }
}

TEST_F(Movement, FileStartAndEnd) {
    open(U"abc\ndef");
    select({SelectionRegion(2, 5)});
    view_move_to_file_end(*view, true);
    EXPECT_EQ(spans_of(regions()), (spans{{2, 7}}));
    view_move_to_file_start(*view, false);
    EXPECT_EQ(spans_of(regions()), (spans{{0, 0}}));
}

TEST_F(Movement, LineBoundaries) {
    open(U"ab\ncd\n");
    EXPECT_EQ(view_step_line_boundary(*view, 0, true), 2);
    EXPECT_EQ(view_step_line_boundary(*view, 2, true), 5);
    EXPECT_EQ(view_step_line_boundary(*view, 5, true), 6);
    EXPECT_EQ(view_step_line_boundary(*view, 6, false), 3);
    EXPECT_EQ(view_step_line_boundary(*view, 3, false), 0);
}

namespace {

std::u32string numbered_lines(int n) {
    std::u32string text;
    for (int i = 0; i < n; ++i) {
        if (i)
            text += U'\n';
        text += U"line";
    }
    return text;
}

} // namespace

TEST_F(Movement, PagesInAFixedViewport) {
    open(numbered_lines(50));
    const double limit = view->content_scroll_limit().y;
    ASSERT_EQ(view_lines_per_page(*view), 10);
    struct row {
        int first_line;
        double viewport_y;
        bool forward;
        bool extend;
        int want_line;
        // The viewport moves by a page within the content and stays at the end; a lone region
        // is then shown with its surroundings, so an extended selection scrolls back towards
        // its anchor, which ends up in view first.
        double want_y;
    } rows[] = {
        {0, 0, true, false, 10, 160},
        // The anchor at y 0 is shown (the view goes to 0), then the caret at 160, centred.
        {0, 0, true, true, 10, 160 - 144 + 72},
        {25, 320, true, false, 35, 480},
        {25, 320, false, false, 15, 160},
        // The anchor at 400 below the view at 160: 400 - 304 + 72 down; then the caret at 240
        // above that view: 240 - 328 - 72 up.
        {25, 320, false, true, 15, 168},
        {5, 0, false, false, 0, 0},
        {49, limit, true, false, 49, limit},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.first_line) + (r.forward ? " down" : " up") +
                     (r.extend ? " extending" : ""));
        int64_t from = r.first_line * 5;
        caret(from);
        view->set_viewport_position({0, r.viewport_y}, false);
        view_move_pages(*view, r.forward, r.extend);
        int64_t want = std::min<int64_t>(r.want_line * 5, buffer->size());
        if (r.first_line == 49)
            want = buffer->size();
        EXPECT_EQ(regions()[0].b, want);
        EXPECT_EQ(regions()[0].a, r.extend ? from : want);
        EXPECT_EQ(view->viewport_position.y, r.want_y);
    }
}

TEST_F(Movement, ViewportLowerThanALineStillPages) {
    open(numbered_lines(5));
    view->viewport_size = {400, 5};
    EXPECT_EQ(view_lines_per_page(*view), 1);
    caret(0);
    EXPECT_TRUE(view_move_pages(*view, true, false));
    EXPECT_EQ(regions()[0].b, 5);
}

TEST_F(Movement, SelectLinesTwiceGivesThreeCarets) {
    open(U"abcdef\nabcdef\nabcdef\nabcdef");
    caret(3);
    view_add_lines_to_selection(*view, true);
    view_add_lines_to_selection(*view, true);
    EXPECT_EQ(spans_of(regions()), (spans{{3, 3}, {10, 10}, {17, 17}}));
}

TEST_F(Movement, CaretsMovedIntoEachOtherMerge) {
    open(U"abc\ndef");
    select({SelectionRegion(0, 0), SelectionRegion(1, 1), SelectionRegion(5, 5)});
    view_move_characters(*view, false, false);
    EXPECT_EQ(spans_of(regions()), (spans{{0, 0}, {4, 4}}));
    view_move_to_file_end(*view, false);
    EXPECT_EQ(spans_of(regions()), (spans{{7, 7}}));
}

TEST_F(Movement, WholeLinesGrowByALine) {
    open(U"ab\ncd\nef\n");
    caret(1);
    view_select_whole_lines(*view, true);
    EXPECT_EQ(spans_of(regions()), (spans{{0, 3}}));
    view_select_whole_lines(*view, true);
    EXPECT_EQ(spans_of(regions()), (spans{{0, 6}}));
    caret(4);
    view_select_whole_lines(*view, false);
    EXPECT_EQ(spans_of(regions()), (spans{{6, 3}}));
    view_select_whole_lines(*view, false);
    EXPECT_EQ(spans_of(regions()), (spans{{6, 0}}));
}

TEST_F(Movement, ScrollLinesKeepsTheCaretVisible) {
    open(numbered_lines(40));
    caret(0);
    view->set_viewport_position({0, 0}, false);
    view_scroll_lines(*view, -3, 0);
    EXPECT_EQ(view->viewport_position.y, 3 * line);
    // The caret moved down to the first whole line shown.
    EXPECT_EQ(regions()[0].b, 3 * 5);
}

TEST_F(Movement, BlockCaretExtendingDownKeepsTheCharacterUnderIt) {
    set("inverse_caret_state", value::construct_from_bool(true));
    open(U"abcdef\nabcdef\nabcdef");
    select({SelectionRegion(1, 3)});
    view_move_lines(*view, true, true, false);
    // The block shows the character before b: the move starts there (at b's x) and adds one, so
    // the selection still holds a block's width on the new line.
    EXPECT_EQ(spans_of(regions()), (spans{{1, 11}}));
    // Without the block caret the move starts from b itself.
    set("inverse_caret_state", value::construct_from_bool(false));
    select({SelectionRegion(1, 3)});
    view_move_lines(*view, true, true, false);
    EXPECT_EQ(spans_of(regions()), (spans{{1, 10}}));
}

namespace {

// Display columns of every caret position of each line by Python's unicodedata: a tab to the
// next multiple of `tab`, East Asian Width W and F two cells, anything else one. One run of Python
// for all lines: it starts slowly on a loaded machine.
std::vector<std::vector<int>> python_columns(const std::vector<std::u32string>& lines, int tab) {
    std::string script = "import sys, unicodedata\n"
                         "for s in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
                         "    c = 0\n"
                         "    out = [0]\n"
                         "    for ch in s:\n"
                         "        if ch == '\\t':\n"
                         "            c = (c // " +
                         std::to_string(tab) + " + 1) * " + std::to_string(tab) +
                         "\n"
                         "        else:\n"
                         "            c += 2 if unicodedata.east_asian_width(ch) in 'WF' else 1\n"
                         "        out.append(c)\n"
                         "    print(' '.join(map(str, out)))\n";
    std::string dir = ::testing::TempDir();
    std::string script_path = dir + "/columns.py", input_path = dir + "/columns.txt";
    FILE* f = fopen(script_path.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    f = fopen(input_path.c_str(), "w");
    for (const std::u32string& line : lines)
        fputs((ustring_to_string(ustring(line)) + "\n").c_str(), f);
    fclose(f);
    std::string command = "python3 " + script_path + " < " + input_path;
    FILE* p = popen(command.c_str(), "r");
    std::vector<std::vector<int>> out;
    char row[4096];
    while (p && fgets(row, sizeof row, p)) {
        out.emplace_back();
        int v, n;
        for (const char* c = row; sscanf(c, "%d%n", &v, &n) == 1; c += n)
            out.back().push_back(v);
    }
    if (p)
        pclose(p);
    return out;
}

} // namespace

TEST_F(Movement, ColumnSelectionLandsOnTheModelsColumn) {
    // Fullwidth letters (F) are two cells in the font too.
    fonts.m_font.special[U'Ａ'] = 2 * cell;
    // Tabs in tokens of their own, as syntaxes lex them.
    buffer = make_sp<TextBuffer>(plain_lexer(false), nullptr);
    const std::vector<std::u32string> lines = {
        U"\tab", U"漢字x", U"a\tb", U"ab漢c", U"ＡＡz", U"\t  q", U"abcdef",
    };
    std::u32string text;
    for (const std::u32string& l : lines)
        text += l + U"\n";
    open(text);
    // After the tab on the first line: column 4.
    caret(1);
    for (size_t i = 1; i < lines.size(); ++i)
        view_add_lines_to_selection(*view, true);
    std::vector<SelectionRegion> got = regions();
    ASSERT_EQ(got.size(), lines.size()) << describe(got);
    std::vector<std::vector<int>> all_columns = python_columns(lines, 4);
    ASSERT_EQ(all_columns.size(), lines.size());
    int64_t line_start = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<int>& columns = all_columns[i];
        ASSERT_EQ(columns.size(), lines[i].size() + 1);
        SCOPED_TRACE(i);
        int64_t col = got[i].b - line_start;
        ASSERT_GE(col, 0);
        ASSERT_LE(col, int64_t(lines[i].size()));
        EXPECT_EQ(columns[size_t(col)], 4);
        EXPECT_EQ(view->layout_point_of(got[i].b).x, view->layout_point_of(1).x);
        line_start += int64_t(lines[i].size()) + 1;
    }
}

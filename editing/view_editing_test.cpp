// The positional operations of the view (lines, words, indentation levels, indented blocks) and
// the view's answers to key-binding context conditions, as tables.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "editing_test_support.h"
#include "font_factory.h"
#include "json.h"
#include "layout_test_support.h"
#include "text_buffer.h"
#include "view_editing.h"
#include "view_test_support.h"

namespace {

using edit_test::open;

// A parse failure is recorded by EXPECT_TRUE and does not stop the helper, so it names the bad
// operand and still returns a condition. The operand is JSON text: a string operand needs its own
// quotes inside the C++ literal.
context_condition condition(const char* key, int oper, const char* operand_json, bool all) {
    context_condition c;
    c.key = substring(key);
    c.oper = oper;
    value v;
    EXPECT_TRUE(parse_json(operand_json, v)) << operand_json;
    c.operand = v;
    c.match_all = all;
    return c;
}

} // namespace

// The rows of the text start at 0, 12, 13, 28, 37, 38 and 44, with the empty ones at 12 and 37;
// the offsets below count from these.
TEST(ViewEditing, WordsLinesAndLevels) {
    auto s = open("a.txt", "¦foo bar.baz\n\n\tindented line\n\t\tdeeper\n\n\tback\nend");
    TextBufferView& v = s->view();
    struct word_case {
        int64_t p;
        SelectionRegion want;
    } words[] = {
        {0, {0, 3}},    // a word start: to its end
        {3, {0, 3}},    // a word end: back to its start
        {5, {4, 7}},    // inside a word
        {7, {4, 7}},    // before '.': the word it ends
        {12, {12, 12}}, // the empty line
    };
    for (const word_case& c : words) {
        SelectionRegion got = view_word_region(v, c.p);
        // Only the ordered ends are compared, so the direction of the returned region is not
        // tested here.
        EXPECT_EQ(got.begin(), c.want.begin()) << c.p;
        EXPECT_EQ(got.end(), c.want.end()) << c.p;
    }
    EXPECT_EQ(view_line_start(v, 5), 0);
    EXPECT_EQ(view_line_end(v, 5), 11);
    EXPECT_EQ(view_full_line_end(v, 5), 12);
    // A point far past the text gives the size rather than an error.
    EXPECT_EQ(view_line_end(v, 1000), s->buffer().size());
    EXPECT_EQ(edit_test::utf8(view_line_indentation(v, 20)), "\t");
    // Levels with tab_size 4: a tab is one level; blank lines take the next line's level.
    EXPECT_EQ(view_indent_level(v, 13, false), 1);
    EXPECT_EQ(view_indent_level(v, 28, false), 2);
    // Position 36 is the line feed ending the deeper line. The width is measured from the position
    // itself, so the search crosses it and the empty line at 37 and finds the single tab before
    // "back".
    EXPECT_EQ(view_indent_level(v, 36, true), 1);
    EXPECT_EQ(view_indent_level(v, 0, true), 0);
    // The block around "indented line": blank lines take the level of the line after them.
    SelectionRegion block = view_indented_region(v, 15);
    // The block runs from 12 to 44. The empty line at 12 joins because the indented line below it
    // gives it level 1; the first line and "end", both at level 0, bound it.
    EXPECT_EQ(edit_test::utf8(s->buffer().substr(block)),
              "\n\tindented line\n\t\tdeeper\n\n\tback\n");
    // Around "deeper" only the deeper line.
    EXPECT_EQ(edit_test::utf8(s->buffer().substr(view_indented_region(v, 30))), "\t\tdeeper\n");
    // A point on an unindented line has no block; otherwise every line would count as at least as
    // deep.
    EXPECT_TRUE(view_indented_region(v, 2).empty());
}

TEST(ViewEditing, IndentLevelsWithTabSizeThree) {
    auto s = open("a.txt", "x\n ¦a\n  b\n   c\n    d\n      e");
    s->set_setting("tab_size", value::construct_int(3));
    // The lines are indented by 1, 2, 3, 4 and 6 spaces. With stops of three columns, rounding up
    // makes one to three spaces level 1, and four and six level 2.
    const int64_t starts[] = {2, 5, 9, 14, 20};
    const int32_t levels[] = {1, 1, 1, 2, 2};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(view_indent_level(s->view(), starts[i], false), levels[i]) << i;
}

TEST(ViewEditing, ContextConditions) {
    struct context_case {
        const char* marked;
        context_condition c;
        view_context_answer want;
    };
    const auto yes = view_context_answer::yes;
    const auto no = view_context_answer::no;
    // Where one region is empty and the other is not, match_all decides the answer. Patterns are
    // escaped twice, for C++ and for JSON. The text before a selected "ab" includes "ab" itself,
    // and an unclosed "(" is expected to give no instead of throwing.
    const context_case cases[] = {
        {"a¦\nb¦", condition("num_selections", 0, "2", false), yes},
        {"a¦", condition("num_selections", 1, "2", false), yes},
        {"a¦\n‹b›", condition("selection_empty", 0, "true", true), no},
        {"a¦\n‹b›", condition("selection_empty", 0, "true", false), yes},
        {"a¦\n‹b›", condition("selection_empty", 1, "true", true), no},
        {"  ¦\n\t¦", condition("preceding_text", 4, "\"^\\\\s*$\"", true), yes},
        {"  ¦\nx¦", condition("preceding_text", 4, "\"^\\\\s*$\"", true), no},
        {"x ‹ab›c", condition("preceding_text", 2, "\"x ab\"", true), yes},
        {"a¦)", condition("following_text", 4, "\"^\\\\)\"", true), yes},
        {"‹abc›", condition("text", 0, "\"abc\"", true), no},
        {"‹abc›", condition("text", 2, "\"a.c\"", true), yes},
        {"‹abc›", condition("text", 5, "\"z\"", true), yes},
        {"a¦", condition("text", 4, "\"(\"", true), no},
        {"a¦", condition("setting.auto_match_enabled", 0, "true", false), yes},
        {"a¦", condition("setting.color_scheme", 0, "true", false), no},
        {"a¦", condition("setting.nothing", 1, "true", false), yes},
        {"a¦", condition("has_next_field", 0, "false", false), yes},
        {"a¦", condition("is_recording_macro", 0, "false", false), yes},
        {"a¦", condition("control", 0, "\"x\"", false), view_context_answer::unknown},
    };
    for (const context_case& c : cases) {
        SCOPED_TRACE(std::string(c.marked) + " " + c.c.key.to_string());
        // Each row gets a fresh session, because its marked text also sets the carets and
        // selections.
        auto s = open("a.txt", c.marked);
        EXPECT_EQ(view_query_context(s->view(), c.c), c.want);
    }
    // The last commands by name.
    auto s = open("a.txt", "¦");
    // Backspace removes the letter just typed, so it changes the text and follows the insert as
    // the latest modifying command too.
    s->press("a");
    s->press("backspace");
    EXPECT_EQ(view_query_context(s->view(), condition("last_command", 0, "\"left_delete\"", false)),
              yes);
    EXPECT_EQ(
        view_query_context(s->view(), condition("last_modifying_command", 1, "\"insert\"", false)),
        yes);
}

using editing_test::fixed_fonts;

TEST(ViewEditing, ShowPointScrollsTheLeastOrToTheMiddle) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line\n";
    auto s = open("a.txt", text);
    // The fonts are declared before the view that receives their address, so they are destroyed
    // after this handle to it.
    fixed_fonts fonts;
    SP<TextBufferView> v = make_sp<TextBufferView>(s->view().buffer, &fonts);
    v->set_settings(s->view().view_settings);
    edit_session::run_ui_work();
    v->viewport_size = {200, 160};
    // The wanted offsets below are worked out from 16-unit rows, so the test stops here if the
    // height differs.
    ASSERT_EQ(v->line_height(), 16);
    // Each line is four letters and a line feed, so row r starts at offset 5r.
    auto row = [&](int r) { return int64_t(r) * 5; };
    // Row 10 starts at 160, which is 16 past the rect's bottom at 144. Centring puts a row 72
    // below the top: 160 - 72 = 88, and row 5 gives 80 - 72 = 8. Row 2 would give -40 and stops at
    // 0.
    struct show_case {
        const char* name;
        double from_y;
        int row;
        bool surrounds;
        double want_y;
    } cases[] = {
        // The rect is 160 - 16 high: rows 0 to 8 show from y 0.
        {"a visible point never scrolls", 0, 3, false, 0},
        {"the row at the rect's bottom", 0, 9, false, 0},
        {"one row below scrolls by the overflow", 0, 10, false, 16},
        {"with surrounds to the middle", 0, 10, true, 16 + 72},
        {"above scrolls up to it", 320, 5, false, 80},
        {"above with surrounds", 320, 5, true, 8},
        {"never past the top", 320, 2, true, 0},
    };
    for (const show_case& c : cases) {
        SCOPED_TRACE(c.name);
        v->set_viewport_position({0, c.from_y}, false);
        view_show_point(*v, row(c.row), c.surrounds, false);
        EXPECT_EQ(v->viewport_position.y, c.want_y);
    }
    edit_session::run_ui_work();
}

TEST(ViewEditing, ShowingSeveralCaretsScrollsToTheNearest) {
    // Lines of many lengths, so that carets lie left and right of the visible columns too.
    std::string text;
    // 7 and 61 share no factor, so the lengths take each value from 0 to 60 once before repeating.
    for (int i = 0; i < 200; ++i)
        text += std::string(static_cast<size_t>(i * 7 % 61), 'x') + "\n";
    auto s = open("a.txt", text);
    fixed_fonts fonts;
    SP<TextBufferView> v = make_sp<TextBufferView>(s->view().buffer, &fonts);
    v->set_settings(s->view().view_settings);
    edit_session::run_ui_work();
    v->viewport_size = {200, 160};
    const auto size = static_cast<int64_t>(text.size());
    // The fixed seed repeats the same rounds on each run, so a reported round number can be
    // replayed.
    std::mt19937 rng(5);
    for (int round = 0; round < 60; ++round) {
        std::vector<SelectionRegion> carets;
        // The start is below 300, well inside the text, so there is at least one caret. Steps of
        // at least 1 keep the positions distinct and ascending; every third round is dense, the
        // others sparse.
        for (int64_t p = static_cast<int64_t>(rng() % 300); p < size;
             p += 1 + static_cast<int64_t>(rng() % (round % 3 == 0 ? 40 : 900)))
            carets.emplace_back(p, p);
        const vec2 from = {static_cast<double>(rng() % 3) * 150.0,
                           static_cast<double>(rng() % 200) * 16.0};
        // Every caret measured: none inside the visible rectangle leaves the view alone,
        // otherwise the first of the nearest is shown.
        v->set_viewport_position(from, false);
        const view_rect r = view_visible_rect(*v);
        bool any_inside = false;
        size_t nearest = carets.size();
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < carets.size(); ++i) {
            // Removing the top padding turns the layout point into the top of the row, which is
            // what gets compared with the rectangle.
            vec2 at = v->layout_point_of(carets[i].b);
            at.y -= v->draw.line_padding_top;
            any_inside = any_inside ||
                         (r.left <= at.x && at.x < r.right && r.top <= at.y && at.y < r.bottom);
            // Distance is taken to two corners, not to the nearest edge. For a rectangle from (0,
            // 0) to (200, 144), a caret at (0, 160) is 160 away by the top left corner, though
            // only 16 below the bottom.
            const double d = std::min(std::hypot(at.x - r.right, at.y - r.bottom),
                                      std::hypot(at.x - r.left, at.y - r.top));
            // The strict comparison keeps the earlier caret on a tie.
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        vec2 want = from;
        if (!any_inside && nearest < carets.size()) {
            // The expected position comes from really showing the chosen caret, so horizontal
            // scrolling is covered without repeating its arithmetic.
            view_show_point(*v, carets[nearest].b, false, true);
            want = v->viewport_position;
        }
        // Showing the expected caret may have scrolled the view, so the tested call must start
        // again from the same place.
        v->set_viewport_position(from, false);
        view_show_regions(*v, carets, false);
        EXPECT_EQ(v->viewport_position.x, want.x) << "round " << round;
        EXPECT_EQ(v->viewport_position.y, want.y) << "round " << round;
    }
    edit_session::run_ui_work();
}

// The movement and selection commands through the command table: argument decoding, enabling,
// and the undo entries they leave.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "json.h"
#include "selection_commands.h"
#include "text_buffer.h"
#include "text_command.h"
#include "text_scope_selectors.h"
#include "view_editing.h"
#include "view_test_support.h"

using namespace editing_test;

namespace {

// The host is built by start() because it needs the view that open() prepares, so each test calls
// start() before enabled() or run().
struct Commands : ViewFixture {
    void SetUp() override { install_text_scope_selectors(); }
    void TearDown() override {
        // The host was built on the fixture's view, so it goes before the base class tears that
        // down.
        host.reset();
        ViewFixture::TearDown();
    }
    std::unique_ptr<headless_text_host> host;
    void start(const std::u32string& text, bool multi_line = true) {
        open(text);
        host = std::make_unique<headless_text_host>(view, multi_line);
    }
    // A parse failure is recorded without stopping the test, and the value is returned regardless;
    // the printed JSON shows which row was malformed.
    static value args(const char* json) {
        value v;
        EXPECT_TRUE(parse_json(substring(json), v)) << json;
        return v;
    }
    bool enabled(const char* name, const char* json) {
        return host->find_command(substring(name))->is_enabled(args(json));
    }
    // Without JSON the command gets a null value, as opposed to an empty object.
    bool run(const char* name, const char* json = "null") {
        return host->run_command(substring(name), args(json));
    }
};

} // namespace

// Rows marked disabled are run as well, and the caret must stay at 0. In "abc def" the first word
// ends at 3, the second begins at 4 and the text ends at 7, which is also where "stops" with no
// class set arrives.
TEST_F(Commands, MoveArgumentsOfAnyKind) {
    start(U"abc def");
    caret(0);
    struct row {
        const char* json;
        bool enabled;
        int64_t caret_after;
    } rows[] = {
        {R"({"by": "characters"})", false, 0},
        {R"({"by": "characters", "forward": 1})", false, 0},
        {R"({"by": 5, "forward": true})", false, 0},
        {R"([1, 2])", false, 0},
        {R"("words")", false, 0},
        {R"(null)", false, 0},
        {R"({"by": "nonsense", "forward": true})", false, 0},
        {R"({"by": "characters", "forward": true})", true, 1},
        {R"({"by": "word_ends", "forward": true})", true, 3},
        {R"({"by": "wordends", "forward": true})", true, 3},
        {R"({"by": "stops", "forward": true})", true, 7},
        {R"({"by": "stops", "forward": true, "word_begin": true})", true, 4},
        {R"({"by": "stops", "forward": true, "word_end": true, "separators": " "})", true, 3},
        {R"({"by": "line_boundaries", "forward": true})", true, 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.json);
        // Each row starts from 0, so a move in one row cannot affect the next.
        caret(0);
        EXPECT_EQ(enabled("move", r.json), r.enabled);
        run("move", r.json);
        EXPECT_EQ(regions()[0].b, r.caret_after);
    }
}

TEST_F(Commands, MoveInASingleLineWidget) {
    set("is_widget", value::construct_from_bool(true));
    start(U"abc", false);
    caret(3);
    EXPECT_FALSE(enabled("move", R"({"by": "characters", "forward": true})"));
    EXPECT_TRUE(enabled("move", R"({"by": "characters", "forward": false})"));
    // The region already reaches the end of the text, yet the move is enabled because a non-empty
    // region counts as movable.
    select({{1, 3}});
    EXPECT_TRUE(enabled("move", R"({"by": "characters", "forward": true})"));
    // Up and down fall through to other bindings.
    caret(3);
    EXPECT_FALSE(enabled("move", R"({"by": "lines", "forward": true})"));
    EXPECT_FALSE(enabled("move", R"({"by": "lines", "forward": false})"));
}

TEST_F(Commands, MoveToAndOthers) {
    // The brackets are at 3 and 6, the newline at 7, and the second line runs from 8 to 16. So
    // "bol" stops at 2, after the indentation, while "hardbol" goes to 0, and select_lines takes
    // column 5 to 8 + 5 = 13.
    start(U"  x(ab)\nline two");
    struct row {
        const char* name;
        const char* json;
        SelectionRegion from;
        spans want;
    } rows[] = {
        {"move_to", R"({"to": "bol"})", {6, 6}, {{2, 2}}},
        {"move_to", R"({"to": "hardbol"})", {6, 6}, {{0, 0}}},
        {"move_to", R"({"to": "eol", "extend": true})", {1, 1}, {{1, 7}}},
        {"move_to", R"({"to": "eof"})", {1, 1}, {{16, 16}}},
        {"move_to", R"({"to": "brackets"})", {5, 5}, {{6, 6}}},
        {"move_to", R"({"to": "brackets", "force_outer": true})", {5, 5}, {{7, 7}}},
        {"move_to", R"({"to": "nowhere"})", {5, 5}, {{5, 5}}},
        {"move_to", R"("bof")", {5, 5}, {{5, 5}}},
        {"select_all", "null", {5, 5}, {{0, 16}}},
        {"invert_selection", "null", {0, 16}, {{0, 0}}},
        {"select_lines", "null", {5, 5}, {{5, 5}}},
        {"select_lines", "{}", {5, 5}, {{5, 5}, {13, 13}}},
        {"split_selection_into_lines", "null", {0, 16}, {{0, 7}, {8, 16}}},
        {"expand_selection", R"({"to": "word"})", {9, 9}, {{8, 12}}},
        {"expand_selection", R"({"to": "line"})", {9, 9}, {{8, 16}}},
        {"expand_selection", R"({"to": "line_without_eol"})", {2, 2}, {{0, 7}}},
        {"expand_selection", R"({"to": "brackets", "brackets": "q"})", {5, 5}, {{4, 6}}},
        {"expand_selection", R"({"to": "brackets", "brackets": "["})", {5, 5}, {{5, 5}}},
        {"expand_selection", R"({"to": 3})", {5, 5}, {{5, 5}}},
        {"scroll_lines", R"({"amount": "x"})", {5, 5}, {{5, 5}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + r.json);
        select({r.from});
        // The result of run is ignored, since rows with unusable arguments are judged by their
        // selection staying put.
        run(r.name, r.json);
        EXPECT_EQ(spans_of(regions()), r.want);
    }
}

TEST_F(Commands, ScrollLinesTakesRealAmounts) {
    std::u32string text;
    for (int i = 0; i < 40; ++i)
        text += U"line\n";
    start(text);
    caret(0);
    // A negative amount increases the viewport's y. The command narrows the number to float, and
    // 2.5 is exact there, so the comparison can be exact too.
    run("scroll_lines", R"({"amount": -2.5})");
    EXPECT_EQ(view->viewport_position.y, 2.5 * line);
}

TEST_F(Commands, ExpansionsAreUndoneOneByOne) {
    // The parentheses are at 1 and 7. From 4 the first expansion gives their inside, [2, 7], and
    // the second takes in the brackets, [1, 8].
    start(U"f(a[b]c)");
    caret(4);
    run("expand_selection", R"({"to": "brackets"})");
    run("expand_selection", R"({"to": "brackets"})");
    // The buffer matches parentheses only: their inside, then the pair.
    EXPECT_EQ(spans_of(regions()), (spans{{1, 8}}));
    // Two entries show that the expansions were not merged, which lets one soft undo return to [2,
    // 7] and not to the caret.
    EXPECT_EQ(buffer->undo_history().undo_stack.size(), 2u);
    ASSERT_TRUE(run("soft_undo"));
    EXPECT_EQ(spans_of(regions()), (spans{{2, 7}}));
}

// The insert, overwrite, append, indent, unindent and reindent commands' own cases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing_test_support.h"
#include "json.h"
#include "text_buffer.h"
#include "text_command.h"

namespace {

using edit_test::open;
using edit_test::with_marks;

// A malformed literal is reported with its text, but the test goes on with whatever value the
// parser left.
value json(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(text, v)) << text;
    return v;
}

// `before` and `after` are texts with marks: ¦ is a caret and ‹ › enclose a selection. `args` is
// JSON, where "null" stands for no arguments.
struct command_case {
    const char* name;
    const char* before;
    const char* command;
    const char* args;
    const char* after;
};

} // namespace

TEST(InsertDeleteCommands, Table) {
    const command_case cases[] = {
        {"overwrite replaces as many characters", "a¦bcd", "overwrite", R"({"characters": "XY"})",
         "aXY¦d"},
        {"overwrite stops at the line end", "a¦b\ncd", "overwrite", R"({"characters": "XYZ"})",
         "aXYZ¦\ncd"},
        {"overwrite a selection", "‹ab›cd", "overwrite", R"({"characters": "X"})", "X¦cd"},
        {"append at the end, caret kept", "a¦b", "append", R"({"characters": "!"})", "a¦b!"},
        {"append to an empty buffer puts the caret at 0", "¦", "append", R"({"characters": "out"})",
         "¦out"},
        {"insert with invalid UTF-8 types nothing", "a¦", "insert", "{\"characters\": \"\xff\"}",
         "a¦"},
        {"indent skips empty lines, not blank ones", "‹a\n\n  \nb›", "indent", "null",
         "\t‹a\n\n\t  \n\tb›"},
        {"unindent takes a tab before spaces", "‹\t  a\n    b\n  c›", "unindent", "null",
         "‹  a\nb\nc›"},
        {"reindent one line: an empty indentation becomes a tab", "x\n¦y", "reindent", "null",
         "x\n\t¦y"},
        {"reindent without force keeps it empty", "x\n¦y", "reindent",
         R"({"single_line": true, "force_indent": false})", "x\n¦y"},
    };
    // Each row opens its own text, so no row depends on another. In the first, "XY" takes the
    // place of "bc" and the caret ends behind it; in the second, only "b" can be replaced, so "YZ"
    // is added before the line feed.
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = open("a.txt", c.before);
        s->run(c.command, json(c.args));
        EXPECT_EQ(with_marks(*s), c.after);
        std::string why;
        EXPECT_TRUE(s->buffer().check_invariant(&why)) << why;
    }
}

TEST(InsertDeleteCommands, ReadOnlyAndSingleLine) {
    auto s = open("a.txt", "ab¦");
    s->buffer().set_read_only(true);
    // Typing, a line break, both deletions and a bracket must all leave a read-only text as it is,
    // and so must an append without "force".
    for (const char* key : {"x", "enter", "backspace", "delete", "("})
        s->press(key);
    s->run("append", json(R"({"characters": "!"})"));
    EXPECT_EQ(with_marks(*s), "ab¦");
    // "force" writes into a read-only buffer and leaves it read-only.
    s->run("append", json(R"({"characters": "!", "force": true})"));
    EXPECT_EQ(edit_test::utf8(s->text()), "ab!");
    EXPECT_TRUE(s->buffer().read_only());

    // A single-line input keeps the typed text up to its first line feed.
    auto w = open("a.txt", "¦");
    // This second host drives the same view; its `false` makes it a single-line one, so commands
    // run through it cut their text at the line feed.
    headless_text_host single(w->view_ref(), false);
    ASSERT_TRUE(single.run_command("insert", json(R"({"characters": "a\nb"})")));
    ASSERT_TRUE(single.run_command("append", json(R"({"characters": "c\nd"})")));
    // "a\nb" is cut to "a" and "c\nd" to "c"; the append adds behind the insert.
    EXPECT_EQ(edit_test::utf8(w->text()), "ac");
}

TEST(InsertDeleteCommands, TabSizeSettingsOfAnyKind) {
    // Bad tab sizes are clamped (1..1024) or ignored; typing still works.
    for (const char* size : {"0", "-1", "\"4\"", "4000", "1.5", "null"}) {
        // The values cover zero, a negative number, a string, one beyond the upper limit, a
        // fraction and null.
        SCOPED_TRACE(size);
        auto s = open("a.txt", "x {¦");
        s->set_setting("translate_tabs_to_spaces", value::construct_from_bool(true));
        s->set_setting("tab_size", json(size));
        const int32_t t = s->buffer().tab_size();
        EXPECT_GE(t, 1);
        EXPECT_LE(t, 1024);
        // These keys work with the tab size. What they type is not compared; the test asks just
        // that the buffer stays consistent.
        s->press("tab");
        s->press("backspace");
        s->press("enter");
        std::string why;
        EXPECT_TRUE(s->buffer().check_invariant(&why)) << why;
    }
}

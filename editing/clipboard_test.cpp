// Copy, cut and paste through the in-memory clipboard, and the private record's bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clipboard_ops.h"
#include "clipboard_record.h"
#include "clipboard_service.h"
#include "json.h"
#include "text_command.h"
#include "view_test_support.h"

using namespace editing_test;

namespace {

// Taking ints lets rows hold 0xFF without a narrowing error, and zero bytes that would end a plain
// string literal.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list)
        out += char(b);
    return out;
}

// Runs commands on a view against the memory clipboard. That clipboard and the paste hooks outlive
// a single test, so both are reset before each one. `host` is built from the current `view`, so a
// test calls with_host after open and again after each further open.
struct Clipboard : ViewFixture {
    void SetUp() override {
        clip().text[0].clear();
        clip().record[0].clear();
        clip().text[1].clear();
        clip().record[1].clear();
        set_paste_hooks({});
    }
    void TearDown() override {
        // The host was built from the view, so it goes before the base fixture takes its own state
        // down.
        host.reset();
        set_paste_hooks({});
        ViewFixture::TearDown();
    }
    static memory_clipboard& clip() { return default_memory_clipboard(); }
    std::unique_ptr<headless_text_host> host;
    void with_host(bool multi_line = true) {
        host = std::make_unique<headless_text_host>(view, multi_line);
    }
    // Without `json` the command gets a default-constructed value. Bad JSON is reported as a test
    // failure but does not stop the command from running. The result is what run_command returns,
    // which is false for a disabled command.
    bool run(const char* name, const char* json = nullptr) {
        value args;
        if (json) {
            EXPECT_TRUE(parse_json(substring(json), args)) << json;
        }
        return host->run_command(substring(name), args);
    }
    // Reads slot 0, the system clipboard; the selection clipboard keeps no record when written
    // through the service.
    clipboard_record record() {
        clipboard_record r;
        EXPECT_TRUE(read_clipboard_record(clip().record[0], r));
        return r;
    }
};

} // namespace

TEST(ClipboardRecord, GoldenBytesAndForgeries) {
    clipboard_record r{true, "Packages/Python/Python.lumarin-syntax", "  \t"};
    // 37 is the byte length of the syntax path and the later 3 that of the indentation, two spaces
    // and a tab.
    std::string want = bytes({3, 0, 0, 0, 1, 37, 0, 0, 0}) +
                       "Packages/Python/Python.lumarin-syntax" + bytes({3, 0, 0, 0}) + "  \t";
    EXPECT_EQ(write_clipboard_record(r), want);
    // Each rejected row breaks one thing. The version 2 row is a complete 13-byte record apart
    // from its version, so only the version check can refuse it. In the last row the flag is 7,
    // which reads as true because any nonzero byte does, and 0xAA follows the one-byte indentation
    // and is ignored.
    struct forged {
        const char* why;
        std::string bytes;
        bool accepted;
        clipboard_record expected;
    } rows[] = {
        {"empty", "", false, {}},
        {"short", bytes({3, 0, 0}), false, {}},
        {"version only", bytes({3, 0, 0, 0}), false, {}},
        {"version 2", bytes({2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}), false, {}},
        {"syntax length past the end",
         bytes({3, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}) + "abc",
         false,
         {}},
        {"indentation length past the end",
         bytes({3, 0, 0, 0, 0, 1, 0, 0, 0}) + "x" + bytes({9, 0, 0, 0}) + "  ",
         false,
         {}},
        {"indentation with a letter",
         bytes({3, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}) + " a ",
         true,
         {false, "", ""}},
        {"trailing bytes",
         bytes({3, 0, 0, 0, 7, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0xAA}),
         true,
         {true, "", "\t"}},
    };
    for (const forged& f : rows) {
        SCOPED_TRACE(f.why);
        // Starts with every field filled, so a reader that returned false without resetting `out`
        // would fail the comparison.
        clipboard_record got{true, "left", "over"};
        EXPECT_EQ(read_clipboard_record(f.bytes, got), f.accepted);
        EXPECT_EQ(got, f.expected);
    }
}

TEST(ClipboardText, BadUtf8BecomesReplacementCharacters) {
    // Python's decoder with errors="replace" gives one U+FFFD per maximal bad subpart.
    struct row {
        // E2 82 is one sequence cut short and gives one replacement, while C0 can never start a
        // sequence, so C0 and AF give one each. The literal after \xFF is split because the b
        // would otherwise be read as another hex digit. The NUL row passes its length, 3, since
        // the NUL would end the string early.
        std::string in;
        std::string out;
    } rows[] = {
        {"ok", "ok"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"x\xF0\x9F\x98", "x\xEF\xBF\xBD"},
        {std::string("a\0b", 3), "a"},
    };
    for (const row& r : rows)
        EXPECT_EQ(clipboard_text_from_bytes(r.in), r.out);
}

TEST_F(Clipboard, CopyEdgeCases) {
    // An empty region copies its whole line, with a line feed added when the line has none: "
    // last" gives 7 characters. Two regions are joined by a line feed that counts in the status, 3
    // + 1 + 3 = 7. The recorded indentation stops at the region's start, so a caret at 1 in "
    // last" records one space, not two.
    struct row {
        const char32_t* text;
        std::vector<SelectionRegion> sel;
        std::string clipboard;
        bool whole_lines;
        std::string indentation;
        std::string status;
    } rows[] = {
        {U"hello\nworld\n", {{2, 2}}, "hello\n", true, "", "Copied 6 characters"},
        {U"", {{0, 0}}, "\n", true, "", "Copied 1 character"},
        {U"abc def", {{0, 3}, {4, 7}}, "abc\ndef", false, "", "Copied 7 characters"},
        {U"    x = 1\n", {{4, 9}}, "x = 1", false, "    ", "Copied 5 characters"},
        {U"  last", {{1, 1}}, "  last\n", true, " ", "Copied 7 characters"},
        {U"a\r\nb", {{0, 4}}, "a\r\nb", false, "", "Copied 4 characters"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.clipboard);
        open(r.text);
        set("syntax", value::construct_from_cstring("Packages/Test/Test.lumarin-syntax"));
        with_host();
        select(r.sel);
        ASSERT_TRUE(run("copy"));
        EXPECT_EQ(clip().text[0], r.clipboard);
        clipboard_record rec = record();
        EXPECT_EQ(rec.whole_lines, r.whole_lines);
        EXPECT_EQ(rec.indentation, r.indentation);
        EXPECT_EQ(rec.syntax, "Packages/Test/Test.lumarin-syntax");
        // Fatal on purpose: back() on an empty list would be undefined.
        ASSERT_FALSE(host->statuses.empty());
        EXPECT_EQ(host->statuses.back(), r.status);
    }
}

TEST_F(Clipboard, CopyRecordIsGolden) {
    open(U"if x:\n    y()\n");
    set("syntax", value::construct_from_cstring("P/S"));
    with_host();
    // The second line starts at 6, so the caret stands after two of its four spaces and the record
    // holds an indentation of length 2.
    caret(8);
    run("copy");
    EXPECT_EQ(clip().record[0],
              bytes({3, 0, 0, 0, 1, 3, 0, 0, 0, 'P', '/', 'S', 2, 0, 0, 0}) + "  ");
}

TEST_F(Clipboard, CopyDisabledWithoutTextWhenEmptySelectionsDoNotCopy) {
    open(U"abc");
    set("copy_with_empty_selection", value::construct_from_bool(false));
    with_host();
    caret(1);
    EXPECT_FALSE(run("copy"));
    EXPECT_FALSE(run("cut"));
    // Same view and setting, now with a non-empty region, which shows that only the empty
    // selection disabled the command.
    select({{0, 1}});
    EXPECT_TRUE(run("copy"));
}

TEST_F(Clipboard, PasteEdgeCases) {
    // Text is dealt out one line to a caret only when the counts match. "1\n2\n3\n" counts as four
    // lines because of the empty one at its end, so three carets each get all of it; flagged as
    // whole lines, "1\n2\n" counts as two and fits two carets. Whole lines go in above the caret's
    // line and push the caret along: the caret at 5 moves by the 6 characters of "hello\n" to 11.
    struct row {
        const char* why;
        const char32_t* text;
        std::vector<SelectionRegion> sel;
        std::string clipboard;
        clipboard_record rec;
        const char* command;
        std::string want;
        spans want_sel;
    } rows[] = {
        {"whole line above the caret",
         U"abc\nxyz",
         {{5, 5}},
         "hello\n",
         {true, "", ""},
         "paste",
         "abc\nhello\nxyz",
         {{11, 11}}},
        {"whole lines without their last line feed",
         U"ab",
         {{1, 1}},
         "x",
         {true, "", ""},
         "paste",
         "x\nab",
         {{3, 3}}},
        {"three lines into three carets",
         U"a\nb\nc",
         {{1, 1}, {3, 3}, {5, 5}},
         "1\n2\n3",
         {},
         "paste",
         "a1\nb2\nc3",
         {{2, 2}, {5, 5}, {8, 8}}},
        {"four lines into three carets",
         U"a\nb\nc",
         {{1, 1}, {3, 3}, {5, 5}},
         "1\n2\n3\n",
         {},
         "paste",
         "a1\n2\n3\n\nb1\n2\n3\n\nc1\n2\n3\n",
         {{7, 7}, {15, 15}, {23, 23}}},
        {"whole lines into as many carets",
         U"a\nb",
         {{0, 0}, {2, 2}},
         "1\n2\n",
         {true, "", ""},
         "paste",
         "1\na\n2\nb",
         {{2, 2}, {6, 6}}},
        {"replacing a selection", U"abcdef", {{1, 3}}, "XY", {}, "paste", "aXYdef", {{3, 3}}},
        {"line ends made LF", U"", {{0, 0}}, "a\r\nb\rc", {}, "paste", "a\nb\nc", {{5, 5}}},
        {"bad UTF-8",
         U"",
         {{0, 0}},
         "a\xFF"
         "b",
         {},
         "paste",
         "a\uFFFDb",
         {{3, 3}}},
        // The block's own indentation becomes the tab; deeper lines keep what they have more.
        {"paste_and_indent from spaces into a tab",
         U"\tx\n\t",
         {{4, 4}},
         "if a:\n        b\n    c",
         {false, "", "    "},
         "paste_and_indent",
         "\tx\n\tif a:\n\t    b\n\tc",
         {{19, 19}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        open(r.text);
        with_host();
        select(r.sel);
        // The fields are set directly, bypassing write, as another program's bytes would arrive. A
        // row with an empty `rec` still gets a well-formed record holding the defaults.
        clip().text[0] = r.clipboard;
        clip().record[0] = write_clipboard_record(r.rec);
        ASSERT_TRUE(run(r.command));
        EXPECT_EQ(text(), r.want);
        EXPECT_EQ(spans_of(regions()), r.want_sel);
    }
}

TEST_F(Clipboard, PasteFromTheSelectionClipboard) {
    open(U"");
    with_host();
    // Different texts in the two slots show which one the argument picked.
    clip().text[1] = "primary";
    clip().text[0] = "system";
    run("paste", R"({"clipboard": "selection"})");
    EXPECT_EQ(text(), "primary");
}

TEST_F(Clipboard, CutOfThreeCaretsRemovesTheirLines) {
    open(U"one\ntwo\nthree\nfour\n");
    with_host();
    // The lines start at 0, 4, 8 and 14, so the carets stand in "one", "two" and "four". With
    // their line feeds these make 4 + 4 + 5 = 13 characters.
    select({{1, 1}, {5, 5}, {15, 15}});
    ASSERT_TRUE(run("cut"));
    EXPECT_EQ(text(), "three\n");
    // Whole lines are joined as they are, without blank lines between them.
    EXPECT_EQ(clip().text[0], "one\ntwo\nfour\n");
    EXPECT_EQ(host->statuses.back(), "Cut 13 characters");
    // Pasted back into three carets they go one to a caret, above each caret's line.
    open(U"a\nb\nc");
    with_host();
    select({{0, 0}, {2, 2}, {4, 4}});
    // The clipboard still holds the cut's text and its record, whose whole-line flag makes this
    // paste go above the lines.
    ASSERT_TRUE(run("paste"));
    EXPECT_EQ(text(), "one\na\ntwo\nb\nfour\nc");
}

TEST_F(Clipboard, SingleLineWidgetPastesTheFirstLine) {
    set("is_widget", value::construct_from_bool(true));
    open(U"ab");
    with_host(false);
    caret(1);
    // SetUp left the record empty, so this is plain text: everything from the line feed on is
    // dropped.
    clip().text[0] = "x\ny";
    run("paste");
    EXPECT_EQ(text(), "axb");
    // A whole-line copy pastes like ordinary text.
    clip().text[0] = "line\n";
    clip().record[0] = write_clipboard_record({true, "", ""});
    // The caret now stands after the pasted x, so "line" lands between x and b instead of above
    // the line.
    run("paste");
    EXPECT_EQ(text(), "axlineb");
}

TEST_F(Clipboard, SyntaxPickUpOnlyForRegisteredSyntaxes) {
    paste_hooks hooks;
    hooks.syntax_registered = [](const std::string& path) { return path == "Known"; };
    hooks.syntax_for_first_line = [](usubstring line) {
        return line.size() > 2 && line.begin[0] == U'#' && line.begin[1] == U'!' ? "Shell" : "";
    };
    set_paste_hooks(hooks);
    // A recorded syntax is taken only when the hook knows it. In the last row the first line's
    // "#!" wins over a recorded syntax that is itself registered.
    struct row {
        const char* syntax;
        const char* text;
        const char* want;
    } rows[] = {
        {"Known", "x = 1", "Known"},
        {"Unknown", "x = 1", ""},
        {"Known", "#!/bin/sh\necho", "Shell"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.syntax);
        // A fresh settings layer for each row keeps the syntax picked up by one row from showing
        // in the next.
        layer = make_sp<settings>();
        open(U"");
        with_host();
        clip().text[0] = r.text;
        clip().record[0] = write_clipboard_record({false, r.syntax, ""});
        run("paste");
        substring s;
        // An unset syntax reads as empty here, which is what the "Unknown" row expects.
        std::string got =
            layer->get_string(substring("syntax"), s) ? std::string(s.begin, s.end) : "";
        EXPECT_EQ(got, r.want);
    }
    // A buffer with text keeps its syntax.
    layer = make_sp<settings>();
    open(U"text");
    with_host();
    // The text slot still holds the last row's "#!/bin/sh", so both the first line and the record
    // offer a syntax, and neither may be applied.
    clip().record[0] = write_clipboard_record({false, "Known", ""});
    run("paste");
    substring s;
    EXPECT_FALSE(layer->get_string(substring("syntax"), s));
}

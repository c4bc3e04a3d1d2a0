// Typing and deleting through the key map of the shipped packages, as a programmer types: auto
// indentation per language, pairs, soft tabs, grapheme clusters, folds.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editing_test_support.h"
#include "json.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "value.h"

namespace {

using edit_test::open;
using edit_test::with_marks;

// One view setting that a case changes before its first key press.
struct setting_pair {
    const char* key;
    value v;
};

value on(bool b) {
    return value::construct_from_bool(b);
}
value number(int64_t n) {
    return value::construct_int(n);
}

// No overrides: the cases using this run with the session's own settings, and their expected
// indentation is written as real tabs.
const std::vector<setting_pair> hard_tabs = {};
// One level of indentation is four spaces here, so Enter after "int main() {" is expected to give
// a line feed and four spaces.
const std::vector<setting_pair> soft_tabs = {{"translate_tabs_to_spaces", on(true)},
                                             {"tab_size", number(4)}};

// One scenario: text before, keys, text after. In both texts ¦ stands for a caret and ‹ › enclose
// a selection, so a case checks where the carets end up as well as the characters.
struct typing_case {
    const char* name;
    const char* file;
    std::vector<setting_pair> settings;
    const char* before;
    // Pressed in order; an entry is a key name, a chord such as "ctrl+z", or text to type.
    std::vector<std::string> keys;
    const char* after;
};

// Presses each key; a key of several characters that is not a key name is typed one by one.
void press_all(edit_session& session, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        // Anything with a plus sign is taken as a chord, so text like "a+b" can't be typed as one
        // entry. A key name that is not listed here would be spelled out: "left" would become four
        // presses. The size counts bytes, so a single non-ASCII character also enters the loop,
        // where it is still pressed once.
        if (key.size() > 1 && key != "enter" && key != "backspace" && key != "delete" &&
            key != "tab" && key.find('+') == std::string::npos) {
            // Going through code points makes one press per character, whatever its length in
            // UTF-8: "y = 1" is five presses.
            for (char32_t c : utf8_to_u32string(substring(key)))
                session.press(ustring_to_string(ustring(1, c)));
        } else {
            session.press(key);
        }
    }
}

// Every case gets a fresh session, so no text, setting or undo history carries over. The checks
// are EXPECT, not ASSERT, so one failing case doesn't hide the later ones, and the trace names the
// case that failed.
void run_cases(const std::vector<typing_case>& cases) {
    for (const typing_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = open(c.file, c.before);
        // Applied after opening but before the first key, so all presses of the case see them.
        for (const setting_pair& s : c.settings)
            session->set_setting(s.key, s.v);
        press_all(*session, c.keys);
        EXPECT_EQ(with_marks(*session), c.after);
        // Matching text alone could hide a damaged buffer, so its internal consistency is checked
        // too; the reason is printed on failure.
        std::string why;
        EXPECT_TRUE(session->buffer().check_invariant(&why)) << why;
    }
}

} // namespace

// The same key is expected to behave differently by file name: after an open brace, a.c gains a
// level while a.txt only repeats the old indentation. An unclosed round bracket adds a level even
// in plain text.
TEST(Typing, EnterIndentsAsEachLanguageAsks) {
    // Some rows are a pair to be read together. After Enter the new line holds one automatic tab,
    // and typing } removes it; when the user has pressed Tab as well, both tabs stay and the brace
    // follows them. In the braceless if, the body sits at two tabs and the next Enter returns to
    // one. With indent_to_bracket the bracket of "foo(a," is at column 3, so the new line gets
    // four spaces.
    run_cases({
        {"c: after a brace", "a.c", hard_tabs, "int main() {¦", {"enter"}, "int main() {\n\t¦"},
        {"c: soft tabs", "a.c", soft_tabs, "int main() {¦", {"enter"}, "int main() {\n    ¦"},
        {"c: mid-line copies the indentation",
         "a.c",
         hard_tabs,
         "\tint x; ¦int y;",
         {"enter"},
         "\tint x; \n\t¦int y;"},
        {"c: inside the leading blanks",
         "a.c",
         hard_tabs,
         "\t¦\tfoo();",
         {"enter"},
         "\t\n\t¦\tfoo();"},
        {"c: a closing brace moves out",
         "a.c",
         hard_tabs,
         "int main() {¦",
         {"enter", "}"},
         "int main() {\n}¦"},
        {"c: not after a hand edit",
         "a.c",
         hard_tabs,
         "int main() {¦",
         {"enter", "tab", "}"},
         "int main() {\n\t\t}¦"},
        {"c: a braceless if indents one line",
         "a.c",
         hard_tabs,
         "\tif (x)¦",
         {"enter", "y();", "enter"},
         "\tif (x)\n\t\ty();\n\t¦"},
        {"c: an open call", "a.c", hard_tabs, "\tx = foo(a,¦", {"enter"}, "\tx = foo(a,\n\t\t¦"},
        {"c: auto_indent off",
         "a.c",
         {{"auto_indent", on(false)}},
         "\tint main() {¦",
         {"enter"},
         "\tint main() {\n¦"},
        {"python: after a colon", "a.py", hard_tabs, "def f(x):¦", {"enter"}, "def f(x):\n\t¦"},
        {"python: soft tabs", "a.py", soft_tabs, "if x:¦", {"enter", "y = 1"}, "if x:\n    y = 1¦"},
        {"python: else moves out",
         "a.py",
         hard_tabs,
         "if x:\n\treturn 1¦",
         {"enter", "else:"},
         "if x:\n\treturn 1\nelse:¦"},
        {"python: a closer inside the line does not move out",
         "a.py",
         hard_tabs,
         "if x:¦",
         {"enter", "f(x)"},
         "if x:\n\tf(x)¦"},
        {"python: else then its block",
         "a.py",
         soft_tabs,
         "if x:\n    a¦",
         {"enter", "else:", "enter", "b"},
         "if x:\n    a\nelse:\n    b¦"},
        {"javascript: a function body",
         "a.js",
         hard_tabs,
         "function f() {¦",
         {"enter", "return 1;", "enter", "}"},
         "function f() {\n\treturn 1;\n}¦"},
        {"javascript: soft tabs", "a.js", soft_tabs, "if (a) {¦", {"enter"}, "if (a) {\n    ¦"},
        {"plain text keeps the indentation",
         "a.txt",
         hard_tabs,
         "  hello¦",
         {"enter"},
         "  hello\n  ¦"},
        {"plain text has no rules", "a.txt", hard_tabs, "x {¦", {"enter"}, "x {\n¦"},
        {"plain text: to one past the bracket",
         "a.txt",
         {{"indent_to_bracket", on(true)}},
         "foo(a,¦",
         {"enter"},
         "foo(a,\n    ¦"},
        {"plain text: a tab without indent_to_bracket",
         "a.txt",
         hard_tabs,
         "foo(a,¦",
         {"enter"},
         "foo(a,\n\t¦"},
        {"every caret", "a.c", hard_tabs, "a {¦\nb {¦", {"enter"}, "a {\n\t¦\nb {\n\t¦"},
    });
}

// Enter leaves a tab that nobody typed on the new line. With trimming on, that tab must vanish at
// the first edit made elsewhere, not when the caret moves; with trimming off it must stay.
TEST(Typing, AutomaticWhitespaceGoesWhenTheCaretLeaves) {
    for (bool trim : {true, false}) {
        SCOPED_TRACE(trim);
        auto session = open("a.c", "a {¦\nb");
        session->set_setting("trim_automatic_white_space", on(trim));
        session->press("enter");
        EXPECT_EQ(with_marks(*session), "a {\n\t¦\nb");
        // Moving the caret alone changes nothing.
        view_set_selection(session->view(), RegionSet(SelectionRegion(7, 7)));
        // Offset 7 is the end of the text: "a {" fills 0 to 2, a line feed 3, the tab 4, the
        // second line feed 5 and b 6. The tab on the middle line is still expected here.
        EXPECT_EQ(with_marks(*session), "a {\n\t\nb¦");
        session->press("c");
        // This is the first edit away from the blank line, and the point where the two settings
        // part: the middle line becomes empty or keeps its tab.
        EXPECT_EQ(with_marks(*session), trim ? "a {\n\nbc¦" : "a {\n\t\nbc¦");
        // The region is dropped either way: typing again changes nothing more.
        session->press("d");
        EXPECT_EQ(with_marks(*session), trim ? "a {\n\nbcd¦" : "a {\n\t\nbcd¦");
    }
}

// An opening bracket is expected to bring its closer at a line end, before a blank, before another
// closer and before the C semicolon, but not before a word. Quotes also stay single after a
// letter, so that "don't" can be typed.
TEST(Typing, PairsThroughTheKeyMap) {
    // With matching off, each of the four habits must stop: adding the closer, stepping over it,
    // deleting both halves and wrapping a selection.
    const std::vector<setting_pair> off = {{"auto_match_enabled", on(false)}};
    // In the undo row, ctrl+z removes both brackets but keeps the space typed before them, so the
    // pair must be a step of its own. Enter opens an indented line only when the caret is directly
    // between the braces: "{¦}" gives three lines, while "{¦ }" gets a bare line feed.
    run_cases({
        {"( at a line end", "a.txt", hard_tabs, "¦", {"("}, "(¦)"},
        {"[ before a blank", "a.txt", hard_tabs, "x ¦ y", {"["}, "x [¦] y"},
        {"{ before a closer", "a.txt", hard_tabs, "(¦)", {"{"}, "({¦})"},
        {"( before a semicolon", "a.c", hard_tabs, "f¦;", {"("}, "f(¦);"},
        {"( before a word", "a.txt", hard_tabs, "¦foo", {"("}, "(¦foo"},
        {"\" after a blank", "a.txt", hard_tabs, "x = ¦", {"\""}, "x = \"¦\""},
        {"' at the start", "a.txt", hard_tabs, "¦", {"'"}, "'¦'"},
        {"\" after a letter", "a.txt", hard_tabs, "abc¦", {"\""}, "abc\"¦"},
        {"' after a letter", "a.txt", hard_tabs, "don¦", {"'"}, "don'¦"},
        {"\" before a word", "a.txt", hard_tabs, "¦abc", {"\""}, "\"¦abc"},
        {"the closer steps over", "a.txt", hard_tabs, "¦", {"(", "a", ")"}, "(a)¦"},
        {"the quote steps over", "a.txt", hard_tabs, "¦", {"\"", "a", "\""}, "\"a\"¦"},
        {"backspace in an empty pair", "a.txt", hard_tabs, "x(¦)y", {"backspace"}, "x¦y"},
        {"backspace in empty brackets", "a.txt", hard_tabs, "[¦]", {"backspace"}, "¦"},
        {"backspace after a pair", "a.txt", hard_tabs, "()¦", {"backspace"}, "(¦"},
        {"a selection is wrapped", "a.txt", hard_tabs, "x ‹foo› y", {"("}, "x (‹foo›) y"},
        {"quotes wrap too", "a.txt", hard_tabs, "‹foo›", {"\""}, "\"‹foo›\""},
        {"every caret", "a.txt", hard_tabs, "¦\n¦", {"("}, "(¦)\n(¦)"},
        {"off: no pair", "a.txt", off, "¦", {"("}, "(¦"},
        {"off: no step over", "a.txt", off, "(¦)", {")"}, "()¦)"},
        {"off: backspace deletes one", "a.txt", off, "(¦)", {"backspace"}, "¦)"},
        {"off: a selection is replaced", "a.txt", off, "‹foo›", {"("}, "(¦"},
        {"a pair is one undo step", "a.txt", hard_tabs, "x¦", {" ", "(", "ctrl+z"}, "x ¦"},
        // Enter between a typed brace and its closer opens an indented line between them.
        {"{ enter", "a.c", hard_tabs, "int f() ¦", {"{", "enter"}, "int f() {\n\t¦\n}"},
        {"{ enter, soft tabs", "a.c", soft_tabs, "f() ¦", {"{", "enter"}, "f() {\n    ¦\n}"},
        {"{ enter in plain text", "a.txt", hard_tabs, "x ¦", {"{", "enter"}, "x {\n\t¦\n}"},
        {"{ enter, typing", "a.c", hard_tabs, "f() ¦", {"{", "enter", "g();"}, "f() {\n\tg();¦\n}"},
        {"{} enter is one undo step", "a.c", hard_tabs, "f() {¦}", {"enter", "ctrl+z"}, "f() {¦}"},
        {"{} enter, text after", "a.c", hard_tabs, "s = {¦};", {"enter"}, "s = {\n\t¦\n};"},
        {"{ enter before a blank", "a.c", hard_tabs, "f() {¦ }", {"enter"}, "f() {\n¦ }"},
        {"off: {} enter", "a.c", {{"auto_indent", on(false)}}, "{¦}", {"enter"}, "{\n¦}"},
    });
}

// Covers how much one press removes: back to a tab stop in soft-tab indentation, a whole
// selection, or one user-perceived character. Carets that meet after a deletion must merge, as
// when "a¦b¦c" becomes "¦c".
TEST(Typing, BackspaceAndDelete) {
    // Equal to soft_tabs except for use_tab_stops, so six spaces lose one instead of two.
    const std::vector<setting_pair> no_tab_stops = {{"translate_tabs_to_spaces", on(true)},
                                                    {"tab_size", number(4)},
                                                    {"use_tab_stops", on(false)}};
    // Tab stops are multiples of 4: from column 6 two spaces go, from column 4 all four. The rule
    // holds only while every caret has nothing but blanks before it; a single caret after text
    // makes all of them delete one space. In the later rows one press takes a whole cluster: the
    // joined family is five code points, a flag is two, and CR LF counts as one.
    run_cases({
        {"soft tabs: column 6 deletes two", "a.txt", soft_tabs, "      ¦", {"backspace"}, "    ¦"},
        {"soft tabs: column 4 deletes four", "a.txt", soft_tabs, "    ¦x", {"backspace"}, "¦x"},
        {"soft tabs: text before the caret",
         "a.txt",
         soft_tabs,
         "ab    ¦",
         {"backspace"},
         "ab   ¦"},
        {"soft tabs: one caret with text turns it off for all",
         "a.txt",
         soft_tabs,
         "    ¦\nab  ¦",
         {"backspace"},
         "   ¦\nab ¦"},
        {"soft tabs: every caret in blanks",
         "a.txt",
         soft_tabs,
         "      ¦\n    ¦",
         {"backspace"},
         "    ¦\n¦"},
        {"without tab stops one space", "a.txt", no_tab_stops, "      ¦", {"backspace"}, "     ¦"},
        {"hard tabs delete one tab", "a.txt", hard_tabs, "\t\t¦", {"backspace"}, "\t¦"},
        {"several carets: backspace", "a.txt", hard_tabs, "¦ab¦cd¦ef¦", {"backspace"}, "¦a¦c¦e¦"},
        {"adjacent carets: backspace", "a.txt", hard_tabs, "a¦b¦c", {"backspace"}, "¦c"},
        {"several carets: delete", "a.txt", hard_tabs, "¦ab¦cd¦", {"delete"}, "¦b¦d¦"},
        {"adjacent carets: delete", "a.txt", hard_tabs, "¦a¦bc", {"delete"}, "¦c"},
        {"several selections", "a.txt", hard_tabs, "‹ab›c‹de›f", {"backspace"}, "¦c¦f"},
        {"typing over several selections", "a.txt", hard_tabs, "‹ab›c‹de›f", {"x"}, "x¦cx¦f"},
        {"backspace at the start", "a.txt", hard_tabs, "¦abc", {"backspace"}, "¦abc"},
        {"delete at the end", "a.txt", hard_tabs, "abc¦", {"delete"}, "abc¦"},
        {"a selection", "a.txt", hard_tabs, "a‹bc›d", {"backspace"}, "a¦d"},
        {"flags: backspace",
         "a.txt",
         hard_tabs,
         "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7¦",
         {"backspace"},
         "\U0001F1E9\U0001F1EA¦"},
        {"flags: delete",
         "a.txt",
         hard_tabs,
         "¦\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7",
         {"delete"},
         "¦\U0001F1EB\U0001F1F7"},
        {"a joined family",
         "a.txt",
         hard_tabs,
         "x\U0001F468\u200D\U0001F469\u200D\U0001F467¦",
         {"backspace"},
         "x¦"},
        {"a joined family: delete",
         "a.txt",
         hard_tabs,
         "¦\U0001F468\u200D\U0001F469\u200D\U0001F467x",
         {"delete"},
         "¦x"},
        {"e with an acute accent", "a.txt", hard_tabs, "e\u0301¦x", {"backspace"}, "¦x"},
        {"e with an acute accent: delete", "a.txt", hard_tabs, "¦e\u0301x", {"delete"}, "¦x"},
        {"a skin tone", "a.txt", hard_tabs, "\U0001F44D\U0001F3FD¦", {"backspace"}, "¦"},
        {"a skin tone: delete", "a.txt", hard_tabs, "¦\U0001F44D\U0001F3FDx", {"delete"}, "¦x"},
        {"Hangul jamo", "a.txt", hard_tabs, "\u1100\u1161\u11A8¦", {"backspace"}, "¦"},
        {"Hangul jamo: delete", "a.txt", hard_tabs, "¦\u1100\u1161\u11A8x", {"delete"}, "¦x"},
        {"Devanagari ki", "a.txt", hard_tabs, "\u0915\u093F¦", {"backspace"}, "¦"},
        {"Devanagari ki: delete", "a.txt", hard_tabs, "¦\u0915\u093Fx", {"delete"}, "¦x"},
        {"CR LF", "a.txt", hard_tabs, "a\r\n¦", {"backspace"}, "a¦"},
    });
}

// The fold covers "cd", offsets 2 to 4. One press at either edge must delete both characters,
// where unfolded text would lose just one.
TEST(Typing, BackspaceAndDeleteTakeAWholeFold) {
    auto session = open("a.txt", "ab¦cdef");
    SelectionRegion fold(2, 4);
    session->view().fold(fold);
    // Opening placed the caret at 2, in front of the fold. Backspace has to start from the far
    // edge, so the caret moves to 4.
    view_set_selection(session->view(), RegionSet(SelectionRegion(4, 4)));
    session->press("backspace");
    EXPECT_EQ(with_marks(*session), "ab¦ef");

    // A new session is needed because the first one's text has changed. The caret mark already
    // sits at 2, where Delete meets the fold, so no move is required.
    auto again = open("a.txt", "ab¦cdef");
    SelectionRegion fold2(2, 4);
    again->view().fold(fold2);
    again->press("delete");
    EXPECT_EQ(with_marks(*again), "ab¦ef");
}

// Strips all indentation from a hand-indented C file and expects reindenting to rebuild it
// exactly. The expected text and the input come from the same file, so they can't drift apart.
TEST(Typing, ReindentingACFileGivesTheHandIndentedGolden) {
    // Binary mode keeps the line endings as they are on disk. A file that can't be opened gives an
    // empty string rather than an error.
    auto read = [](const std::string& name) {
        std::ifstream in(std::string(LUMARIN_SOURCE_DIR) + "/editing/testdata/" + name,
                         std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return utf8_to_u32string(substring(bytes.str()));
    };
    const ustring golden = read("reindent_golden.c");
    // Stops on a missing or empty file, which would otherwise leave nothing to compare.
    ASSERT_FALSE(golden.empty());
    ustring flat;
    // The golden file with every line's indentation removed.
    for (size_t i = 0; i < golden.size();) {
        size_t lf = golden.find(U'\n', i);
        // The line feed belongs to its line; a last line without one ends at the end of the text.
        size_t end = lf == ustring::npos ? golden.size() : lf + 1;
        size_t k = i;
        // The bound keeps the scan inside the text when it ends in blanks. A line of blanks only
        // is reduced to its line feed, so the number of lines never changes.
        while (k < end && (golden[k] == U'\t' || golden[k] == U' '))
            ++k;
        flat += golden.substr(k, end - k);
        i = end;
    }
    edit_session session(edit_test::packages(), "golden.c", flat);
    value args;
    ASSERT_TRUE(parse_json("{\"single_line\": false, \"force_indent\": false}", args));
    ASSERT_TRUE(session.run("reindent", args));
    EXPECT_EQ(edit_test::utf8(session.text()), edit_test::utf8(golden));
    // One undo step gives the flat text back.
    ASSERT_TRUE(session.run("undo"));
    EXPECT_EQ(edit_test::utf8(session.text()), edit_test::utf8(flat));
}

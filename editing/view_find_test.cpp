// Find, find all and replace in a view: the panel's cases as a table, preserve case, and the
// matches and replacements checked against Python's re and ripgrep.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "digest_test_support.h"
#include "editing_test_support.h"
#include "json.h"
#include "notification_manager.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "unicode_category.h"
#include "view_editing.h"
#include "view_find.h"

namespace {

using edit_test::open;
using edit_test::with_marks;

struct status_sink {
    NotificationManager manager{true};
    status_sink() { set_notification_manager(&manager); }
    ~status_sink() { set_notification_manager(nullptr); }
    std::string text() const { return manager.status(); }
};

std::string temp_dir() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

using digest_test::output_of;

std::string describe_spans(const std::vector<SelectionRegion>& regions) {
    std::string out;
    for (const SelectionRegion& r : regions)
        out += "[" + std::to_string(r.a) + "," + std::to_string(r.b) + "]";
    return out;
}

} // namespace

// Each row starts from a marked text, runs one operation and compares the marked result and the
// status text. "sel" rows search inside the starting selection.
TEST(ViewFind, PanelOperations) {
    status_sink status;
    enum op_kind { next, all, replace_next, replace_all };
    struct row {
        const char* start;
        op_kind op;
        const char* find;
        const char* format;
        uint32_t options;
        bool in_selection;
        const char* expected;
        const char* message;
    };
    const uint32_t wrap = find_wrap;
    const row rows[] = {
        // Forward from the end wraps to the first match; without wrap it says so.
        {"foo bar foo¦", next, "foo", "", wrap, false, "‹foo› bar foo", "Wrapped past end of file"},
        {"foo bar foo¦", next, "foo", "", 0, false, "foo bar foo¦", "Unable to find foo"},
        // Find next from a match finds the following one, not the same.
        {"‹foo› bar foo", next, "foo", "", wrap, false, "foo bar ‹foo›", ""},
        {"foo bar ‹foo›", next, "foo", "", find_reverse | wrap, false, "‹foo› bar foo", ""},
        {"¦foo bar foo", next, "foo", "", find_reverse | wrap, false, "foo bar ‹foo›",
         "Wrapped past end of file"},
        {"¦x foo", next, "foo", "", find_caret_only, false, "x ¦foo", ""},
        // A search that starts past the end finds nothing without wrap (no silent wrap-around).
        {"foo x¦", next, "foo", "", find_caret_only, false, "foo x¦", "Unable to find foo"},
        {"foo x¦", next, "foo", "", find_caret_only | wrap, false, "¦foo x",
         "Wrapped past end of file"},
        // Case: literal search ignores case unless asked.
        {"¦FOO foo", next, "foo", "", 0, false, "‹FOO› foo", ""},
        {"¦FOO foo", next, "foo", "", find_case_sensitive, false, "FOO ‹foo›", ""},
        // Whole word escapes the text and names the pattern it searched for.
        {"¦foobar a.b", next, "foo", "", find_whole_word, false, "¦foobar a.b",
         "Unable to find \\bfoo\\b"},
        {"¦axb a.b", next, "a.b", "", find_whole_word, false, "axb ‹a.b›", ""},
        {"¦a b", next, "\t", "", 0, false, "¦a b", "Unable to find \\t"},
        // In selection: only matches inside, its own wrap message and not-found text.
        {"foo ‹foo foo› foo", next, "foo", "", wrap, true, "foo ‹foo› foo foo",
         "Wrapped past end of selection"},
        {"foo ‹bar› foo", next, "foo", "", wrap, true, "foo ‹bar› foo",
         "Unable to find foo in selection"},
        // An invalid pattern and one that exhausts the engine become messages.
        {"¦abc", next, "[a", "", find_regex, false, "¦abc", "*regular expression [a"},
        {"¦aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", all, "(a*)*b", "", find_regex, false,
         "¦aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", "*complexity of matching"},
        // Find all selects every match.
        {"¦ab ab ab", all, "ab", "", 0, false, "‹ab› ‹ab› ‹ab›", "Found 3 matches"},
        {"¦ab cd", all, "ab", "", 0, false, "‹ab› cd", "Found 1 match"},
        {"ab ‹ab ab› ab", all, "ab", "", 0, true, "ab ‹ab› ‹ab› ab", "Found 2 matches"},
        {"¦ab", all, "zz", "", 0, false, "¦ab", "Unable to find zz"},
        // Replace on a non-match only selects the next match; on a match it replaces and moves.
        {"¦a x a", replace_next, "a", "b", 0, false, "‹a› x a", ""},
        {"‹a› x a", replace_next, "a", "b", 0, false, "b x ‹a›", ""},
        {"b x ‹a›", replace_next, "a", "b", 0, false, "b x ‹b›", "Unable to find a"},
        {"¦k1 k2", replace_next, "k([0-9])", "v$1", find_regex, false, "‹k1› k2", ""},
        {"‹k1› k2", replace_next, "k([0-9])", "v$1", find_regex, false, "v1 ‹k2›", ""},
        {"k1 ‹k2›", replace_next, "k([0-9])", "v$1", find_regex | find_reverse, false, "‹k1› v2",
         ""},
        // Backwards, the replacement is the chosen match's own, not the last match's.
        {"k1 ‹k2› k3", replace_next, "k([0-9])", "v$1", find_regex | find_reverse, false,
         "‹k1› v2 k3", ""},
        // Replace all: every match, one message.
        {"a a a¦", replace_all, "a", "bb", 0, false, "bb bb bb¦", "Made 3 replacements"},
        {"a c¦", replace_all, "a", "b", 0, false, "b c¦", "Made 1 replacement"},
        {"x_1 y_22¦", replace_all, "([a-z]+)_([0-9]+)", "$2_$1", find_regex, false, "1_x 22_y¦",
         "Made 2 replacements"},
        {"a ‹a a› a", replace_all, "a", "b", 0, true, "a ‹b b› a", "Made 2 replacements"},
        // A literal search puts the format in as it is, groups and escapes included, whether the
        // text is scanned for the words or searched with a pattern (a long one, or in a selection).
        {"a_b a_b¦", replace_all, "a_b", "$0\\n$1&", 0, false, "$0\\n$1& $0\\n$1&¦",
         "Made 2 replacements"},
        {"a_bc ‹a_bc a_bc›", replace_all, "a_bc", "$0\\t", 0, true, "a_bc ‹$0\\t $0\\t›",
         "Made 2 replacements"},
        // In a selection the selection keeps its text, grown or shrunk by the replacements in it:
        // matches at its very start and end, longer, shorter and empty replacements, several
        // selections, a selection that is itself a match, and empty matches at its edges.
        {"a_b ‹a_b a_b›", replace_all, "a_b", "$0\\t", 0, true, "a_b ‹$0\\t $0\\t›",
         "Made 2 replacements"},
        {"x ‹ab ab› y", replace_all, "ab", "wxyz", 0, true, "x ‹wxyz wxyz› y",
         "Made 2 replacements"},
        {"x ‹abcd abcd› y", replace_all, "abcd", "z", 0, true, "x ‹z z› y", "Made 2 replacements"},
        {"x ‹ab q ab› y", replace_all, "ab", "", 0, true, "x ‹ q › y", "Made 2 replacements"},
        {"ab‹ab› ‹ab›ab", replace_all, "ab", "long", 0, true, "ab‹long› ‹long›ab",
         "Made 2 replacements"},
        {"‹ab›ab", replace_all, "ab", "long", 0, false, "‹long›long", "Made 2 replacements"},
        {"‹ab›ab", replace_all, "ab", "", 0, false, "¦", "Made 2 replacements"},
        {"ab‹ab›", replace_all, "ab", "xyz", 0, false, "xyz‹xyz›", "Made 2 replacements"},
        {"x‹ab›y", replace_all, "ab", "xyz", 0, false, "x‹xyz›y", "Made 1 replacement"},
        {"q\n‹a\nb›\nq", replace_all, "^|$", "> ", find_regex, true, "q\n‹> a> \n> b> ›\nq",
         "Made 4 replacements"},
        // An empty match at the selection's start and a match right after it at the same place
        // (found by find_replace_fuzz: the selection began after the empty match's text).
        {"$‹,x›y", replace_all, "^|,", "Q", find_regex, true, "$‹QQx›y", "Made 2 replacements"},
        // The same at a selection's end, the matches searched in the whole text: the empty match's
        // text lands outside the selection, before the other match's.
        {"‹a\n›,x", replace_all, "^|,", "Q", find_regex, false, "Q‹a\n›QQx", "Made 3 replacements"},
        // A caret at a match's start stays before its replacement, at its end goes after it.
        {"‹ab› ¦ab¦ c", replace_all, "ab", "long", 0, false, "‹long› ¦long¦ c",
         "Made 2 replacements"},
        {"(x)qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq "
         "(x)qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq¦",
         replace_all, "(x)qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq",
         "$0", 0, false, "$0 $0¦", "Made 2 replacements"},
        {"Hello HELLO hello¦", replace_all, "hello", "goodbye", find_preserve_case, false,
         "Goodbye GOODBYE goodbye¦", "Made 3 replacements"},
        {"Über über¦", replace_all, "über", "unter", find_preserve_case, false, "Unter unter¦",
         "Made 2 replacements"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.start) + " / " + r.find);
        auto s = open("a.txt", r.start);
        TextBufferView& v = s->view();
        const RegionSet area = r.in_selection ? v.selection->selection : RegionSet();
        const ustring text = string_to_ustring(r.find);
        const ustring format = string_to_ustring(r.format);
        status.manager.set_status("stale");
        switch (r.op) {
        case next:
            view_find_next_from_selection(v, area, usubstring(text), r.options);
            break;
        case all:
            view_find_all(v, area, usubstring(text), r.options);
            break;
        case replace_next:
            view_replace_next(v, area, usubstring(text), format, r.options);
            break;
        case replace_all:
            view_replace_all(v, area, usubstring(text), format, r.options);
            break;
        }
        EXPECT_EQ(with_marks(*s), r.expected);
        const std::string message = r.message;
        if (!message.empty() && message[0] == '*')
            EXPECT_NE(status.text().find(message.substr(1)), std::string::npos) << status.text();
        else
            EXPECT_EQ(status.text(), message);
    }
}

// Replace all is one undo step; undo gives back the text.
TEST(ViewFind, ReplaceAllIsOneUndoStep) {
    status_sink status;
    auto s = open("a.txt", "¦one two one two one");
    s->buffer().begin_edit(substring("replace_all"));
    view_replace_all(s->view(), RegionSet(), usubstring(ustring(U"one")), U"1", 0);
    s->buffer().end_edit(true, false);
    EXPECT_EQ(edit_test::utf8(s->text()), "1 two 1 two 1");
    s->run("undo");
    EXPECT_EQ(edit_test::utf8(s->text()), "one two one two one");

    // A reversed selection keeps its direction and its text; undo gives the selection back.
    auto r = open("a.txt", "one two one two one");
    const RegionSet reversed{SelectionRegion(15, 8)};
    view_set_selection(r->view(), reversed);
    r->buffer().begin_edit(substring("replace_all"));
    view_replace_all(r->view(), reversed, usubstring(ustring(U"one")), U"three", 0);
    r->buffer().end_edit(true, false);
    EXPECT_EQ(edit_test::utf8(r->text()), "one two three two one");
    ASSERT_EQ(r->view().selection->selection.size(), 1u);
    EXPECT_EQ(r->view().selection->selection[0], SelectionRegion(17, 8));
    r->run("undo");
    EXPECT_EQ(edit_test::utf8(r->text()), "one two one two one");
    ASSERT_EQ(r->view().selection->selection.size(), 1u);
    EXPECT_EQ(r->view().selection->selection[0], SelectionRegion(15, 8));
}

// Preserve case by the letters of the match, Unicode simple case mappings included.
TEST(ViewFind, PreserveCase) {
    struct row {
        const char* matched;
        const char* replacement;
        const char* expected;
    };
    const row rows[] = {
        {"HELLO", "goodbye", "GOODBYE"},
        {"Hello", "goodbye", "Goodbye"},
        {"hello", "GOODBYE", "goodbye"},
        {"HeLLo", "goodbye", "GoODbye"}, // mixed case: the tail stays as written
        {"HELLO", "hi", "HI"},           // shorter replacement
        {"hello", "HIGHER", "higher"},   // lower tail of a longer one
        {"Über", "unter", "Unter"},      // non-ASCII letter of the match
        {"über", "Ünter", "ünter"},      // non-ASCII letter of the replacement
        {"ÉCOLE", "élève", "ÉLÈVE"},
        {"ΣΟΦΙΑ", "σοφια", "ΣΟΦΙΑ"}, // Greek
        {"ДОМ", "дом", "ДОМ"},       // Cyrillic
        {"a1b", "xyz", "xyz"},       // a digit keeps the replacement's letter
        {"ǅx", "ǆy", "Ǆy"},          // a title-case letter counts as upper case
    };
    auto buffer = buffer_test::make_buffer();
    for (const row& r : rows) {
        SCOPED_TRACE(r.matched);
        const ustring m = string_to_ustring(r.matched);
        SelectionRegion all(0, buffer->size());
        buffer->replace(all, usubstring(m), true);
        const ustring got = preserve_case_replacement(*buffer, SelectionRegion(0, buffer->size()),
                                                      string_to_ustring(r.replacement));
        EXPECT_EQ(ustring_to_string(got), r.expected);
    }
    // The simple mappings against Python's over the Latin, Greek and Cyrillic letters: every letter
    // whose upper and lower case are one code point each there must map the same here. Python knows
    // a later Unicode; mappings onto code points our Unicode 7.0 does not assign are the one
    // excused class. (Scripts whose case pairs came after 7.0, such as Georgian, are left out.)
    const std::string out =
        output_of("python3 -c \"import sys,unicodedata as u\n"
                  "for c in list(range(0x80,0x530))+list(range(0x1E00,0x2000)):\n"
                  " ch=chr(c)\n"
                  " if u.unidata_version and u.category(ch) in ('Lu','Ll'):\n"
                  "  up=ch.upper(); lo=ch.lower()\n"
                  "  if len(up)==1 and len(lo)==1: print(c, ord(up), ord(lo))\n\"");
    std::istringstream in(out);
    uint32_t c, up, lo;
    int checked = 0, differ = 0, newer = 0;
    std::string first_difference;
    while (in >> c >> up >> lo) {
        ++checked;
        if (codepoint_simple_upper(c) != up || codepoint_simple_lower(c) != lo) {
            // Python's later Unicode maps some letters to code points unassigned in ours.
            if (unicode_general_category(up) == uc_Cn || unicode_general_category(lo) == uc_Cn) {
                ++newer;
                continue;
            }
            ++differ;
            if (first_difference.empty())
                first_difference = std::to_string(c);
        }
    }
    ASSERT_GT(checked, 500);
    std::printf("case mappings checked %d; excused: target unassigned in our Unicode %d = %.2f%%\n",
                checked, newer, 100.0 * newer / checked);
    EXPECT_EQ(differ, 0) << "first U+" << first_difference;
    EXPECT_LT(double(newer) / checked, 0.01);
}

namespace {

// Python's answer for one pattern over one text: the match spans (code points) and re.sub.
struct python_answer {
    std::vector<SelectionRegion> spans;
    std::string replaced;
};

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::vector<python_answer> ask_python(const std::string& cases_json) {
    const std::string in = temp_dir() + "/lumarin_find_cases_" + std::to_string(getpid()) + ".json";
    std::ofstream(in) << cases_json;
    const std::string out =
        output_of("python3 -c \"import json,re,sys\n"
                  "for c in json.load(open(sys.argv[1])):\n"
                  " f=re.M|(re.I if c['i'] else 0)\n"
                  " sp=[[m.start(),m.end()] for m in re.finditer(c['p'],c['t'],f)]\n"
                  " print(json.dumps({'s':sp,'r':re.sub(c['p'],c['f'],c['t'],flags=f)}))\n\" " +
                  in);
    std::filesystem::remove(in);
    std::vector<python_answer> answers;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        value v;
        if (!parse_json(line, v))
            break;
        python_answer a;
        for (const value& s : v.find_key(substring("s"))->as_array())
            a.spans.emplace_back(s.as_array()[0].as_int64(), s.as_array()[1].as_int64());
        a.replaced = v.find_key(substring("r"))->as_string();
        answers.push_back(std::move(a));
    }
    return answers;
}

} // namespace

// Find all and replace all against Python's re.finditer and re.sub (multi-line anchors), with
// the boost format written as Python's. Where boost's syntax means something Python has no
// form for, the documented boost result is written out.
TEST(ViewFind, RegexAgainstPython) {
    status_sink status;
    const char* fixture = "alpha beta_12 Gamma\nfoo_7 bar_88 Über über\n  indent line\n"
                          "end (x) [y] a.b ll\nfoobar foo barfoo bee\n";
    struct row {
        const char* pattern;
        bool ignore_case;
        const char* boost_format;
        const char* python_format;
    };
    const row rows[] = {
        {"[a-z]+_[0-9]+", false, "<$0>", "<\\g<0>>"},
        {"([a-z]+)_([0-9]+)", false, "$2_$1", "\\g<2>_\\g<1>"},
        {"^\\s*\\w+", false, "#", "#"},
        {"\\w+$", false, "#", "#"},
        {"\\bfoo\\b", false, "F", "F"},
        {"foo(?=bar)", false, "F", "F"},
        {"(?<=bar)foo", false, "F", "F"},
        {"(?<!bar)foo\\b", false, "F", "F"},
        {"(\\w)\\1", false, "<$1>", "<\\g<1>>"},
        {"über", true, "X", "X"},
        {"ÜBER|GAMMA", true, "[$0]", "[\\g<0>]"},
        {"[a-zà-ÿ]+", false, "w", "w"},
        {"\\d+", false, "N", "N"},
        {"[()\\[\\]]", false, "", ""},
        {"(a|b)+", false, "<$1>", "<\\g<1>>"},
        {"\\s+", false, " ", " "},
        {"e\\b", true, "E", "E"},
    };
    std::string cases = "[";
    for (const row& r : rows) {
        if (cases.size() > 1)
            cases += ",";
        cases += "{\"p\":" + json_string(r.pattern) +
                 ",\"i\":" + (r.ignore_case ? "true" : "false") +
                 ",\"f\":" + json_string(r.python_format) + ",\"t\":" + json_string(fixture) + "}";
    }
    cases += "]";
    const std::vector<python_answer> answers = ask_python(cases);
    ASSERT_EQ(answers.size(), std::size(rows)) << "python3 did not answer";
    for (size_t i = 0; i < std::size(rows); ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.pattern);
        const uint32_t options = find_regex | (r.ignore_case ? 0 : find_case_sensitive);
        auto s = open("a.txt", std::string("¦") + fixture);
        view_find_all(s->view(), RegionSet(), usubstring(string_to_ustring(r.pattern)), options);
        std::vector<SelectionRegion> spans = s->view().selection->selection.regions();
        if (answers[i].spans.empty())
            spans.clear(); // nothing found leaves the caret
        EXPECT_EQ(describe_spans(spans), describe_spans(answers[i].spans));
        view_replace_all(s->view(), RegionSet(), usubstring(string_to_ustring(r.pattern)),
                         string_to_ustring(r.boost_format), options);
        EXPECT_EQ(edit_test::utf8(s->text()), answers[i].replaced);
    }

    // Boost's own format syntax and anchors.
    struct boost_row {
        const char* text;
        const char* pattern;
        const char* format;
        const char* expected;
    };
    const boost_row boost_rows[] = {
        {"ab", "b", "[$&]", "a[b]"},               // $& is the whole match
        {"abc def", "(\\w+)", "\\u$1", "Abc Def"}, // \u upper-cases the next character
        {"abc def", "(\\w+)", "\\U$1", "ABC DEF"},
        {"ab", "(a)|b", "(?1:A:B)", "(?1:A:B)(?1:A:B)"}, // conditionals are not perl format
        {"x\nx\n", "x$", "y", "y\ny\n"},                 // $ before a line feed, the last one too
        {"a\n", "^", ">", ">a\n>"},                      // ^ after the final line feed as well
    };
    for (const boost_row& r : boost_rows) {
        SCOPED_TRACE(r.pattern);
        auto s = open("a.txt", std::string("¦") + r.text);
        view_replace_all(s->view(), RegionSet(), usubstring(string_to_ustring(r.pattern)),
                         string_to_ustring(r.format), find_regex | find_case_sensitive);
        EXPECT_EQ(edit_test::utf8(s->text()), r.expected);
    }
}

// Match counts of find all over real files against ripgrep's (-o prints one line per match).
// Files that are not valid UTF-8 are skipped; no difference is excused.
TEST(ViewFind, CountsAgainstRipgrep) {
    if (std::system("rg --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ripgrep is not installed";
    status_sink status;
    const std::vector<std::string> files = {"/usr/include/stdio.h", "/usr/include/stdlib.h",
                                            std::string(LUMARIN_SOURCE_DIR) +
                                                "/editing/view_editing.cpp",
                                            std::string(LUMARIN_SOURCE_DIR) + "/README.md"};
    struct row {
        const char* pattern;
        uint32_t options;
        const char* rg_flags;
    };
    const row rows[] = {
        {"int", find_case_sensitive, "-F"},
        {"the", 0, "-F -i"},
        {"\\b[a-z_]+\\(", find_regex | find_case_sensitive, ""},
        {"^#\\s*define\\s+\\w+", find_regex | find_case_sensitive, ""},
        {"const", find_whole_word | find_case_sensitive, "-w"},
        {"[A-Z][a-z]+", find_regex | find_case_sensitive, ""},
    };
    int compared = 0;
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string content = bytes.str();
        if (content.empty() || string_to_ustring(content).empty())
            continue; // not UTF-8
        auto s = open("a.txt", "¦" + content);
        for (const row& r : rows) {
            SCOPED_TRACE(path + " " + r.pattern);
            const std::string rg =
                output_of(std::string("rg -o --no-filename --no-line-number ") + r.rg_flags +
                          " -e '" + r.pattern + "' '" + path + "' | wc -l");
            const long expected = std::strtol(rg.c_str(), nullptr, 10);
            view_set_selection(s->view(), RegionSet(SelectionRegion(0, 0)));
            const bool any = view_find_all(s->view(), RegionSet(),
                                           usubstring(string_to_ustring(r.pattern)), r.options);
            const long got = any ? long(s->view().selection->selection.size()) : 0;
            EXPECT_EQ(got, expected);
            ++compared;
        }
    }
    EXPECT_GT(compared, 12);
}

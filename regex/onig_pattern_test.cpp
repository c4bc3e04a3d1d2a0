#include "onig_pattern.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "python_re_oracle.h"
#include "regex_pattern_set.h"
#include "regex_program.h"
#include "regex_scratch.h"
#include "unicode.h"

namespace {

SP<onig_pattern> compile(const std::string& pattern, int flags = 0) {
    SP<onig_pattern> handle;
    return onig_pattern_compile(handle, pattern, flags);
}

// The spans of every group of the first match at or after `start`, in code points, in the form
// of the Python oracle's answers ("NONE" without a match).
std::string spans(const SP<onig_pattern>& pattern, const ustring& text, size_t start) {
    onig_region region;
    onig_match match;
    match.region = region.get();
    const char32_t* begin = text.data();
    const char32_t* end = begin + text.size();
    if (!onig_pattern_search(begin + start, end, begin, end, match, pattern)) {
        return "NONE";
    }
    std::string out;
    for (int g = 0; g < match.group_count(); ++g) {
        out += (g ? " " : "") + std::to_string(match.begin(g)) + " " + std::to_string(match.end(g));
    }
    return out;
}

} // namespace

// Look-behind, back references and named groups (what the own engine refuses), checked against
// Python's re where the two languages agree. Ruby's "^" and "$" are line anchors, so Python runs
// with re.M; "." stops at line breaks in both.
TEST(OnigPattern, AgreesWithPython) {
    struct onig_case {
        const char* pattern;
        const char* python; // null when it is the same text
        const char* text;
        int start;
    };
    const onig_case cases[] = {
        {"(?<=a)b", nullptr, "cb ab", 0},
        {"(?<!a)b", nullptr, "ab cb", 0},
        {"(\\w)\\1", nullptr, "abccd", 0},
        {"(?<year>\\d{4})-(?<mon>\\d\\d)", "(?P<year>\\d{4})-(?P<mon>\\d\\d)", "on 2024-05-01", 0},
        {"(?<q>['\"]).*?\\k<q>", "(?P<q>['\"]).*?(?P=q)", "say \"it's\" 'x'", 0},
        // Plain groups keep their numbers beside named ones.
        {"(a)(?<n>b)(c)", "(a)(?P<n>b)(c)", "xabc", 0},
        {"(a)(?<n>b)\\1", "(a)(?P<n>b)\\1", "aba", 0},
        {"é(\\w+)", nullptr, "café éclair", 0},
        {"\xF0\x9F\x98\x80(.)", nullptr, "x\xF0\x9F\x98\x80y", 0},
        {"^b", nullptr, "a\nb", 0},
        {"x$", nullptr, "x\ny", 0},
        {"(?:ab)+", nullptr, "abababc", 0},
        {"a|ab", nullptr, "ab", 0},
        {"\\bword\\b", nullptr, "swords, a word", 0},
        {"a.*?c", nullptr, "abcbc", 0},
        {"(a)?b", nullptr, "b", 0},
        {"(?>a+)b", nullptr, "aaab", 0},
        {"a++b", nullptr, "aaab", 0},
        {"(?>a+)ab", nullptr, "aaab", 0},
        {"a.c", nullptr, "a\nc abc", 0},
        {"(?i)straße", nullptr, "STRAßE", 0},
        // A search start inside the text: look-behind sees before it, "^" is not at it.
        {"(?<=x)y", nullptr, "xy", 1},
        {"^a", nullptr, "ba", 1},
        {"^a", nullptr, "b\na", 1},
        {"(\\w+)\\s\\1", nullptr, "the the cat cat", 4},
    };
    std::vector<std::string> questions;
    for (const auto& c : cases) {
        questions.push_back(python_re::search_question(
            python_re::flag_multiline, c.start, utf8_to_u32string(c.python ? c.python : c.pattern),
            utf8_to_u32string(c.text)));
    }
    std::vector<std::string> answers = python_re::ask(questions);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        ASSERT_NE(answers[i], "ERR");
        EXPECT_EQ(spans(compile(c.pattern), utf8_to_u32string(c.text), c.start), answers[i]);
    }
}

// The own engine against Oniguruma on escapes the grammars write: the same spans (in code
// points), or both refuse the pattern. Grammars compiled by either engine must colour alike.
TEST(OnigPattern, OwnEngineAgreesOnEscapes) {
    struct escape_case {
        const char* pattern;
        const char* text;
    };
    const escape_case cases[] = {
        {"\\u0041", "xA"},
        {"\\u00e9+", "x\xC3\xA9\xC3\xA9"},
        {"\\u00E9", "u00E9"},
        {"\\u00415", "xA5"},
        {"\\u0041{2}", "AAA"},
        {"(?i)\\u0041", "a"},
        {"[\\u0041-\\u0043]+", "xABCD"},
        {"[^\\u0000-\\u007F]", "ab\xC3\xA9"},
        {"\\u2028", "a\xE2\x80\xA8"},
        {"a\\u", "au"},
        {"\\u", "u"},
        {"\\u12", "u12"},
        {"\\u004", "u004"},
        {"\\uzzzz", "uzzzz"},
        {"[\\u]", "u"},
        {"[\\u12]", "u"},
        {"\\U0041", "U0041"},
        {"\\x{41}\\x{E9}", "xA\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        std::string reference;
        try {
            reference = spans(compile(c.pattern), utf8_to_u32string(c.text), 0);
        } catch (const oniguruma::regex_error&) {
            reference = "ERR";
        }
        std::string own;
        regex_program program;
        std::string message;
        if (!program.compile(c.pattern, 0, &message)) {
            own = "ERR";
        } else {
            const std::string text = c.text;
            substring span;
            std::vector<substring> captures;
            auto code_points = [&](const char* p) {
                return std::to_string(utf8_to_u32string(std::string(text.data(), p)).size());
            };
            own = program.search(text, &span, &captures)
                      ? code_points(span.begin) + " " + code_points(span.end)
                      : "NONE";
        }
        EXPECT_EQ(own, reference);
    }
}

struct engine_case {
    const char* pattern;
    const char* text;
};

// Each pattern as a one-pattern set over code points, searched from every start of its text:
// the spans and groups equal Oniguruma's.
template <size_t N> void expect_own_engine_agrees(const engine_case (&cases)[N]) {
    regex_scratch scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        regex_pattern_set set;
        ASSERT_EQ(set.compile({{c.pattern, 0, -1}}), 0);
        SP<onig_pattern> reference = compile(c.pattern);
        ustring text = utf8_to_u32string(c.text);
        for (size_t start = 0; start <= text.size(); ++start) {
            SCOPED_TRACE(start);
            usubstring span;
            std::vector<usubstring> captures;
            int index = set.run(usubstring(text.data() + start, text.data() + text.size()),
                                usubstring(text), 0, &span, captures, scratch);
            std::string own = "NONE";
            auto offset = [&](const char32_t* p) { return std::to_string(p - text.data()); };
            if (index == 0) {
                own = offset(span.begin) + " " + offset(span.end);
                for (const usubstring& g : captures)
                    own += g.begin ? " " + offset(g.begin) + " " + offset(g.end)
                                   : std::string(" -1 -1");
            }
            EXPECT_EQ(own, spans(reference, text, start));
        }
    }
}

// Look-behind in the own engine against Oniguruma, as the lexer runs both: a one-pattern set over
// code points, searched from every start of the line, so that a look-behind at the search start
// looks into the text before it. The patterns are those of the shipped C and Python grammars
// and their edges: alternatives of different lengths, anchors, look-arounds inside, case
// folding, the text start.
TEST(OnigPattern, OwnEngineAgreesOnLookBehind) {
    const engine_case cases[] = {
        {R"((?<!\\)(?=\s*\n))", "a \\\n b  \n"},
        {R"((?<=[!*/\s])[@\\](?:a|em?)\b)", "/*@a x @em \\e*@a"},
        {R"((?<=}|%>|\?\?>)[\n\s]*)", "} x %>  ?"
                                      "?> ?>"},
        {R"((?<=}|%>|\?\?>)|(?=[];=>\[]))", "a}b;c?"
                                            "?>d%>"},
        {R"((?=\s)(?<!else|new|return)(?<=\w)\s+(and|not))", "x and else and new not r not"},
        {R"((?<=[0-9A-Z_a-z] |[]\&)*>])\s*([A-Z_a-z]\w*)\s*(?=(?:\[]\s*)?[),]))",
         "f(int a, char* b[], T<x> c)"},
        {R"((?<=\n)(?<!\\\n))", "a\\\nb\nc"},
        {R"((?<!\w)\.?\d(?:['.0-9A-Z_a-z]|(?<=[EPep])[-+])*)", "x1 .5e+3 a2 1p-4"},
        {R"(\b(?<!\.)(?:(self)|(cls))\b)", "self x.self cls .cls"},
        {R"((?<![.\w])(0[Xx])(_?\h)+\b)", "0x1F a0x2 .0x3 0x_4"},
        {R"(((?<=""")|^)(?!\s*[Rr]?('''|"""|["'])))", "\"\"\"doc \"\"\" x"},
        {R"((?<=\S)(?=\W)|(^|(?<=\s))(?=[^\\\w\s])|$)", "ab  +c d"},
        {R"((?<=^)x|(?<=\A.)y|(?<=\b)z)", "xy z\nxyz"},
        {R"((?i)(?<=k)\d|(?<!K)e)", "k1 \xE2\x84\xAA"
                                    "2 ke e"},
        {R"((?<=(?<=c)d).|(?<!(?<!c)d)x)", "abxadcdxcdx"},
        {R"((?<=\x{E9}\x{1F600})x|(?<!\x{E9})y)", "\xC3\xA9\xF0\x9F\x98\x80x \xC3\xA9y y"},
        {R"((?<=ab|x)c|(?<=a{2}\.)d)", "xc abc bc aa.d a.d"},
        {R"((?<=[\])])\s*(?=\())", "f() (x) [1] ("},
        {R"((?<=\))(?!\w)|(?<!\\)(?=\s*\n))", "(a)b (c) \\\n"},
        {R"((?<=)x(?<!))", "axb"},
    };
    expect_own_engine_agrees(cases);
}

// Possessive quantifiers and atomic groups around one repeated character, which the own engine
// runs as the repetition followed by a look-ahead that no further such character stands next:
// the shipped C and Python grammars' own patterns and their edges (a possessive repetition never
// gives back, so `a*+a` never matches; case folding; assertions in front inside the group).
TEST(OnigPattern, OwnEngineAgreesOnPossessiveAndAtomic) {
    const engine_case cases[] = {
        {R"(\s*+(//))", "a  // b//"},
        {R"(\s*+(/\*))", " /* x /*"},
        {R"(^(?>\s*)(//[!/]+))", "  //! x\n //"},
        {R"(((?>\s*)/\*[!*]+(?:(?:\n|$)|(?=\s))))", "  /** x\n/*!\n /*"},
        {R"(#\s*(type:)\s*+(?!$|#))", "# type: int  # type:  #x #type:"},
        {R"((?>(?<!\s)\s+)x)", "a  x  x"},
        {R"(a*+a|b++b|c?+c)", "aaa bb c cc"},
        {R"(a++b|a)", "aaab aa"},
        {R"(a?+a)", "a aa"},
        {R"((?i)k*+\w)", "KkK\xE2\x84\xAA x"},
        {R"(.*+)", "ab\ncd"},
        {R"((?:a|b)*+b|(?:[ab])++c)", "abab ababc"},
        {R"((?>x)y|(?>)z)", "xy z"},
        {R"((?>\bx*)y)", "xxy axy y"},
        {R"((?>(?:x+))y)", "xxy"},
        {R"((?<=(?>a))b)", "ab b"},
    };
    expect_own_engine_agrees(cases);
}

// Alternatives of different lengths inside a look-behind: Oniguruma takes them, Python does not.
TEST(OnigPattern, LookBehindWithAlternativesOfDifferentLengths) {
    SP<onig_pattern> p = compile("(?<=ab|x)c");
    EXPECT_EQ(spans(p, U"xc", 0), "1 2");
    EXPECT_EQ(spans(p, U"bc abc", 0), "5 6");
    EXPECT_EQ(spans(compile("[[:digit:]]+"), U"ab 123", 0), "3 6");
    // Variable length inside a look-behind, as grammars written for other tokenizers use it.
    SP<onig_pattern> v = compile("(?<!(?:^|[^.])const)x");
    EXPECT_EQ(spans(v, U"constx", 0), "NONE");
    EXPECT_EQ(spans(v, U".constx", 0), "6 7");
    EXPECT_EQ(spans(v, U"a constx x", 0), "9 10");
}

TEST(OnigPattern, EmptyAndInvalidPatterns) {
    ustring text = U"abc";
    EXPECT_EQ(spans(compile(""), text, 1), "1 1");
    // Flag bit 0 rejects empty matches.
    EXPECT_EQ(spans(compile("", onig_pattern_not_empty), text, 0), "NONE");
    EXPECT_EQ(spans(compile("b?", onig_pattern_not_empty), text, 0), "1 2");
    ustring xy = U"xy";
    onig_region region;
    onig_match match;
    match.region = region.get();
    const char32_t* p = xy.data();
    EXPECT_TRUE(onig_pattern_search(p + 1, p + 1, p, p + 2, match, compile("")));
    EXPECT_FALSE(onig_pattern_search(p + 1, p + 1, p, p + 2, match, compile("", 1)));
    EXPECT_TRUE(onig_pattern_search(p + 1, p + 1, p, p + 2, match, compile("y?", 1)));
    // Invalid UTF-8 is an error, not the empty pattern that would match everywhere.
    const char* invalid[] = {"\xFF(", "a\xC3", "\xED\xA0\x80", "ok\x80"};
    for (const char* pattern : invalid) {
        SP<onig_pattern> out = compile("x");
        try {
            onig_pattern_compile(out, pattern, 0);
            FAIL() << "invalid UTF-8 must not compile: " << pattern;
        } catch (const oniguruma::regex_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("invalid UTF-8 in regex ", 0), 0u);
        }
        EXPECT_FALSE(out);
    }
}

TEST(OnigPattern, SearchRangeAnchors) {
    ustring text = U"xa";
    const char32_t* b = text.data();
    const char32_t* e = b + text.size();
    SP<onig_pattern> at_end = compile("a$");
    onig_region region;
    onig_match match;
    match.region = region.get();
    EXPECT_TRUE(onig_pattern_search(b, e, b, e, match, at_end));
    // The search end before the text end: "$" no longer matches at the text end.
    EXPECT_FALSE(onig_pattern_search(b, b + 1, b, e, match, at_end));
    // A match may start at the search end and run past it, also for a literal the library
    // searches for as a whole string.
    SP<onig_pattern> a = compile("a");
    EXPECT_TRUE(onig_pattern_search(b, b + 1, b, e, match, a));
    EXPECT_EQ(match.begin(0), 1);
    EXPECT_EQ(match.end(0), 2);
    EXPECT_EQ(match.text_begin, b);
    ustring zabc = U"zabc";
    const char32_t* z = zabc.data();
    EXPECT_TRUE(onig_pattern_search(z, z + 3, z, z + 4, match, compile("bc")));
    EXPECT_EQ(match.begin(0), 2);
    EXPECT_TRUE(onig_pattern_search(z + 1, z + 1, z, z + 4, match, compile("abc")));
    EXPECT_EQ(match.end(0), 4);
    EXPECT_FALSE(onig_pattern_search(z, z + 1, z, z + 4, match, compile("bc")));
    EXPECT_FALSE(onig_pattern_search(z + 2, z + 2, z, z + 4, match, compile("c")));
    EXPECT_TRUE(onig_pattern_search(b, e, b, e, match, compile("$")));
    EXPECT_EQ(match.begin(0), 2);
    // The text begin is a line start also for a search that starts later: "^" inside a
    // look-behind reaches back to it.
    ustring kw = U"if (x";
    const char32_t* k = kw.data();
    EXPECT_TRUE(
        onig_pattern_search(k + 2, k + 5, k, k + 5, match, compile("(?<=(?:^if| if) )\\(")));
    EXPECT_EQ(match.begin(0), 3);
    EXPECT_FALSE(onig_pattern_search(k + 1, k + 5, k, k + 5, match, compile("^")));
    // No match may start before the search begin.
    ustring aa = U"aXa";
    EXPECT_TRUE(
        onig_pattern_search(aa.data() + 1, aa.data() + 3, aa.data(), aa.data() + 3, match, a));
    EXPECT_EQ(match.begin(0), 2);
}

TEST(OnigPattern, Errors) {
    try {
        compile("a(b");
        FAIL() << "an unclosed group must not compile";
    } catch (const oniguruma::regex_error& e) {
        std::string what = e.what();
        EXPECT_EQ(what, "end pattern with unmatched parenthesis in regex a(b");
    }
    // A long message is cut to 255 bytes.
    std::string long_pattern = "(" + std::string(400, 'x');
    try {
        compile(long_pattern);
        FAIL();
    } catch (const std::exception& e) {
        std::string what = e.what();
        EXPECT_EQ(what.size(), 255u);
        EXPECT_EQ(what.rfind("end pattern with unmatched parenthesis in regex (xxx", 0), 0u);
    }
    // A failed compile leaves the out handle null.
    SP<onig_pattern> out = compile("x");
    EXPECT_THROW(onig_pattern_compile(out, "[", 0), oniguruma::regex_error);
    EXPECT_FALSE(out);

    ustring text = U"x";
    onig_match match;
    try {
        onig_pattern_search(text.data(), text.data() + 1, text.data(), text.data() + 1, match,
                            SP<onig_pattern>());
        FAIL();
    } catch (const oniguruma::regex_error& e) {
        EXPECT_STREQ(e.what(), "no regex");
    }
    EXPECT_EQ(match.text_begin, text.data());

    // The messages survive copying.
    oniguruma::regex_error original("copied");
    oniguruma::regex_error copy = original;
    EXPECT_STREQ(copy.what(), "copied");
    RegexError wrapped = RegexError::in_pattern("bad", "(");
    EXPECT_STREQ(wrapped.what(), "bad in regular expression (");
}

// Patterns from packages must not hang the editor: exponential backtracking ends with the
// library's limit error, reported like any other bad pattern.
TEST(OnigPattern, CatastrophicPatternEndsWithAnError) {
    const char* patterns[] = {"^(a|a)*$", "(a|aa)+$", "^(\\w+\\s?)*$"};
    ustring text(100000, U'a');
    text += U'!';
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
        onig_region region;
        onig_match match;
        match.region = region.get();
        try {
            onig_pattern_search(text.data(), text.data() + text.size(), text.data(),
                                text.data() + text.size(), match, compile(p));
            FAIL() << "expected the search to give up";
        } catch (const oniguruma::regex_error& e) {
            std::string what = e.what();
            EXPECT_NE(what.find("limit"), std::string::npos) << what;
        }
    }
}

TEST(OnigPattern, HandlesCountReferences) {
    SP<onig_pattern> first = compile("(a)(b)");
    EXPECT_EQ(first->group_count(), 2);
    EXPECT_EQ(first->ref_count(), 1);
    // The capture array a matcher attaches is freed with the pattern (checked by the leak
    // sanitizer).
    first->captures = std::make_unique<onig_pattern::capture[]>(first->group_count());
    SP<onig_pattern> second = first;
    EXPECT_EQ(first->ref_count(), 2);
    SP<onig_pattern> moved;
    moved = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(first->ref_count(), 2);
    onig_pattern_release(moved);
    onig_pattern_release(moved);
    EXPECT_EQ(first->ref_count(), 1);
    onig_pattern_release(first);
    EXPECT_FALSE(first);
}

// Compiling is serialised and searching is free of locks: many threads at once must agree.
TEST(OnigPattern, ConcurrentCompileAndSearch) {
    std::vector<std::thread> threads;
    std::vector<int> found(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &found] {
            ustring text = U"key" + utf8_to_u32string(std::to_string(t)) + U" = value";
            for (int i = 0; i < 50; ++i) {
                SP<onig_pattern> p = compile("(?<k>\\w+)\\s*=\\s*(?<v>\\w+)");
                if (spans(p, text, 0) == "0 12 0 4 7 12") {
                    ++found[t];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(found, std::vector<int>(8, 50));
}

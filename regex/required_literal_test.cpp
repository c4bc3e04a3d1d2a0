// The required run of a pattern: a table of patterns, the classes both parsers must read alike,
// and boost.regex's own matches on random texts as the judge of soundness.

#include "required_literal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "arena.h"
#include "case_folding.h"
#include "char_class.h"
#include "regex_node.h"
#include "regex_parse.h"
#include "unicode.h"
#include "uregex.h"
#include "uregex_search.h"

namespace {

// Patterns are kept as narrow strings, which also serve as trace text. The analysis and boost take
// code points, so each pattern goes through here first.
std::u32string U(const std::string& s) {
    return utf8_to_u32string(s);
}

// As max_before, this says that the part before the run has no upper length, as after "+" or
// "{4,}".
constexpr uint32_t none = required_literal::unbounded;

} // namespace

TEST(RequiredLiteral, RunsAndBounds) {
    struct row {
        const char* pattern;
        const char* run;
        uint32_t min_before;
        uint32_t max_before;
        const char* may_precede;     // ASCII code points the part before may consume
        const char* may_not_precede; // and some it may not
    };
    // The longest stretch of literals wins, and the first one on a tie: "a.c" has two runs of
    // length 1 and gives "a" with bounds 0 and 0. Look-behinds are cut out before parsing, so
    // "a(?<!b)bc" joins up to "abc". In "(?:ab)?cd" the optional group has length 2 times 0 to 1,
    // hence the bounds 0 and 2.
    const row rows[] = {
        {"return", "return", 0, 0, "", "r\n"},
        {"\\bstatic\\b", "static", 0, 0, "", "s"},
        {"[A-Z_]{4,}\\(", "(", 4, none, "AZ_", "a(\n "},
        {"#include\\s*<[a-z_/]+>", "#include", 0, 0, "", "#"},
        {"(?<=x)abc", "abc", 0, 0, "", "x"},
        {"a(?<!b)bc", "abc", 0, 0, "", ""},
        {"x+yz", "yz", 1, none, "x", "y\n"},
        {"(foo|bar)baz", "baz", 3, 3, "fobar", "z"},
        {"^foo$", "foo", 0, 0, "", ""},
        {"a.c", "a", 0, 0, "", ""},
        {".{2,5}needle", "needle", 2, 5, "a ;", "\n"},
        {"[^;]*x", "x", 0, none, "a\n", ";"},
        {"(?=ab)abc", "abc", 0, 0, "", ""},
        {"(?:ab)?cd", "cd", 0, 2, "ab", "c"},
        {"\\w\\d\\.ok", ".ok", 2, 2, "a0_", " \n."},
        {"[\\-/]{1,2}x\\(", "x(", 1, 2, "-/", "\\"},
        {"\\s*<\\s*\\w+\\s*>", "<", 0, none, " \t\n", "a"},
        {"(?:a|bc)d+ef", "ef", 2, none, "abcd", "e"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern);
        required_literal run;
        // The result is unspecified when the call returns false, so the checks below may only run
        // after a true.
        ASSERT_TRUE(find_required_literal(U(r.pattern), false, run));
        EXPECT_EQ(run.text, U(r.run));
        EXPECT_EQ(run.min_before, r.min_before);
        EXPECT_EQ(run.max_before, r.max_before);
        for (const char* c = r.may_precede; *c; ++c)
            EXPECT_TRUE(run.may_precede(static_cast<char32_t>(*c))) << *c;
        for (const char* c = r.may_not_precede; *c; ++c)
            EXPECT_FALSE(run.may_precede(static_cast<char32_t>(*c))) << int(*c);
        // Code points from 128 on are always reported as possible, even where the run starts the
        // match and max_before is 0.
        EXPECT_TRUE(run.may_precede(U'\u00e9'));
    }
    // Folded, a letter before the run may be either case, and classes may take anything.
    required_literal folded;
    // The class splits the pattern into "k" and "x", both of length 1, and the first is kept. In
    // the next pattern "kx" is longer and stands after the class.
    ASSERT_TRUE(find_required_literal(U("k[a-z]x"), true, folded));
    EXPECT_EQ(folded.text, U("k"));
    ASSERT_TRUE(find_required_literal(U("[a-z]kx"), true, folded));
    EXPECT_EQ(folded.text, U("kx"));
    EXPECT_TRUE(folded.may_precede(U'Q'));
    // The run is "xyz", because the quantified b is not a literal node. Before it come "a" and
    // "b+", which put a, A, b and B in the set and leave c out.
    ASSERT_TRUE(find_required_literal(U("ab+xyz"), true, folded));
    EXPECT_TRUE(folded.may_precede(U'B'));
    EXPECT_TRUE(folded.may_precede(U'A'));
    EXPECT_FALSE(folded.may_precede(U'c'));
}

TEST(RequiredLiteral, NoRunWhereMatchesNeedNone) {
    // The first group passes the subset scan, but an alternation or a quantified item counts as
    // one non-literal node, whatever literals it holds. The second group is refused by the scan
    // itself: "a{1234}b" has more than three digits in its bound, and "a{2}+b" has a "+" right
    // after a quantifier. The last group is refused after parsing, by the check for nested
    // repeats.
    const char* patterns[] = {
        // No literal every match needs.
        "a|b",
        "(?:foo|bar)",
        "(?:abc)?",
        "x?y?",
        "\\d+",
        "ab|",
        "(abc)*",
        "[ab]c{0,2}",
        // Read differently by boost, or beyond the subset.
        "(?i)abc",
        "(a)\\1",
        "\\Gabc",
        "ab\\Kc",
        "\\Qab\\E",
        "a{,3}b",
        "(?#c)ab",
        "[\\d-z]q",
        "[[:alpha:]]x",
        "\\x41bc",
        "\\u0041bc",
        "(?<name>x)y",
        "(?>ab)c",
        "(?>a)c",
        "a++b",
        "a*+b",
        "x?+b",
        "(a)++b",
        "a{2}+b",
        "\\<word",
        "word\\>",
        "\\`ab",
        "(?s).ab",
        "[]a]b",
        "a[^]]b",
        "[a&&b]c",
        "\\h+ab",
        "\\vab",
        "\\p{L}ab",
        "(?|a)b",
        "(*ACCEPT)ab",
        "(?<=a)+b",
        "a{1234}b",
        "\\eab",
        // Nested repeats keep boost's own complexity bound.
        "(a*)*b",
        "(?:x+y)+z",
        "(\\w+\\s?){3}end",
    };
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        required_literal run;
        // Only the return value is checked, since the contents of run mean nothing after a false.
        EXPECT_FALSE(find_required_literal(U(pattern), false, run));
    }
}

// The escapes the analysis trusts read the same ASCII members in both parsers, control characters
// apart from the line feed aside (the analysis never trusts those).
TEST(RequiredLiteral, ClassEscapesAgreeWithBoostOnAscii) {
    for (const char* escape : {"\\d", "\\D", "\\w", "\\W", "\\s", "\\S"}) {
        SCOPED_TRACE(escape);
        std::vector<char_class> classes;
        arena nodes;
        int captures = 0;
        // The brackets make this library's parser build a class node, whose value is the index
        // into classes. The kind is asserted before that index is used.
        std::string bracket = std::string("[") + escape + "]";
        regex_node* root = regex_parse(bracket, 0, regex_no_capture_limit, &captures, classes,
                                       nodes, nullptr, nullptr, nullptr);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->kind, rn_class);
        const char_class& ours = classes[root->value];
        uregex re = uregex_compile(U(escape), uregex_compile_default);
        for (char32_t c = 0; c < 128; ++c) {
            // The analysis adds these code points to the set of any class whatever the parser
            // says, so a difference here cannot make the set too small. The line feed gets no such
            // allowance and must agree.
            if ((c < 32 && c != U'\n') || c == 127)
                continue;
            bool boost_takes = uregex_match(std::u32string(1, c), re);
            EXPECT_EQ(ours.contains(c, 29), boost_takes) << int(c);
        }
    }
}

namespace {

// Joins one to four parts. Six in ten are plain atoms; the rest are alternations, groups,
// look-aheads and look-behinds. A "|" is only written inside parentheses, so a piece never splits
// the pattern around it into alternatives.
std::string random_piece(std::mt19937& rng, int depth) {
    static const char* atoms[] = {"a", "b",    "ab",   "ba",  "_",   " ",      "\\n",
                                  ".", "[ab]", "[^a]", "\\w", "\\s", "\\d",    "x",
                                  "A", "\\b",  "\\B",  "^",   "$",   "[a-z_]", "\\."};
    // The repeated empty strings leave more parts without a quantifier. One put after a two-letter
    // atom binds to its last letter only: "ab" and "*" give "ab*", which repeats just the b.
    static const char* quantifiers[] = {"",    "",      "",   "?",  "*",    "+",
                                        "{2}", "{1,3}", "*?", "+?", "{0,2}"};
    std::string out;
    int count = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i) {
        int kind = static_cast<int>(rng() % 10);
        std::string piece;
        // This bounds the recursion: groups may open at depths 0 and 1, and at depth 2 every part
        // is an atom.
        if (kind < 6 || depth > 1) {
            piece = atoms[rng() % (sizeof(atoms) / sizeof(atoms[0]))];
        } else if (kind == 6) {
            piece = "(" + random_piece(rng, depth + 1) + "|" + random_piece(rng, depth + 1) + ")";
        } else if (kind == 7) {
            piece = "(?:" + random_piece(rng, depth + 1) + ")";
        } else if (kind == 8) {
            piece = (rng() % 2 ? "(?=" : "(?!") + random_piece(rng, depth + 1) + ")";
            // Look-arounds skip the quantifier step below. A quantified look-behind would be
            // refused by the subset scan and test nothing.
            out += piece;
            continue;
        } else {
            // The two bodies, "a" and "b ", have a fixed width, which boost requires of a
            // look-behind.
            piece = (rng() % 2 ? "(?<=" : "(?<!") + std::string(rng() % 2 ? "a" : "b ") + ")";
            out += piece;
            continue;
        }
        // The assertions stay bare, but groups do get quantifiers, so nested repeats can arise.
        // The analysis returns false for those and the caller moves on.
        if (piece != "\\b" && piece != "\\B" && piece != "^" && piece != "$")
            piece += quantifiers[rng() % (sizeof(quantifiers) / sizeof(quantifiers[0]))];
        out += piece;
    }
    return out;
}

// A literal stretch in the middle, so that most patterns have a run.
std::string random_pattern(std::mt19937& rng) {
    static const char* runs[] = {"ab", "ba", "a_b", "xa", "b a", "aab", "A"};
    // No piece starts with a quantifier, so the inserted run is never made optional or repeated.
    // The run found may still be another one, or longer where neighbouring literals join it.
    return random_piece(rng, 0) + runs[rng() % (sizeof(runs) / sizeof(runs[0]))] +
           random_piece(rng, 0);
}

std::u32string random_subject(std::mt19937& rng) {
    // Letters are repeated to make matches likelier. The code point above 127 exercises the rule
    // that such characters may always precede the run. The index below leaves out the terminating
    // zero, which the array size includes.
    static const char32_t alphabet[] = U"aaabbb__  \nxA.1\u00e9";
    std::u32string s;
    size_t length = 20 + rng() % 60;
    for (size_t i = 0; i < length; ++i)
        s += alphabet[rng() % (sizeof(alphabet) / sizeof(alphabet[0]) - 1)];
    return s;
}

// Under ignore case both sides go through codepoint_to_lower, the comparison that
// required_literal.h promises for the run.
bool equal_folded(char32_t a, char32_t b, bool fold) {
    return fold ? codepoint_to_lower(a) == codepoint_to_lower(b) : a == b;
}

} // namespace

// Every match boost finds, at every start, contains the run within the bounds, after code
// points the run allows.
TEST(RequiredLiteral, EveryBoostMatchHoldsTheRun) {
    using searcher = uregex_searcher<const char32_t*>;
    // The fixed seed makes a failing pattern come up again on the next run of the same build.
    std::mt19937 rng(18);
    int analysed = 0;
    int matches_checked = 0;
    for (int k = 0; k < 1500; ++k) {
        std::string pattern = random_pattern(rng);
        bool fold = rng() % 3 == 0;
        SCOPED_TRACE(pattern + (fold ? " (folded)" : ""));
        uregex re;
        try {
            // The same fold value goes to boost and to the analysis; with different settings the
            // sets and the matches would not describe the same pattern.
            re = uregex_compile(U(pattern), fold ? uregex_ignore_case : uregex_compile_default);
        } catch (const std::exception&) {
            // A random pattern that boost refuses has no matches to judge.
            continue;
        }
        required_literal run;
        if (!find_required_literal(U(pattern), fold, run))
            continue;
        ++analysed;
        for (int t = 0; t < 8; ++t) {
            std::u32string text = random_subject(rng);
            const char32_t* base = text.data();
            const char32_t* last = base + text.size();
            for (const char32_t* s = base; s <= last; ++s) {
                uregex_span<const char32_t*> m;
                // The continuous flag ties a match to s, and the checks below count from s and
                // read only m.end. The other flag keeps "." off line feeds, as the analysis
                // assumes when it leaves the line feed out of that set.
                if (!searcher::search_within(
                        re, base, s, last, uregex_search_not_dot_newline | uregex_search_continuous,
                        m))
                    continue;
                ++matches_checked;
                bool held = false;
                // Tries each offset at which the run still fits in the match. For "x+yz" on "xxyz"
                // min_before is 1: offset 1 compares "xy" and fails, offset 2 has two x before it
                // and finds "yz".
                for (size_t d = run.min_before; !held && s + d + run.text.size() <= m.end; ++d) {
                    if (run.max_before != required_literal::unbounded && d > run.max_before)
                        break;
                    bool before_ok = true;
                    for (size_t i = 0; i < d; ++i)
                        before_ok = before_ok && run.may_precede(s[i]);
                    // A larger offset would include the same refused code point, so no later one
                    // can succeed.
                    if (!before_ok)
                        break;
                    bool equal = true;
                    for (size_t i = 0; equal && i < run.text.size(); ++i)
                        equal = equal_folded(s[d + i], run.text[i], fold);
                    held = equal;
                }
                EXPECT_TRUE(held) << "match at " << (s - base) << " in \""
                                  << utf32_to_string(usubstring(base, last)) << "\"";
                // One broken match ends the test, since further starts would mostly repeat the
                // same failure.
                if (!held)
                    return;
            }
        }
    }
    // Many patterns are skipped above. These floors keep the test from passing when almost nothing
    // was analysed or matched.
    EXPECT_GT(analysed, 500);
    EXPECT_GT(matches_checked, 800);
}

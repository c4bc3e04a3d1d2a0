/*
 * Exercises compiling, matching, replacing and in-place searching of regular expressions on small
 * texts whose results can be worked out by hand. The first group of tests goes through the uregex
 * functions, the last two through uregex_searcher over plain pointers, where the flags for a start
 * inside a text can be set. Results come back as pointers into the searched text, so a test that
 * reads ranges keeps that text in a named variable. One table-driven test has no expected strings
 * of its own: it sends the same replacements to Python's re.sub and compares the answers.
 */
#include "uregex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "python_re_oracle.h"
#include "unicode.h"
#include "uregex_search.h"

namespace {

std::string utf8(usubstring s) {
    return utf32_to_string(s);
}
std::string u8(const ustring& s) {
    return utf32_to_string(s);
}

// Takes both flag sets as plain integers, so a test or table can write 0 as well as an enumerator;
// the casts turn them back into the enum types. Returning by value copies the result out of the
// local that uregex_replace refers to.
ustring replace(const ustring& text, const ustring& pattern, uint32_t compile_flags,
                const ustring& format, uint32_t options) {
    uregex re = uregex_compile(pattern, uregex_compile_flags(compile_flags));
    ustring out;
    return uregex_replace(out, text, re, format, uregex_replace_options(options));
}

} // namespace

TEST(Uregex, LiteralAndIgnoreCaseFlags) {
    uregex literal = uregex_compile(U"a.b", uregex_literal);
    EXPECT_TRUE(uregex_match(U"a.b", literal));
    // The dot is an ordinary character here, so only a dot in the text satisfies it.
    EXPECT_FALSE(uregex_match(U"axb", literal));
    EXPECT_FALSE(uregex_match(U"A.B", literal));

    uregex folded = uregex_compile(U"a.b", uregex_literal | uregex_ignore_case);
    EXPECT_TRUE(uregex_match(U"A.B", folded));
    // Folding case must not bring the dot's special meaning back: the letters agree, but "x" is
    // not ".".
    EXPECT_FALSE(uregex_match(U"AxB", folded));

    // Bits other than the two compile flags are ignored.
    EXPECT_TRUE(uregex_match(U"axb", uregex_compile(U"a.b", uregex_compile_flags(0xFFFC))));
}

TEST(Uregex, MatchIsWholeTextSearchIsAnywhere) {
    uregex re = uregex_compile(U"b+", uregex_compile_default);
    // The run "bb" covers offsets 1 to 3 only; the "a" and "c" around it defeat a whole-text match
    // but not a search.
    EXPECT_FALSE(uregex_match(U"abbc", re));
    EXPECT_TRUE(uregex_search(U"abbc", re));
    EXPECT_TRUE(uregex_match(U"bbb", re));
    EXPECT_FALSE(uregex_search(U"xyz", re));
}

TEST(Uregex, MatchGroupsAppendsEveryGroup) {
    // A named variable, because the ranges checked below point into it and must not outlive it.
    ustring text = U"cab";
    std::vector<usubstring> groups;
    ASSERT_TRUE(
        uregex_match_groups(text, groups, uregex_compile(U"(a)(x)?b", uregex_compile_default)));
    // Group 0 plus two captures. The optional (x) takes no part in matching "ab", yet it still
    // gets a place, so an index into the vector equals the group number.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(utf8(groups[0]), "ab");
    EXPECT_EQ(groups[0].begin, text.data() + 1);
    EXPECT_EQ(utf8(groups[1]), "a");
    EXPECT_TRUE(groups[2].empty());

    // Without a match the vector is left as it was; with one, ranges are appended.
    std::vector<usubstring> kept(1);
    // The texts here are temporaries that die with the statement, so the ranges left in the vector
    // must not be read afterwards; only its size is checked.
    EXPECT_FALSE(uregex_match_groups(U"zzz", kept, uregex_compile(U"(a)", uregex_compile_default)));
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_TRUE(uregex_match_groups(U"a", kept, uregex_compile(U"(a)", uregex_compile_default)));
    // The one element already present, then group 0 and group 1.
    EXPECT_EQ(kept.size(), 3u);
}

TEST(Uregex, ReplaceOptionBits) {
    EXPECT_EQ(replace(U"a a a", U"a", 0, U"b", 0), U"b b b");
    EXPECT_EQ(replace(U"a a a", U"a", 0, U"b", uregex_format_first_only), U"b a a");
    // By default "^" also matches after the line break, so both lines change; with
    // uregex_single_line only the start of the text counts.
    EXPECT_EQ(replace(U"x1\nx2", U"^x", 0, U"y", 0), U"y1\ny2");
    EXPECT_EQ(replace(U"x1\nx2", U"^x", 0, U"y", uregex_single_line), U"y1\nx2");
    EXPECT_EQ(replace(U"a\nb", U"a.b", 0, U"X", 0), U"X");
    // With the line break excluded from ".", nothing matches and the text comes back unchanged.
    EXPECT_EQ(replace(U"a\nb", U"a.b", 0, U"X", uregex_not_dot_newline), U"a\nb");
    // Conditionals are format_all syntax; without it they are literal text.
    EXPECT_EQ(replace(U"xy y", U"(x)?y", 0, U"(?1yes:no)", uregex_format_all), U"yes no");
    // The text has no "x", so a conditional that was expanded would give "no"; the format itself
    // comes out instead.
    EXPECT_EQ(replace(U"y", U"(x)?y", 0, U"(?1yes:no)", 0), U"(?1yes:no)");
    // Case conversion in the format goes through the traits.
    EXPECT_EQ(replace(U"abc def", U"(\\w+) (\\w+)", 0, U"\\U$1\\E \\u$2", 0), U"ABC Def");
    // Lowercasing has to work outside ASCII too, and \w has to accept the accented letters for the
    // whole word to be one match.
    EXPECT_EQ(replace(U"ÉTÉ", U"\\w+", 0, U"\\L$&", 0), U"été");
    // A handle without an expression replaces nothing.
    ustring out;
    EXPECT_EQ(uregex_replace(out, U"abc", uregex(), U"x", uregex_replace_default), U"abc");
}

TEST(Uregex, FindAllRules) {
    ustring lines = U"x1\nx2\nx3";
    std::vector<usubstring> found;
    uregex_find_all(uregex_compile(U"^x", uregex_compile_default), lines, found);
    ASSERT_EQ(found.size(), 3u);
    // "x1" and its line break take offsets 0 to 2, so the second line starts at 3. The third
    // starts at 6, and its one-character match ends at 7.
    EXPECT_EQ(found[1].begin, lines.data() + 3);
    EXPECT_EQ(found[2].end, lines.data() + 7);

    found.clear();
    // Only "axb" counts, since "." stops at the line break here although uregex_replace lets it
    // through by default. The temporary text is gone after this call, so just the count is used.
    uregex_find_all(uregex_compile(U"a.b", uregex_compile_default), ustring(U"a\nb axb"), found);
    EXPECT_EQ(found.size(), 1u);

    // The range's first code point is the beginning of the text: "^" matches there and
    // look-behind sees nothing before it.
    ustring text = U"ab";
    found.clear();
    // The range holds only the "b" at offset 1. An "a" lies before it in memory, which would make
    // "^b" fail and the look-behind below succeed if the search looked past the range's start.
    uregex_find_all(uregex_compile(U"^b", uregex_compile_default),
                    usubstring(text.data() + 1, text.data() + 2), found);
    EXPECT_EQ(found.size(), 1u);
    found.clear();
    uregex_find_all(uregex_compile(U"(?<=a)b", uregex_compile_default),
                    usubstring(text.data() + 1, text.data() + 2), found);
    EXPECT_EQ(found.size(), 0u);
}

TEST(Uregex, InvalidPatternThrowsAndLeavesNoExpression) {
    // Starts from a working expression, so the checks after the failed compile show that the old
    // one was dropped and not kept.
    uregex re = uregex_compile(U"a", uregex_compile_default);
    EXPECT_THROW(uregex_compile(re, U"(", uregex_compile_default), std::runtime_error);
    EXPECT_FALSE(re);
    EXPECT_FALSE(uregex_search(U"(", re));
    // Destroying a handle that is already empty is allowed and leaves it empty.
    uregex_destroy(re);
    EXPECT_FALSE(re);

    try {
        uregex_compile(U"[[:nonsense:]]", uregex_compile_default);
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "an unknown class name must not compile";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()), "");
    }
}

TEST(Uregex, HandlesShareTheCompiledExpression) {
    uregex a = uregex_compile(U"x", uregex_compile_default);
    uregex b = uregex_copy(a);
    uregex c = uregex_compile(U"x", uregex_compile_default);
    EXPECT_TRUE(a == b);
    // Equality compares the shared object, not the pattern: two separate compilations of "x" are
    // different handles.
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == uregex());
    EXPECT_TRUE(uregex_copy(uregex()) == uregex());
    uregex_destroy(a);
    // The copy holds its own share, so the expression outlives the handle it was copied from.
    EXPECT_TRUE(uregex_search(U"x", b));
}

// Ignoring case is the simple one-to-one case folding: no expansion to several code points.
TEST(Uregex, TraitsFoldCaseAndClassifyByUnicodeCategory) {
    struct trait_case {
        const char32_t* pattern;
        uint32_t flags;
        const char32_t* text;
        bool matches;
    };
    // Cases run through uregex_search, so a pattern that must cover the whole text carries "^" and
    // "$". The [[=e=]] case matches "E" with no ignore-case flag: an equivalence class compares
    // letters apart from their case.
    const trait_case cases[] = {
        {U"σας", uregex_ignore_case, U"ΣΑΣ", true},
        {U"ς", uregex_ignore_case, U"σ", true},       // final sigma folds to sigma
        {U"k", uregex_ignore_case, U"\u212A", true},  // Kelvin sign
        {U"ß", uregex_ignore_case, U"ss", false},     // no full folding
        {U"i", uregex_ignore_case, U"\u0130", false}, // only Turkic and full foldings exist
        {U"\U00010428", uregex_ignore_case, U"\U00010400", true}, // Deseret
        {U"[a-z]+", uregex_ignore_case, U"ABC", true},
        {U"k", 0, U"K", false},
        {U"^\\w+$", 0, U"café_ж9", true},
        {U"^[[:alpha:]]+$", 0, U"жé", true},
        {U"^\\d$", 0, U"\u0663", true}, // Arabic-Indic three is Nd
        {U"^\\s$", 0, U"\u3000", true},
        {U"^\\s$", 0, U"\u200B", false}, // zero width space is Cf
        {U"^[[:upper:]]$", 0, U"Ж", true},
        {U"^[[:upper:]]$", 0, U"ж", false},
        {U"^[[:punct:]]$", 0, U"«", true},
        {U"^\\x{1F600}$", 0, U"\U0001F600", true},
        {U"^.$", 0, U"\U0001F600", true}, // one code point, one character
        {U"\\bword\\b", 0, U"a word.", true},
        {U"\\bword\\b", 0, U"swords", false},
        {U"^[[.hyphen.]]$", 0, U"-", true},
        {U"^[[=e=]]$", 0, U"E", true},
    };
    for (const auto& c : cases) {
        // Names the pattern and text in a failure message, as the assertion in the loop is the
        // same line for each case.
        SCOPED_TRACE(u8(c.pattern) + " / " + u8(c.text));
        EXPECT_EQ(uregex_search(c.text, uregex_compile(c.pattern, uregex_compile_flags(c.flags))),
                  c.matches);
    }
}

// A pathological pattern must end with an error, not run on for ever: boost bounds the states a
// search visits and the memory it backtracks with.
TEST(Uregex, CatastrophicPatternEndsWithAnError) {
    // Runs a callable and requires a std::runtime_error whose text names one of boost's two
    // limits. Either is accepted, because which one is reached first depends on the text's length
    // and the operation.
    auto expect_bounded = [](auto&& run) {
        try {
            run();
            ADD_FAILURE() << "expected boost to give up";
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            EXPECT_TRUE(what.find("complexity") != std::string::npos ||
                        what.find("stack space") != std::string::npos)
                << what;
        }
    };
    // The nested stars can divide a run of "a" in exponentially many ways, and a text without "b"
    // makes each of them fail.
    uregex re = uregex_compile(U"(a*)*b", uregex_compile_default);
    ustring text(100000, U'a');
    expect_bounded([&] { uregex_search(text, re); });
    // Shorter texts have smaller budgets.
    ustring shorter(3000, U'a');
    ustring out;
    expect_bounded([&] { uregex_replace(out, shorter, re, U"x", uregex_replace_default); });
    std::vector<usubstring> found;
    expect_bounded([&] { uregex_find_all(re, shorter, found); });
    expect_bounded([&] { uregex_match_groups(shorter, found, re); });
}

// uregex_replace against Python's re.sub on patterns and formats where the two languages agree.
TEST(Uregex, ReplaceAgreesWithPython) {
    // The two languages write group references differently ("$2" against "\2", "$&" against
    // "\g<0>"), so a case holds one format for each; pattern and text are common to both.
    struct replace_case {
        const char32_t* pattern;
        uint32_t compile_flags;
        const char32_t* boost_format;
        const char32_t* python_repl;
        uint32_t options;
        const char32_t* text;
    };
    // Some rows pin down rules that are easy to break. "a|ab" on "ab" takes the first alternative
    // that fits, giving "Xb" and not "X"; "x*" on "abc" has empty matches around each letter,
    // giving "-a-b-c-"; an absent group expands to nothing, so "ab a" becomes "[a|b] [a|]".
    const replace_case cases[] = {
        {U"a", 0, U"b", U"b", 0, U"aaa"},
        {U"a", 0, U"b", U"b", uregex_format_first_only, U"aaa"},
        {U"(\\w+)@(\\w+)", 0, U"$2 at $1", U"\\2 at \\1", 0, U"joe@example, x@y"},
        {U"(\\w+)@(\\w+)", 0, U"\\2 at \\1", U"\\2 at \\1", 0, U"joe@example"},
        {U"(a)(b)?", 0, U"[$1|$2]", U"[\\1|\\2]", 0, U"ab a"},
        {U"^x", 0, U"y", U"y", 0, U"x1\nx2\nx3"},
        {U"^x", 0, U"y", U"y", uregex_single_line, U"x1\nx2\nx3"},
        {U"x$", 0, U"!", U"!", 0, U"ax\nbx"},
        {U"x$", 0, U"!", U"!", uregex_single_line, U"ax\nbx"},
        {U"a.b", 0, U"X", U"X", 0, U"a\nb axb"},
        {U"a.b", 0, U"X", U"X", uregex_not_dot_newline, U"a\nb axb"},
        {U"\\w+", 0, U"<$&>", U"<\\g<0>>", 0, U"ab cd"},
        {U"(a)", 0, U"${1}0", U"\\g<1>0", 0, U"bab"},
        {U"\\d+", 0, U"#", U"#", 0, U"a1b22c333"},
        {U"abc", uregex_ignore_case, U"x", U"x", 0, U"ABC aBc abd"},
        {U"a.b", uregex_literal, U"x", U"x", 0, U"a.b axb"},
        {U"a(?=b)", 0, U"X", U"X", 0, U"ab ac"},
        {U"(?<!x)y", 0, U"Y", U"Y", 0, U"xy zy"},
        {U"(a)\\1", 0, U"X", U"X", 0, U"aa a"},
        {U"cat|dog", 0, U"pet", U"pet", 0, U"cat dog bird"},
        {U"<.+?>", 0, U"", U"", 0, U"<a><b>c"},
        {U"(?i)abc", 0, U"-", U"-", 0, U"xABCx"},
        {U"\\bfoo\\b", 0, U"bar", U"bar", 0, U"foo food foo"},
        {U"é+", 0, U"E", U"E", 0, U"caféé x"},
        {U"\\s+", 0, U" ", U" ", 0, U"a \t\n b"},
        {U"(\\w)(\\w*)", 0, U"$2$1ay", U"\\2\\1ay", 0, U"pig latin"},
        {U"[aeiou]", 0, U"", U"", uregex_format_first_only, U"queue"},
        {U"x", 0, U"\\t", U"\\t", 0, U"axb"},
        {U"x", 0, U"$$", U"$", 0, U"axb"},
        {U"(?:ab)+", 0, U"<$&>", U"<\\g<0>>", 0, U"abababc ab"},
        {U"a|ab", 0, U"X", U"X", 0, U"ab"},
        {U"x*", 0, U"-", U"-", 0, U"abc"},
        {U"", 0, U"-", U"-", 0, U"ab"},
    };
    std::vector<std::string> questions;
    for (const auto& c : cases) {
        int flags = 0;
        if (c.compile_flags & uregex_ignore_case) {
            flags |= python_re::flag_ignore_case;
        }
        // The sense is reversed: matching at line breaks is the default here but an opt-in flag in
        // Python, so the flag is set when uregex_single_line is absent. The dot-all flag below
        // works the same way.
        if (!(c.options & uregex_single_line)) {
            flags |= python_re::flag_multiline;
        }
        if (!(c.options & uregex_not_dot_newline)) {
            flags |= python_re::flag_dot_all;
        }
        ustring python_pattern = c.pattern;
        if (c.compile_flags & uregex_literal) {
            python_pattern.clear();
            for (char32_t ch : ustring(c.pattern)) {
                // Literal patterns reach Python escaped: "a.b" becomes "a\.b". Letters and digits
                // stay bare because a backslash would give some of them a meaning, and testing for
                // ASCII first keeps the argument of isalnum in its valid range.
                if (ch < 0x80 && !std::isalnum(static_cast<int>(ch))) {
                    python_pattern += U'\\';
                }
                python_pattern += ch;
            }
        }
        // For re.sub a count of 0 means no limit.
        int count = (c.options & uregex_format_first_only) ? 1 : 0;
        questions.push_back(
            python_re::sub_question(c.text, {{flags, count, python_pattern, c.python_repl}}));
    }
    std::vector<std::string> answers = python_re::ask(questions);
    // Must stop the test on a mismatch, since the loop uses one index for both the answers and the
    // cases.
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("pattern " + u8(c.pattern) + " format " + u8(c.boost_format) + " text " +
                     u8(c.text));
        ASSERT_NE(answers[i], "ERR");
        EXPECT_EQ(u8(replace(c.text, c.pattern, c.compile_flags, c.boost_format, c.options)),
                  python_re::unhex(answers[i]));
    }
}

TEST(UregexSearcher, SearchFlagsForAStartInsideTheText) {
    using searcher = uregex_searcher<const char32_t*>;
    // Offsets used below: "foo" at 0, "bar" at 4, the line break at 7, "baz" at 8, end at 11.
    ustring text = U"foo bar\nbaz";
    const char32_t* begin = text.data();
    const char32_t* end = begin + text.size();
    uregex_span<const char32_t*> match{};

    uregex caret_b = uregex_compile(U"^b", uregex_compile_default);
    EXPECT_TRUE(searcher::search(caret_b, begin + 4, end, uregex_search_default, match));
    EXPECT_EQ(match.begin, begin + 4);
    EXPECT_TRUE(searcher::search(caret_b, begin + 4, end, uregex_search_not_bol, match));
    EXPECT_EQ(match.begin, begin + 8); // the next line's start

    uregex word = uregex_compile(U"\\bar", uregex_compile_default);
    // Offset 5 is the "a" inside "bar". The flag denies a word start there and no later "ar"
    // exists; without it the search start itself counts as a word boundary.
    EXPECT_FALSE(searcher::search(word, begin + 5, end, uregex_search_not_bow, match));
    EXPECT_TRUE(searcher::search(word, begin + 5, end, uregex_search_default, match));

    uregex text_start = uregex_compile(U"\\Abar", uregex_compile_default);
    EXPECT_TRUE(searcher::search(text_start, begin + 4, end, uregex_search_default, match));
    // "\A" has no second place to match, unlike "^" above, so the flag leaves no match at all.
    EXPECT_FALSE(searcher::search(text_start, begin + 4, end, uregex_search_not_bob, match));

    uregex dot = uregex_compile(U"r.b", uregex_compile_default);
    // The only match is "r", the line break and "b" at offsets 6 to 9, so excluding line breaks
    // from "." removes it.
    EXPECT_TRUE(searcher::search(dot, begin, end, uregex_search_default, match));
    EXPECT_FALSE(searcher::search(dot, begin, end, uregex_search_not_dot_newline, match));

    // Replacement formats: boost's default syntax, or the format as it stands.
    uregex group = uregex_compile(U"(b)a(.)", uregex_compile_default);
    ustring format = U"$2-$1", replacement;
    ASSERT_TRUE(
        searcher::search(group, begin, end, uregex_search_default, match, &format, &replacement));
    // The first match is "bar", with group 1 "b" and group 2 "r".
    EXPECT_EQ(replacement, U"r-b");
    ASSERT_TRUE(searcher::search(group, begin, end, uregex_search_format_literal, match, &format,
                                 &replacement));
    // The string still held "r-b" before this call; the result shows that it is overwritten, not
    // appended to.
    EXPECT_EQ(replacement, U"$2-$1");

    EXPECT_FALSE(searcher::search(uregex(), begin, end, uregex_search_default, match));
}

TEST(UregexSearcher, ForEachMatchVisitsInOrderAndStops) {
    using searcher = uregex_searcher<const char32_t*>;
    ustring text = U"a1 b22 c333";
    uregex digits = uregex_compile(U"(\\d)\\d*", uregex_compile_default);
    ustring format = U"<$1>";
    std::vector<std::pair<size_t, size_t>> spans;
    std::vector<ustring> replacements;
    searcher::for_each_match(digits, text.data(), text.data() + text.size(), uregex_search_default,
                             &format, [&](const char32_t* b, const char32_t* e, const ustring* r) {
                                 spans.emplace_back(b - text.data(), e - text.data());
                                 // Copies the string, because the searcher reuses one buffer for
                                 // the expansions of successive matches.
                                 replacements.push_back(*r);
                                 return true;
                             });
    // Half-open offsets of "1", "22" and "333". Group 1 is just the first digit of each run, hence
    // the single digits in the replacements.
    EXPECT_EQ(spans, (std::vector<std::pair<size_t, size_t>>{{1, 2}, {4, 6}, {8, 11}}));
    EXPECT_EQ(replacements, (std::vector<ustring>{U"<1>", U"<2>", U"<3>"}));

    int visits = 0;
    searcher::for_each_match(digits, text.data(), text.data() + text.size(), uregex_search_default,
                             nullptr, [&](const char32_t*, const char32_t*, const ustring* r) {
                                 // Without a format the visitor gets a null replacement, so a
                                 // visitor must not dereference it unless a format was passed.
                                 EXPECT_EQ(r, nullptr);
                                 // Gives true on the first visit (1 < 2) and false on the second,
                                 // so the match "333" is not visited.
                                 return ++visits < 2;
                             });
    EXPECT_EQ(visits, 2);

    ustring many(3000, U'a');
    // There is no "b" to match, so the error comes out of the first search, before the visitor is
    // called.
    EXPECT_THROW(searcher::for_each_match(
                     uregex_compile(U"(a*)*b", uregex_compile_default), many.data(),
                     many.data() + many.size(), uregex_search_default, nullptr,
                     [](const char32_t*, const char32_t*, const ustring*) { return true; }),
                 std::runtime_error);
}

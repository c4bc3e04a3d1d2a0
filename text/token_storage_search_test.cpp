// TokenStorage searches against boost.regex over the same text in one string, std::u32string::find,
// and ripgrep's counts on real files; with and without the required-literal prefilter.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "block_comment_test_lexer.h"
#include "case_folding.h"
#include "phantom_object.h"
#include "regex_error.h"
#include "region_set.h"
#include "selection_region.h"
#include "token_storage.h"
#include "token_storage_search_plan.h"
#include "uregex.h"
#include "uregex_search.h"
#include "ustring.h"

namespace {

// The search flags the cases below combine.
constexpr TokenStorage::search_flags plain_regex = TokenStorage::search_regex;
// The literal bit alone decides between the two kinds of search. With it, a pattern of 1 to 63
// code points is compared as it stands, and an empty or longer one goes to the regex engine.
constexpr TokenStorage::search_flags literal = TokenStorage::search_literal;
// Ignore-case without the literal bit is still a regular-expression search, so this is the folded
// twin of plain_regex.
constexpr TokenStorage::search_flags folded_regex = TokenStorage::search_ignore_case;
constexpr TokenStorage::search_flags folded_literal =
    TokenStorage::search_literal | TokenStorage::search_ignore_case;

// A phantom that takes part in nothing but being there. It reports an empty size for every width,
// so the tests see its effect on searching and not on layout.
class inert_phantom final : public PhantomObject {
public:
    phantom_size size_for_width(double) override { return {}; }
};

// The lexer is declared before the storage because members are built in that order and the storage
// is constructed from it. Swapping the two would hand the storage a pointer that is not yet
// initialised.
struct search_fixture {
    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
    TokenStorage storage{lexer, nullptr};
};

// Patterns and short texts are written as narrow strings and converted here, because the offsets
// in these tests count code points, not bytes.
std::u32string search_u32(const std::string& s) {
    return string_to_ustring(s);
}

// Each code point maps to exactly one other, so the length stays the same and an offset found in
// the folded copy is also the offset in the original text.
std::u32string lower(std::u32string s) {
    for (char32_t& c : s)
        c = codepoint_to_lower(c);
    return s;
}

// Takes a and b as they are stored, without ordering them, so a match reported backwards would
// fail the comparison with the reference spans.
std::vector<std::pair<int64_t, int64_t>> spans(const RegionSet& set) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const SelectionRegion& r : set)
        out.emplace_back(r.a, r.b);
    return out;
}

// find_all's rules over one plain string, with boost.regex over const char32_t*.
std::vector<std::pair<int64_t, int64_t>> reference_find_all(const std::u32string& text,
                                                            const std::u32string& pattern,
                                                            TokenStorage::search_flags flags) {
    std::vector<std::pair<int64_t, int64_t>> out;
    // Only short, non-empty literals take the plain path. An empty pattern would be found at every
    // position without the loop below ever advancing, and it goes to the regex compiler along with
    // those of 64 code points and up.
    if ((flags & TokenStorage::search_literal) && !pattern.empty() && pattern.size() < 64) {
        std::u32string hay = flags & TokenStorage::search_ignore_case ? lower(text) : text;
        std::u32string needle = flags & TokenStorage::search_ignore_case ? lower(pattern) : pattern;
        // The next look starts where the last match ended, so matches never overlap: "aa" in
        // "aaaa" is found at 0, then at 2, and the look from 4 finds nothing.
        for (size_t at = hay.find(needle); at != std::u32string::npos;
             at = hay.find(needle, at + needle.size()))
            out.emplace_back(at, at + needle.size());
        return out;
    }
    uregex re = uregex_compile(pattern, uregex_compile_flags(flags & 3));
    const char32_t* base = text.data();
    uregex_searcher<const char32_t*>::for_each_match(
        re, base, base + text.size(), uregex_search_not_dot_newline, nullptr,
        [&](const char32_t* a, const char32_t* b, const ustring*) {
            // An empty match that touches the end of the match before it is dropped. With "a*"
            // over "aab", after [0, 2) an empty match at 2 is left out, while one at 3 is kept
            // because the last kept match ended at 2.
            if (a == b && !out.empty() && out.back().second == a - base)
                return true;
            out.emplace_back(a - base, b - base);
            return true;
        });
    return out;
}

// Letters and the newline that occur twice in the alphabet come up twice as often, which makes
// runs such as "ab" and short lines frequent. The accented and Greek letters are there for case
// folding beyond ASCII.
std::u32string random_text(std::mt19937& rng, size_t length) {
    static const char32_t alphabet[] = U"aabbAB_ \n\n1\u00c9\u00e9\u00df\u03a3\u03c3x";
    std::u32string s;
    // The array holds the 17 characters and the terminating null; the - 1 keeps the null out of
    // the text.
    for (size_t i = 0; i < length; ++i)
        s += alphabet[rng() % (sizeof(alphabet) / sizeof(alphabet[0]) - 1)];
    return s;
}

// The text as a storage with phantoms sprinkled in, so the searches must step over them.
void fill(search_fixture& f, const std::u32string& text, std::mt19937& rng) {
    f.storage.insert(0, usubstring(text));
    for (int i = 0; i < 8; ++i) {
        // The + 1 lets a phantom sit at the very end of the text as well. The region is
        // zero-length, and nothing stops two phantoms from landing on the same position. The draws
        // also advance the caller's generator, so a change here alters the patterns picked
        // afterwards.
        int64_t p = static_cast<int64_t>(rng() % (text.size() + 1));
        f.storage.add_phantom(nullptr, static_cast<uint64_t>(i), SelectionRegion(p, p),
                              std::make_unique<inert_phantom>(), 0);
    }
}

} // namespace

// For each seed, one random text is searched with fixed regular expressions and then with
// literals, and every result is compared with the same search over a plain string. The traces name
// the seed, pattern and flags of a failure, which is what is needed to run it again.
TEST(TokenStorageSearch, FindAllAgreesWithTheReferenceOnRandomTexts) {
    const char* regexes[] = {"a+",       "\\bab\\b", "^a", "b$",       "a|b",    "(ab)*",
                             "[A-Z]+",   ".b",       "a*", "\\w+",     "\u00e9", "\u03c3+",
                             "\\bb\\w*", "(?i)ab",   "^$", "[^\\n]{3}"};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::u32string text = random_text(rng, 200 + rng() % 2000);
        search_fixture f;
        fill(f, text, rng);
        // Phantoms must add nothing to the text. If they did, every offset compared below would be
        // shifted, so the test stops here instead of reporting hundreds of mismatches.
        ASSERT_EQ(f.storage.text(), text);
        for (TokenStorage::search_flags flags : {plain_regex, folded_regex}) {
            for (const char* pattern : regexes) {
                SCOPED_TRACE(pattern);
                SCOPED_TRACE(flags);
                RegionSet out;
                f.storage.find_all(search_u32(pattern), flags, out);
                EXPECT_EQ(spans(out), reference_find_all(text, search_u32(pattern), flags));
            }
        }
        for (int k = 0; k < 30; ++k) {
            // Literal patterns taken from the text (so they occur) or made up.
            std::u32string pattern;
            // One pattern in three is made up and may not occur at all, which covers the miss; the
            // other two are cut from the text and are sure to be found.
            if (k % 3 == 0) {
                pattern = random_text(rng, 1 + rng() % 3);
            } else {
                // The start is always inside the text, so the pattern has at least one code point.
                // Near the end substr returns fewer than asked for, which is harmless.
                size_t at = rng() % text.size();
                pattern = text.substr(at, 1 + rng() % 6);
            }
            for (TokenStorage::search_flags flags : {literal, folded_literal}) {
                SCOPED_TRACE(ustring_to_string(pattern));
                SCOPED_TRACE(flags);
                RegionSet out;
                f.storage.find_all(pattern, flags, out);
                EXPECT_EQ(spans(out), reference_find_all(text, pattern, flags));
                // find from a random position equals std::u32string::find.
                int64_t from = static_cast<int64_t>(rng() % (text.size() + 1));
                // The 2 is the ignore-case bit. Text and pattern are both folded, as in the
                // reference, so the position can be compared directly.
                std::u32string hay = flags & 2 ? lower(text) : text;
                size_t at =
                    hay.find(flags & 2 ? lower(pattern) : pattern, static_cast<size_t>(from));
                SelectionRegion found = f.storage.find(pattern, flags, from);
                // A miss is reported as a region whose a is -1, where the string search gives
                // npos.
                if (at == std::u32string::npos) {
                    EXPECT_EQ(found.a, -1);
                } else {
                    EXPECT_EQ(found.a, static_cast<int64_t>(at));
                    EXPECT_EQ(found.b, static_cast<int64_t>(at + pattern.size()));
                }
            }
        }
    }
}

// A search from the middle of the text must still judge ^ and \b by the character before the
// start, and must report offsets from the start of the text, not from where it began.
TEST(TokenStorageSearch, FindFromAPositionSeesTheTextAroundIt) {
    search_fixture f;
    std::u32string text = search_u32("foo bar baz\nbar");
    f.storage.insert(0, usubstring(text));
    struct find_case {
        const char* pattern;
        TokenStorage::search_flags flags;
        int64_t from;
        int64_t a, b;
    };
    // Offsets for reading the table: "foo" is at 0, "bar" at 4, "baz" at 8, the newline at 11 and
    // the second "bar" at 12, with the text ending at 15. A pair of -1 means that no match is
    // expected.
    const find_case cases[] = {
        {"^b", plain_regex, 4, 12, 13},    // not at the start of a line: the next line's
        {"^b", plain_regex, 12, 12, 13},   // at a line start the caret matches
        {"\\bar", plain_regex, 5, -1, -1}, // the middle of a word is no word start
        {"\\bba", plain_regex, 4, 4, 6},   {"bar", plain_regex, 13, -1, -1},
        {"a.", plain_regex, 0, 5, 7},      {"z$", plain_regex, 0, 10, 11},
        {"BAR", folded_regex, 0, 4, 7},    {"o", literal, 100, -1, -1}, // clamped to the end
    };
    for (const find_case& c : cases) {
        SCOPED_TRACE(c.pattern);
        SelectionRegion r = f.storage.find(search_u32(c.pattern), c.flags, c.from);
        EXPECT_EQ(r.a, c.a);
        EXPECT_EQ(r.b, c.b);
    }
    // An empty literal goes through the regex engine, which refuses it.
    EXPECT_THROW(f.storage.find(search_u32(""), literal, 3), RegexError);
    // Each region starts as a text start: "^b" matches at 4 inside [4, 7].
    RegionSet in_regions;
    // The region is given backwards, and is searched as the stretch from 4 to 7 all the same.
    // Compare the first case above, where find from 4 skips this "b" because a blank stands before
    // it.
    f.storage.find_all_in_regions(search_u32("^b"), plain_regex, {SelectionRegion(7, 4)},
                                  in_regions);
    EXPECT_EQ(spans(in_regions), (std::vector<std::pair<int64_t, int64_t>>{{4, 5}}));
}

// Besides the matches themselves, this pins down how find_all adds to a set that the caller passes
// in, since change_count has to grow by one for each match.
TEST(TokenStorageSearch, LiteralMatchesDoNotOverlapAndFoldingKeepsLength) {
    search_fixture f;
    std::u32string text = search_u32("aaaa Stra\u00dfe STRASSE");
    f.storage.insert(0, usubstring(text));
    RegionSet out;
    f.storage.find_all(search_u32("aa"), literal, out);
    EXPECT_EQ(spans(out), (std::vector<std::pair<int64_t, int64_t>>{{0, 2}, {2, 4}}));
    EXPECT_EQ(out.change_count(), 2);
    // Into a set that holds regions already the matches go after them, each counted as a change;
    // an emptied set keeps counting from where it was.
    RegionSet held(SelectionRegion(0, 1));
    f.storage.find_all(search_u32("aa"), literal, held);
    // The regions are neither sorted nor merged: [0, 1] and [0, 2] overlap and both stay. The
    // count of 3 is the one region held before plus two matches.
    EXPECT_EQ(spans(held), (std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {0, 2}, {2, 4}}));
    EXPECT_EQ(held.change_count(), 3);
    RegionSet emptied(SelectionRegion(7, 8));
    emptied.erase(0);
    // Read after the erase, so that whatever the erase itself counted is already in the number and
    // only the two matches are added to it.
    const int32_t changes = emptied.change_count();
    f.storage.find_all(search_u32("aa"), literal, emptied);
    EXPECT_EQ(spans(emptied), (std::vector<std::pair<int64_t, int64_t>>{{0, 2}, {2, 4}}));
    EXPECT_EQ(emptied.change_count(), changes + 2);
    RegionSet folded;
    f.storage.find_all(search_u32("strasse"), folded_literal, folded);
    EXPECT_EQ(spans(folded), (std::vector<std::pair<int64_t, int64_t>>{{12, 19}}));
    // A pattern of 64 code points goes through the regex engine with the literal option.
    std::u32string long_text(130, U'q');
    search_fixture g;
    g.storage.insert(0, usubstring(long_text));
    RegionSet longs;
    g.storage.find_all(std::u32string(64, U'q'), literal, longs);
    // Two matches of 64 use up 128 of the 130 code points, and the 2 left over are too few for a
    // third.
    EXPECT_EQ(spans(longs), (std::vector<std::pair<int64_t, int64_t>>{{0, 64}, {64, 128}}));
}

// Covers what a search does with a format: a regular expression expands it for each match, while a
// literal search hands it back as written. The second half covers patterns that do not compile.
TEST(TokenStorageSearch, TemplatesAndErrors) {
    search_fixture f;
    std::u32string text = search_u32("key=1 key=22");
    f.storage.insert(0, usubstring(text));
    std::u32string format = search_u32("$1!");
    std::vector<ustring> replaced;
    RegionSet out;
    f.storage.find_all(search_u32("key=(\\d+)"), plain_regex, out, &format, &replaced);
    // The group holds "1" in the first match and "22" in the second, so "$1!" expands to "1!" and
    // "22!", in the order of the matches.
    EXPECT_EQ(replaced, (std::vector<ustring>{search_u32("1!"), search_u32("22!")}));
    // The vector is emptied between searches so that each check sees only the entries of its own
    // search.
    replaced.clear();
    f.storage.find(search_u32("key"), literal, 2, &format, &replaced);
    EXPECT_EQ(replaced, (std::vector<ustring>{search_u32("$1!")}));
    replaced.clear();
    // Starting at 2 lies inside the first "key", so the match is the second one, at 6. Its group
    // is "e", which gives "e!".
    f.storage.find(search_u32("k(e)y"), plain_regex, 2, &format, &replaced);
    EXPECT_EQ(replaced, (std::vector<ustring>{search_u32("e!")}));

    try {
        f.storage.find(search_u32("("), plain_regex, 0);
        // Reached only if the search came back without throwing, which must count as a failure
        // because the checks in the handler would then never run.
        ADD_FAILURE() << "no error";
    } catch (const RegexError& e) {
        std::string what = e.what();
        const std::string tail = " in regular expression (";
        // Guards the subtraction below: with a message shorter than the tail the unsigned
        // difference would wrap, and substr would throw instead of reporting a failed check. Being
        // strictly greater, it also demands some text before the tail.
        ASSERT_GT(what.size(), tail.size());
        EXPECT_EQ(what.substr(what.size() - tail.size()), tail) << what;
    }
    RegionSet none;
    EXPECT_THROW(f.storage.find_all(search_u32("[a"), plain_regex, none), RegexError);
    // A pattern that fails to compile must leave the caller's set untouched.
    EXPECT_TRUE(none.empty());
}

// The nested stars can divide 5000 letters in a vast number of ways, and with no "b" in the text
// all of them fail. The engine has to give up at some point, and that must reach the caller as a
// RegexError, not as an empty result.
TEST(TokenStorageSearch, CatastrophicPatternEndsWithAnError) {
    search_fixture f;
    std::u32string text(5000, U'a');
    f.storage.insert(0, usubstring(text));
    RegionSet out;
    EXPECT_THROW(f.storage.find_all(search_u32("(a*)*b"), plain_regex, out), RegexError);
}

// Counting lines with a match in real files equals ripgrep's count.
TEST(TokenStorageSearch, LineCountsEqualRipgrepOnRealFiles) {
    // Files that a machine does not have are skipped, and the check on the counter at the end
    // makes the test fail if none of them was there.
    const char* files[] = {"/usr/include/c++/12/bits/stl_algo.h", "/usr/include/stdio.h",
                           "/usr/include/c++/12/bits/basic_string.h"};
    struct query {
        const char* pattern;
        TokenStorage::search_flags flags;
        const char* rg_args;
    };
    const query queries[] = {{"return", literal, "-F"},
                             {"[a-z]+_[a-z]+\\(", plain_regex, ""},
                             {"CONST", folded_literal, "-F -i"}};
    int checked = 0;
    for (const char* file : files) {
        if (!std::filesystem::exists(file))
            continue;
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::u32string text = string_to_ustring(bytes.str());
        ASSERT_FALSE(text.empty()) << file;
        search_fixture f;
        f.storage.insert(0, usubstring(text));
        for (const query& q : queries) {
            SCOPED_TRACE(std::string(file) + " " + q.pattern);
            RegionSet out;
            f.storage.find_all(search_u32(q.pattern), q.flags, out);
            int64_t lines = 0;
            // No row is negative, so the first match always counts. After that, a match counts
            // only if its row differs from the one before: rows 3, 3, 5 make two lines. This
            // relies on find_all returning matches in text order and on patterns that cannot match
            // across a newline.
            int32_t last_row = -1;
            for (const SelectionRegion& r : out) {
                int32_t row = 0, col = 0;
                f.storage.rowcol(r.a, row, col);
                if (row != last_row)
                    ++lines;
                last_row = row;
            }
            // With -c, ripgrep prints the number of matching lines, not of matches, and
            // --no-config keeps a user's settings from changing it. The single quotes protect the
            // pattern from the shell, so a query must not contain one. The rg program must be on
            // the PATH.
            std::string command = std::string("rg --no-config -c ") + q.rg_args + " '" + q.pattern +
                                  "' '" + file + "'";
            FILE* pipe = popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            char buffer[64] = {};
            size_t n = fread(buffer, 1, sizeof(buffer) - 1, pipe);
            pclose(pipe);
            // For a file without a match ripgrep prints nothing at all, so no output means zero;
            // stoll would throw on an empty string. The newline after the number ends the
            // conversion.
            int64_t expected = n ? std::stoll(std::string(buffer, n)) : 0;
            EXPECT_EQ(lines, expected);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

namespace {

// The Part's find over one plain string: boost from `pos` with the flags the text around it
// gives, the format expanded when given.
std::pair<int64_t, int64_t> reference_find(const std::u32string& text,
                                           const std::u32string& pattern,
                                           TokenStorage::search_flags flags, int64_t pos,
                                           const std::u32string* format,
                                           std::u32string* replacement) {
    // ASCII letters, digits and the underscore only. Accented and Greek letters count as non-word
    // here, which affects the word-start flag below.
    auto word = [](char32_t c) {
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
               c == U'_';
    };
    uregex_search_flags match_flags = uregex_search_not_dot_newline;
    if (flags & TokenStorage::search_literal)
        match_flags |= uregex_search_format_literal;
    // The searcher is given only the text from pos on, so what stands before it has to be told
    // through flags. At position 0 the start of the range is the true start of the text and no
    // flag is needed.
    if (pos > 0) {
        char32_t before = text[static_cast<size_t>(pos - 1)];
        // At the end of the text there is no character to read; 0 stands in for it and counts as
        // non-word.
        char32_t at = static_cast<size_t>(pos) < text.size() ? text[static_cast<size_t>(pos)] : 0;
        match_flags |= uregex_search_not_bob;
        if (before != U'\n')
            match_flags |= uregex_search_not_bol;
        // There is a word boundary at pos only where one side is a word character and the other is
        // not. In "foo bar", position 5 lies between "b" and "a", so \b must not match there;
        // position 4 lies between a blank and "b", so it may.
        if (word(before) == word(at))
            match_flags |= uregex_search_not_bow;
    }
    uregex re = uregex_compile(pattern, uregex_compile_flags(flags & 3));
    const char32_t* base = text.data();
    uregex_span<const char32_t*> m;
    // The range starts at pos but results are measured from base, so the offsets returned refer to
    // the whole text.
    if (!uregex_searcher<const char32_t*>::search(re, base + pos, base + text.size(), match_flags,
                                                  m, format, replacement))
        return {-1, -1};
    return {m.begin - base, m.end - base};
}

// find_all_in_regions's rules over one plain string, with the format expanded when given.
std::vector<std::pair<int64_t, int64_t>>
reference_in_regions(const std::u32string& text, const std::u32string& pattern,
                     TokenStorage::search_flags flags, const std::vector<SelectionRegion>& regions,
                     const std::u32string* format, std::vector<ustring>* replacements) {
    // The list is shared by all regions, so the rule about touching empty matches also holds
    // across them: an empty match at the start of one region is dropped if the last match of the
    // region before ended at that point.
    std::vector<std::pair<int64_t, int64_t>> out;
    uregex re = uregex_compile(pattern, uregex_compile_flags(flags & 3));
    const char32_t* base = text.data();
    uregex_search_flags match_flags = uregex_search_not_dot_newline;
    if (flags & TokenStorage::search_literal)
        match_flags |= uregex_search_format_literal;
    for (const SelectionRegion& region : regions) {
        // begin() and end() give the lower and upper edge whichever way the region was drawn, and
        // clamping keeps both pointers inside the text.
        int64_t lo = std::clamp<int64_t>(region.begin(), 0, static_cast<int64_t>(text.size()));
        int64_t hi = std::clamp<int64_t>(region.end(), 0, static_cast<int64_t>(text.size()));
        // Each region is searched as if it were a text of its own: no flags describe what lies
        // before it, so ^ matches at its first character even in the middle of a line.
        uregex_searcher<const char32_t*>::for_each_match(
            re, base + lo, base + hi, match_flags, format,
            [&](const char32_t* a, const char32_t* b, const ustring* expanded) {
                if (a == b && !out.empty() && out.back().second == a - base)
                    return true;
                out.emplace_back(a - base, b - base);
                // Filled only for matches that were kept, so entry i of the replacements belongs
                // to match i.
                if (replacements && expanded)
                    replacements->push_back(*expanded);
                return true;
            });
    }
    return out;
}

// A pattern around a literal stretch, with look-behind, \b, ^ and $ next to it, and pieces that
// may reach across blanks and lines (so matches cross tokens and nodes).
std::string random_prefiltered_pattern(std::mt19937& rng) {
    // None of these pieces contains an alternation outside a group, so putting them next to a run
    // never makes the run optional.
    static const char* before[] = {"",       "\\b", "^",        "(?<=a)",     "(?<!b)",     "\\w*",
                                   "[A-Z]+", ".?",  "\\s",      "(a|b)",      "a{1,2}",     "(?=a)",
                                   "[^x]*",  "\\B", "(?<=\\n)", "[ab_ ]{2,}", "(?<![a-z])", "\\d?"};
    static const char* runs[] = {"ab",     "b a", "a\\n", "ba",  "Ab",    "\u03c3",
                                 "\u00e9", "x",   "_1",   "a b", "b\\nb", "aab"};
    static const char* after[] = {"",    "\\b",         "$",     "(?=\\n)", "\\w*", "(a|b)+",
                                  "\\B", "[^\\n]{0,3}", "(?!a)", "\\s*a",   ".",    "b?"};
    // The parameter is a reference so that the array type survives; as a pointer the sizeof
    // division would no longer give the number of entries.
    auto pick = [&](const auto& list) { return list[rng() % (sizeof(list) / sizeof(list[0]))]; };
    // Two pieces go on either side of one run, for example \b, (?<=a), ab, \w* and $ giving
    // "\b(?<=a)ab\w*$". The first is made a std::string because two plain character pointers
    // cannot be added.
    return std::string(pick(before)) + pick(before) + pick(runs) + pick(after) + pick(after);
}

} // namespace

// Runs random patterns built around a literal run through find_all, find and find_all_in_regions,
// and compares matches and expanded formats with boost over one flat string.
TEST(TokenStorageSearch, PrefilteredSearchesAgreeWithTheReference) {
    // "$&" is the match and "$'" the text from its end to the end of the search. The second shows
    // whether a prefiltered search still knows the true end of its range, not just the stretch it
    // tried.
    const std::u32string format = search_u32("<$&|$'>");
    // Counts how many of the 240 patterns (6 seeds of 40) really take the prefilter. Without it
    // the test would still pass if every search fell back to the whole range.
    int prefiltered = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed * 7919);
        // Long enough for several tree nodes.
        std::u32string text = random_text(rng, 3000 + rng() % 6000);
        search_fixture f;
        fill(f, text, rng);
        ASSERT_EQ(f.storage.text(), text);
        for (int k = 0; k < 40; ++k) {
            std::string pattern = random_prefiltered_pattern(rng);
            TokenStorage::search_flags flags = rng() % 3 == 0 ? folded_regex : plain_regex;
            SCOPED_TRACE(pattern);
            SCOPED_TRACE(flags);
            std::u32string p = search_u32(pattern);
            if (storage_search_uses_prefilter(p, flags))
                ++prefiltered;

            RegionSet all;
            std::vector<ustring> replaced;
            f.storage.find_all(p, flags, all, &format, &replaced);
            std::vector<ustring> expected_replaced;
            // Searching everything is the same as searching a single region that spans the text,
            // so the reference for regions serves here as well.
            std::vector<SelectionRegion> whole{
                SelectionRegion(0, static_cast<int64_t>(text.size()))};
            EXPECT_EQ(spans(all),
                      reference_in_regions(text, p, flags, whole, &format, &expected_replaced));
            EXPECT_EQ(replaced, expected_replaced);

            for (int q = 0; q < 6; ++q) {
                int64_t from = static_cast<int64_t>(rng() % (text.size() + 1));
                std::vector<ustring> one;
                SelectionRegion found = f.storage.find(p, flags, from, &format, &one);
                std::u32string expected_one;
                auto expected = reference_find(text, p, flags, from, &format, &expected_one);
                EXPECT_EQ(std::make_pair(found.a, found.b), expected) << "from " << from;
                // The replacement is checked only when a match is expected, and the size is
                // asserted first because the next line reads the first entry.
                if (expected.first >= 0) {
                    ASSERT_EQ(one.size(), 1u);
                    EXPECT_EQ(one[0], expected_one);
                }
            }

            std::vector<SelectionRegion> regions;
            for (int r = 0; r < 4; ++r) {
                int64_t a = static_cast<int64_t>(rng() % (text.size() + 1));
                int64_t b = std::min<int64_t>(static_cast<int64_t>(text.size()),
                                              a + static_cast<int64_t>(rng() % 400));
                // Every other region is passed backwards. They are up to 399 code points long, may
                // be empty, and are neither sorted nor kept apart, so the results have to come in
                // the order of the regions and may overlap.
                regions.emplace_back(r % 2 ? b : a, r % 2 ? a : b);
            }
            RegionSet in_regions;
            f.storage.find_all_in_regions(p, flags, regions, in_regions);
            EXPECT_EQ(spans(in_regions),
                      reference_in_regions(text, p, flags, regions, nullptr, nullptr));
        }
    }
    // Most of these patterns have a run to scan for.
    EXPECT_GT(prefiltered, 150);
}

// Patterns whose run is missing, optional or read differently must not be prefiltered; the
// whole-range search (forced for every pattern with the switch) gives the same results as the
// prefilter wherever it applies.
TEST(TokenStorageSearch, PatternsWithoutARunFallBackToTheWholeRange) {
    std::mt19937 rng(4242);
    std::u32string text = random_text(rng, 5000);
    search_fixture f;
    fill(f, text, rng);
    // Some have no run that every match must contain: "(?:ab|ba)" can match by either half and
    // "x?y?" can match nothing. Others do contain letters but use syntax such as (?i), \K or \x61,
    // for which the prefilter must stand aside.
    const char* fallbacks[] = {"a|b",    "(?:ab|ba)",   "(?:ab)?c?",    "x?y?",
                               "\\w+",   "(a|\u00e9)+", "ab|",          "[ab]{2}",
                               "(?i)ab", "(a)\\1",      "(a*)*b",       "\\x61b",
                               "a{,2}b", "(?s)a.b",     "[[:alpha:]]a", "ab\\Kb"};
    for (const char* pattern : fallbacks) {
        SCOPED_TRACE(pattern);
        std::u32string p = search_u32(pattern);
        EXPECT_FALSE(storage_search_uses_prefilter(p, plain_regex));
        RegionSet out;
        f.storage.find_all(p, plain_regex, out);
        EXPECT_EQ(spans(out), reference_find_all(text, p, plain_regex));
    }
    // A format with "$`" (the text before the match, from the search start) keeps the whole
    // range too, so its expansion is unchanged.
    const std::u32string prefix_format = search_u32("[$`]");
    std::vector<ustring> replaced;
    std::vector<ustring> expected_replaced;
    RegionSet out;
    f.storage.find_all(search_u32("b a"), plain_regex, out, &prefix_format, &replaced);
    std::vector<SelectionRegion> whole{SelectionRegion(0, static_cast<int64_t>(text.size()))};
    EXPECT_EQ(spans(out), reference_in_regions(text, search_u32("b a"), plain_regex, whole,
                                               &prefix_format, &expected_replaced));
    EXPECT_EQ(replaced, expected_replaced);
    // Two empty lists would compare equal, so this makes sure that the format was expanded at
    // least once.
    ASSERT_FALSE(replaced.empty());

    // The same searches with the prefilter switched off everywhere.
    const char* with_runs[] = {"\\bab\\b", "(?<=a)b a", "^a\\n", "[A-Z_]{2,}b", "b$", "a\u03c3+"};
    for (const char* pattern : with_runs) {
        SCOPED_TRACE(pattern);
        std::u32string p = search_u32(pattern);
        EXPECT_TRUE(storage_search_uses_prefilter(p, plain_regex));
        RegionSet on;
        f.storage.find_all(p, plain_regex, on);
        // The switch holds for the whole process, so it must be on again before the next test.
        // Only EXPECT checks stand in between: a failing ASSERT would return from the test and
        // leave it off.
        set_storage_search_prefilter(false);
        EXPECT_FALSE(storage_search_uses_prefilter(p, plain_regex));
        RegionSet off;
        f.storage.find_all(p, plain_regex, off);
        set_storage_search_prefilter(true);
        EXPECT_EQ(spans(on), spans(off));
        EXPECT_EQ(spans(on), reference_find_all(text, p, plain_regex));
        // Proves that the pattern occurs in this text, since otherwise the comparisons above would
        // hold with nothing found.
        EXPECT_FALSE(on.empty());
    }
}

// The scan for literal runs compares 16 code points at a time where the processor allows; one at
// a time it must find the same.
TEST(TokenStorageSearch, OneAtATimeScanFindsWhatTheWideScanFinds) {
    std::mt19937 rng(1616);
    std::u32string text = random_text(rng, 12000);
    // Tokens longer than 16 code points, and runs that reach across them.
    text +=
        U"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab_aaaaaaaaaaaaaaaaaaaab \u03c3\u03c3\u03a3\u03c3AB";
    search_fixture f;
    fill(f, text, rng);
    // Besides plain runs, these cover folding outside ASCII, runs that cross a blank or a newline,
    // and a run that comes after a part of variable length ("[ab]+_1"), where the match starts
    // before the place the scan finds.
    std::vector<std::pair<std::u32string, TokenStorage::search_flags>> searches = {
        {search_u32("aab_a"), literal},
        {search_u32("AB"), folded_literal},
        {search_u32("\u03c3\u03c3"), folded_literal},
        {search_u32("\u00c9"), folded_literal},
        {search_u32("b a"), literal},
        {search_u32("\\bab"), plain_regex},
        {search_u32("a\\nb"), folded_regex},
        {search_u32("[ab]+_1"), plain_regex}};
    for (int k = 0; k < 20; ++k) {
        // Patterns of up to 20 code points, so that some are longer than the 16 compared in one
        // step.
        size_t at = rng() % text.size();
        searches.emplace_back(text.substr(at, 1 + rng() % 20),
                              rng() % 2 ? folded_literal : literal);
    }
    for (const auto& [pattern, flags] : searches) {
        SCOPED_TRACE(ustring_to_string(pattern));
        SCOPED_TRACE(flags);
        RegionSet wide;
        f.storage.find_all(pattern, flags, wide);
        int64_t from = static_cast<int64_t>(rng() % text.size());
        SelectionRegion wide_first = f.storage.find(pattern, flags, from);
        // Again a process-wide switch, turned back on before the checks. On a processor without
        // 512-bit vectors both runs compare one code point at a time, and only the comparison with
        // the reference still tells something.
        set_storage_search_wide_scan(false);
        RegionSet narrow;
        f.storage.find_all(pattern, flags, narrow);
        SelectionRegion narrow_first = f.storage.find(pattern, flags, from);
        set_storage_search_wide_scan(true);
        EXPECT_EQ(spans(wide), spans(narrow));
        // Checked against the reference as well, because the two scans could agree and both be
        // wrong.
        EXPECT_EQ(spans(wide), reference_find_all(text, pattern, flags));
        EXPECT_EQ(std::make_pair(wide_first.a, wide_first.b),
                  std::make_pair(narrow_first.a, narrow_first.b));
    }
}

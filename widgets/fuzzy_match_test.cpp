/*
 * Checks the matcher against costs worked out by hand and against a slow model that tries each
 * increasing placement of a word and keeps the cheapest. The helpers turn a text into code points
 * and signed bonuses with one element per code point, so an index means the same character in the
 * text, the bonuses and the marks. The model prices a single word; tests of whole queries add the
 * rules for variants, rejection and summing themselves. Where a random search may stop at a limit,
 * `limit_hits` is compared before and after, because a search cut short need not find the minimum.
 * Random generators use fixed seeds, so a failing round can be repeated.
 */
#include "fuzzy_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "arena.h"
#include "case_folding.h"
#include "unicode.h"
#include "utf8_iterator.h"

namespace {

// The bytes are read as signed char because plain char may be unsigned, which would turn a bonus
// of -84 into 172. The values are copied out before the buffer that holds them goes away.
std::vector<int> bonuses_of(const std::string& text) {
    char_buffer out;
    substring b = fuzzy_char_bonuses(text, out);
    std::vector<int> v;
    for (const char* p = b.begin; p < b.end; ++p)
        v.push_back(static_cast<signed char>(*p));
    return v;
}

// The inverse of `bonuses_of`. Values must lie in -128 to 127, or the narrowing changes them.
std::string bonus_bytes(const std::vector<int>& v) {
    std::string s;
    for (int b : v)
        s.push_back(static_cast<char>(static_cast<signed char>(b)));
    return s;
}

// Goes through `utf8_iterator`, so an ill-formed part takes one U+FFFD here as it does in the
// scorer and positions stay comparable.
ustring decode(const std::string& s) {
    ustring out;
    for (utf8_iterator it(s); !it.done(); it.advance())
        out.push_back(it.code_point());
    return out;
}

// Scores a word against a text the way a list does: the text's matching form, its bonuses.
int score(const std::string& word, const std::string& text, unsigned flags,
          match_mask* marks = nullptr) {
    // Normalised without folding, so a difference in case survives and has to be bridged by
    // `fuzzy_case_insensitive`. The range returned lives in this buffer; `to_string` takes a copy
    // for decoding.
    char_buffer nb;
    ustring t = decode(fuzzy_normalize_text(text, false, nb).to_string());
    std::string b = bonus_bytes(bonuses_of(text));
    ustring w = decode(word);
    // Both entry points are reachable from here so that a test can ask for the same cost with and
    // without marks.
    if (marks)
        return fuzzy_score_positions(w, t, b, marks, flags);
    return fuzzy_score(w, t, b, flags);
}

// Positions come out in ascending order, so the result compares directly with a placement. Matches
// at 192 and above cannot appear in it.
std::vector<size_t> marked(const match_mask& m) {
    std::vector<size_t> v;
    for (size_t i = 0; i < match_mask::limit; ++i)
        if (m.test(i))
            v.push_back(i);
    return v;
}

// The step-cost rules written out plainly: the cost of one placement of the word.
int placement_cost(const ustring& word, const ustring& text, const std::vector<int>& b,
                   const std::vector<size_t>& pos, unsigned flags) {
    // A character that matches only through case folding costs 15 more: "b" on the B of "aB" is
    // 250 - 83 + 15 - 250 = -68.
    auto extra = [&](size_t k, size_t p) { return text[p] != word[k] ? 15 : 0; };
    // The first character has no predecessor and so pays the full 250 plus its bonus, held at 0 or
    // above. The word must not be empty, since `pos[0]` is read here.
    int cost = std::max(0, 250 + b[pos[0]] + extra(0, pos[0]));
    int run = 0;
    for (size_t k = 1; k < word.size(); ++k) {
        size_t p = pos[k], prev = pos[k - 1];
        int step;
        // Tested before adjacency, so the character after a matched '.' pays 250 even when it is
        // the next one. `run` is left as it was, neither extended nor reset, so a later adjacent
        // step goes on from the old count.
        if (text[prev] == '.' && word[0] != '.') {
            step = 250;
        } else if (p == prev + 1) {
            // `prev` equals `run` only while the run began at position 0 and the count has not
            // stopped at 3. The steps are then 160, 140, 120 and 100; at the fifth, `prev` is 4
            // but `run` is still 3, so the price goes to the ordinary 145.
            bool from_start = (flags & fuzzy_prefix_bonus) && prev == static_cast<size_t>(run);
            step = from_start ? 160 - 20 * run : 190 - 15 * run;
            run = std::min(run + 1, 3);
        } else {
            // A gap costs 250 whatever its length, and the next adjacent pair starts again at 190
            // because the run is over.
            step = 250;
            run = 0;
        }
        // A step can lower the total by nothing: a step of 100 with a bonus of -128 sums to -28
        // and adds 0. The clamp applies to each character, not to the whole cost.
        int sum = step + b[p] + extra(k, p);
        if (sum > 0)
            cost += sum;
    }
    // Taking 250 off per character puts scattered matches with no bonus at 0. For "abc" in "abc"
    // the bonuses are -84, 2, 2, so the cost is 166 + 192 + 177 - 750 = -215.
    return cost - 250 * static_cast<int>(word.size());
}

// Both sides are lower-cased, so the Kelvin sign U+212A and 'k' are equal under the flag although
// neither is the ASCII upper case of the other.
bool same_char(char32_t a, char32_t b, unsigned flags) {
    return a == b ||
           ((flags & fuzzy_case_insensitive) && codepoint_to_lower(a) == codepoint_to_lower(b));
}

// The minimum over every increasing placement.
int model_score(const ustring& word, const ustring& text, const std::vector<int>& b,
                unsigned flags) {
    // An empty word costs 0, as in the scorer. It must return here because `placement_cost` reads
    // the first position.
    if (word.empty())
        return 0;
    int best = fuzzy_no_match;
    std::vector<size_t> pos;
    // Depth-first search in which `pos` holds the positions chosen for the first k characters,
    // strictly increasing. The work grows with the number of placements, so it suits only short
    // texts: 4 characters in 10 give at most 210.
    std::function<void(size_t)> place = [&](size_t from) {
        size_t k = pos.size();
        if (k == word.size()) {
            best = std::min(best, placement_cost(word, text, b, pos, flags));
            return;
        }
        for (size_t p = from; p < text.size(); ++p) {
            if (!same_char(text[p], word[k], flags))
                continue;
            // Only the first character has to sit on a word start, meaning a bonus of -40 or less.
            // In "a_b" the b has -81 and may start a match; in "ab" it has 1 and may not.
            if (k == 0 && (flags & fuzzy_word_start_first) && b[p] > -40)
                continue;
            // Starting the next level at p + 1 keeps a position from being used twice; the pop
            // afterwards restores `pos` for the next candidate.
            pos.push_back(p);
            place(p + 1);
            pos.pop_back();
        }
    };
    place(0);
    return best;
}

// The expected values show that a bonus depends on the whole text, not just on what precedes a
// character: the second character has 1 in "ab" but 2 in "abc". In the path, the start of the last
// component gets -78, well below the -39 of the component before it.
TEST(FuzzyMatch, BonusesOfAPath) {
    EXPECT_EQ(bonuses_of("src/lib/util.cpp"),
              (std::vector<int>{-41, 45, 45, 47, -39, 47, 47, 49, -78, 8, 9, 9, 11, -30, 11, 11}));
    EXPECT_EQ(bonuses_of("ab"), (std::vector<int>{-84, 1}));
    EXPECT_EQ(bonuses_of("a_b"), (std::vector<int>{-84, 3, -81}));
    EXPECT_EQ(bonuses_of("aB"), (std::vector<int>{-84, -83}));
    EXPECT_EQ(bonuses_of("abc"), (std::vector<int>{-84, 2, 2}));
    EXPECT_EQ(bonuses_of(""), std::vector<int>{});
}

// The costs follow from the bonuses and steps. For "util" in the path the bonuses are -78, 8, 9,
// 9, giving 172 + 198 + 184 + 169 - 1000 = -277. For "abc" in "xaxbxc" each step is a gap with
// bonuses 2, 4, 5, giving 761 - 750 = 11.
TEST(FuzzyMatch, ScoresAndPositions) {
    struct {
        const char* word;
        const char* text;
        unsigned flags;
        int cost;
        std::vector<size_t> marks;
    } cases[] = {
        {"abc", "abc", 0, -215, {0, 1, 2}},
        {"abc", "abc", fuzzy_prefix_bonus, -280, {0, 1, 2}},
        {"abc", "xaxbxc", 0, 11, {1, 3, 5}},
        {"util", "src/lib/util.cpp", 0, -277, {8, 9, 10, 11}},
        {"cpp", "src/lib/util.cpp", 0, -143, {13, 14, 15}},
        {"a", "bab", 0, 2, {1}},
        {"", "abc", 0, 0, {}},
        {"b", "ab", fuzzy_word_start_first, fuzzy_no_match, {}},
        {"b", "a_b", fuzzy_word_start_first, -81, {2}},
        {"b", "aB", fuzzy_word_start_first | fuzzy_case_insensitive, -68, {1}},
        {"b", "aB", fuzzy_word_start_first, fuzzy_no_match, {}},
        // the last character missing, or the first only after the last's last occurrence
        {"az", "abc", 0, fuzzy_no_match, {}},
        {"ca", "abc", 0, fuzzy_no_match, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " in " + c.text);
        EXPECT_EQ(score(c.word, c.text, c.flags), c.cost);
        // A new mask for each case is needed because a one-character word only adds bits. In the
        // cases without a match it also shows that the mask stays empty.
        match_mask m;
        EXPECT_EQ(score(c.word, c.text, c.flags, &m), c.cost);
        EXPECT_EQ(marked(m), c.marks);
    }
}

// Six characters are the fewest that reach a fifth step, where the prefix prices end and both
// kinds of run cost 145.
TEST(FuzzyMatch, PrefixRunStepCosts) {
    std::vector<int> b = bonuses_of("abcdef");
    int expected = 250 + b[0] + (160 + b[1]) + (140 + b[2]) + (120 + b[3]) + (100 + b[4]) +
                   (145 + b[5]) - 6 * 250;
    EXPECT_EQ(score("abcdef", "abcdef", fuzzy_prefix_bonus), expected);
    // without the prefix bonus a run costs 190, 175, 160, then 145
    expected = 250 + b[0] + (190 + b[1]) + (175 + b[2]) + (160 + b[3]) + (145 + b[4]) +
               (145 + b[5]) - 6 * 250;
    EXPECT_EQ(score("abcdef", "abcdef", 0), expected);
}

// In "x.c" the '.' itself still continues the run at 190; it is the character after it that pays
// 250. In "a..b" this hits both the second '.' and the b.
TEST(FuzzyMatch, MatchAfterADotIsNotARun) {
    std::vector<int> b = bonuses_of("x.c");
    EXPECT_EQ(score("x.c", "x.c", 0), (250 + b[0]) + (190 + b[1]) + (250 + b[2]) - 750);
    // a word that starts with '.' keeps its run
    EXPECT_EQ(score(".c", "x.c", 0), (250 + b[1]) + (190 + b[2]) - 500);
    std::vector<int> d = bonuses_of("a..b");
    EXPECT_EQ(score("a..b", "a..b", 0),
              (250 + d[0]) + (190 + d[1]) + (250 + d[2]) + (250 + d[3]) - 1000);
}

// Builds an entry with chosen bonuses, skipping normalisation, so a test can set a cost exactly.
// `bonuses` needs one byte per code point of `text`. Both are copied into the arena, so temporary
// strings may be passed, but the arena must outlive the item.
filter_item raw_item(const std::string& text, const std::string& bonuses, arena& a) {
    filter_item item;
    item.text = arena_copy_substring(text, a);
    item.normalized = item.text;
    item.bonuses = arena_copy_substring(bonuses, a);
    return item;
}

// The rejection belongs to `score_item`; `fuzzy_score` returns the cost as it is, and the random
// test of single words relies on that.
TEST(FuzzyMatch, LongWordsCostingAbove50AreRejected) {
    arena a;
    fuzzy_scratch scratch;
    // abc in xaxbxc costs 11 with its own bonuses; the bonus of a raises it to 50 and 51
    filter_item at50 = raw_item("xaxbxc", bonus_bytes({-84, 41, 3, 4, 5, 5}), a);
    // Raising the bonus of a from 2 to 41 adds 39 to 11 and gives 50, which is still accepted; 42
    // gives 51. The limit is therefore strictly above 50.
    filter_item at51 = raw_item("xaxbxc", bonus_bytes({-84, 42, 3, 4, 5, 5}), a);
    fuzzy_query abc = fuzzy_query::parse("abc", false, false);
    EXPECT_EQ(abc.score_item(at50, 0, scratch), 50);
    EXPECT_EQ(abc.score_item(at51, 0, scratch), fuzzy_no_match);
    // two characters are never rejected for their cost
    filter_item costly = raw_item("xaxb", bonus_bytes({100, 100, 100, 100}), a);
    fuzzy_query ab = fuzzy_query::parse("ab", false, false);
    EXPECT_EQ(ab.score_item(costly, 0, scratch), 350 + 350 - 500);
}

// Repeated and leading separators produce no empty words, and a query of separators alone has no
// words at all. '\' becomes '/' in the query just as in the entry, so either separator finds a
// path.
TEST(FuzzyMatch, QueryParsing) {
    fuzzy_query q = fuzzy_query::parse("ab  c", true, false);
    ASSERT_EQ(q.words.size(), 2u);
    EXPECT_EQ(q.words[0].chars, U"ab");
    EXPECT_EQ(q.words[1].chars, U"c");
    EXPECT_EQ(q.longest_word, 2u);
    q = fuzzy_query::parse("\tAB\\x", true, false);
    ASSERT_EQ(q.words.size(), 1u);
    EXPECT_EQ(q.words[0].chars, U"ab/x");
    EXPECT_TRUE(fuzzy_query::parse("", true, true).words.empty());
    EXPECT_EQ(fuzzy_query::parse(" \t ", true, true).longest_word, 0u);

    // Swaps begin at the second character: "abcd" gives bc and cd swapped, but not ab. Swapping
    // equal neighbours would repeat the word, so "abbb" has no variants and "aab" has one.
    struct {
        const char* word;
        std::vector<ustring> variants;
    } cases[] = {
        {"abcd", {U"acbd", U"abdc"}},
        {"aab", {U"aba"}},
        {"ab", {}},
        {"abbb", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(fuzzy_query::parse(c.word, false, true).words[0].variants, c.variants);
        EXPECT_TRUE(fuzzy_query::parse(c.word, false, false).words[0].variants.empty());
    }
}

// The surcharge is added to the variant's own cost, so "acb" against "abc" comes to -215 + 50 =
// -165.
TEST(FuzzyMatch, TransposedVariantCostsFifty) {
    arena a;
    fuzzy_scratch scratch;
    filter_item abc("abc", a, true);
    // acb does not match abc, its variant abc does, for 50 more
    EXPECT_EQ(fuzzy_query::parse("acb", true, true).score_item(abc, 0, scratch), -215 + 50);
    EXPECT_EQ(fuzzy_query::parse("acb", true, false).score_item(abc, 0, scratch), fuzzy_no_match);
    // a variant that is cheaper, but by no more than 50, is not taken: abcb in xabcb ... the plain
    // word matches, the variant acbb is dearer
    filter_item abcb("abcb", a, true);
    // Parsing without transpositions gives the cost of the word alone, the reference that the
    // query with variants must not change.
    int plain = fuzzy_query::parse("abcb", true, false).score_item(abcb, 0, scratch);
    EXPECT_EQ(fuzzy_query::parse("abcb", true, true).score_item(abcb, 0, scratch), plain);
    // the mask follows the chosen variant
    match_mask m = fuzzy_match_mask(fuzzy_query::parse("acb", true, true), abc, 0);
    EXPECT_EQ(marked(m), (std::vector<size_t>{0, 1, 2}));
}

// With no words the sum stays at its starting 0, which is a match, so an empty query keeps the
// entry.
TEST(FuzzyMatch, EmptyQueryScoresZero) {
    arena a;
    fuzzy_scratch scratch;
    filter_item item("whatever", a, true);
    EXPECT_EQ(fuzzy_query::parse("", true, true).score_item(item, 0, scratch), 0);
    EXPECT_FALSE(fuzzy_match_mask(fuzzy_query::parse("", true, true), item, 0).any());
}

// Positions 191 and 192 lie on either side of the mask's end: 191 is bit 63 of the last word, 192
// is dropped. A match may therefore have fewer marks than characters, or none.
TEST(FuzzyMatch, PositionsFrom192AreScoredButNotMarked) {
    std::string text(200, 'q');
    text[150] = 'k';
    text[191] = 'y';
    text[192] = 'z';
    text[195] = 'w';
    match_mask m;
    EXPECT_NE(score("w", text, 0, &m), fuzzy_no_match);
    EXPECT_FALSE(m.any());
    // The mask can be reused because a word of several characters assigns it instead of adding to
    // it.
    EXPECT_NE(score("kyz", text, 0, &m), fuzzy_no_match);
    EXPECT_EQ(marked(m), (std::vector<size_t>{150, 191}));
    arena a;
    filter_item item(text, a, true);
    EXPECT_EQ(marked(fuzzy_match_mask(fuzzy_query::parse("kyz w", true, false), item, 0)),
              (std::vector<size_t>{150, 191}));
}

// A minified line or a huge path: the scorer examines its first 65,535 code points only, never
// wraps its 16-bit positions and keeps its tables off the stack.
TEST(FuzzyMatch, LongTextsAreCutAt65535CodePoints) {
    // Long enough to put characters well past the examined stretch; a position such as 69,999
    // would not fit in 16 bits.
    const size_t n = 70000;
    std::string text(n, 'x');
    text[10] = 'a';
    text[65534] = 'b'; // the last examined code point
    text[65535] = 'c'; // the first one beyond
    text[n - 1] = 'd';
    arena a;
    filter_item item(text, a, true);
    fuzzy_scratch scratch;
    EXPECT_NE(fuzzy_query::parse("ab", true, false).score_item(item, 0, scratch), fuzzy_no_match);
    // The a at 10 is found, but c is at index 65535, one past the last examined, so the whole word
    // fails. The b one place earlier is still reached.
    EXPECT_EQ(fuzzy_query::parse("ac", true, false).score_item(item, 0, scratch), fuzzy_no_match);
    EXPECT_EQ(fuzzy_query::parse("ad", true, false).score_item(item, 0, scratch), fuzzy_no_match);
    // A one-letter word has to respect the same cut as longer ones.
    EXPECT_EQ(fuzzy_query::parse("d", true, false).score_item(item, 0, scratch), fuzzy_no_match);
    // many occurrences of the word's characters all the way
    std::string runs;
    for (size_t i = 0; i < n; ++i)
        runs.push_back("ab"[i % 2]);
    // With 35,000 occurrences of each letter the search may stop at a limit, so only the existence
    // of a match is checked, not its cost.
    filter_item many(runs, a, true);
    EXPECT_NE(fuzzy_query::parse("abab", true, false).score_item(many, 0, scratch), fuzzy_no_match);
    // Marks can be non-empty only if the match found has a position below 192.
    EXPECT_FALSE(
        marked(fuzzy_match_mask(fuzzy_query::parse("abab", true, false), many, 0)).empty());
}

TEST(FuzzyMatch, IllFormedBytesDecodeAsReplacementAndMatchingGoesOn) {
    arena a;
    fuzzy_scratch scratch;
    // The literal is split because a hex escape takes all hex digits that follow: "\xfeadme" would
    // read the a and d as part of the escape.
    const std::string name = "caf\xe9/r\xff\xfe"
                             "adme.txt";
    filter_item item(name, a, true);
    size_t cps = decode(name).size();
    // Each of the three bad bytes becomes one code point: 4 for the first part, 1 for the slash
    // and 11 for the rest make 16. The final "txt" is thus at 13 to 15.
    EXPECT_EQ(cps, 16u);
    EXPECT_EQ(item.bonuses.size(), cps);
    EXPECT_EQ(fuzzy_decode(item.normalized, scratch).size(), cps);
    // The r is at 5 and the a at 8, so this match has to step over two replacement characters.
    EXPECT_NE(fuzzy_query::parse("radme", true, false).score_item(item, 0, scratch),
              fuzzy_no_match);
    EXPECT_NE(fuzzy_query::parse("txt", true, false).score_item(item, 0, scratch), fuzzy_no_match);
    std::vector<size_t> expected = {13, 14, 15};
    EXPECT_EQ(marked(fuzzy_match_mask(fuzzy_query::parse("txt", true, false), item, 0)), expected);
}

// A pasted query of many long words: the sum stays in the range whose radix keys keep their order
// (each word here costs about -932,000).
TEST(FuzzyMatch, QueryCostSaturates) {
    arena a;
    // The 4,000 characters are all different, so the word has exactly one placement in the text.
    ustring cps;
    for (char32_t c = 0x4E00; c < 0x4E00 + 4000; ++c)
        cps.push_back(c);
    std::string text = utf32_to_string(cps);
    // -128 is the lowest bonus a byte can hold. The first four characters then cost 122, 62, 47
    // and 32 and the other 3,996 cost 17 each: 68,195 - 1,000,000 = -931,805.
    filter_item item = raw_item(text, std::string(cps.size(), static_cast<char>(-128)), a);
    std::string query;
    // The 1,200 words sum to about -1,118,000,000, below the minimum of -1,073,741,824, so the
    // result has to be held there. 1,153 words would be enough.
    for (int i = 0; i < 1200; ++i)
        query += text + " ";
    fuzzy_query q = fuzzy_query::parse(query, false, false);
    fuzzy_scratch scratch;
    EXPECT_EQ(q.score_item(item, 0, scratch), fuzzy_min_score);
}

// Covers single words through `fuzzy_score` and `fuzzy_score_positions`, without variants or the
// limit of 50.
TEST(FuzzyMatch, AgreesWithPlainMinimumOverPlacements) {
    const std::vector<std::string> alphabet = {
        "a", "b", "c", "A", "B", "/", ".", "_", "-", " ", "\xc3\xa9", "\xc3\x89", "\xe2\x84\xaa",
        "k"};
    std::mt19937 rng(69);
    fuzzy_scratch scratch;
    int compared = 0, limited = 0, matched = 0;
    for (int round = 0; round < 40000; ++round) {
        std::string text, word;
        size_t tl = rng() % 11, wl = rng() % 5;
        for (size_t i = 0; i < tl; ++i)
            text += alphabet[rng() % alphabet.size()];
        // The last letter, plain "k", is left out of words but kept in texts. A Kelvin sign in a
        // word can then match it only when case is ignored.
        for (size_t i = 0; i < wl; ++i)
            word += alphabet[rng() % (alphabet.size() - 1)];
        unsigned flags = rng() % 8;
        bool fold = rng() % 2;
        char_buffer nb;
        ustring t = decode(fuzzy_normalize_text(text, fold, nb).to_string());
        ustring w = decode(word);
        // Bonuses come from the text before folding, because a capital marks a word start and
        // folding would erase it: the B in "aB" has -83.
        std::vector<int> b = bonuses_of(text);
        ASSERT_EQ(t.size(), b.size());
        std::string bb = bonus_bytes(b);
        uint64_t before = scratch.limit_hits;
        int got = fuzzy_score(w, t, bb, flags, scratch);
        match_mask m;
        int with_positions = fuzzy_score_positions(w, t, bb, &m, flags, scratch);
        // Checked after both calls, so a limit reached by either one discards the round.
        if (scratch.limit_hits != before) {
            ++limited;
            continue;
        }
        ++compared;
        SCOPED_TRACE("word '" + word + "' text '" + text + "' flags " + std::to_string(flags));
        ASSERT_EQ(got, model_score(w, t, b, flags));
        ASSERT_EQ(with_positions, got);
        if (got != fuzzy_no_match && !w.empty()) {
            ++matched;
            std::vector<size_t> pos = marked(m);
            // Holds because texts have at most 10 code points, far below the mask's limit.
            ASSERT_EQ(pos.size(), w.size());
            // The marks are priced again instead of being compared with a fixed placement, since
            // several placements can share the minimum.
            ASSERT_EQ(placement_cost(w, t, b, pos, flags), got);
        }
    }
    // Guards against a test that passes without testing: enough rounds must match, and those given
    // up at a limit must stay below one in a hundred.
    EXPECT_GT(matched, 1000);
    EXPECT_LT(limited, compared / 100);
}

} // namespace

TEST(FuzzyMatch, QueriesOfOneLetterWordsScoreAsTheirWordsSummed) {
    // One-letter words against ASCII entries take a short cut past decoding; entries with other
    // code points and folded matching do not. Both must price as the plain minimum does.
    const std::vector<std::string> alphabet = {"a", "b", "c", "A", "B",        "/",           ".",
                                               "_", "-", " ", "k", "\xc3\xa9", "\xe2\x84\xaa"};
    std::mt19937 rng(3);
    fuzzy_scratch scratch;
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        const bool ascii_only = round % 4 != 0;
        std::string text, query;
        // Taking 2 off the range drops the last two letters of the alphabet, the non-ASCII ones,
        // so those must stay at the end. One round in four may use them.
        for (size_t i = 0, tl = rng() % 12; i < tl; ++i)
            text += alphabet[rng() % (alphabet.size() - (ascii_only ? 2 : 0))];
        const size_t words = 1 + rng() % 3;
        for (size_t i = 0; i < words; ++i)
            query += std::string(i ? " " : "") + "abcAk"[rng() % 5];
        const unsigned flags = rng() % 8;
        const bool fold = rng() % 2;
        arena a;
        filter_item item(text, a, fold);
        // Transpositions are asked for but change nothing, as words under 3 code points get no
        // variants. The model can therefore price `chars` alone.
        fuzzy_query q = fuzzy_query::parse(query, fold, true);
        ustring t = decode(item.normalized.to_string());
        std::vector<int> b = bonuses_of(text);
        int expected = 0;
        for (const fuzzy_word& w : q.words) {
            int s = model_score(w.chars, t, b, flags);
            // One missing word makes the query fail for good. Testing `expected` as well keeps a
            // later cost from being added to `fuzzy_no_match`, which could overflow.
            expected =
                s == fuzzy_no_match || expected == fuzzy_no_match ? fuzzy_no_match : expected + s;
        }
        SCOPED_TRACE("query '" + query + "' text '" + text + "' flags " + std::to_string(flags));
        ASSERT_EQ(q.score_item(item, flags, scratch), expected);
        matched += expected != fuzzy_no_match;
    }
    // Counts rounds where all words matched, so agreement on failures alone cannot pass.
    EXPECT_GT(matched, 2000);
}

TEST(FuzzyMatch, QueriesScoreByTheRulesOnBytesAndOnCodePoints) {
    // ASCII entries matched with case are scored on their bytes, the others on their decoded
    // code points: both must give the whole-query rules over the plain minimum (variants, the
    // 3-letter rejection above 50, the sum).
    const std::vector<std::string> alphabet = {"a", "b", "c", "A", "B",        "/",           ".",
                                               "_", "-", " ", "k", "\xc3\xa9", "\xe2\x84\xaa"};
    std::mt19937 rng(11);
    fuzzy_scratch scratch;
    int matched = 0, compared = 0;
    for (int round = 0; round < 20000; ++round) {
        const bool ascii_only = round % 4 != 0;
        std::string text, query;
        for (size_t i = 0, tl = rng() % 14; i < tl; ++i)
            text += alphabet[rng() % (alphabet.size() - (ascii_only ? 2 : 0))];
        for (size_t i = 0, words = 1 + rng() % 2; i < words; ++i) {
            query += i ? " " : "";
            // Words of 1 to 4 characters fall on both sides of length 3, where variants and the
            // rejection begin. The '.' and '/' bring in the step after a dot and the path bonuses.
            for (size_t j = 0, wl = 1 + rng() % 4; j < wl; ++j)
                query += "abcAk./"[rng() % 7];
        }
        const unsigned flags = rng() % 8;
        const bool fold = rng() % 2;
        arena a;
        filter_item item(text, a, fold);
        fuzzy_query q = fuzzy_query::parse(query, fold, true);
        ustring t = decode(item.normalized.to_string());
        std::vector<int> b = bonuses_of(text);
        int expected = 0;
        for (const fuzzy_word& w : q.words) {
            int s = model_score(w.chars, t, b, flags);
            for (const ustring& v : w.variants) {
                int d = model_score(v, t, b, flags);
                // A variant replaces the word only when it is cheaper by more than 50, surcharge
                // included. `d` is compared with `fuzzy_no_match` first because adding 50 to that
                // value would overflow.
                if (d != fuzzy_no_match && d + 50 < s)
                    s = d + 50;
            }
            // The rejection looks at the cost after the variants, so a word that is too dear
            // itself can be saved by one. With s = 50 the word still counts.
            if (s == fuzzy_no_match || (w.chars.size() >= 3 && s > 50) ||
                expected == fuzzy_no_match)
                expected = fuzzy_no_match;
            else
                expected += s;
        }
        const uint64_t limits = scratch.limit_hits;
        const int got = q.score_item(item, flags, scratch);
        if (scratch.limit_hits != limits)
            continue; // the search stopped at a limit: not the plain minimum
        SCOPED_TRACE("query '" + query + "' text '" + text + "' flags " + std::to_string(flags));
        ASSERT_EQ(got, expected);
        ++compared;
        matched += expected != fuzzy_no_match;
    }
    // Allows under 1,000 of the 20,000 rounds to be skipped at a limit.
    EXPECT_GT(compared, 19000);
    EXPECT_GT(matched, 1000);
}

TEST(FuzzyMatch, ListsPreparedTogetherEqualEntriesPreparedOneByOne) {
    // Long enough to be prepared on several threads; empty, non-ASCII and ill-formed texts
    // among paths of every length.
    const std::vector<std::string> samples = {"",
                                              "/usr/include/stdio.h",
                                              "src/lib/Util.CPP",
                                              "\xff\xfe/bad\xc3",
                                              "Grüße/ÄÖÜ.txt\u212A\u0130",
                                              "a b\tc\\d",
                                              std::string(300, 'x') + "/Y"};
    std::vector<std::string> texts;
    std::mt19937 rng(7);
    // The number at the end makes these texts distinct, so entries placed in the wrong order or
    // given a neighbour's bytes would show up.
    for (size_t i = 0; i < 25000; ++i)
        texts.push_back(samples[rng() % samples.size()] + std::to_string(i));
    // An empty text at the very end checks an entry that takes no bytes after all the others.
    texts.push_back("");
    for (bool fold : {false, true}) {
        // The items are ranges into these arenas, so both must live until the comparisons are
        // done.
        arena together, single;
        std::vector<filter_item> items = make_filter_items(texts, together, fold);
        ASSERT_EQ(items.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            filter_item one(texts[i], single, fold);
            // The text is compared with the source string; the derived forms are compared with the
            // entry prepared alone, which serves as the reference.
            ASSERT_EQ(items[i].text.to_string(), texts[i]) << i;
            ASSERT_EQ(items[i].normalized.to_string(), one.normalized.to_string()) << i;
            ASSERT_EQ(items[i].bonuses.to_string(), one.bonuses.to_string()) << i;
        }
    }
    arena empty;
    EXPECT_TRUE(make_filter_items({}, empty, true).empty());
}

// The full ASCII range is walked, so the neighbours '@' and '[' are covered as well as the
// letters. A change to the case tables that touched ASCII would fail here.
TEST(FuzzyMatch, AsciiUpperCaseIsExactlyAToZ) {
    // The bonuses test ASCII case inline; it must agree with the case tables.
    for (char32_t c = 0; c < 0x80; ++c)
        EXPECT_EQ(codepoint_to_lower(c) != c, c >= 'A' && c <= 'Z') << static_cast<int>(c);
}

/*
 * Checks pattern sets in two ways: small fixed lists whose winner, span and captures are known,
 * and random lists compared with an independent answer. The random tests take the expected result
 * from the entries compiled one by one, or from the UTF-8 run of a single program. Results pass
 * through a helper that turns pointers into offsets, so that runs of different sets over the same
 * text compare with ==.
 */
#include "regex_pattern_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "pike_machine.h"
#include "regex_scratch.h"
#include "unicode.h"

namespace {

// Outcome of one run as code point offsets from the start of the text. The defaults of -1 stand
// for no match, so two runs without a match compare equal.
struct set_result {
    int index = -1;
    long begin = -1;
    long end = -1;
    std::vector<std::pair<long, long>> captures;

    friend bool operator==(const set_result&, const set_result&) = default;
};

std::ostream& operator<<(std::ostream& out, const set_result& r) {
    out << r.index << " [" << r.begin << "," << r.end << ")";
    for (const auto& c : r.captures)
        out << " (" << c.first << "," << c.second << ")";
    return out;
}

// Only the range starts at `from`; the whole text is still passed as context, so ^ and \b can see
// the character before the range. Offsets count from the start of the text, not from `from`.
set_result run_set(const regex_pattern_set& set, const std::u32string& text, size_t from = 0,
                   int run_flags = 0) {
    regex_scratch scratch;
    usubstring span;
    std::vector<usubstring> captures;
    set_result r;
    r.index = set.run(usubstring(text.data() + from, text.data() + text.size()), text, run_flags,
                      &span, captures, scratch);
    if (r.index >= 0) {
        r.begin = span.begin - text.data();
        r.end = span.end - text.data();
        for (const usubstring& c : captures) {
            // A null begin marks a group that took no part; it becomes {-1, -1}, which no real
            // span can equal.
            if (c.begin)
                r.captures.emplace_back(c.begin - text.data(), c.end - text.data());
            else
                r.captures.emplace_back(-1, -1);
        }
    }
    return r;
}

std::vector<regex_pattern_entry> entries(std::initializer_list<const char*> patterns) {
    std::vector<regex_pattern_entry> out;
    for (const char* p : patterns)
        out.push_back({p, 0, -1});
    return out;
}

// Both entries match at 0. The longer "ab" loses because it comes second, so the match ends at 1.
TEST(RegexPatternSet, FirstEntryWinsAtTheSameStart) {
    regex_pattern_set set;
    EXPECT_EQ(set.compile(entries({"a", "ab"})), 0);
    set_result r = run_set(set, U"ab");
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.end, 1);
}

// "b" is first in the list but matches only at 1, while "a" matches at 0.
TEST(RegexPatternSet, EarlierStartWinsOverListOrder) {
    regex_pattern_set set;
    set.compile(entries({"b", "a"}));
    set_result r = run_set(set, U"ab");
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.begin, 0);
}

// The program has 4 slots for the larger entry, yet a win by "(z)" must report one span, not two.
TEST(RegexPatternSet, CapturesAreThoseOfTheWinningEntry) {
    regex_pattern_set set;
    set.compile(entries({"(x)(y)", "(z)"}));
    EXPECT_EQ(set.program().slot_count, 4u);
    EXPECT_EQ(set.max_captures(), 2u);
    EXPECT_EQ(set.slot_counts(), (std::vector<int32_t>{4, 2}));
    set_result r = run_set(set, U"az");
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.captures, (std::vector<std::pair<long, long>>{{1, 2}}));
    r = run_set(set, U"xy");
    EXPECT_EQ(r.captures, (std::vector<std::pair<long, long>>{{0, 1}, {1, 2}}));
}

// The look-behind of variable length and the back reference are refused. A count of 0 (an accepted
// entry without groups) must stay distinct from -1, and the indices returned still count the
// refused entries: "(d)" is 3, not 1.
TEST(RegexPatternSet, RefusedEntriesAreLeftOut) {
    regex_pattern_set set;
    EXPECT_EQ(set.compile(entries({"(?<=a+)b", "c", "\\1", "(d)"})), 2);
    EXPECT_EQ(set.slot_counts(), (std::vector<int32_t>{-1, 0, -1, 2}));
    EXPECT_EQ(run_set(set, U"ab").index, -1);
    EXPECT_EQ(run_set(set, U"abc").index, 1);
    EXPECT_EQ(run_set(set, U"xd").index, 3);
}

// An entry equal to an earlier one (pattern, flags and capture limit) can never match first: it
// keeps its slot count (or is left out with the earlier one) but adds nothing to the program.
TEST(RegexPatternSet, RepeatedEntriesAddNothingToTheProgram) {
    regex_pattern_set set;
    std::vector<regex_pattern_entry> list = entries({"a(b)", "x", "a(b)", "\\1", "\\1"});
    // This entry and the next differ from earlier ones only in flags or in capture limit, which is
    // enough to make them distinct.
    list.push_back({"x", regex_parse_no_empty, -1});
    list.push_back({"a(b)", 0, 0});
    // Both copies of the refused back reference are counted, not just the first.
    EXPECT_EQ(set.compile(list), 2);
    EXPECT_EQ(set.slot_counts(), (std::vector<int32_t>{2, 0, 2, -1, -1, 0, 0}));
    regex_pattern_set distinct;
    // The same list without its repeats and refused entries; the program sizes must agree if those
    // really add no instructions.
    std::vector<regex_pattern_entry> once = {list[0], list[1], list[5], list[6]};
    distinct.compile(once);
    EXPECT_EQ(set.program().instructions.size(), distinct.program().instructions.size());
    EXPECT_EQ(run_set(set, U"zab").index, 0);
    EXPECT_EQ(run_set(set, U"zab").captures, (std::vector<std::pair<long, long>>{{2, 3}}));
    EXPECT_EQ(run_set(set, U"x").index, 1);
    byte_buffer stored;
    set.write(stored);
    byte_reader reader(stored.str());
    regex_pattern_set loaded;
    ASSERT_TRUE(loaded.read(reader));
    EXPECT_EQ(loaded.slot_counts(), set.slot_counts());
    EXPECT_EQ(run_set(loaded, U"zab").index, 0);
}

// Two ways to end up without instructions: an empty list, and a list whose only entry is refused.
TEST(RegexPatternSet, NoEntriesMeansNoProgram) {
    regex_pattern_set set;
    EXPECT_EQ(set.compile({}), 0);
    EXPECT_TRUE(set.program().instructions.empty());
    EXPECT_EQ(run_set(set, U"abc").index, -1);
    regex_pattern_set refused;
    EXPECT_EQ(refused.compile(entries({"(?>ab)"})), 1);
    EXPECT_TRUE(refused.program().instructions.empty());
}

// With entry flag 1, "a*" may not match the empty string anywhere. The loop includes from ==
// text.size(), where the range itself is empty.
TEST(RegexPatternSet, NoEmptyMatchFlag) {
    regex_pattern_set set;
    set.compile({{"a*", 1, -1}});
    std::u32string text = U"bbb";
    for (size_t from = 0; from <= text.size(); ++from)
        EXPECT_EQ(run_set(set, text, from).index, -1) << from;
    set_result r = run_set(set, U"bab");
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.begin, 1);
}

TEST(RegexPatternSet, NoEmptyMatchAtTheGuardedStart) {
    regex_pattern_set set;
    set.compile({{"a*", 2, -1}, {"b", 0, -1}});
    // Without run flag 2 the empty match at the range start is allowed.
    set_result free = run_set(set, U"xb", 0, 0);
    EXPECT_EQ(free.index, 0);
    EXPECT_EQ(free.end, 0);
    // With it, not at the range start; later empty matches are fine.
    set_result guarded = run_set(set, U"xb", 0, pike_guard_empty_start);
    // At 1 the empty match of "a*" beats the one-character match of "b", because list order counts
    // and length does not.
    EXPECT_EQ(guarded.index, 0);
    EXPECT_EQ(guarded.begin, 1);
    // The guard bars only an empty match at the range start, so "a" at 0 is still found.
    set_result at_a = run_set(set, U"ab", 0, pike_guard_empty_start);
    EXPECT_EQ(at_a.index, 0);
    EXPECT_EQ(at_a.end, 1);
}

// A limit of 1 leaves only the first group capturing: 2 slots instead of 6, while the other two
// groups still have to match.
TEST(RegexPatternSet, CaptureLimit) {
    regex_pattern_set set;
    set.compile({{"(a)(b)(c)", 0, 1}});
    EXPECT_EQ(set.slot_counts(), (std::vector<int32_t>{2}));
    set_result r = run_set(set, U"abc");
    EXPECT_EQ(r.captures, (std::vector<std::pair<long, long>>{{0, 1}}));
}

// Random pattern lists: the set's answer is that of the entries run alone (the earliest start,
// then the lowest index), and a stored and reloaded set answers the same.
class random_patterns {
public:
    // Each test passes a fixed seed, and the standard fixes the output of mt19937, so a failing
    // round can be repeated. Adding or removing a draw anywhere changes the patterns and texts
    // that follow it.
    explicit random_patterns(uint32_t seed) : m_rng(seed) {}

    // Joins one to three atoms, each with a one in four chance of a quantifier. The test on k
    // keeps "|" from coming first.
    std::string pattern(int depth = 2) {
        std::string out;
        int n = 1 + static_cast<int>(m_rng() % 3);
        for (int k = 0; k < n; ++k) {
            if (k && m_rng() % 4 == 0)
                out += "|";
            out += atom(depth);
            if (m_rng() % 4 == 0)
                out += k_quantifiers[m_rng() % std::size(k_quantifiers)];
        }
        return out;
    }

    // Gives 0 to 11 characters, so empty texts occur too.
    std::u32string text() {
        std::u32string out;
        int n = static_cast<int>(m_rng() % 12);
        for (int k = 0; k < n; ++k)
            out += k_text[m_rng() % std::size(k_text)];
        return out;
    }

private:
    std::string atom(int depth) {
        static const char* const k_atoms[] = {"a", "b", "c",        ".",   "[ab]",  "\\w", "\\b",
                                              "^", "$", "\xC3\xA9", "\\d", "(?i)B", "x"};
        // At depth 0 the choice is forced to a plain atom, which ends the recursion between
        // pattern and atom. Above that, four of the eight values open a group or look-around and
        // the rest fall to the default.
        switch (depth > 0 ? m_rng() % 8 : 0) {
        case 1:
            return "(" + pattern(depth - 1) + ")";
        case 2:
            return "(?:" + pattern(depth - 1) + ")";
        case 3:
            return "(?=" + pattern(depth - 1) + ")";
        case 4:
            if (m_rng() % 3 == 0) // refused constructs now and then
                return m_rng() % 2 ? "(?<=a)" : "\\1";
            return "(?!" + pattern(depth - 1) + ")";
        default:
            return k_atoms[m_rng() % std::size(k_atoms)];
        }
    }

    static constexpr const char* k_quantifiers[] = {"?",  "*",   "+",     "??",   "*?",
                                                    "+?", "{2}", "{1,3}", "{,2}?"};
    // Holds capitals for the case-insensitive atom, a newline for ^ and $, and characters of two
    // bytes in UTF-8, for which byte and code point offsets differ.
    static constexpr char32_t k_text[] = {U'a',  U'b', U'c',      U'B',      U'x',     U' ',
                                          U'\n', U'1', U'\u00E9', U'\u00C9', U'\u0663'};
    std::mt19937 m_rng;
};

TEST(RegexPatternSet, WinnerEqualsEntriesRunAlone) {
    random_patterns gen(99);
    int matched = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<regex_pattern_entry> list;
        int n = 1 + round % 6;
        for (int k = 0; k < n; ++k)
            list.push_back({gen.pattern(), static_cast<int32_t>(round % 7 == 0 ? 1 : 0),
                            round % 5 == 0 ? 1 : -1});
        // In round 3 the list has four entries and 3 % 4 picks the last one, so it stands there
        // twice.
        if (round % 4 == 3)
            list.push_back(list[static_cast<size_t>(round) % list.size()]); // a repeated entry
        std::string patterns;
        for (const regex_pattern_entry& e : list)
            patterns += " /" + e.pattern + "/";
        SCOPED_TRACE("round " + std::to_string(round) + patterns);
        regex_pattern_set set;
        set.compile(list);
        std::vector<std::unique_ptr<regex_pattern_set>> alone;
        // One set per entry gives the reference answer. A refused entry yields a set that never
        // matches, just as it takes no part in the joint set.
        for (const regex_pattern_entry& e : list) {
            alone.push_back(std::make_unique<regex_pattern_set>());
            alone.back()->compile({e});
        }
        byte_buffer stored;
        set.write(stored);
        byte_reader reader(stored.str());
        regex_pattern_set loaded;
        ASSERT_TRUE(loaded.read(reader));
        // Reading must use up exactly the bytes that write produced.
        EXPECT_TRUE(reader.at_end());
        EXPECT_EQ(loaded.entries(), list);

        for (int t = 0; t < 6; ++t) {
            std::u32string text = gen.text();
            // Cycles through the start positions, including the text end; for an empty text it
            // stays 0.
            size_t from = static_cast<size_t>(t) % (text.size() + 1);
            int flags = t % 3 == 0 ? pike_guard_empty_start : 0;
            SCOPED_TRACE("text \"" + utf32_to_string(text) + "\" from " + std::to_string(from));
            set_result expected;
            for (size_t k = 0; k < alone.size(); ++k) {
                set_result r = run_set(*alone[k], text, from, flags);
                if (r.index < 0)
                    continue;
                // A set of one entry always reports 0, so the entry's position in the list is put
                // in before comparing.
                r.index = static_cast<int>(k);
                // The strict comparison keeps the lower index when two entries start at the same
                // place, since k goes upwards.
                if (expected.index < 0 || r.begin < expected.begin)
                    expected = r;
            }
            set_result got = run_set(set, text, from, flags);
            ASSERT_EQ(got, expected);
            ASSERT_EQ(run_set(loaded, text, from, flags), expected);
            matched += got.index >= 0;
        }
    }
    // Out of 9000 runs, enough must match; otherwise the comparisons could pass merely by agreeing
    // on no match.
    EXPECT_GT(matched, 1500);
}

// The UTF-32 walk of a set and the UTF-8 walk of a single program agree.
TEST(RegexPatternSet, Utf32RunsLikeUtf8) {
    random_patterns gen(7);
    regex_scratch scratch;
    for (int round = 0; round < 2000; ++round) {
        std::string pattern = gen.pattern();
        regex_program program;
        if (!program.compile(pattern, 0))
            continue;
        regex_pattern_set set;
        // What the single program accepts, a set of that one pattern must accept too.
        ASSERT_EQ(set.compile({{pattern, 0, -1}}), 0);
        std::u32string text = gen.text();
        std::string utf8 = utf32_to_string(text);
        substring span;
        bool matched = program.match_with(utf8, utf8, &span, nullptr, scratch);
        set_result r = run_set(set, text);
        ASSERT_EQ(matched, r.index == 0) << pattern;
        if (matched) {
            // The UTF-8 span gives byte positions, so they are counted in code points first: a
            // two-byte character before the match adds 1, not 2.
            EXPECT_EQ(static_cast<long>(utf8_count_code_points(substring(utf8.data(), span.begin))),
                      r.begin)
                << pattern;
            EXPECT_EQ(static_cast<long>(utf8_count_code_points(substring(utf8.data(), span.end))),
                      r.end)
                << pattern;
        }
    }
}

// The nested repetition asks for 999 x 999 = 998001 copies of b. The bounds apply to the joint
// program, so the harmless "a" is left out with it and the result is 2.
TEST(RegexPatternSet, OversizedSetLeavesEveryEntryOut) {
    regex_pattern_set set;
    EXPECT_EQ(set.compile(entries({"a", "(?:(?:b{999}){999})"})), 2);
    EXPECT_EQ(set.slot_counts(), (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(run_set(set, U"a").index, -1);
}

} // namespace

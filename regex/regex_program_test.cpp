/*
 * Checks the regex engine from compiled pattern to match span. The table-driven tests pass through
 * `run`, which compiles, searches and turns the outcome into a short string, so a case is one row
 * of pattern, text and expected result; tables of semantics run under both compilers. Other tests
 * call `match_with` with a range inside a larger text and a scratch they own, or compare
 * disassembled programs word for word, or question the start filter directly. The random
 * comparison near the end ties these together: the same program must give equal results with its
 * filter and without it.
 */
#include "regex_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pike_machine.h"
#include "regex_instruction.h"
#include "regex_node.h"
#include "regex_scratch.h"
#include "regex_start_filter.h"

namespace {

// "none", or the match span "b,e" followed by each group as " b,e" or " -" (byte offsets).
std::string describe(const std::string& text, bool matched, substring span,
                     const std::vector<substring>& captures) {
    // Returns before `span` is looked at, since a failed search need not have set it.
    if (!matched)
        return "none";
    // Offsets are counted from `text.data()`, so the spans must point into this very string and
    // not into a copy. They count bytes: a match of one two-byte character reads "0,2".
    auto offset = [&](const char* p) { return std::to_string(p - text.data()); };
    std::string out = offset(span.begin) + "," + offset(span.end);
    // A null `begin` marks a group that took no part, which differs from a group that matched
    // empty: "ab(c)?" on "ab" gives " -", while the lazy group of "(a*?)(a*)" gives " 0,0".
    for (const substring& c : captures)
        out += c.begin ? " " + offset(c.begin) + "," + offset(c.end) : std::string(" -");
    return out;
}

// A pattern that fails to compile yields its message as the result, so in a table it appears as a
// readable mismatch with the expected span.
std::string run(const std::string& pattern, const std::string& text, int flags) {
    regex_program program;
    std::string message;
    if (!program.compile(pattern, flags, &message))
        return "error: " + message;
    substring span;
    std::vector<substring> captures;
    bool matched = program.search(text, &span, &captures);
    return describe(text, matched, span, captures);
}

struct match_case {
    const char* pattern;
    const char* text;
    const char* expected;
};

// Both compilers must give the same string for a row; the label after each check tells which one
// differed, and the trace names the row.
void expect_both_compilers(const match_case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const match_case& c = cases[i];
        SCOPED_TRACE(std::string(c.pattern) + " on \"" + c.text + "\"");
        EXPECT_EQ(run(c.pattern, c.text, 0), c.expected) << "automaton";
        EXPECT_EQ(run(c.pattern, c.text, regex_program::direct), c.expected) << "direct";
    }
}

TEST(RegexProgram, MatchingSemantics) {
    // The leftmost start wins, then the order of alternatives and the greed of the loops, not the
    // longest match: "a|ab" on "ab" stops at 1 and "ab|a" reaches 2. In "(a|ab)(c|bcd)" on "abcd"
    // the first group keeps "a", and the second takes "bcd" from 1 to 4. A group keeps its span
    // from an earlier turn of a loop, as in "(?:(a)|b)*", and a positive look-ahead keeps its
    // captures even past the match end, as in "a(?=(b))".
    const match_case cases[] = {
        {"", "", "0,0"},
        {"", "ab", "0,0"},
        {"a|", "a", "0,1"},
        {"a|", "b", "0,0"},
        {"(|a)b", "ab", "0,2 0,1"},
        {"x{0}", "xxx", "0,3"},
        {"x{2,}", "xxxx", "0,4"},
        {"x{2,}", "x", "none"},
        {"x{2,3}", "xxxx", "0,3"},
        {"x{,2}y", "xxxy", "1,4"},
        {"a(?=b)", "ab", "0,1"},
        {"a(?=(b))", "ab", "0,1 1,2"},
        {"a(?!b)", "abac", "2,3"},
        {"\\Z", "ab\n", "3,3"},
        {"\\z", "ab\n", "3,3"},
        {"\\Aa", "ba", "none"},
        {"^b", "a\nb", "2,3"},
        {"^$", "a\n", "none"},
        {"^$", "a\n\nb", "2,2"},
        {"a$", "a\nb", "0,1"},
        {"b$", "ab", "1,2"},
        {"ab(c)?", "ab", "0,2 -"},
        {"a|ab", "ab", "0,1"},
        {"ab|a", "ab", "0,2"},
        {"a??b", "ab", "0,2"},
        {"a??b", "b", "0,1"},
        {"(?:)a", "a", "0,1"},
        {"(a|ab)(c|bcd)", "abcd", "0,4 0,1 1,4"},
        {"abc|abd", "xabd", "1,4"},
        {"a*?b", "aab", "0,3"},
        {"(a+?)(a*)", "aaa", "0,3 0,1 1,3"},
        {"(a*?)(a*)", "aaa", "0,3 0,0 0,3"},
        {"(a{2,3}?)(a*)", "aaaa", "0,4 0,2 2,4"},
        {"(a|b)*c", "abac", "0,4 2,3"},
        {"(?:(a)|b)*", "ab", "0,2 0,1"},
        {"\\bfoo\\b", "a foo.", "2,5"},
        {"\\Bo", "foo", "1,2"},
        {"\\w+", "\xC3\xA9t\xC3\xA9!", "0,5"},
        {".", "\n", "none"},
        {"(?m).", "\n", "0,1"},
        {"(?i)straSSe", "STRAsse", "0,7"},
        {"(?i)\xCF\x83", "\xCE\xA3", "0,2"},
        {"(?i)k", "\xE2\x84\xAA", "0,3"},
        {"[^\\n]+", "ab\ncd", "0,2"},
        {"(?x) a b # comment\n c", "abc", "0,3"},
        {"\\d+(?:\\.\\d+)?", "v 12.5", "2,6"},
        {"\"(?:[^\"\\\\]|\\\\.)*\"", "x \"a\\\"b\" y", "2,8"},
        {"(?=a)(?=.b)..", "ab", "0,2"},
        {"(?!a).", "ab", "1,2"},
        {"(?=(a))(a)", "a", "0,1 0,1 0,1"},
        {"(?!(a))b", "b", "0,1 -"},
        {"\\x{1F600}+", "x\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "1,9"},
    };
    expect_both_compilers(cases, std::size(cases));
}

// Faults mended in the machine: a look-ahead body also runs at the end of the range (where `$`
// or `\z` can match), and `^` matches at the start of an empty text.
TEST(RegexProgram, LookaheadBodyRunsAtTheRangeEnd) {
    // In "a(?!$)" on "a" the look-ahead stands at offset 1 with no character left; its body must
    // still run there, find `$` true and reject the match. On "ab" offset 1 lies before "b", so
    // the body fails and the match stands.
    const match_case cases[] = {
        {"a(?=$)", "a", "0,1"},  {"a(?=\\z)b?", "a", "0,1"}, {"a(?!$)", "a", "none"},
        {"a(?!$)", "ab", "0,1"}, {"a(?!b)", "a", "0,1"},     {"(?=a)", "", "none"},
        {"(?!a)", "", "0,0"},
    };
    expect_both_compilers(cases, std::size(cases));
}

TEST(RegexProgram, CaretMatchesAnEmptyText) {
    const match_case cases[] = {
        {"^", "", "0,0"},
        {"^$", "", "0,0"},
        {"\\A\\z", "", "0,0"},
        {"x|^", "a\n", "0,0"},
    };
    expect_both_compilers(cases, std::size(cases));
}

TEST(RegexProgram, EmptyRepeatedBodiesTerminate) {
    // A loop whose body consumes nothing could go round forever at one position, so the point here
    // is that each search returns at all.
    for (int flags : {0, regex_program::direct}) {
        for (const char* pattern : {"(?:a*)*", "(?:)*", "(a?)*b", "(?:a|)*+", "(?:\\b)*x",
                                    "(?:(?=a))*a", "(?:a*)+?b", "(?:a?){50}b"}) {
            SCOPED_TRACE(pattern);
            regex_program program;
            std::string message;
            // The possessive "(?:a|)*+" is the row meant to be refused. Comparing the message
            // makes the test fail if another row stops compiling for a different reason.
            if (!program.compile(pattern, flags, &message)) {
                EXPECT_EQ(message, "Possessive quantifiers are unsupported");
                continue;
            }
            program.search("aaaaab");
        }
    }
    // These two also pin the result: of the fifty optional copies two take an "a", the rest match
    // empty, and "b" ends the match at 3.
    EXPECT_EQ(run("(?:a*)*b", "aab", 0), "0,3");
    EXPECT_EQ(run("(?:a?){50}b", "aab", 0), "0,3");
}

TEST(RegexProgram, ChainsOfLoopsThatMatchEmptyGetCodeInProportion) {
    // Each loop of such a chain can hand a character to every later one; sharing the later
    // loops' code keeps the program, and the work per character, linear in the chain. (Not yet
    // for lazy loops, whose shared part comes first, nor with a group in each loop, whose saves
    // differ from path to path.)
    for (int loops : {4, 5, 8, 16, 32}) {
        SCOPED_TRACE(loops);
        for (const char* form : {"(?:(?:a{0,}){%d})$", "(?:(?:a{1,}){%d,%d})", "(?:a*){%d}b"}) {
            char pattern[64];
            // Both numbers are passed for every form; a form with a single %d uses the first, and
            // printf ignores the surplus argument.
            std::snprintf(pattern, sizeof pattern, form, loops, loops + 1);
            regex_program program;
            ASSERT_TRUE(program.compile(pattern, 0)) << pattern;
            // The limit grows with the chain, 40 words for 4 loops and 264 for 32, so code that
            // grew with the square of the chain would soon pass it.
            EXPECT_LE(program.instructions.size(), 8u * loops + 8) << pattern;
        }
        // Three characters more than there are loops, so at least one loop has to take more than
        // one.
        std::string text(static_cast<size_t>(loops) + 3, 'a');
        EXPECT_EQ(run("(?:(?:a{0,}){" + std::to_string(loops) + "})$", text, 0),
                  "0," + std::to_string(text.size()));
    }
    EXPECT_EQ(run("(?:(?:a{1,}){4,5})", std::string(28, 'a'), 0), "0,28");
    // The first copy takes both "a"s and the later copies match empty at 2; the group reports its
    // last turn, hence "2,2".
    EXPECT_EQ(run("(?:(a*)){3}b", "aab", 0), "0,3 2,2");
}

TEST(RegexProgram, MatchWithRangeAndText) {
    regex_program program;
    ASSERT_TRUE(program.compile("^b|\\bc", 0));
    // Offsets: "a" 0, newline 1, "b" 2, "c" 3, space 4, "x" 5, "c" 6.
    std::string text = "a\nbc xc";
    regex_scratch scratch;
    substring span;
    // The character before the range decides ^ and \b.
    substring range(text.data() + 2, text.data() + 4);
    ASSERT_TRUE(program.match_with(range, text, &span, nullptr, scratch));
    EXPECT_EQ(span.begin - text.data(), 2);
    // The range holds only the last "c". The "x" before it lies outside the range but is still a
    // word character, so there is no boundary between them and the match must fail.
    substring after_x(text.data() + 6, text.data() + 7);
    EXPECT_FALSE(program.match_with(after_x, text, &span, nullptr, scratch));
    // `$` matches at the range end, `\z` only at the text end.
    regex_program end;
    // The range ends at 3 while the text goes on with "c": enough for `$`, not for `\z`.
    ASSERT_TRUE(end.compile("b$", 0));
    EXPECT_TRUE(
        end.match_with(substring(text.data(), text.data() + 3), text, &span, nullptr, scratch));
    regex_program text_end;
    ASSERT_TRUE(text_end.compile("b\\z", 0));
    EXPECT_FALSE(text_end.match_with(substring(text.data(), text.data() + 3), text, &span, nullptr,
                                     scratch));
}

TEST(RegexProgram, EmptyRange) {
    std::string text = "a\nb";
    regex_scratch scratch;
    // Tests a zero-length range at byte `at`. The compile check is an EXPECT because a fatal
    // ASSERT returns void and cannot stand in a lambda that returns a value. One scratch serves
    // all these different programs in turn.
    auto matches_at = [&](const char* pattern, size_t at) {
        regex_program program;
        EXPECT_TRUE(program.compile(pattern, 0));
        substring range(text.data() + at, text.data() + at);
        substring span;
        return program.match_with(range, text, &span, nullptr, scratch);
    };
    EXPECT_TRUE(matches_at("$", 1));
    EXPECT_TRUE(matches_at("a?", 1));
    EXPECT_TRUE(matches_at("^", 2));  // after U+000A, before the text end
    EXPECT_FALSE(matches_at("^", 1)); // after "a"
    // Offset 3 is the end of the text; at 2 the range ends but "b" still follows, so `\z` fails.
    EXPECT_TRUE(matches_at("\\z", 3));
    EXPECT_FALSE(matches_at("\\z", 2));
    // After a newline that ends the text there is no further line for `^`, unlike offset 2 of
    // "a\nb" above, where a character follows. The "^$" on "a\n" row of the semantics table relies
    // on the same rule.
    std::string ends_in_newline = "a\n";
    regex_program caret;
    ASSERT_TRUE(caret.compile("^", 0));
    substring end(ends_in_newline.data() + 2, ends_in_newline.data() + 2);
    substring span;
    EXPECT_FALSE(caret.match_with(end, ends_in_newline, &span, nullptr, scratch));
}

TEST(RegexProgram, InvalidUtf8SubjectStopsTheScan) {
    // The bad byte is at offset 2. A match of "a" ends at 1, one character earlier, and is
    // reported; a match of "b" would end right at the bad byte and is not.
    std::string text = "ab\xFF";
    EXPECT_EQ(run("a", text, 0), "0,1");
    EXPECT_EQ(run("b", text, 0), "none");
    EXPECT_EQ(run("ab.", text, 0), "none");
    // An unfinished character at the range end is skipped; the final step still runs, at the
    // range end.
    EXPECT_EQ(run("a$", "a\xC3", 0), "0,2");
}

TEST(RegexProgram, TextStartFlagForMultiByteCharacter) {
    // The character is two bytes long, and `\A` has to be judged at its first byte, not after
    // decoding has moved past it.
    EXPECT_EQ(run("\\A\xC3\xA9", "\xC3\xA9", 0), "0,2");
}

TEST(RegexProgram, AnchoredRunStartsOnlyAtTheRangeStart) {
    regex_program program;
    ASSERT_TRUE(program.compile("b", 0));
    std::string text = "ab";
    regex_scratch scratch;
    // Calls the machine directly to pass `pike_anchored`, the only difference between the two
    // runs. Both pointer pairs are the whole text. Anchored, the sole start is offset 0, where "a"
    // stands; unanchored, a thread can start at 1.
    pike_match<char> match;
    EXPECT_FALSE(pike_run_utf8(scratch, program.view(), 0, pike_anchored, text.data(),
                               text.data() + 2, text.data(), text.data() + 2, match));
    EXPECT_TRUE(pike_run_utf8(scratch, program.view(), 0, 0, text.data(), text.data() + 2,
                              text.data(), text.data() + 2, match));
}

TEST(RegexProgram, SecondRunAllocatesNothing) {
    regex_program program;
    // Ten groups make twenty saves for one match, so both the thread buffer and the capture log
    // are in use.
    ASSERT_TRUE(program.compile("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", 0));
    std::string text = "xxabcdefghijxx";
    regex_scratch scratch;
    std::vector<substring> captures;
    substring span;
    ASSERT_TRUE(program.match_with(text, text, &span, &captures, scratch));
    // Noted after the first run, which may allocate. The log's capacity is compared as well as its
    // address, because realloc can enlarge a block in place.
    void* threads = scratch.thread_buffer;
    const void* log = scratch.log.entries;
    uint32_t capacity = scratch.log.capacity;
    ASSERT_TRUE(program.match_with(text, text, &span, &captures, scratch));
    EXPECT_EQ(scratch.thread_buffer, threads);
    EXPECT_EQ(scratch.log.entries, log);
    EXPECT_EQ(scratch.log.capacity, capacity);
    EXPECT_EQ(captures.size(), 10u);
    // The text has "a" at 2, so the tenth letter, "j", is at 2 + 9 = 11.
    EXPECT_EQ(captures[9].begin - text.data(), 11);
}

// More saves than 16-bit links could hold: the links are 32 bits wide.
TEST(RegexProgram, LongCaptureLogStaysLinked) {
    regex_program program;
    ASSERT_TRUE(program.compile("(?:(a)|(b))*c", 0));
    // Each turn of the loop logs at least two saves, over 200,000 in all, and the spans are found
    // by following those links. The last "a" is at 99999, "b" at 100000 and "c" at 100001; group 1
    // keeps its span through the turn that matched "b".
    std::string text(100000, 'a');
    text += "bc";
    EXPECT_EQ(run("(?:(a)|(b))*c", text, 0), "0,100002 99999,100000 100000,100001");
}

TEST(RegexProgram, EmptyProgramNeverMatches) {
    regex_program program;
    substring span;
    // Starts with one element, so an empty vector afterwards proves that `search` cleared it.
    std::vector<substring> captures{substring("x")};
    EXPECT_FALSE(program.search("abc", &span, &captures));
    EXPECT_TRUE(captures.empty());
}

TEST(RegexProgram, DirectCompilerGoldenPrograms) {
    // The text is compared exactly, so a change in instruction choice or layout fails here even
    // when matching stays the same.
    struct golden {
        const char* pattern;
        const char* program;
    };
    // A split prefers the next instruction and takes its operand second, and that order is what
    // makes a loop greedy or lazy. "a*" has "split 3" ahead of the char, so it tries another "a"
    // before leaving; "a*?" has "split 1" with the match right after it, so it tries to leave
    // first. A look-ahead's operand is where the thread goes on after the body: 3 in "(?=a)b",
    // with the body at 1 and 2. An assert holds a mask of flags and the value they must have.
    const golden cases[] = {
        {"a*", "0 split 3\n1 char 97\n2 jump 0\n3 match 0\n"},
        {"(a)", "0 save 0\n1 char 97\n2 save 1\n3 match 0\n"},
        {"x{2,3}", "0 char 120\n1 char 120\n2 split 4\n3 char 120\n4 match 0\n"},
        {"a??", "0 split 2\n1 jump 3\n2 char 97\n3 match 0\n"},
        {"a*?", "0 jump 2\n1 char 97\n2 split 1\n3 match 0\n"},
        {"a+", "0 char 97\n1 split 3\n2 jump 0\n3 match 0\n"},
        {"a+?", "0 char 97\n1 split 0\n2 match 0\n"},
        {"a|b|c",
         "0 split 6\n1 split 4\n2 char 97\n3 jump 5\n4 char 98\n5 jump 7\n6 char 99\n7 match 0\n"},
        {"(?=a)b", "0 lookahead 3\n1 char 97\n2 match 0\n3 char 98\n4 match 0\n"},
        {"(?:)a", "0 char 97\n1 match 0\n"},
        {"^\\b", "0 assert 4 4\n1 assert 16 16\n2 match 0\n"},
    };
    for (const golden& g : cases) {
        SCOPED_TRACE(g.pattern);
        regex_program program;
        ASSERT_TRUE(program.compile(g.pattern, regex_program::direct));
        EXPECT_EQ(regex_disassemble(program.instructions), g.program);
    }
}

TEST(RegexProgram, AutomatonGoldenPrograms) {
    // Entry k of the table stands at 1 + k and serves character 97 + k. For "c", k is 2:
    // instruction 3 jumps to 9, which consumes with `any`, as the table has already tested the
    // character, and 10 jumps to the shared match at 6.
    regex_program table;
    ASSERT_TRUE(table.compile("a|b|c|d", 0));
    EXPECT_EQ(regex_disassemble(table.instructions),
              "0 jump_table 97 4\n1 jump 5\n2 jump 7\n3 jump 9\n4 jump 11\n5 any\n6 match 0\n"
              "7 any\n8 jump 6\n9 any\n10 jump 6\n11 any\n12 jump 6\n");
    // From "a" to "z" a table would need 26 entries for two useful ones, so the program begins
    // with a split.
    regex_program sparse;
    ASSERT_TRUE(sparse.compile("a|z", 0));
    EXPECT_EQ(regex_opcode_of(sparse.instructions[0]), op_split);
    // The look-ahead at the end of the pattern leaves no look-ahead instruction in the program,
    // yet the match must still end at 2, before "cd".
    regex_program lookahead;
    ASSERT_TRUE(lookahead.compile("ab(?=cd)", 0));
    for (uint32_t word : lookahead.instructions)
        EXPECT_NE(regex_opcode_of(word), op_lookahead);
    EXPECT_EQ(run("ab(?=cd)", "abcd", 0), "0,2");
    // The common prefix "ab" is compiled once, and only the third character chooses a branch: "c"
    // goes to entry 3, "d" to entry 4.
    regex_program shared;
    ASSERT_TRUE(shared.compile("abc|abd", 0));
    EXPECT_EQ(regex_disassemble(shared.instructions),
              "0 char 97\n1 char 98\n2 jump_table 99 2\n3 jump 5\n4 jump 7\n5 any\n6 match 0\n"
              "7 any\n8 jump 6\n");
}

TEST(RegexProgram, StartFilter) {
    struct filter_case {
        const char* pattern;
        bool active;
        const char* may_start;
        const char* may_not_start;
    };
    // The filter is off when a match can be empty ("a*") or can start with almost anything (".x").
    // Where it is on it may admit too much but must not leave out a real start: assertions and
    // look-ahead bodies are passed over, so "\\bfoo" is judged by "f" alone and "(?=a)b" still
    // admits "b", though it can never match.
    const filter_case cases[] = {
        {"abc|x", true, "ax", "bc "},
        {"\\bfoo", true, "f", "o "},
        {"(?:\\s*)#", true, "# \t", "a"},
        {"[0-9]+|_", true, "05_", "a"},
        {"a|b|c|d", true, "abcd", "e"},
        {"(?=a)b", true, "b", "c"},
        {"a*", false, "", ""},
        {".x", false, "", ""},
        {"\\w+", true, "a_Z9", " -"},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.pattern);
        regex_program program;
        ASSERT_TRUE(program.compile(c.pattern, 0));
        EXPECT_EQ(program.start_filter.active, c.active);
        for (const char* p = c.may_start; *p; ++p)
            EXPECT_TRUE(program.start_filter.may_start(static_cast<uint8_t>(*p))) << *p;
        for (const char* p = c.may_not_start; *p; ++p)
            EXPECT_FALSE(program.start_filter.may_start(static_cast<uint8_t>(*p))) << *p;
    }
}

// The rows that let a step leave out threads: a new thread per position flags, a look-ahead
// body at its first character, any instruction whatever the flags.
TEST(RegexProgram, RowsOfThreadsThatCannotAct) {
    regex_program anchored;
    // Under `^` the "a" branch depends on the line-start flag while "b" does not, so the same
    // character gets different answers at different positions. "c" and a character beyond ASCII
    // start neither branch.
    ASSERT_TRUE(anchored.compile("^a|b", 0));
    const regex_start_filter& f = anchored.start_filter;
    ASSERT_TRUE(f.seed_active);
    EXPECT_TRUE(f.may_seed(pf_line_start | pf_empty, 'a'));
    EXPECT_FALSE(f.may_seed(pf_empty, 'a'));
    EXPECT_TRUE(f.may_seed(pf_empty, 'b'));
    EXPECT_FALSE(f.may_seed(pf_line_start, 'c'));
    EXPECT_FALSE(f.may_seed(pf_line_start, 0xE9));

    regex_program ahead;
    ASSERT_TRUE(ahead.compile("(?=x\\w)y|z|(?!\\d)", 0));
    std::vector<uint32_t> lookaheads;
    // Finds the look-aheads by opcode, because their rows are looked up by instruction index and
    // that depends on the compiled layout. The order found is that of the pattern: first the body
    // `x\w`, then `\d`.
    for (uint32_t pc = 0; pc < ahead.instructions.size(); ++pc) {
        uint32_t op = regex_opcode_of(ahead.instructions[pc]);
        if (op == op_lookahead || op == op_negative_lookahead)
            lookaheads.push_back(pc);
    }
    ASSERT_EQ(lookaheads.size(), 2u);
    EXPECT_TRUE(ahead.start_filter.body_may_act(lookaheads[0], 'x'));
    EXPECT_FALSE(ahead.start_filter.body_may_act(lookaheads[0], 'y'));
    EXPECT_TRUE(ahead.start_filter.body_may_act(lookaheads[1], '7'));
    EXPECT_FALSE(ahead.start_filter.body_may_act(lookaheads[1], 'a'));
    // The empty alternative matches anywhere.
    EXPECT_TRUE(ahead.start_filter.may_act_at(0, 'q'));

    regex_program words;
    // The answer concerns the first character only: "b" and U+0150 occur in the pattern, but each
    // only in second place.
    ASSERT_TRUE(words.compile("abc|x[\\x{100}-\\x{200}]", 0));
    EXPECT_TRUE(words.start_filter.may_act_at(0, 'a'));
    EXPECT_TRUE(words.start_filter.may_act_at(0, 'x'));
    EXPECT_FALSE(words.start_filter.may_act_at(0, 'b'));
    EXPECT_FALSE(words.start_filter.may_act_at(0, 0x150));
}

// A new thread starts at the instructions past the tree at the program's start that can act at
// the character, in the order a thread at instruction 0 would reach them; none for a tree some
// other instruction leads back into.
TEST(RegexProgram, SeedLeavesPerCharacter) {
    constexpr uint32_t boundary = pf_word_boundary;
    // Copies the list that the filter hands back as a pair of pointers, so that the checks can
    // count and sort it.
    auto leaves_at = [](const regex_program& program, uint32_t flags, uint32_t c) {
        const uint32_t* begin;
        const uint32_t* end;
        program.start_filter.seed_leaves_at(flags, c, begin, end);
        return std::vector<uint32_t>(begin, end);
    };
    regex_program words;
    ASSERT_TRUE(words.compile("if|\\bin|(x)|\\w+|\\s*;|\\x{100}|^#", 0));
    ASSERT_TRUE(words.start_filter.has_seed_leaves());
    // At "i": the two words and \w+ (past the jump table the first character decides); "in" only
    // at a word boundary.
    EXPECT_EQ(leaves_at(words, boundary, 'i').size(), 3u);
    EXPECT_EQ(leaves_at(words, 0, 'i').size(), 2u);
    EXPECT_EQ(leaves_at(words, boundary, 'x').size(), 2u); // the group's save, \w+
    EXPECT_EQ(leaves_at(words, 0, ';').size(), 1u);
    EXPECT_EQ(leaves_at(words, 0, ' ').size(), 1u);
    EXPECT_TRUE(leaves_at(words, boundary, '-').empty());
    EXPECT_FALSE(leaves_at(words, 0, 0x100).empty());
    EXPECT_FALSE(leaves_at(words, boundary, 0xE9).empty());
    EXPECT_EQ(leaves_at(words, pf_line_start, '#').size(), 1u);
    // `^` asks for the line-start flag itself; text start or line end does not stand in for it.
    EXPECT_TRUE(leaves_at(words, pf_line_end | pf_text_start, '#').empty());
    // Every leaf can act at its character, and none repeats.
    for (uint32_t flags : {0u, boundary, uint32_t(pf_line_start), boundary | pf_line_start}) {
        // Covers the 128 ASCII characters and, with 128 itself, one sample of those beyond them.
        for (uint32_t c = 0; c < 129; ++c) {
            std::vector<uint32_t> list = leaves_at(words, flags, c);
            // Sorts a copy, since `adjacent_find` sees only neighbours and the list's own order is
            // the priority of the threads.
            std::vector<uint32_t> sorted = list;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << c;
            for (uint32_t pc : list)
                EXPECT_TRUE(words.start_filter.may_act_at(pc, c < 128 ? c : 0x80)) << c;
        }
    }

    // Compiled from the tree, a loop at the start jumps back to its first split.
    for (const char* looping : {"(?:ab)*c|d", "(?:a|b)+"}) {
        regex_program program;
        ASSERT_TRUE(program.compile(looping, regex_program::direct));
        EXPECT_FALSE(program.start_filter.has_seed_leaves()) << looping;
    }
}

// Skipping over characters no match can begin with, and leaving out new threads, split copies
// and look-ahead bodies that cannot act at the character, changes no result: word boundaries,
// line starts and the text-start flag after the skipped text are the same, and so are the spans
// of every group.
TEST(RegexProgram, StartFilterChangesNoResult) {
    const char* const patterns[] = {
        "\\bab", "\\Bb", "^b", "b$", "\\Ab", "(a)(b)?", "[b\xC3\xA9]+", "b(?=a)", "(?i)\xC3\x89",
        "\\d+\\b", "a|\\bb|c", "(?=ab)a|b", "(?!ab)(\\w+)", "x|^a(b)|$", "(?:a|b|\\bx)(?=\\s)",
        "(?<=a)b|(c)", "(a|)+b", "\\Bx|(?!a).", "ab|ax|a1|(?=\\d)(\\w+)", "(?:\\s*)(?!x)a|_(?=\\n)",
        "(?=(?:b|x)+\\s)(\\w+)|a(?!b)", "\\b(?:ab|ba|xa)\\b|(?<!a)\\d", "(?=\\xC3\\xA9)|a*?b",
        "(?:(?=a)|b)(a|x)",
        // trees at the start: jump tables, tests, loops into them
        "(a)x|(a)|a(b)|(ab)", "ab|ax|b\\w|[xy]_|\\s+a|(?=a)b|\\ba", "(?:ab)*x|b|(?:a|\\n)+",
        "x?(?:a|b)(?:\\s|1)|\\B_|$", "(?i)ab|\xC3\xA9|(?:x|_|1)\\b",
        "^a|\\bb|\\Bx|^\\b_|\\A1|$|(?:\\bx|\\s)\\b"};
    // A fixed seed makes a failure repeatable. One generator serves all patterns, so adding a
    // pattern changes the texts drawn for those after it.
    std::mt19937 rng(3);
    // The two-byte character is a single piece, so every text built from these is valid UTF-8.
    const char* const pieces[] = {"a", "b", "x", " ", "\n", "\xC3\xA9", "1", "_"};
    regex_scratch scratch;
    for (const char* pattern : patterns) {
        for (int flags : {0, regex_program::direct}) {
            regex_program filtered;
            // A pattern that this compiler refuses is passed over without failing the test.
            if (!filtered.compile(pattern, flags))
                continue;
            // The copy keeps the same instructions and loses only its filter, so any difference in
            // results comes from the filter.
            regex_program plain = filtered;
            plain.start_filter = regex_start_filter();
            for (int round = 0; round < 300; ++round) {
                std::string text;
                for (int k = static_cast<int>(rng() % 10); k > 0; --k)
                    text += pieces[rng() % std::size(pieces)];
                substring a;
                substring b;
                std::vector<substring> ca;
                std::vector<substring> cb;
                // The start may equal the text size, which tests an empty range. A start inside a
                // character moves back to its first byte: with the two-byte character at 0, a
                // start of 1 becomes 0. At the text size the string yields its terminating zero,
                // which is no continuation byte.
                size_t from = rng() % (text.size() + 1);
                while (from > 0 && (static_cast<uint8_t>(text[from]) & 0xC0) == 0x80)
                    --from;
                substring range(text.data() + from, text.data() + text.size());
                bool ma = filtered.match_with(range, text, &a, &ca, scratch);
                bool mb = plain.match_with(range, text, &b, &cb, scratch);
                ASSERT_EQ(ma, mb) << pattern << " on " << text;
                // Spans mean something only after a match. They are compared as pointers, which
                // works because both runs point into the same `text`.
                if (ma) {
                    EXPECT_EQ(a.begin, b.begin) << pattern << " on " << text;
                    EXPECT_EQ(a.end, b.end) << pattern << " on " << text;
                    ASSERT_EQ(ca.size(), cb.size()) << pattern << " on " << text;
                    for (size_t k = 0; k < ca.size(); ++k) {
                        EXPECT_EQ(ca[k].begin, cb[k].begin) << pattern << " on " << text;
                        EXPECT_EQ(ca[k].end, cb[k].end) << pattern << " on " << text;
                    }
                }
            }
        }
    }
}

TEST(RegexProgram, HugePatternsFailWithAMessage) {
    // Expanded, these repeats need 999 cubed, nearly a billion, copies of "a", and 998,001
    // optional ones; both compilers must refuse them with a message.
    for (const char* pattern : {"(?:(?:(?:a{999}){999}){999})", "(?:(?:a?){999}){999}"}) {
        for (int flags : {0, regex_program::direct}) {
            SCOPED_TRACE(pattern);
            regex_program program;
            std::string message;
            // Starting from -1 shows that `compile` really sets the position to 0.
            int line = -1;
            int column = -1;
            EXPECT_FALSE(program.compile(pattern, flags, &message, &line, &column));
            EXPECT_EQ(message, "Pattern is too large");
            EXPECT_EQ(line, 0);
            EXPECT_EQ(column, 0);
        }
    }
}

} // namespace

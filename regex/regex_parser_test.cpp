/*
 * Pins down what regex_parse produces: the tree, the capture count, the error message with its
 * position, and the class table. Most tests go through parse(), which runs the parser on a fresh
 * arena and class table and turns the tree into text with dump() while the nodes still exist, so
 * expectations are plain strings. One table of refused patterns serves two tests, once against the
 * parser alone and once through regex_program::compile in two modes. The nesting and class-sharing
 * tests call regex_parse more directly, because they need no tree text or have to look at the
 * table afterwards.
 */
#include "regex_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arena.h"
#include "char_class.h"
#include "regex_node.h"
#include "regex_program.h"

namespace {

// The tree as an s-expression: cat, alt, lit (hex), any, anynl, cls k, empty, assert m e,
// la, nla, lb n, nlb n (n: the length looked back), ?, ??, *, *?, +, +?, {a,b}, {a,b}?, cap k.
std::string dump(const regex_node* n) {
    // Handles a missing child as well as a missing root, so an alternation left without its second
    // branch would show up as "null" in the text instead of crashing the test.
    if (!n)
        return "null";
    char buf[64];
    switch (n->kind) {
    case rn_concatenation:
        return "(cat " + dump(n->left) + " " + dump(n->right) + ")";
    case rn_alternation:
        return "(alt " + dump(n->left) + " " + dump(n->right) + ")";
    case rn_literal:
        // A space is left out of the plain range because it separates the parts of the output; it
        // prints as U+0020. Brackets and digits print as themselves, so `a{3` gives (cat a (cat {
        // 3)).
        if (n->value > 0x20 && n->value < 0x7F)
            return std::string(1, static_cast<char>(n->value));
        std::snprintf(buf, sizeof buf, "U+%04X", n->value);
        return buf;
    case rn_any:
        return "any";
    case rn_any_but_newline:
        return "anynl";
    case rn_class:
        // Prints the table index and not the characters of the class, so a tree shows which entry
        // is used. cls0 is the word class, and the first other class is cls1.
        return "cls" + std::to_string(n->value);
    case rn_empty:
        return "empty";
    case rn_assertion:
        // Mask first, then the value expected of it, both in decimal: `^` is 4 4 and `\B` is 16 0.
        std::snprintf(buf, sizeof buf, "(assert %u %u)", n->a, n->b);
        return buf;
    case rn_lookahead:
        return "(la " + dump(n->left) + ")";
    case rn_negative_lookahead:
        return "(nla " + dump(n->left) + ")";
    case rn_lookbehind:
        // The number comes from the node and not from the body, so the text shows the length the
        // parser worked out.
        return "(lb" + std::to_string(n->value) + " " + dump(n->left) + ")";
    case rn_negative_lookbehind:
        return "(nlb" + std::to_string(n->value) + " " + dump(n->left) + ")";
    case rn_optional:
        return "(? " + dump(n->left) + ")";
    case rn_lazy_optional:
        return "(?? " + dump(n->left) + ")";
    case rn_star:
        return "(* " + dump(n->left) + ")";
    case rn_lazy_star:
        return "(*? " + dump(n->left) + ")";
    case rn_plus:
        return "(+ " + dump(n->left) + ")";
    case rn_lazy_plus:
        return "(+? " + dump(n->left) + ")";
    case rn_counted:
    case rn_lazy_counted:
        // A maximum of 0 means no upper bound: `a{2,}?` prints as ({2,0}? a).
        std::snprintf(buf, sizeof buf, "{%u,%u}%s ", n->a, n->b,
                      n->kind == rn_lazy_counted ? "?" : "");
        return "(" + std::string(buf) + dump(n->left) + ")";
    case rn_capture:
        return "(cap" + std::to_string(n->value) + " " + dump(n->left) + ")";
    default:
        return "?";
    }
}

// The outcome of one parse, free of pointers into the arena. The -1 defaults show what was not
// written: line and column keep it when the parse succeeds.
struct parsed {
    std::string tree;
    int captures = -1;
    std::string message;
    int line = -1;
    int column = -1;
};

parsed parse(const std::string& pattern, int flags = 0,
             uint32_t capture_limit = regex_no_capture_limit) {
    // Both live just for this call, so the tree has to become text before returning.
    arena nodes(4096, 4096);
    std::vector<char_class> classes;
    parsed p;
    regex_node* root = regex_parse(pattern, flags, capture_limit, &p.captures, classes, nodes,
                                   &p.message, &p.line, &p.column);
    p.tree = root ? dump(root) : "null";
    return p;
}

TEST(RegexParser, TreeShapes) {
    struct tree_case {
        const char* pattern;
        const char* tree;
    };
    // Some rows fix less obvious rules. An unfinished `a{3` and an empty `a{}` are plain
    // characters, while `a{,3}` is a quantifier with minimum 0. `(?:a*)*` keeps an empty node
    // after the inner star, so the outer star has a legal target. The `else|new|return|cls` row
    // has widths 4, 3, 6, 3 and yields three look-behinds, with `new` and `cls` sharing the
    // second. `(?i:1)` stays a single literal because a digit has no case variants.
    const tree_case cases[] = {
        {"", "empty"},
        {"abc", "(cat a (cat b c))"},
        {"a|b|c", "(alt (alt a b) c)"},
        {"|a", "(alt empty a)"},
        {"a|", "(alt a empty)"},
        {"a||b", "(alt (alt a empty) b)"},
        {"a|*", "(* (alt a empty))"},
        {"ab|cd", "(alt (cat a b) (cat c d))"},
        {"a{,3}", "({0,3} a)"},
        {"a{2}", "({2,2} a)"},
        {"a{2,}?", "({2,0}? a)"},
        {"a{0}", "({0,0} a)"},
        {"a{,}", "({0,0} a)"},
        {"a{3", "(cat a (cat { 3))"},
        {"a{}", "(cat a (cat { }))"},
        {"\\0123", "(cat U+000A 3)"},
        {"\\t\\n\\r\\f\\e\\v",
         "(cat U+0009 (cat U+000A (cat U+000D (cat U+000C (cat U+001B U+000B)))))"},
        {"\\x41\\x{1F600}", "(cat A U+1F600)"},
        {"\\cA\\C-z\\M-a", "(cat U+0001 (cat U+001A U+0081))"},
        {"\\.\\\\\\(\\q", "(cat . (cat \\ (cat ( q)))"},
        {"(?:a*)*", "(* (cat (* a) empty))"},
        {"(a*)*", "(* (cap0 (* a)))"},
        {"(?:)a", "(cat empty a)"},
        {"(a)(?:b)(c)", "(cat (cap0 a) (cat b (cap1 c)))"},
        {"(?=a)(?!b)", "(cat (la a) (nla b))"},
        // Look-behind: one per length of its alternatives, in order of first appearance; any
        // of them (positive) or none of them (negative).
        {"(?<=ab)(?<!c)", "(cat (lb2 (cat a b)) (nlb1 c))"},
        {"(?<=}|%>|\\?\\?>)", "(alt (alt (lb1 }) (lb2 (cat % >))) (lb3 (cat ? (cat ? >))))"},
        {"(?<!else|new|return|cls)",
         "(cat (cat (nlb4 (cat e (cat l (cat s e)))) (nlb3 (alt (cat n (cat e w)) (cat c (cat l "
         "s))))) (nlb6 (cat r (cat e (cat t (cat u (cat r n)))))))"},
        {"(?<=a{3}\\b|(?<=x)..$)",
         "(alt (lb3 (cat ({3,3} a) (assert 16 16))) (lb2 (cat (lb1 x) (cat anynl (cat anynl "
         "(assert 8 8))))))"},
        {"(?i)(?<=k)", "(lb1 (alt (alt k U+212A) K))"},
        {"(?<=)a", "(cat (lb0 empty) a)"},
        {"(?<!(?<=a)b|(?<!c)d)", "(nlb1 (alt (cat (lb1 a) b) (cat (nlb1 c) d)))"},
        {"^$\\A\\z\\Z\\b\\B",
         "(cat (assert 4 4) (cat (assert 8 8) (cat (assert 1 1) (cat (assert 2 2) (cat (assert 2 "
         "2) (cat (assert 16 16) (assert 16 0)))))))"},
        {".(?m).(?-m).", "(cat anynl (cat any anynl))"},
        {"(?m:.).", "(cat any anynl)"},
        {"(?i)k", "(alt (alt k U+212A) K)"},
        {"(?i:1)", "1"},
        {"(?x) a # c\n b", "(cat a b)"},
        {"(?x)[ #]", "cls1"},
        {"(?#comment)a(?#)", "a"},
        {"a??b*?c+?", "(cat (?? a) (cat (*? b) (+? c)))"},
        {"(?i", "empty"},
        {"\\w\\d\\w", "(cat cls0 (cat cls1 cls0))"},
    };
    for (const tree_case& c : cases) {
        SCOPED_TRACE(c.pattern);
        parsed p = parse(c.pattern);
        // The message is checked as well as the tree, so a failure shows the parser's reason
        // beside the "null" tree.
        EXPECT_EQ(p.message, "");
        EXPECT_EQ(p.tree, c.tree);
    }
}

// The count covers groups that really capture, wherever they stand: a group inside a look-ahead
// counts, a `(?:...)` group does not.
TEST(RegexParser, CaptureCountAndLimit) {
    EXPECT_EQ(parse("(a)(b(c))").captures, 3);
    EXPECT_EQ(parse("(?:a)(?=(b))").captures, 1);
    // With a limit of 1 the first group is number 0 and the second is parsed without capture,
    // leaving a bare `b` in the tree and a count of 1. A limit of 0 removes every capture node.
    parsed limited = parse("(a)(b)", 0, 1);
    EXPECT_EQ(limited.captures, 1);
    EXPECT_EQ(limited.tree, "(cat (cap0 a) b)");
    EXPECT_EQ(parse("(a)", 0, 0).tree, "a");
}

// Each guard is an assertion expecting 0, placed after the whole pattern. With both flags the
// second guard wraps the result of the first, so 32 is tested before 64.
TEST(RegexParser, SetFlagsAppendEmptyGuards) {
    EXPECT_EQ(parse("a*", regex_parse_no_empty).tree, "(cat (* a) (assert 32 0))");
    EXPECT_EQ(parse("a*", regex_parse_no_empty | regex_parse_no_empty_at_guard).tree,
              "(cat (cat (* a) (assert 32 0)) (assert 64 0))");
}

struct error_case {
    const char* pattern;
    const char* message;
    int line;
    int column;
};

// Every message with the position the parser reports for it.
const error_case k_error_cases[] = {
    {"(?<=a+)b", "Look behind of variable length is not supported", 0, 0},
    {"x(?<!a|b?)", "Look behind of variable length is not supported", 0, 1},
    {"x(?<!ab|c{1,2})", "Look behind of variable length is not supported", 0, 1},
    {"x(?<=a{2,})", "Look behind of variable length is not supported", 0, 1},
    {"(?<=(a))", "Captures in look behind are not supported", 0, 0},
    {"a(?<!b|(c))", "Captures in look behind are not supported", 0, 1},
    // What Oniguruma refuses inside a look-behind.
    {"(?<=a(?=b))", "Invalid pattern in look-behind", 0, 0},
    {"(?<!a(?!b))", "Invalid pattern in look-behind", 0, 0},
    {"(?<=(?<!c)d)", "Invalid pattern in look-behind", 0, 0},
    {"(?<=a\\z)", "Invalid pattern in look-behind", 0, 0},
    {"x(?<!a|\\Z)", "Invalid pattern in look-behind", 0, 1},
    {"(?<=a)*", "Target of repeat operator is invalid", 0, 6},
    {"(?<=a|bc)+", "Target of repeat operator is invalid", 0, 9},
    {"(?<name>x)", "Named captures are not supported", 0, 0},
    // Atomic groups and possessive quantifiers are taken around one repeated character only.
    {"a(?>bc)", "Atomic groups are not supported", 0, 1},
    {"(?>a*b)", "Atomic groups are not supported", 0, 0},
    {"(?>(a)+)", "Atomic groups are not supported", 0, 0},
    {"(?>a{2})", "Atomic groups are not supported", 0, 0},
    {"(?>a*?)", "Atomic groups are not supported", 0, 0},
    {"x(?>(?=a)a+)", "Atomic groups are not supported", 0, 1},
    {"(?:ab)?+", "Possessive quantifiers are unsupported", 0, 8},
    {"(a)*+", "Possessive quantifiers are unsupported", 0, 5},
    {"a|*+", "Possessive quantifiers are unsupported", 0, 4},
    {"(?<=a)++", "Possessive quantifiers are unsupported", 0, 8},
    {"a\\1", "Back references are unsupported", 0, 1},
    {"(a)\\9", "Back references are unsupported", 0, 3},
    {"\\G", "\\G is unsupported", 0, 0},
    {"a\\g{1}", "\\g is unsupported", 0, 1},
    {"\\k<a>", "\\k is unsupported", 0, 0},
    {"(?iq)", "Undefined group option", 0, 3},
    {"(?s:a)", "Unexpected quantifier", 0, 1},
    {"(?P<n>x)", "Unexpected quantifier", 0, 1},
    {"*a", "Unexpected quantifier", 0, 0},
    {"a{1,2,3}", "Invalid decimal digit", 0, 4},
    {"{2}", "Unexpected quantifier", 0, 1},
    {"(?i)?", "Unexpected quantifier", 0, 4},
    {"a**", "Invalid target for quantifier", 0, 2},
    {"a+?*", "Invalid target for quantifier", 0, 3},
    {"a{2}{3}", "Invalid target for quantifier", 0, 5},
    {"a)", "Unexpected close bracket", 0, 2},
    {"(a", "Unexpected EOF", 0, 2},
    {"(?:a", "Unexpected EOF", 0, 4},
    {"a\\", "Unexpected EOF", 0, 2},
    {"(?#c", "Unexpected EOF while looking for end of comment", 0, 4},
    {"x{1000}", "Repeat must be less than 1,000", 0, 2},
    {"x{1,1000}", "Repeat must be less than 1,000", 0, 4},
    {"x{5,3}", "Maximum repeat is smaller than minimum", 0, 4},
    {"a{x}", "Invalid decimal digit", 0, 2},
    {"a{1,2a}", "Invalid decimal digit", 0, 4},
    {"\\08", "Invalid octal digit", 0, 2},
    {"\\0", "Unexpected EOF", 0, 2},
    {"\\01", "Unexpected EOF", 0, 3},
    {"\\xg1", "Invalid hex digit", 0, 2},
    {"\\x1", "Unexpected EOF", 0, 3},
    {"\\x{1234567890}", "Expected }", 0, 3},
    {"\\x{}", "Expected hex digit", 0, 3},
    {"\\x{12g}", "Invalid hex digit", 0, 5},
    {"\\x{110000}", "Code point out of range", 0, 3},
    {"\\c", "Invalid escape", 0, 2},
    {"\\c1", "Invalid escape", 0, 3},
    {"\\Cx", "Invalid escape", 0, 2},
    {"\\M-", "Invalid escape", 0, 3},
    {"\\p", "Expected {", 0, 2},
    {"\\PL", "Expected {", 0, 2},
    {"[a", "Unclosed character class", 0, 2},
    {"[]", "Unclosed character class", 0, 2},
    {"[z-a]", "Empty range", 0, 4},
    {"[a-\\w]", "Expected character in range", 0, 5},
    {"[[:foo:]]", "Unknown POSIX class: foo", 0, 8},
    {"[[:ALPHA:]]", "Unknown POSIX class: ALPHA", 0, 10},
    {"[[:alpha:]", "Unclosed POSIX bracket in character class", 0, 2},
    {"[\\", "Unexpected EOF", 0, 2},
    {"\\p{Greek}", "Unknown category name \"Greek\"", 0, 9},
    {"\\p{lu}", "Unknown category name \"lu\"", 0, 6},
    {"\\p{}", "Expected category name", 0, 3},
    {"\\p{Lu", "Expected }", 0, 3},
    {"[\\p{Nd]", "Expected }", 0, 4},
    {"ab\xFF", "Invalid UTF-8", 0, 2},
    {"a\nb\xC3\x28", "Invalid UTF-8", 1, 1},
    {"\xC0\x80", "Invalid UTF-8", 0, 0},
    {"\xED\xA0\x80", "Invalid UTF-8", 0, 0},
    {"a\n(?<x", "Named captures are not supported", 1, 0},
    {"\xC3\xA9\xC3\xA9\n\xC3\xA9(?<x", "Named captures are not supported", 1, 1},
    {"(?x)(?:ab)\n  # c\n *+", "Possessive quantifiers are unsupported", 2, 3},
};

// "null" is the text parse() gives for a null root, so each row must fail and not just leave a
// message.
TEST(RegexParser, MessagesAndPositions) {
    for (const error_case& c : k_error_cases) {
        SCOPED_TRACE(c.pattern);
        parsed p = parse(c.pattern);
        EXPECT_EQ(p.tree, "null");
        EXPECT_EQ(p.message, c.message);
        EXPECT_EQ(p.line, c.line);
        EXPECT_EQ(p.column, c.column);
    }
}

// Runs the same table through compile, with flags 0 and with regex_program::direct. Both must hand
// on the parser's message and position unchanged, so a new row in the table is checked in three
// ways.
TEST(RegexParser, CompileReportsTheParsersMessagesForBothCompilers) {
    for (int flags : {0, regex_program::direct}) {
        for (const error_case& c : k_error_cases) {
            SCOPED_TRACE(c.pattern);
            regex_program program;
            std::string message;
            // Starts at a value that is no valid position, so a compile that fails without
            // reporting one is noticed.
            int line = -1;
            int column = -1;
            EXPECT_FALSE(program.compile(c.pattern, flags, &message, &line, &column));
            EXPECT_EQ(message, c.message);
            EXPECT_EQ(line, c.line);
            EXPECT_EQ(column, c.column);
        }
    }
}

// The `\1` at column 7 would be an error of its own, but the look-behind at column 0 fails first.
// Its message must be neither replaced nor extended.
TEST(RegexParser, FirstErrorWins) {
    parsed p = parse("(?<=a*)\\1");
    EXPECT_EQ(p.message, "Look behind of variable length is not supported");
    EXPECT_EQ(p.column, 0);
}

// C3 opens a two-byte sequence and the pattern ends before the second byte, so the byte is dropped
// and `ab` remains. The same byte followed by an ordinary character is an error, as the table
// above has it.
TEST(RegexParser, IncompleteSequenceAtTheEndIsDropped) {
    parsed p = parse("ab\xC3");
    EXPECT_EQ(p.message, "");
    EXPECT_EQ(p.tree, "(cat a b)");
}

// Returns the message without building the tree text. dump() recurses along the tree, and the flat
// pattern of 20000 alternatives below would take it as many levels deep. Passing null for line and
// column also exercises those optional outputs.
std::string parse_message(const std::string& pattern) {
    arena nodes(4096, 4096);
    std::vector<char_class> classes;
    std::string message;
    int captures = 0;
    regex_parse(pattern, 0, regex_no_capture_limit, &captures, classes, nodes, &message, nullptr,
                nullptr);
    return message;
}

TEST(RegexParser, DeepNestingFailsCleanly) {
    // Without the nesting limit, 100000 open groups would mean as many nested calls. The expected
    // message shows that the parser gives up at the limit, well before the end of the input. Open
    // brackets share the same limit and message.
    EXPECT_EQ(parse_message(std::string(100000, '(')), "Parentheses are nested too deeply");
    EXPECT_EQ(parse_message(std::string(100000, '[')), "Parentheses are nested too deeply");
    // Here nothing is visibly nested, yet each `&&` counts towards the depth in the class parser,
    // so 1000 of them are refused.
    std::string intersections = "[a";
    for (int i = 0; i < 1000; ++i)
        intersections += "&&a";
    EXPECT_EQ(parse_message(intersections + "]"), "Parentheses are nested too deeply");
    // Long flat patterns are not nesting.
    std::string flat;
    // Each `|` folds what came before into one node at the same level, so 20000 alternatives need
    // no deeper recursion and must be accepted.
    for (int i = 0; i < 20000; ++i)
        flat += "a|";
    EXPECT_EQ(parse_message(flat), "");
    std::string nested;
    // Keeps the limit from being set too low: 200 nested groups must still parse. Plain groups
    // leave no node of their own, so the result is just `a`.
    for (int i = 0; i < 200; ++i)
        nested += "(?:";
    nested += "a";
    for (int i = 0; i < 200; ++i)
        nested += ")";
    EXPECT_EQ(parse(nested).tree, "a");
}

TEST(RegexParser, ClassesAreSharedInTheTable) {
    arena nodes(4096, 4096);
    std::vector<char_class> classes;
    int captures = 0;
    // The table starts with the word class as entry 0. The first `[a-z]` becomes entry 1 and the
    // second finds it again, while `\w` and `[[:word:]]` both resolve to entry 0. Four class items
    // therefore leave two entries.
    regex_node* root = regex_parse("[a-z]\\w[a-z][[:word:]]", 0, regex_no_capture_limit, &captures,
                                   classes, nodes, nullptr, nullptr, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(dump(root), "(cat cls1 (cat cls0 (cat cls1 cls0)))");
    EXPECT_EQ(classes.size(), 2u);
}

} // namespace

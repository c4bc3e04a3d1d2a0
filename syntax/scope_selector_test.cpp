#include "scope_selector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string repeat_names(const std::string& name, int n, const std::string& last) {
    std::string s;
    for (int i = 0; i < n - 1; ++i) {
        s += name + " ";
    }
    return s + last;
}

uint64_t score(const std::string& selector, const std::string& scope) {
    return parse_scope_selector(selector.c_str())->score_scope(scope);
}

} // namespace

TEST(ScopeSelector, ScoresTable) {
    std::string atoms300;
    for (int i = 0; i < 300; ++i) {
        atoms300 += i ? ".a" : "a";
    }
    struct scope_case {
        std::string selector, scope;
        uint64_t expected;
    };
    const scope_case cases[] = {
        {"source", "source.demo", 8},
        {"source", "text.plain", 0},
        {"source.demo", "source.demox", 0},
        {"source.demo", "source", 0},
        {"string", "source.demo string.quoted", 64},
        {"comment", repeat_names("x", 25, "comment"), uint64_t(1) << 60},
        {"a b", "a a b", 8 + 512},
        {"x - y", "x y", 0},
        {"x - y", "x z", 8},
        {"x & y", "x y", 64},
        {"x | y", "x", 8},
        {"x || y", "y", 8},
        {"x && y", "x", 0},
        {"(x", "x", 0},
        {"&x", "x", 0},
        {")", "x", 0},
        {"", "anything.at all", 1},
        {" \t\r\n", "x", 1},
        {"source", atoms300, 0},
        {"", atoms300, 1},
        {"source.demo string", "source.demo meta.function string.quoted.double", 2 * 8 + 512},
        // More atoms at one level outweigh fewer; up to 7 count.
        {"string.quoted", "string.quoted.double", 16},
        {"a.b.c.d.e.f.g.h", "a.b.c.d.e.f.g.h.i", 56},
        // A "-" inside a name with no blank before it is part of the name.
        {"meta.tag-name", "meta.tag-name.x", 16},
        {"meta.tag -name", "meta.tag.x name", 0},
        {"meta.tag -name", "meta.tag.x", 16},
        // Grouping by binding power.
        {"a - b & c", "a c", 64}, // (a - b) & c
        {"a - b & c", "a b c", 0},
        {"a & b - c", "a b c", 0}, // a & (b - c)
        {"a | b & c", "a", 8},     // a | (b & c)
        {"a, b | c", "c", 8},      // a, (b | c)
        {"a |", "zzz", 1},         // a | (empty)
        {"-a", "b", 1},            // (empty) - a
        {"-a", "a", 0},
        {"(a | b) & c", "b c", 64},
        {"a (b)", "a", 8}, // trailing tokens are ignored
        // Parentheses must close.
        {"(a | b", "a", 0},
        // A NUL ends the selector and the scope.
        {std::string("a\0b", 3), "a", 8},
        {"b", std::string("a\0b", 3), 0},
        // Empty atoms are skipped.
        {"source..demo", ".source.demo.", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("selector '" + c.selector + "' scope '" + c.scope.substr(0, 60) + "'");
        EXPECT_EQ(parse_scope_selector(substring(c.selector))->score_scope(c.scope), c.expected);
        EXPECT_EQ(scope_selector_matches(c.selector, c.scope), c.expected != 0);
    }
}

TEST(ScopeSelector, SplitAtomsMarksEachNameOnce) {
    scope_atom_range atoms[max_scope_atoms];
    std::string scope = "  source.demo \t\r\n .. meta ";
    size_t n = split_scope_atoms(scope, atoms);
    std::vector<std::string> parts;
    for (size_t i = 0; i < n; ++i) {
        parts.push_back(atoms[i].is_name_end() ? "|" : std::string(atoms[i].begin, atoms[i].end));
    }
    EXPECT_EQ(parts, (std::vector<std::string>{"source", "demo", "|", "meta", "|"}));
    EXPECT_EQ(split_scope_atoms("", atoms), 0u);
    EXPECT_EQ(split_scope_atoms(" . ", atoms), 0u);

    // Exactly 256 ranges fit; one more empties the list.
    std::string fits = repeat_names("a", 128, "a"); // 128 atoms + 128 marks
    EXPECT_EQ(split_scope_atoms(fits, atoms), 256u);
    std::string over = "b.a " + fits;
    EXPECT_EQ(split_scope_atoms(over, atoms), 0u);
}

// A long path whose names all match at the deepest level must not sum past 2^64 and read as "no
// match".
TEST(ScopeSelector, DeepMatchesDoNotWrapToZero) {
    std::string selector = repeat_names("a", 16, "a");
    // Nineteen names that do not match, then sixteen at the deepest level: 16 << 60 is 2^64.
    std::string scope = repeat_names("x", 20, "") + repeat_names("a", 16, "a");
    EXPECT_EQ(score(selector, scope), UINT64_MAX);
}

// Hostile nesting must be refused, not overflow the stack while parsing, scoring or freeing.
TEST(ScopeSelector, DeepNestingIsASyntaxError) {
    std::string deep(100000, '(');
    deep += "a";
    deep += std::string(100000, ')');
    EXPECT_EQ(score(deep, "a"), 0u);

    std::string chain = "a";
    for (int i = 0; i < 100000; ++i) {
        chain += "|a";
    }
    EXPECT_EQ(score(chain, "a"), 0u);

    std::string minus(100000, '-');
    EXPECT_EQ(score(minus + "a", "b"), 0u);

    // A modest list of alternatives still parses.
    std::string list = "x0";
    for (int i = 1; i < 500; ++i) {
        list += ", x" + std::to_string(i);
    }
    EXPECT_EQ(score(list, "x499"), 8u);
}

TEST(SelectorList, BestMatchAndMatchAll) {
    selector_list list;
    EXPECT_EQ(list.best_match("x"), -1);
    EXPECT_FALSE(list.matches_any("x"));

    list.add("source");        // 0: 8
    list.add("string");        // 1: 64
    list.add("nothing");       // 2: 0
    list.add("source string"); // 3: 8 + 64
    list.add("string");        // 4: 64, ties with 1
    list.add("(");             // 5: syntax error, 0
    const char* scope = "source.demo string.quoted";

    EXPECT_EQ(list.best_match(scope), 3);
    EXPECT_TRUE(list.matches_any(scope));
    EXPECT_FALSE(list.matches_any("text.plain"));
    EXPECT_EQ(list.best_match("text.plain"), -1);

    std::vector<int> all = {42};
    list.match_all(scope, all);
    EXPECT_EQ(all, (std::vector<int>{0, 1, 4, 3}));

    // Equal top scores: the first wins best_match; match_all puts both last, in order.
    selector_list ties;
    ties.add("string");
    ties.add("source");
    ties.add("string");
    EXPECT_EQ(ties.best_match(scope), 0);
    ties.match_all(scope, all);
    EXPECT_EQ(all, (std::vector<int>{1, 0, 2}));
}

#pragma once
// The automaton compiler, the default way from a syntax tree to a program: it builds a
// non-deterministic automaton whose states share common literal prefixes, replaces each state's
// transitions by its closure (no empty transitions remain), merges neighbouring states with equal
// closures, and emits code state by state, routing dense ASCII alternatives through jump tables.
// Semantics equal the direct compiler's: leftmost-first with the pattern's preference order; for
// pattern sets every op_match carries the 1-based index of its pattern.

#include <vector>

struct char_class;
struct regex_node;
struct regex_program;

// Appends the program for the tree to `program`; classes are those the parser filled. False only
// when the pattern is too large for the bounds of regex_limits.h (the compile then fails with
// k_regex_too_large_message).
bool regex_compile_automaton(const regex_node* root, const std::vector<char_class>& classes,
                             regex_program& program);

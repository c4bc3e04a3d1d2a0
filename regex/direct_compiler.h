#pragma once
// The direct compiler: a syntax tree (regex_node.h) translated node by node into instructions,
// each repetition of a counted quantifier as its own copy of the child's code. Its programs are
// larger than the automaton compiler's and are meant for fixed patterns; a repeated part that can
// match the empty string is safe (the machine never runs an instruction twice in one step) but
// leaves the loop after its first empty iteration without keeping that iteration's captures.

struct regex_node;
struct regex_program;

// Appends the code for the tree, then op_match 0. False only when the program would exceed
// k_regex_max_instructions (the instructions appended so far then stay; the caller clears).
bool regex_compile_direct(const regex_node* root, regex_program& program);

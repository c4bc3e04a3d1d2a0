#pragma once
// Checks that a program read from outside (the compiled pattern-set cache) can be run by the
// matching machine without reading or jumping out of bounds, before it ever runs. The machine
// itself trusts its program; this is the one gate for programs it did not compile.

#include <cstdint>

struct regex_program;

// True when every instruction of `program` is safe to execute:
// - opcodes are defined; jump, split and look-ahead targets lie inside the program, and so does
//   the next instruction of every instruction that can continue or consume;
// - jump tables have all their entries inside the program;
// - class operands index the class table, whose entry 0 is the word class and whose range lists
//   are sorted, disjoint and within the code-point space;
// - save slots lie below the program's slot count; match operands are at most
//   `max_pattern_index` (0 for a single pattern, the entry count for a set);
// - no look-ahead body can reach its own look-ahead again, and look-aheads nest at most
//   k_regex_max_nesting deep, with the machine's per-level buffers within bounds
//   (regex_program_fits_lookahead_bounds).
bool regex_validate_program(const regex_program& program, uint32_t max_pattern_index);

// The look-ahead part of the check above, which compiled programs must also pass: every nested
// look-ahead run gets buffers for the whole program, so deep nesting of a large program would
// need memory far beyond its size.
bool regex_program_fits_lookahead_bounds(const regex_program& program);

#pragma once
// Bounds that keep hostile or runaway patterns from exhausting the stack or memory. Real patterns
// of syntax definitions stay far below every one of them; a pattern that reaches one fails to
// compile with the message given here, like any other bad pattern.

#include <cstdint>

// Groups, look-aheads and bracket classes nested inside each other.
constexpr int k_regex_max_nesting = 250;
constexpr const char* k_regex_nesting_message = "Parentheses are nested too deeply";

// Instructions of one program. Jump targets would fit 26 bits; the lower bound keeps the
// machine's per-run buffers (about 150 bytes per instruction) reasonable.
constexpr uint32_t k_regex_max_instructions = 1u << 20;
// Automaton states, and the units of work of one automaton compile (closures, paths, emission).
constexpr uint32_t k_regex_max_states = 1u << 18;
constexpr uint64_t k_regex_max_compile_work = 1u << 21;
constexpr const char* k_regex_too_large_message = "Pattern is too large";

// Characters a look-behind may look back, and instructions its body may take (both are fields of
// its instruction word).
constexpr uint32_t k_regex_max_lookbehind_length = 1000;
constexpr uint32_t k_regex_max_lookbehind_code = 0x1FFF;

// Operand field of a one-operand instruction word.
constexpr uint32_t k_regex_operand_limit = 1u << 26;

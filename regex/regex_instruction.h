#pragma once
// The instruction set of regex programs: 32-bit words that both compilers emit, the matching
// machine interprets and the pattern-set cache stores (little-endian).
//
//   bits 0-5   opcode
//   bits 6-31  operand of one-operand instructions (26 bits)
//   bits 6-18  first field, bits 19-31 second field of two-field instructions (13 bits each)
//
// Positions are indexes into the program; jump operands are absolute. Execution starts at 0.
// "Consume": the thread goes on at the next index with the next character. "Continue": it goes on
// at once, at the same position.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "regex_limits.h"

// Version of the stored form of programs and pattern sets (regex_pattern_set::write). Raise it
// whenever an opcode, an operand layout, the class table or the stored layout changes: caches
// written by another version are then rebuilt instead of run.
constexpr uint32_t k_regex_stored_form_version = 1;
// Version of what the compilers make of a pattern (the program, its classes and slot counts).
// Raise it whenever a compiler would emit another program for the same pattern list, a fix that
// keeps every opcode included: stored sets were compiled by the older code and must not be run.
// The regex tests hold a digest of the stored form of a fixed pattern list per version, so a
// change of the output without a new version fails them.
constexpr uint32_t k_regex_compiler_version = 4;

enum regex_opcode : uint32_t {
    op_char = 0,             // c: consume when the character is c
    op_test_char = 1,        // c: continue when the character is c
    op_any = 2,              // consume
    op_any_but_newline = 3,  // consume unless U+000A
    op_test_not_newline = 4, // continue unless U+000A
    op_class = 5,            // k: consume when class k contains the character
    op_test_class = 6,       // k: continue when class k contains the character
    // lookbehind n, s: continue at index + 1 + s when the body, which starts at index + 1 and
    // ends in op_match, matches from n characters back (the text before the search range
    // included); every match of the body is n characters long
    op_lookbehind = 7,
    op_negative_lookbehind = 8, // n, s: continue at index + 1 + s unless it matches
    op_jump_table = 9,          // lo, n: d = c - lo (unsigned); d < n: continue at index + 1 + d
    op_jump_table_or_next = 10, // lo, n: as 9, but d >= n continues at index + 1 + n
    op_assert = 11,             // mask, expected: continue when (flags & mask) == expected
    op_lookahead = 12,          // continuation: body at index + 1 (ends in op_match)
    op_negative_lookahead = 13, // continuation
    op_mark_end = 14,           // the thread's end mark becomes the position, unless it has one
    op_jump = 15,               // target
    op_split = 16,              // target: continue at index + 1; a lower-priority copy at target
    op_save = 17,               // slot: record the position (2k start, 2k + 1 end of group k)
    op_match = 18,              // pattern index (0 for single patterns, 1-based in sets)
    op_fail = 19,
    op_count = 20,
};

inline constexpr uint32_t regex_word(uint32_t opcode, uint32_t operand = 0) {
    return opcode | (operand << 6);
}
inline constexpr uint32_t regex_word2(uint32_t opcode, uint32_t first, uint32_t second) {
    return opcode | (first << 6) | (second << 19);
}
inline constexpr uint32_t regex_opcode_of(uint32_t word) {
    return word & 63;
}
inline constexpr uint32_t regex_operand_of(uint32_t word) {
    return word >> 6;
}
inline constexpr uint32_t regex_first_of(uint32_t word) {
    return (word >> 6) & 0x1FFF;
}
inline constexpr uint32_t regex_second_of(uint32_t word) {
    return word >> 19;
}

// Appends instructions to a program, refusing to grow it beyond k_regex_max_instructions (the
// compile then fails with k_regex_too_large_message instead of wrapping a jump target).
class regex_code_writer {
public:
    explicit regex_code_writer(std::vector<uint32_t>& words) : m_words(words) {}

    uint32_t here() const { return static_cast<uint32_t>(m_words.size()); }
    bool overflowed() const { return m_overflow; }

    // Index of the new instruction.
    uint32_t emit(uint32_t word) {
        if (m_words.size() >= k_regex_max_instructions) {
            m_overflow = true;
            return 0;
        }
        m_words.push_back(word);
        return here() - 1;
    }
    uint32_t emit(uint32_t opcode, uint32_t operand) { return emit(regex_word(opcode, operand)); }
    // Rewrites the operand of a one-operand instruction emitted before.
    void set_operand(uint32_t at, uint32_t operand) {
        if (!m_overflow)
            m_words[at] = regex_word(regex_opcode_of(m_words[at]), operand);
    }
    void set_word(uint32_t at, uint32_t word) {
        if (!m_overflow)
            m_words[at] = word;
    }

private:
    std::vector<uint32_t>& m_words;
    bool m_overflow = false;
};

// One line per instruction ("3 split 7"), for tests and debugging.
std::string regex_disassemble(const uint32_t* words, size_t count);
inline std::string regex_disassemble(const std::vector<uint32_t>& words) {
    return regex_disassemble(words.data(), words.size());
}

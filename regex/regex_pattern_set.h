#pragma once
// regex_pattern_set: many patterns compiled into one program, whose op_match instructions carry
// the 1-based index of their pattern, so that one pass of the matching machine over a line tries
// every pattern of a lexer context at once. Runs over text held as 32-bit code points.
//
// The winner is the match with the earliest start; among patterns matching at that start, the
// first in the list (whatever the lengths); within a pattern, its own preferences. Patterns the
// engine refuses are left out (slot count -1); the caller runs those some other way.
//
// A compiled set is immutable and may run on several threads at once, each with its own
// regex_scratch. The stored form (write/read) is what the compiled pattern-set cache keeps.

#include <cstdint>
#include <string>
#include <vector>

#include "regex_program.h"
#include "usubstring.h"

class byte_buffer;
class byte_reader;
class regex_scratch;

struct regex_pattern_entry {
    std::string pattern;        // UTF-8
    int32_t flags = 0;          // regex_parse_no_empty (1), regex_parse_no_empty_at_guard (2)
    int32_t capture_limit = -1; // groups numbered at or beyond it do not capture (-1: no limit)

    friend bool operator==(const regex_pattern_entry&, const regex_pattern_entry&) = default;
};

class regex_pattern_set {
public:
    regex_pattern_set() = default;
    regex_pattern_set(const regex_pattern_set&) = delete;
    regex_pattern_set& operator=(const regex_pattern_set&) = delete;

    // Compiles every entry into one program and returns the number left out. The entries are
    // kept with the set. A set too large for the engine's bounds leaves every entry out.
    int compile(const std::vector<regex_pattern_entry>& entries);

    // Searches [range.begin, range.end) within `text` (run flags: pike_anchored,
    // pike_guard_empty_start). Returns the 0-based index of the winning entry, or -1 when nothing
    // matched; then *span is the match and `captures` holds one span per group of that entry
    // ({null, null} for a group that took no part). `captures` is emptied first.
    int run(usubstring range, usubstring text, int run_flags, usubstring* span,
            std::vector<usubstring>& captures, regex_scratch& scratch) const;

    // The stored form: the entries, the program, the slot counts (little-endian u32/i32 fields).
    void write(byte_buffer& out) const;
    // Reads a stored set back, replacing this one. False (and this set left empty) when the data
    // are short, inconsistent, or hold a program that could run out of bounds: every operand is
    // checked (regex_validate_program) before the set may run.
    bool read(byte_reader& in);

    const std::vector<regex_pattern_entry>& entries() const { return m_entries; }
    const std::vector<int32_t>& slot_counts() const { return m_slot_counts; }
    uint32_t max_captures() const { return m_max_captures; }
    const regex_program& program() const { return m_program; }

private:
    void clear();

    regex_program m_program;
    // 2 x the entry's capture groups; -1 for an entry left out.
    std::vector<int32_t> m_slot_counts;
    uint32_t m_max_captures = 0;
    std::vector<regex_pattern_entry> m_entries;
};

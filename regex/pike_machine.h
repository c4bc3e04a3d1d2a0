#pragma once
// The matching machine: runs a program (regex_instruction.h) over a subject in one pass, left to
// right, keeping every live alternative as a thread (a Pike virtual machine). It never backtracks:
// each instruction is executed at most once per character, so the work per character depends on
// the program alone; look-ahead bodies are run as nested machines from the current position.
//
// It reports the leftmost-first match: the earliest start, and among matches with that start the
// one the pattern prefers (alternatives left to right, greedy quantifiers more, lazy fewer).
//
// Two entry points with one semantics: UTF-8 bytes (invalid bytes stop the scan at once, keeping
// only a match found before them) and 32-bit code points. All run state lives in the scratch.

#include <cstdint>
#include <vector>

#include "substring.h"
#include "usubstring.h"

struct char_class;
class regex_scratch;
struct regex_start_filter;
struct regex_capture_entry;

// What a run needs of a program. The program must be well formed (compiled, or checked by
// regex_validate_program); the machine does not check operands.
struct regex_program_view {
    const uint32_t* words = nullptr;
    uint32_t count = 0;
    const char_class* classes = nullptr; // entry 0: the word class
    uint32_t slot_count = 0;
    // Optional: characters that can begin a match, to step over the others while no thread is
    // alive, and to leave out new threads that would die at once (regex_start_filter.h).
    const regex_start_filter* start_filter = nullptr;
};

// Run flags.
constexpr int pike_anchored = 1;          // threads start only at the range start
constexpr int pike_guard_empty_start = 2; // enables position flag 64 (pf_empty_at_guard)

template <class CharT> struct pike_match {
    bool matched = false;
    const CharT* start = nullptr;
    const CharT* end = nullptr;
    uint32_t capture_head = 0xFFFFFFFF;
    uint32_t pattern_index = 0;               // the op_match operand
    const regex_capture_entry* log = nullptr; // valid until the scratch runs again
};

// Searches [range_begin, range_end) within [text_begin, text_end): a match starts and ends inside
// the range; the text is consulted only for the character before the range and for \A and \z.
bool pike_run_utf8(regex_scratch& scratch, const regex_program_view& program,
                   uint32_t start_instruction, int run_flags, const char* range_begin,
                   const char* range_end, const char* text_begin, const char* text_end,
                   pike_match<char>& result);
bool pike_run_utf32(regex_scratch& scratch, const regex_program_view& program,
                    uint32_t start_instruction, int run_flags, const char32_t* range_begin,
                    const char32_t* range_end, const char32_t* text_begin, const char32_t* text_end,
                    pike_match<char32_t>& result);

// The capture spans of a match: slot_limit / 2 pairs, {null, null} for a group that took no
// part; the last save of each slot below slot_limit wins.
void pike_read_captures(const pike_match<char>& match, uint32_t slot_limit,
                        std::vector<substring>& out);
void pike_read_captures(const pike_match<char32_t>& match, uint32_t slot_limit,
                        std::vector<usubstring>& out);

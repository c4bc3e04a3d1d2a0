#pragma once
// regex_program: the system's own regular-expression engine for the patterns of syntax
// definitions. A pattern (UTF-8) compiles once into a flat array of 32-bit instructions plus a
// table of character classes, and runs on a Pike machine (pike_machine.h) that never backtracks:
// the cost of a match grows linearly with the subject, for a given program. Pattern sets
// (regex_pattern_set.h) compile many patterns into one program.
//
// Only what such a machine can run is accepted. Refused constructs fail to compile with a message
// (a pattern set leaves such a pattern out and the lexer runs it through Oniguruma instead):
//   (?<= (?<!  of variable length  "Look behind of variable length is not supported"
//              holding a capture   "Captures in look behind are not supported"
//   (?<x  "Named captures are not supported"  (?>   "Atomic groups are not supported"
//   ?+ *+ ++  "Possessive quantifiers are unsupported"
//   \1-\9 "Back references are unsupported"   \G \g \k  "\G is unsupported" ...
//
// Semantics, for both compilers: leftmost-first (the earliest start; at that start the match the
// pattern prefers, as a backtracking matcher would find it first), by code point. Options: i
// (case orbits), m (dot matches U+000A), x (extended); ^ and $ always work per line. \z and \Z
// both mean the text end. {n}, {n,}, {,m}, {n,m} with bounds up to 999, where a maximum of 0 or
// none means no upper bound ({0} repeats like *). Look-ahead (?= ) and (?! ), whose captures stay
// set after a successful positive look-ahead. Look-behind (?<= ) and (?<! ) whose alternatives
// each have one length (up to 1000 characters; `a|bc` is taken), without captures: the body is
// matched from that many characters back, in the text before the search range too. One deliberate
// difference from backtracking engines: a repetition whose body can match the empty string takes no
// empty iteration that leads back to the state it began in (captures may differ). Capture groups
// never change where a match starts or ends: their saves ride along the closures instead of
// steering them. A compiled program is immutable; any number of threads may run it at once, each
// with its own regex_scratch.

#include <cstdint>
#include <string>
#include <vector>

#include "char_class.h"
#include "regex_start_filter.h"
#include "substring.h"

class regex_scratch;
struct regex_program_view;

struct regex_program {
    // Empty: nothing compiled, every run reports no match.
    std::vector<uint32_t> instructions;
    // Entry 0 is the word class of \b and \B.
    std::vector<char_class> classes;
    // 2 x capture groups: slot 2k is the start of group k, 2k + 1 its end.
    uint32_t slot_count = 0;
    // Derived from the instructions (regex_compute_start_filter) by compile and by the stored-form
    // reader; inactive in a program filled by other means, which then just runs without it.
    regex_start_filter start_filter;

    // Flag: compile directly from the tree (regex_compile_direct) instead of through the
    // automaton. Meant for fixed patterns whose repeated parts cannot match the empty string.
    static constexpr int direct = 4;

    // Compiles `pattern` and appends the code to this (empty) program. On failure: false, the
    // first error's message, and its position as the number of newlines before it (line) and of
    // code points after the last of them (column), both from 0; the program must then be cleared.
    bool compile(substring pattern, int flags, std::string* error_message = nullptr,
                 int* error_line = nullptr, int* error_column = nullptr);

    // match_with over the whole text, with a scratch of its own.
    bool search(substring text, substring* result = nullptr,
                std::vector<substring>* captures = nullptr) const;

    // Finds the leftmost-first match that starts and ends within `range`; `text` (which contains
    // the range) is consulted only for the character before the range (^, \b) and for \A and \z.
    // On a match: *result = its span (pointers into the text) and *captures = one span per group
    // (index 0 = the first group of the pattern), {null, null} for a group that took no part.
    // Without one: false, *result untouched, *captures empty.
    bool match_with(substring range, substring text, substring* result,
                    std::vector<substring>* captures, regex_scratch& scratch) const;

    void clear();

    regex_program_view view() const;
};

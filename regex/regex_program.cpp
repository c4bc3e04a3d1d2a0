/*
 * Compiles a single pattern from text to a tree to instructions, then derives the start filter,
 * and runs the result over UTF-8 text. Both ways of matching go through match_with, which hands
 * the machine a view of the program. The tree lives in an arena local to compile, while the
 * classes and instructions stay in the program.
 */
#include "regex_program.h"

#include "arena.h"
#include "automaton_compiler.h"
#include "direct_compiler.h"
#include "pike_machine.h"
#include "program_validator.h"
#include "regex_limits.h"
#include "regex_node.h"
#include "regex_parse.h"
#include "regex_scratch.h"

bool regex_program::compile(substring pattern, int flags, std::string* error_message,
                            int* error_line, int* error_column) {
    arena nodes(4096, 4096);
    int groups = 0;
    regex_node* root = regex_parse(pattern, 0, regex_no_capture_limit, &groups, classes, nodes,
                                   error_message, error_line, error_column);
    if (!root)
        return false;
    // The order matters: the class table is checked before code is generated, and the look-ahead
    // bounds can be checked only on finished instructions.
    bool ok = classes.size() < k_regex_operand_limit &&
              ((flags & direct) ? regex_compile_direct(root, *this)
                                : regex_compile_automaton(root, classes, *this)) &&
              regex_program_fits_lookahead_bounds(*this);
    // The pattern parsed correctly and is only too large, so there is no position to blame and
    // line and column are set to 0.
    if (!ok) {
        if (error_message)
            *error_message = k_regex_too_large_message;
        if (error_line)
            *error_line = 0;
        if (error_column)
            *error_column = 0;
        return false;
    }
    slot_count = 2 * static_cast<uint32_t>(groups);
    // Computed last because it is derived from the finished instructions.
    start_filter = regex_compute_start_filter(*this);
    return true;
}

bool regex_program::search(substring text, substring* result,
                           std::vector<substring>* captures) const {
    regex_scratch scratch;
    return match_with(text, text, result, captures, scratch);
}

bool regex_program::match_with(substring range, substring text, substring* result,
                               std::vector<substring>* captures, regex_scratch& scratch) const {
    if (captures)
        captures->clear();
    if (instructions.empty())
        return false;
    pike_match<char> match;
    if (!pike_run_utf8(scratch, view(), 0, 0, range.begin, range.end, text.begin, text.end, match))
        return false;
    if (result)
        *result = substring(match.start, match.end);
    if (captures)
        pike_read_captures(match, slot_count, *captures);
    return true;
}

void regex_program::clear() {
    classes.clear();
    instructions.clear();
    slot_count = 0;
    // A filter left over from the old instructions would not fit a program compiled later.
    start_filter = regex_start_filter();
}

// The view borrows pointers into this program, so it must not outlive it or be used after a
// compile or clear.
regex_program_view regex_program::view() const {
    regex_program_view v;
    v.words = instructions.data();
    v.count = static_cast<uint32_t>(instructions.size());
    v.classes = classes.data();
    v.slot_count = slot_count;
    // One filled part of the filter is enough to pass it on; with none, the null pointer lets the
    // program run without it.
    v.start_filter = start_filter.active || start_filter.seed_active ||
                             !start_filter.body_pcs.empty() || !start_filter.instruction_row.empty()
                         ? &start_filter
                         : nullptr;
    return v;
}

#include "regex_start_filter.h"

#include <vector>

#include "regex_instruction.h"
#include "regex_program.h"

namespace {

// Beyond this many instructions before the first character test the filter is not worth it.
constexpr size_t k_max_walk = 4096;

} // namespace

regex_start_filter regex_compute_start_filter(const regex_program& program) {
    regex_start_filter filter;
    const std::vector<uint32_t>& words = program.instructions;
    if (words.empty())
        return filter;
    // A walk item is an instruction and whether the first character is already known (inside a
    // jump table's entry, where every test and consumption is of the entry's own character).
    std::vector<bool> seen(2 * words.size(), false);
    std::vector<uint64_t> pending;
    size_t walked = 0;
    auto add = [&](uint32_t c) {
        if (c < 128)
            filter.ascii[c >> 5] |= 1u << (c & 31);
        else
            filter.non_ascii = true;
    };
    auto follow = [&](uint32_t pc, bool known) {
        size_t slot = 2 * size_t(pc) + (known ? 1 : 0);
        if (pc < words.size() && !seen[slot]) {
            seen[slot] = true;
            pending.push_back(uint64_t(pc) << 1 | (known ? 1 : 0));
        }
    };
    follow(0, false);
    while (!pending.empty()) {
        if (++walked > k_max_walk)
            return {};
        uint32_t pc = static_cast<uint32_t>(pending.back() >> 1);
        bool known = (pending.back() & 1) != 0;
        pending.pop_back();
        uint32_t w = words[pc];
        uint32_t operand = regex_operand_of(w);
        switch (regex_opcode_of(w)) {
        case op_char:
        case op_test_char:
            if (!known)
                add(operand);
            break;
        case op_class:
        case op_test_class: {
            if (known)
                break;
            const char_class& c = program.classes[operand];
            for (int i = 0; i < 4; ++i)
                filter.ascii[i] |= c.ascii[i];
            if (c.categories != 0 || !c.ranges.empty())
                filter.non_ascii = true;
            break;
        }
        case op_any:
        case op_any_but_newline:
        case op_test_not_newline:
            if (!known)
                return {}; // almost anything may start a match
            break;
        case op_match:
            return {}; // the program can match without consuming
        case op_jump_table:
        case op_jump_table_or_next: {
            uint32_t lo = regex_first_of(w);
            uint32_t n = regex_second_of(w);
            for (uint32_t k = 0; k < n; ++k) {
                if (!known)
                    add(lo + k);
                follow(pc + 1 + k, true);
            }
            if (regex_opcode_of(w) == op_jump_table_or_next)
                follow(pc + 1 + n, known);
            break;
        }
        case op_jump:
            follow(operand, known);
            break;
        case op_split:
            follow(pc + 1, known);
            follow(operand, known);
            break;
        case op_lookahead:
        case op_negative_lookahead:
            follow(operand, known);
            break;
        case op_lookbehind:
        case op_negative_lookbehind:
            follow(pc + 1 + regex_second_of(w), known);
            break;
        case op_assert:
        case op_save:
        case op_mark_end:
            follow(pc + 1, known);
            break;
        default:
            break; // op_fail
        }
    }
    filter.active = true;
    return filter;
}

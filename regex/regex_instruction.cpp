/*
 * Renders a program as text, one line per word with its index, so that jump operands can be
 * matched against the printed indexes. The opcode picks the name and how many operands are
 * decoded.
 */
#include "regex_instruction.h"

#include <cstdio>

std::string regex_disassemble(const uint32_t* words, size_t count) {
    // Indexed by opcode value, so the order must follow regex_opcode exactly.
    static const char* const k_names[op_count] = {
        "char",
        "test_char",
        "any",
        "any_but_newline",
        "test_not_newline",
        "class",
        "test_class",
        "lookbehind",
        "negative_lookbehind",
        "jump_table",
        "jump_table_or_next",
        "assert",
        "lookahead",
        "negative_lookahead",
        "mark_end",
        "jump",
        "split",
        "save",
        "match",
        "fail",
    };
    std::string out;
    char line[96];
    for (size_t i = 0; i < count; ++i) {
        uint32_t word = words[i];
        uint32_t op = regex_opcode_of(word);
        // Six opcode bits can also hold 20 to 63, which would index past the table.
        const char* name = op < op_count ? k_names[op] : "invalid";
        switch (op) {
        case op_any:
        case op_any_but_newline:
        case op_test_not_newline:
        case op_mark_end:
        case op_fail:
            std::snprintf(line, sizeof line, "%zu %s\n", i, name);
            break;
        case op_jump_table:
        case op_jump_table_or_next:
        case op_assert:
        case op_lookbehind:
        case op_negative_lookbehind:
            // Two 13-bit fields: decoded as one operand, lo = 97 and n = 3 would print as 97 + 3 *
            // 8192 = 24673.
            std::snprintf(line, sizeof line, "%zu %s %u %u\n", i, name, regex_first_of(word),
                          regex_second_of(word));
            break;
        default:
            std::snprintf(line, sizeof line, "%zu %s %u\n", i, name, regex_operand_of(word));
            break;
        }
        out += line;
    }
    return out;
}

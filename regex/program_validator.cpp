// Program validation. Operands are checked instruction by instruction. Look-around recursion is
// checked on the control-flow graph (every edge an instruction can take, plus the edge from a
// look-ahead or look-behind into its body): a body edge inside a strongly connected component would
// let the body reach its own look-ahead again and recurse without end; otherwise the nesting depth
// is the largest number of body edges on a path from the start, found over the components in the
// order Tarjan's algorithm completes them (every component after those it reaches). Linear in the
// size of the program; no recursion.

#include "program_validator.h"

#include <algorithm>
#include <vector>

#include "named_class.h"
#include "regex_instruction.h"
#include "regex_limits.h"
#include "regex_program.h"

namespace {

// Bound on (look-ahead nesting depth + 1) x instructions.
constexpr uint64_t k_lookahead_budget = 1u << 22;

bool valid_class(const char_class& c) {
    uint32_t previous_hi = 0;
    for (const char_range& r : c.ranges) {
        if (r.lo < 128 || r.lo >= r.hi || r.hi > k_code_point_end || r.lo <= previous_hi)
            return false;
        previous_hi = r.hi;
    }
    return true;
}

// The k-th successor of instruction i, whether that edge enters a look-ahead body, and whether
// there is a k-th successor at all. The operands must already have been checked.
bool successor(const std::vector<uint32_t>& words, uint32_t i, uint32_t k, uint32_t& to,
               bool& body) {
    uint32_t w = words[i];
    body = false;
    switch (regex_opcode_of(w)) {
    case op_match:
    case op_fail:
        return false;
    case op_jump:
        to = regex_operand_of(w);
        return k == 0;
    case op_split:
        to = k == 0 ? i + 1 : regex_operand_of(w);
        return k < 2;
    case op_lookahead:
    case op_negative_lookahead:
        body = k == 1;
        to = k == 0 ? regex_operand_of(w) : i + 1;
        return k < 2;
    case op_lookbehind:
    case op_negative_lookbehind:
        body = k == 1;
        to = k == 0 ? i + 1 + regex_second_of(w) : i + 1;
        return k < 2;
    case op_jump_table:
        to = i + 1 + k;
        return k < regex_second_of(w);
    case op_jump_table_or_next:
        to = i + 1 + k;
        return k <= regex_second_of(w);
    default: // continues or consumes into the next instruction
        to = i + 1;
        return k == 0;
    }
}

// -1 when some look-ahead body can reach its own look-ahead, else the largest number of nested
// look-ahead runs a run from instruction 0 can make.
int lookahead_depth(const std::vector<uint32_t>& words) {
    const uint32_t n = static_cast<uint32_t>(words.size());
    constexpr uint32_t none = 0xFFFFFFFF;
    std::vector<uint32_t> order(n, none); // discovery index
    std::vector<uint32_t> low(n, 0);
    std::vector<uint32_t> component(n, none);
    std::vector<uint32_t> component_depth;
    std::vector<uint32_t> stack;
    struct frame {
        uint32_t node;
        uint32_t next;
    };
    std::vector<frame> calls;
    uint32_t counter = 0;

    for (uint32_t root = 0; root < n; ++root) {
        if (order[root] != none)
            continue;
        calls.push_back({root, 0});
        order[root] = low[root] = counter++;
        stack.push_back(root);
        while (!calls.empty()) {
            frame& f = calls.back();
            uint32_t to = 0;
            bool body = false;
            if (successor(words, f.node, f.next++, to, body)) {
                if (order[to] == none) {
                    order[to] = low[to] = counter++;
                    stack.push_back(to);
                    calls.push_back({to, 0});
                } else if (component[to] == none) {
                    low[f.node] = std::min(low[f.node], order[to]);
                }
                continue;
            }
            uint32_t v = f.node;
            calls.pop_back();
            if (!calls.empty())
                low[calls.back().node] = std::min(low[calls.back().node], low[v]);
            if (low[v] != order[v])
                continue;
            // v roots a component; every component it reaches is complete already.
            uint32_t c = static_cast<uint32_t>(component_depth.size());
            size_t first = stack.size();
            do {
                --first;
                component[stack[first]] = c;
            } while (stack[first] != v);
            uint32_t depth = 0;
            for (size_t s = first; s < stack.size(); ++s) {
                uint32_t u = stack[s];
                for (uint32_t k = 0; successor(words, u, k, to, body); ++k) {
                    if (component[to] == c) {
                        if (body)
                            return -1;
                        continue;
                    }
                    depth = std::max(depth, component_depth[component[to]] + (body ? 1u : 0u));
                }
            }
            component_depth.push_back(std::min<uint32_t>(depth, 0x7FFFFFFF));
            stack.resize(first);
        }
    }
    return n ? static_cast<int>(component_depth[component[0]]) : 0;
}

} // namespace

bool regex_program_fits_lookahead_bounds(const regex_program& program) {
    const std::vector<uint32_t>& words = program.instructions;
    bool any = std::any_of(words.begin(), words.end(), [](uint32_t w) {
        uint32_t op = regex_opcode_of(w);
        return op == op_lookahead || op == op_negative_lookahead || op == op_lookbehind ||
               op == op_negative_lookbehind;
    });
    if (!any)
        return true;
    int depth = lookahead_depth(words);
    return depth >= 0 && depth <= k_regex_max_nesting &&
           uint64_t(depth + 1) * words.size() <= k_lookahead_budget;
}

bool regex_validate_program(const regex_program& program, uint32_t max_pattern_index) {
    const std::vector<uint32_t>& words = program.instructions;
    const uint32_t n = static_cast<uint32_t>(words.size());
    if (words.empty())
        return true; // runs report no match at once
    if (n > k_regex_max_instructions || program.classes.empty() ||
        program.classes.size() >= k_regex_operand_limit ||
        program.slot_count >= k_regex_operand_limit || !(program.classes[0] == word_class()))
        return false;
    for (const char_class& c : program.classes) {
        if (!valid_class(c))
            return false;
    }
    const uint32_t class_count = static_cast<uint32_t>(program.classes.size());
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t w = words[i];
        uint32_t operand = regex_operand_of(w);
        bool has_next = i + 1 < n;
        switch (regex_opcode_of(w)) {
        case op_char:
        case op_test_char:
        case op_any:
        case op_any_but_newline:
        case op_test_not_newline:
        case op_assert:
        case op_mark_end:
            if (!has_next)
                return false;
            break;
        case op_class:
        case op_test_class:
            if (!has_next || operand >= class_count)
                return false;
            break;
        case op_jump_table:
            if (uint64_t(i) + regex_second_of(w) >= n)
                return false;
            break;
        case op_jump_table_or_next:
            if (uint64_t(i) + 1 + regex_second_of(w) >= n)
                return false;
            break;
        case op_lookahead:
        case op_negative_lookahead:
        case op_split:
            if (!has_next || operand >= n)
                return false;
            break;
        case op_lookbehind:
        case op_negative_lookbehind:
            if (regex_first_of(w) > k_regex_max_lookbehind_length ||
                uint64_t(i) + 1 + regex_second_of(w) >= n)
                return false;
            break;
        case op_jump:
            if (operand >= n)
                return false;
            break;
        case op_save:
            if (!has_next || operand >= program.slot_count)
                return false;
            break;
        case op_match:
            if (operand > max_pattern_index)
                return false;
            break;
        case op_fail:
            break;
        default:
            return false; // everything above op_fail
        }
    }
    return regex_program_fits_lookahead_bounds(program);
}

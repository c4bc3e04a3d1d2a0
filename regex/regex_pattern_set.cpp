/*
 * Parses the distinct entries into trees held in one arena, joins the trees as nested alternatives
 * in list order and compiles the result into a single program. A run makes one pass of the
 * matching machine, then turns the winner's 1-based pattern index back into a list position and
 * reads that entry's captures. An entry that adds nothing to the program still keeps its place in
 * the slot counts, so positions there agree with the caller's list.
 */
#include "regex_pattern_set.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "arena.h"
#include "automaton_compiler.h"
#include "pike_machine.h"
#include "program_validator.h"
#include "regex_limits.h"
#include "regex_node.h"
#include "regex_parse.h"
#include "regex_start_filter.h"

namespace {

struct entry_order {
    bool operator()(const regex_pattern_entry* a, const regex_pattern_entry* b) const {
        return std::tie(a->pattern, a->flags, a->capture_limit) <
               std::tie(b->pattern, b->flags, b->capture_limit);
    }
};

// Walks the tree with its own stack instead of recursion, so a deeply nested pattern does not use
// up the call stack. It has to run before the tree is joined: started from a joined root it would
// overwrite the indices of earlier entries.
void set_pattern_index(regex_node* root, int32_t index) {
    std::vector<regex_node*> stack{root};
    while (!stack.empty()) {
        regex_node* n = stack.back();
        stack.pop_back();
        n->pattern_index = index;
        if (n->left)
            stack.push_back(n->left);
        if (n->right)
            stack.push_back(n->right);
    }
}

} // namespace

void regex_pattern_set::clear() {
    m_slot_counts.clear();
    m_program.clear();
    m_max_captures = 0;
    m_entries.clear();
}

int regex_pattern_set::compile(const std::vector<regex_pattern_entry>& entries) {
    clear();
    m_entries = entries;
    m_slot_counts.assign(entries.size(), -1);
    arena nodes(0x10000, 0x10000);
    regex_node* joined = nullptr;
    int left_out = 0;
    // A pattern equal to an earlier one never matches first (at any start the earlier one,
    // preferred, matches the same): it takes no part in the program.
    std::map<const regex_pattern_entry*, size_t, entry_order> first_of;
    for (size_t i = 0; i < entries.size(); ++i) {
        const regex_pattern_entry& e = entries[i];
        auto [first, fresh] = first_of.emplace(&e, i);
        if (!fresh) {
            // The earlier entry's count is already final because the loop goes upwards, so a copy
            // of a refused entry is refused and counted as well.
            m_slot_counts[i] = m_slot_counts[first->second];
            if (m_slot_counts[i] == -1)
                ++left_out;
            continue;
        }
        int groups = 0;
        regex_node* root =
            regex_parse(e.pattern, e.flags, static_cast<uint32_t>(e.capture_limit), &groups,
                        m_program.classes, nodes, nullptr, nullptr, nullptr);
        if (!root) {
            ++left_out;
            continue;
        }
        set_pattern_index(root, static_cast<int32_t>(i + 1));
        if (joined) {
            // Entries A, B, C become ((A|B)|C). The left branch is the preferred one, which is how
            // list order decides between matches at the same start.
            auto* alt = static_cast<regex_node*>(
                nodes.alloc_aligned(alignof(regex_node), sizeof(regex_node)));
            std::memset(alt, 0, sizeof *alt);
            alt->kind = rn_alternation;
            alt->left = joined;
            alt->right = root;
            joined = alt;
        } else {
            joined = root;
        }
        m_slot_counts[i] = 2 * groups;
        m_max_captures = std::max(m_max_captures, static_cast<uint32_t>(groups));
    }
    // Entries share the slots, so the largest need decides: 2 groups in one entry and 1 in another
    // give 4 slots, not 6.
    m_program.slot_count = 2 * m_max_captures;
    if (joined && !(m_program.classes.size() < k_regex_operand_limit &&
                    regex_compile_automaton(joined, m_program.classes, m_program) &&
                    regex_program_fits_lookahead_bounds(m_program))) {
        // Too large for the engine: every entry goes to the caller's other engine.
        m_program.clear();
        m_slot_counts.assign(entries.size(), -1);
        m_max_captures = 0;
        return static_cast<int>(entries.size());
    }
    m_program.start_filter = regex_compute_start_filter(m_program);
    return left_out;
}

int regex_pattern_set::run(usubstring range, usubstring text, int run_flags, usubstring* span,
                           std::vector<usubstring>& captures, regex_scratch& scratch) const {
    captures.clear();
    if (m_program.instructions.empty())
        return -1;
    pike_match<char32_t> match;
    if (!pike_run_utf32(scratch, m_program.view(), 0, run_flags, range.begin, range.end, text.begin,
                        text.end, match))
        return -1;
    if (span)
        *span = usubstring(match.start, match.end);
    int index = static_cast<int>(match.pattern_index) - 1;
    if (index >= 0) {
        // Takes the winner's own count, not the program's slot_count, so that captures gets no
        // spans for groups only a larger entry has.
        int32_t slots = m_slot_counts[static_cast<size_t>(index)];
        pike_read_captures(match, slots > 0 ? static_cast<uint32_t>(slots) : 0, captures);
    }
    return index;
}

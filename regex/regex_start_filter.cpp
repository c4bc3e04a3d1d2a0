#include "regex_start_filter.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "regex_instruction.h"
#include "regex_node.h"
#include "regex_program.h"

namespace {

// Beyond this many instructions before the first character test the filter is not worth it.
constexpr size_t k_max_walk = 4096;

} // namespace

namespace {

regex_start_filter first_characters(const regex_program& program) {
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

// A set of characters: the ASCII bitmap and one word for every character beyond it.
struct char_mask {
    uint32_t w[5] = {0, 0, 0, 0, 0};

    bool empty() const { return (w[0] | w[1] | w[2] | w[3] | w[4]) == 0; }
    // Adds `m`; true when that grew this.
    bool unite(const char_mask& m) {
        bool grew = false;
        for (int i = 0; i < 5; ++i) {
            uint32_t u = w[i] | m.w[i];
            grew |= u != w[i];
            w[i] = u;
        }
        return grew;
    }
    // Only character c.
    char_mask only(uint32_t c) const {
        char_mask r;
        if (c < 128)
            r.w[c >> 5] = w[c >> 5] & (1u << (c & 31));
        else
            r.w[4] = w[4];
        return r;
    }
    char_mask without(uint32_t c) const {
        char_mask r = *this;
        if (c < 128)
            r.w[c >> 5] &= ~(1u << (c & 31));
        return r;
    }
    char_mask in_class(const char_class& k) const {
        char_mask r;
        for (int i = 0; i < 4; ++i)
            r.w[i] = w[i] & k.ascii[i];
        r.w[4] = (k.categories != 0 || !k.ranges.empty()) ? w[4] : 0;
        return r;
    }
};

// Walks what a thread started at instruction `start` runs before its first character under the
// position flags `flags` (any flags when `any_flags`), carrying the characters that can still
// reach each instruction, and returns those it consumes or matches at. False when the walk
// outgrows `budget`.
bool seed_characters(const regex_program& program, uint32_t start, uint32_t flags, bool any_flags,
                     std::vector<char_mask>& reach, std::vector<uint32_t>& touched,
                     std::vector<uint32_t>& pending, size_t& budget, char_mask& acting) {
    const std::vector<uint32_t>& words = program.instructions;
    for (uint32_t pc : touched)
        reach[pc] = char_mask();
    touched.clear();
    pending.clear();
    acting = char_mask();
    auto follow = [&](uint32_t pc, const char_mask& m) {
        if (pc >= words.size() || m.empty())
            return;
        bool fresh = reach[pc].empty();
        if (reach[pc].unite(m)) {
            if (fresh)
                touched.push_back(pc);
            pending.push_back(pc);
        }
    };
    char_mask all;
    for (uint32_t& word : all.w)
        word = 0xFFFFFFFF;
    follow(start, all);
    while (!pending.empty()) {
        if (budget == 0)
            return false;
        --budget;
        uint32_t pc = pending.back();
        pending.pop_back();
        const char_mask m = reach[pc];
        uint32_t w = words[pc];
        uint32_t operand = regex_operand_of(w);
        switch (regex_opcode_of(w)) {
        case op_char:
            acting.unite(m.only(operand));
            break;
        case op_test_char:
            follow(pc + 1, m.only(operand));
            break;
        case op_any:
        case op_match:
            acting.unite(m);
            break;
        case op_any_but_newline:
            acting.unite(m.without('\n'));
            break;
        case op_test_not_newline:
            follow(pc + 1, m.without('\n'));
            break;
        case op_class:
            acting.unite(m.in_class(program.classes[operand]));
            break;
        case op_test_class:
            follow(pc + 1, m.in_class(program.classes[operand]));
            break;
        case op_jump_table:
        case op_jump_table_or_next: {
            uint32_t lo = regex_first_of(w);
            uint32_t n = regex_second_of(w);
            char_mask rest = m;
            for (uint32_t k = 0; k < n; ++k) {
                follow(pc + 1 + k, m.only(lo + k));
                rest = rest.without(lo + k);
            }
            if (regex_opcode_of(w) == op_jump_table_or_next)
                follow(pc + 1 + n, rest);
            break;
        }
        case op_assert:
            if (any_flags || (flags & regex_first_of(w)) == regex_second_of(w))
                follow(pc + 1, m);
            break;
        case op_jump:
            follow(operand, m);
            break;
        case op_split:
            follow(pc + 1, m);
            follow(operand, m);
            break;
        case op_lookahead:
        case op_negative_lookahead:
            follow(operand, m);
            break;
        case op_lookbehind:
        case op_negative_lookbehind:
            follow(pc + 1 + regex_second_of(w), m);
            break;
        case op_save:
        case op_mark_end:
            follow(pc + 1, m);
            break;
        default:
            break; // op_fail
        }
    }
    return true;
}

// Beyond this many steps over all flag values the seed rows are not worth it.
constexpr size_t k_max_seed_walk = 1 << 16;
// The steps all look-ahead bodies' walks may take together.
constexpr size_t k_max_body_walk = 1 << 18;
// Passes over the program for the instructions' rows, and distinct rows; beyond either there are
// none.
constexpr int k_max_instruction_passes = 16;
constexpr size_t k_max_instruction_rows = 0xFFFF;

// The position flags the assertions before the first character test; false when the walk is
// longer than k_max_walk.
bool seed_tested_flags(const regex_program& program, uint32_t& tested) {
    const std::vector<uint32_t>& words = program.instructions;
    std::vector<bool> seen(words.size(), false);
    std::vector<uint32_t> pending;
    size_t walked = 0;
    tested = 0;
    auto follow = [&](uint32_t pc) {
        if (pc < words.size() && !seen[pc]) {
            seen[pc] = true;
            pending.push_back(pc);
        }
    };
    follow(0);
    while (!pending.empty()) {
        if (++walked > k_max_walk)
            return false;
        uint32_t pc = pending.back();
        pending.pop_back();
        uint32_t w = words[pc];
        switch (regex_opcode_of(w)) {
        case op_test_char:
        case op_test_not_newline:
        case op_test_class:
        case op_save:
        case op_mark_end:
            follow(pc + 1);
            break;
        case op_assert:
            tested |= regex_first_of(w);
            follow(pc + 1);
            break;
        case op_jump_table:
        case op_jump_table_or_next: {
            uint32_t n = regex_second_of(w);
            for (uint32_t k = 0; k < n; ++k)
                follow(pc + 1 + k);
            if (regex_opcode_of(w) == op_jump_table_or_next)
                follow(pc + 1 + n);
            break;
        }
        case op_jump:
        case op_lookahead:
        case op_negative_lookahead:
            follow(regex_operand_of(w));
            break;
        case op_split:
            follow(pc + 1);
            follow(regex_operand_of(w));
            break;
        case op_lookbehind:
        case op_negative_lookbehind:
            follow(pc + 1 + regex_second_of(w));
            break;
        default:
            break; // consumes, matches or fails
        }
    }
    return true;
}

void compute_seed_rows(const regex_program& program, regex_start_filter& filter) {
    uint32_t tested = 0;
    if (!seed_tested_flags(program, tested))
        return;
    const uint32_t varying = tested & ~uint32_t(pf_empty);
    std::vector<uint32_t> rows(5 * (size_t(varying) + 1), 0);
    std::vector<char_mask> reach(program.instructions.size());
    std::vector<uint32_t> touched;
    std::vector<uint32_t> pending;
    size_t budget = k_max_seed_walk;
    // Every subset of the varying flags, as a row index.
    uint32_t subset = 0;
    for (;;) {
        char_mask acting;
        if (!seed_characters(program, 0, subset | pf_empty, false, reach, touched, pending, budget,
                             acting))
            return;
        for (int i = 0; i < 5; ++i)
            rows[5 * size_t(subset) + size_t(i)] = acting.w[i];
        if (subset == varying)
            break;
        subset = (subset - varying) & varying;
    }
    filter.seed_active = true;
    filter.seed_flags = varying;
    filter.seed_rows = std::move(rows);
}

// The look-ahead bodies' rows: a body whose walk outgrows its budget gets none.
void compute_body_rows(const regex_program& program, regex_start_filter& filter) {
    const std::vector<uint32_t>& words = program.instructions;
    std::vector<char_mask> reach(words.size());
    std::vector<uint32_t> touched;
    std::vector<uint32_t> pending;
    size_t total = k_max_body_walk;
    for (uint32_t pc = 0; pc < words.size() && total > 0; ++pc) {
        uint32_t op = regex_opcode_of(words[pc]);
        if (op != op_lookahead && op != op_negative_lookahead)
            continue;
        const size_t allowed = std::min(total, k_max_walk);
        size_t budget = allowed;
        char_mask acting;
        bool ok =
            seed_characters(program, pc + 1, 0, true, reach, touched, pending, budget, acting);
        total -= allowed - budget;
        if (!ok)
            continue;
        filter.body_pcs.push_back(pc);
        filter.body_rows.insert(filter.body_rows.end(), acting.w, acting.w + 5);
    }
}

// Per instruction, the characters at which a thread there can consume or match, whatever the
// flags (look-arounds passing): the least solution of the equations each instruction gives,
// found by passes from the end. Rows are shared between instructions with equal sets.
void compute_instruction_rows(const regex_program& program, regex_start_filter& filter) {
    const std::vector<uint32_t>& words = program.instructions;
    const size_t n = words.size();
    std::vector<char_mask> acts(n);
    auto at = [&](uint32_t pc) { return pc < n ? acts[pc] : char_mask(); };
    char_mask all;
    for (uint32_t& word : all.w)
        word = 0xFFFFFFFF;
    bool changed = true;
    for (int pass = 0; changed; ++pass) {
        if (pass == k_max_instruction_passes)
            return;
        changed = false;
        for (size_t i = n; i-- > 0;) {
            const uint32_t pc = static_cast<uint32_t>(i);
            const uint32_t w = words[pc];
            const uint32_t operand = regex_operand_of(w);
            char_mask m;
            switch (regex_opcode_of(w)) {
            case op_char:
                m = all.only(operand);
                break;
            case op_test_char:
                m = at(pc + 1).only(operand);
                break;
            case op_any:
            case op_match:
                m = all;
                break;
            case op_any_but_newline:
                m = all.without('\n');
                break;
            case op_test_not_newline:
                m = at(pc + 1).without('\n');
                break;
            case op_class:
                m = all.in_class(program.classes[operand]);
                break;
            case op_test_class:
                m = at(pc + 1).in_class(program.classes[operand]);
                break;
            case op_jump_table:
            case op_jump_table_or_next: {
                uint32_t lo = regex_first_of(w);
                uint32_t count = regex_second_of(w);
                char_mask rest =
                    regex_opcode_of(w) == op_jump_table_or_next ? at(pc + 1 + count) : char_mask();
                for (uint32_t k = 0; k < count; ++k) {
                    m.unite(at(pc + 1 + k).only(lo + k));
                    rest = rest.without(lo + k);
                }
                m.unite(rest);
                break;
            }
            case op_assert:
            case op_save:
            case op_mark_end:
                m = at(pc + 1);
                break;
            case op_lookahead:
            case op_negative_lookahead:
            case op_jump:
                m = at(operand);
                break;
            case op_lookbehind:
            case op_negative_lookbehind:
                m = at(pc + 1 + regex_second_of(w));
                break;
            case op_split:
                m = at(pc + 1);
                m.unite(at(operand));
                break;
            default:
                break; // op_fail
            }
            changed |= acts[pc].unite(m);
        }
    }
    std::vector<uint16_t> index(n);
    std::vector<uint32_t> rows;
    std::map<std::array<uint32_t, 5>, uint16_t> known;
    for (size_t pc = 0; pc < n; ++pc) {
        std::array<uint32_t, 5> key;
        std::copy(acts[pc].w, acts[pc].w + 5, key.begin());
        auto found = known.find(key);
        if (found == known.end()) {
            if (known.size() == k_max_instruction_rows)
                return;
            found = known.emplace(key, static_cast<uint16_t>(known.size())).first;
            rows.insert(rows.end(), key.begin(), key.end());
        }
        index[pc] = found->second;
    }
    filter.instruction_row = std::move(index);
    filter.instruction_rows = std::move(rows);
}

// Beyond this many leaves in all the seed's lists together, or this many steps of their walks,
// the lists are not kept.
constexpr size_t k_max_seed_leaves = 1 << 16;
constexpr size_t k_max_seed_leaf_walk = 1 << 22;

// The instructions a thread at `pc` goes on to within the step or at the next character.
template <class F> void for_each_successor(const std::vector<uint32_t>& words, uint32_t pc, F f) {
    const uint32_t w = words[pc];
    switch (regex_opcode_of(w)) {
    case op_jump:
        f(regex_operand_of(w));
        break;
    case op_split:
    case op_lookahead:
    case op_negative_lookahead:
        f(pc + 1);
        f(regex_operand_of(w));
        break;
    case op_jump_table:
    case op_jump_table_or_next: {
        uint32_t n = regex_second_of(w);
        for (uint32_t k = 0; k < n; ++k)
            f(pc + 1 + k);
        if (regex_opcode_of(w) == op_jump_table_or_next)
            f(pc + 1 + n);
        break;
    }
    case op_lookbehind:
    case op_negative_lookbehind:
        f(pc + 1);
        f(pc + 1 + regex_second_of(w));
        break;
    case op_match:
    case op_fail:
        break;
    default: // consumes, tests, asserts, saves, marks
        f(pc + 1);
        break;
    }
}

// The seed's leaf lists (see regex_start_filter.h); none when instruction 0 begins no tree, when
// another instruction leads into the tree, or when the walks outgrow their budget. Every position
// decides the assertions on line starts and word boundaries (a new thread's match is empty);
// an ASCII character also the jump tables and character tests; beyond ASCII the tree holds
// splits, jumps and those assertions.
void compute_seed_leaves(const regex_program& program, regex_start_filter& filter) {
    const std::vector<uint32_t>& words = program.instructions;
    const size_t n = words.size();
    if (filter.instruction_row.size() != n || n == 0)
        return;
    constexpr uint32_t position_flags = pf_line_start | pf_word_boundary;
    auto decided = [&](uint32_t pc, bool ascii) {
        const uint32_t w = words[pc];
        switch (regex_opcode_of(w)) {
        case op_split:
        case op_jump:
            return true;
        case op_assert:
            return (regex_first_of(w) & ~uint32_t(position_flags | pf_empty)) == 0;
        case op_jump_table:
        case op_jump_table_or_next:
        case op_test_char:
        case op_test_class:
        case op_test_not_newline:
            return ascii;
        default:
            return false;
        }
    };
    if (!decided(0, true))
        return;
    // Per position and character, the walk a thread at 0 takes: a split's next instruction
    // first, then its target; an instruction reached a second time is left (its mark stops the
    // thread there).
    constexpr uint32_t characters = regex_start_filter::k_seed_leaf_characters;
    std::vector<bool> in_tree(n, false);
    std::vector<uint32_t> walked_at(n, 0xFFFFFFFF);
    std::vector<std::vector<uint32_t>> leaves(4 * characters);
    std::vector<uint32_t> pending;
    size_t budget = k_max_seed_leaf_walk;
    for (uint32_t walk = 0; walk < 4 * characters; ++walk) {
        const uint32_t position = walk / characters;
        const uint32_t c = walk % characters;
        const uint32_t flags = (position & 1 ? uint32_t(pf_line_start) : 0) |
                               (position & 2 ? uint32_t(pf_word_boundary) : 0) | pf_empty;
        const bool ascii = c < 128;
        pending.assign(1, 0);
        while (!pending.empty()) {
            uint32_t pc = pending.back();
            pending.pop_back();
            if (pc >= n || budget-- == 0)
                return;
            if (walked_at[pc] == walk)
                continue;
            walked_at[pc] = walk;
            if (!decided(pc, ascii)) {
                if (filter.may_act_at(pc, ascii ? c : 0x80))
                    leaves[walk].push_back(pc);
                continue;
            }
            in_tree[pc] = true;
            const uint32_t w = words[pc];
            const uint32_t operand = regex_operand_of(w);
            switch (regex_opcode_of(w)) {
            case op_split:
                pending.push_back(operand);
                pending.push_back(pc + 1);
                break;
            case op_jump:
                pending.push_back(operand);
                break;
            case op_assert:
                if ((flags & regex_first_of(w)) == regex_second_of(w))
                    pending.push_back(pc + 1);
                break;
            case op_jump_table:
            case op_jump_table_or_next: {
                uint32_t d = c - regex_first_of(w);
                uint32_t count = regex_second_of(w);
                if (d < count)
                    pending.push_back(pc + 1 + d);
                else if (regex_opcode_of(w) == op_jump_table_or_next)
                    pending.push_back(pc + 1 + count);
                break;
            }
            case op_test_char:
                if (c == operand)
                    pending.push_back(pc + 1);
                break;
            case op_test_class:
                if (program.classes[operand].contains(c, 29))
                    pending.push_back(pc + 1);
                break;
            default: // op_test_not_newline
                if (c != '\n')
                    pending.push_back(pc + 1);
                break;
            }
        }
    }
    // Only the thread at 0 may enter the tree: no other instruction leads into it.
    for (uint32_t pc = 0; pc < n; ++pc) {
        if (in_tree[pc])
            continue;
        bool enters = false;
        for_each_successor(words, pc, [&](uint32_t to) { enters |= to < n && in_tree[to]; });
        if (enters)
            return;
    }
    // Per position and character its list; equal lists are kept once.
    std::map<std::vector<uint32_t>, uint16_t> known;
    std::vector<uint16_t> list_of(4 * characters);
    std::vector<uint32_t> offsets{0};
    std::vector<uint32_t> pool;
    for (uint32_t walk = 0; walk < 4 * characters; ++walk) {
        const std::vector<uint32_t>& acting = leaves[walk];
        auto found = known.find(acting);
        if (found == known.end()) {
            if (pool.size() + acting.size() > k_max_seed_leaves)
                return;
            found = known.emplace(acting, static_cast<uint16_t>(known.size())).first;
            pool.insert(pool.end(), acting.begin(), acting.end());
            offsets.push_back(static_cast<uint32_t>(pool.size()));
        }
        list_of[walk] = found->second;
    }
    filter.seed_leaf_list = std::move(list_of);
    filter.seed_leaf_offsets = std::move(offsets);
    filter.seed_leaves = std::move(pool);
}

} // namespace

regex_start_filter regex_compute_start_filter(const regex_program& program) {
    if (program.instructions.empty())
        return {};
    regex_start_filter filter = first_characters(program);
    compute_seed_rows(program, filter);
    compute_body_rows(program, filter);
    compute_instruction_rows(program, filter);
    compute_seed_leaves(program, filter);
    return filter;
}

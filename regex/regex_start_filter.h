#pragma once
// regex_start_filter: the characters that can begin a match of a program, so that an unanchored
// run with no live thread can step over the others without seeding threads that would only die.
// A thread seeded at such a character fails before consuming it and leaves nothing behind (its
// captures and look-ahead runs are discarded with it), so skipping changes no result.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "regex_node.h"

struct regex_program;

struct regex_start_filter {
    // False: no filter (the program can match without consuming, or may start anywhere).
    bool active = false;
    // Some code point at or above 128 may begin a match.
    bool non_ascii = false;
    uint32_t ascii[4] = {0, 0, 0, 0};

    bool may_start(uint32_t c) const {
        return c < 128 ? ((ascii[c >> 5] >> (c & 31)) & 1) != 0 : non_ascii;
    }

    // Finer, for every step, also while threads are alive: per value of the position flags the
    // assertions before the first character test (seed_flags; pf_empty, always set for a new
    // thread, left out), the characters at which a thread started at instruction 0 can consume
    // or match. Look-arounds count as passing. A new thread at any other character fails before
    // consuming and, being the last of its step, changes nothing for the threads before it.
    bool seed_active = false;
    uint32_t seed_flags = 0;
    std::vector<uint32_t> seed_rows; // 5 words per flags value: the ASCII bitmap, then non-ASCII

    // `flags` are the position flags the new thread would see (pf_empty included or not).
    bool may_seed(uint32_t flags, uint32_t c) const {
        return row_has(seed_rows.data() + 5 * size_t(flags & seed_flags), c);
    }

    // The same for the body of each look-ahead (sorted by instruction, whatever the flags): a
    // body that can neither consume nor match at the character where it would start fails at
    // once, without a nested run.
    std::vector<uint32_t> body_pcs;
    std::vector<uint32_t> body_rows;

    // False when the body of the look-ahead at `pc` cannot act at c; true when it may or the
    // look-ahead has no row.
    bool body_may_act(uint32_t pc, uint32_t c) const {
        auto it = std::lower_bound(body_pcs.begin(), body_pcs.end(), pc);
        if (it == body_pcs.end() || *it != pc)
            return true;
        return row_has(body_rows.data() + 5 * size_t(it - body_pcs.begin()), c);
    }

    // Per instruction, its row of characters at which a thread there can consume or match,
    // whatever the flags (empty: none). A thread that cannot changes nothing: what it would
    // reach first no thread after it can act from either.
    std::vector<uint16_t> instruction_row;
    std::vector<uint32_t> instruction_rows;

    bool may_act_at(uint32_t pc, uint32_t c) const {
        return instruction_row.empty() ||
               row_has(instruction_rows.data() + 5 * size_t(instruction_row[pc]), c);
    }

    // The entry points of a new thread: when instruction 0 begins a tree that no other
    // instruction leads into (splits and jumps; at an ASCII character also the jump tables and
    // character tests, which the character decides, and the assertions on line starts and word
    // boundaries, which the position decides), the first instructions past it (its leaves) in
    // the order a thread started at 0 reaches them, per character and position those that can
    // act there (the ASCII characters one by one, then one list for all others; at a line start
    // or not, at a word boundary or not). A step starts its new threads there instead of
    // walking the tree: only that thread would have executed the tree, and a leaf that cannot
    // act would only die.
    static constexpr uint32_t k_seed_leaf_characters = 129;
    std::vector<uint16_t> seed_leaf_list;    // 4 x 129 entries: the list of a position
    std::vector<uint32_t> seed_leaf_offsets; // per list its start in seed_leaves, then the end
    std::vector<uint32_t> seed_leaves;

    bool has_seed_leaves() const { return !seed_leaf_list.empty(); }
    // The leaves that can act at c under the position flags `flags`, in priority order:
    // [*begin, *end).
    void seed_leaves_at(uint32_t flags, uint32_t c, const uint32_t*& begin,
                        const uint32_t*& end) const {
        uint32_t position =
            ((flags & pf_line_start) ? 1 : 0) | ((flags & pf_word_boundary) ? 2 : 0);
        uint32_t list = seed_leaf_list[position * k_seed_leaf_characters + (c < 128 ? c : 128)];
        begin = seed_leaves.data() + seed_leaf_offsets[list];
        end = seed_leaves.data() + seed_leaf_offsets[list + 1];
    }

private:
    static bool row_has(const uint32_t* row, uint32_t c) {
        return c < 128 ? ((row[c >> 5] >> (c & 31)) & 1) != 0 : row[4] != 0;
    }
};

// Walks the program from instruction 0 through everything that does not consume (splits,
// jumps, jump tables, assertions, saves, look-aheads taken as passing) and gathers what the
// first consuming or character-testing instructions accept. The program must be well formed.
// Also fills the seed rows (seed_active) when the walk stays within its bounds.
regex_start_filter regex_compute_start_filter(const regex_program& program);

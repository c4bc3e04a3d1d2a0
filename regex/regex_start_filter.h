#pragma once
// regex_start_filter: the characters that can begin a match of a program, so that an unanchored
// run with no live thread can step over the others without seeding threads that would only die.
// A thread seeded at such a character fails before consuming it and leaves nothing behind (its
// captures and look-ahead runs are discarded with it), so skipping changes no result.

#include <cstdint>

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
};

// Walks the program from instruction 0 through everything that does not consume (splits,
// jumps, jump tables, assertions, saves, look-aheads taken as passing) and gathers what the
// first consuming or character-testing instructions accept. The program must be well formed.
regex_start_filter regex_compute_start_filter(const regex_program& program);

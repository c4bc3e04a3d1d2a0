#pragma once
// context_condition: one "context" test of a key binding, asked of the focused controls (key
// "control" and the rest) or of the settings when the binding's keys match. The key's bytes are
// held by whoever made the condition (the binding set's arena).

#include <cstdint>

#include "substring.h"
#include "value.h"

struct context_condition {
    enum op : int32_t {
        equal = 0,
        not_equal = 1,
        regex_match = 2,
        not_regex_match = 3,
        regex_contains = 4,
        not_regex_contains = 5,
    };

    substring key;
    int32_t oper = equal;
    value operand = value::construct_from_bool(true);
    bool match_all = false;
};

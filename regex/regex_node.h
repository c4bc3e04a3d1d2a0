#pragma once
// regex_node: the syntax tree of one pattern, built by regex_parse (regex_parse.h) and consumed by
// both compilers. Nodes are zero-filled records in the caller's arena and live until it is freed.
//
// Shape: concatenation nests to the right (abc = a(bc)) and alternation to the left
// (a|b|c = (a|b)|c), so long sequences and long alternations make long spines rather than deep
// nesting; the only deep recursion a tree can ask for is its group nesting, which the parser
// bounds.

#include <cstdint>

enum regex_node_kind : int32_t {
    rn_concatenation = 0, // left, right
    rn_literal = 1,       // value = code point
    rn_any = 2,
    rn_any_but_newline = 3,
    rn_class = 4, // value = index into the class table
    rn_empty = 5,
    rn_assertion = 6, // a = mask, b = expected (position flags below)
    rn_lookahead = 7, // left = body
    rn_negative_lookahead = 8,
    rn_alternation = 9,    // left (preferred), right
    rn_optional = 10,      // x?    left = x
    rn_lazy_optional = 11, // x??
    rn_star = 12,          // x*
    rn_lazy_star = 13,     // x*?
    rn_plus = 14,          // x+
    rn_lazy_plus = 15,     // x+?
    rn_counted = 16,       // x{a,b}, b = 0: no upper bound
    rn_lazy_counted = 17,  // x{a,b}?
    rn_capture = 18,       // left = child, value = group number (from 0)
    // left = body, value = its length in code points: every match of the body has that length
    // and takes no capture
    rn_lookbehind = 19,
    rn_negative_lookbehind = 20,
};

inline bool is_quantifier(int32_t kind) {
    return kind >= rn_optional && kind <= rn_lazy_counted;
}

// Position flags tested by assertions (the matching machine computes them).
enum regex_position_flag : uint16_t {
    pf_text_start = 1,
    pf_text_end = 2,
    pf_line_start = 4, // after U+000A, or at the text start
    pf_line_end = 8,   // before U+000A, or at the end of the search range
    pf_word_boundary = 16,
    pf_empty = 32,          // the match so far is empty
    pf_empty_at_guard = 64, // empty, starting at the range start, under run flag 2
};

struct regex_node {
    int32_t kind;
    int32_t pattern_index; // 0, or the 1-based entry of a pattern set
    regex_node* left;
    regex_node* right;
    uint32_t value;
    uint16_t a; // assertion mask, or repetition minimum
    uint16_t b; // expected flags, or repetition maximum (0 = none)
};

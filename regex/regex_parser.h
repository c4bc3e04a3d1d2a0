#pragma once
// The state of one parse, shared by the pattern lexer (regex_lexer.cpp), the bracket-class parser
// (bracket_class.cpp) and the sequence parser (regex_parser.cpp). Internal to the regex library;
// the entry point is regex_parse (regex_parse.h).
//
// The pattern has been decoded to code points. Recording an error keeps only the first one and
// moves the cursor to the end, so the lexer returns the end token from then on and every level of
// the parse unwinds without further checks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "char_class.h"

class arena;
struct regex_node;

enum regex_token_kind : int32_t {
    tk_end = 0,
    tk_literal = 1,
    tk_any = 2,
    tk_any_but_newline = 3,
    tk_capture = 4,
    tk_group = 5,
    tk_option_group = 6, // value = the group's options
    tk_close = 7,
    tk_options = 8, // value = options for the rest of the enclosing group
    tk_alternation = 9,
    tk_optional = 10,
    tk_lazy_optional = 11,
    tk_possessive_optional = 12,
    tk_star = 13,
    tk_lazy_star = 14,
    tk_possessive_star = 15,
    tk_plus = 16,
    tk_lazy_plus = 17,
    tk_possessive_plus = 18,
    tk_counted = 19,
    tk_lazy_counted = 20,
    tk_word_boundary = 21,
    tk_not_word_boundary = 22,
    tk_line_start = 23,
    tk_line_end = 24,
    tk_text_start = 25,
    tk_text_end = 26,
    tk_lookahead = 27,
    tk_negative_lookahead = 28,
    tk_class = 29,
    tk_negated_class = 30,
    tk_class_end = 31,
    tk_intersection = 32,
    tk_range = 33,
    tk_posix = 34,        // name_begin .. name_end
    tk_word = 35,         // \w; 36 \W, 37 \s, 38 \S, 39 \d, 40 \D, 41 \h, 42 \H
    tk_property = 43,     // \p{ (name follows)
    tk_not_property = 44, // \P{ or \p{^
    tk_lookbehind = 45,
    tk_negative_lookbehind = 46,
    tk_atomic = 47, // (?>
};

// Option bits while lexing and parsing.
constexpr int opt_extended = 1;    // x
constexpr int opt_dot_all = 2;     // m
constexpr int opt_ignore_case = 4; // i

struct regex_token {
    int32_t kind = tk_end;
    int32_t value = 0;
    uint16_t min = 0;
    uint16_t max = 0;                     // 0 = no upper bound
    const char32_t* start = nullptr;      // first code point of the token
    const char32_t* name_begin = nullptr; // tk_posix
    const char32_t* name_end = nullptr;
};

class regex_parser {
public:
    regex_parser(const char32_t* begin, const char32_t* end, uint32_t capture_limit,
                 std::vector<char_class>& classes, arena& nodes, std::string* error_message)
        : m_cursor(begin), m_end(end), m_error_message(error_message),
          m_capture_limit(capture_limit), m_classes(classes), m_arena(nodes) {}

    // regex_parser.cpp
    regex_node* parse_sequence(int options, int32_t end_kind);
    regex_node* new_node(int32_t kind, regex_node* left = nullptr, regex_node* right = nullptr);
    // The node of a look-behind group with this body, or null after an error (a body whose
    // alternatives are not each of one fixed length, or that captures).
    regex_node* look_behind(regex_node* body, bool positive, const char32_t* paren);
    // What a possessive quantifier (tk_possessive_*) of `child`, or an atomic group around
    // `body`, means where the machine can run it without backtracking: a repeated single
    // character runs as far as it can, then must not stand before another (`x*+` is `x*(?!x)`).
    // Null for other shapes, which stay refused.
    regex_node* possessive(regex_node* child, int32_t token_kind);
    regex_node* atomic(regex_node* body);

    // regex_lexer.cpp
    regex_token next_token(int options);
    regex_token next_class_token(int32_t previous_kind);

    // bracket_class.cpp: the class after `[` or `[^`, or the class of an escape token 35-44.
    char_class parse_bracket_class(bool negated, int options);
    // The items of a class up to and including its `]`, the token before them being `previous`.
    char_class parse_class_items(int32_t previous, int options);
    char_class token_class(const regex_token& token, int options);

    void fail(const char32_t* position, const char* message);
    bool failed() const { return m_error_position != nullptr; }
    // Nesting guard: false (and an error) when one more level would be too deep.
    bool enter_nesting();
    void leave_nesting() { --m_nesting; }

    const char32_t* m_cursor;
    const char32_t* m_end;
    const char32_t* m_error_position = nullptr;
    std::string* m_error_message;
    uint32_t m_capture_count = 0;
    uint32_t m_capture_limit;
    std::vector<char_class>& m_classes;
    arena& m_arena;
    int m_nesting = 0;
    // Nodes of the sequences being parsed; each level uses the part above its own base.
    std::vector<regex_node*> m_stack;

private:
    regex_token read_escape(const char32_t* backslash, bool in_class);
    regex_token read_counted(const char32_t* brace);
    regex_token read_group(const char32_t* paren, int options);
    bool read_digits(int count, int base, uint32_t& value);
    bool read_decimal_bound(const char32_t* from, const char32_t* to, uint32_t& value);
    // The first `}` among the next `max_length` code points from the cursor, or null.
    const char32_t* find_close_brace(size_t max_length) const;
    char_class read_property(bool negated, int options);
};

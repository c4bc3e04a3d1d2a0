// The pattern lexer: one token at a time from the decoded pattern, under the options the parser
// passes (only `x` changes lexing). Bracket classes have their own small lexer, since inside them
// `-`, `]` and `&&` mean other things; both share the escape reader.

#include "regex_parser.h"

#include "regex_limits.h"

namespace {

// ASCII blanks only: a character such as U+00A0 is still a literal under `x`.
bool is_extended_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

// Value of a digit character in any base up to 16, or 99.
uint32_t digit_value(char32_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Larger than the bases in use, so the callers' one comparison with the base rejects
    // non-digits together with digits that are too big, such as 8 in octal.
    return 99;
}

const char* invalid_digit_message(int base) {
    switch (base) {
    case 8:
        return "Invalid octal digit";
    case 10:
        return "Invalid decimal digit";
    default:
        return "Invalid hex digit";
    }
}

regex_token make_token(int32_t kind, const char32_t* start, int32_t value = 0) {
    regex_token t;
    t.kind = kind;
    t.start = start;
    t.value = value;
    return t;
}

// A comment group was skipped: lex again.
constexpr int32_t k_relex = -1;

} // namespace

// The first failure wins, since m_error_position doubles as the failed flag and later calls leave
// it and the message alone. Moving the cursor to the end makes the following next_token and
// next_class_token calls return tk_end, so lexing stops without an exception.
void regex_parser::fail(const char32_t* position, const char* message) {
    if (!m_error_position) {
        m_error_position = position;
        if (m_error_message)
            *m_error_message = message;
    }
    m_cursor = m_end;
}

// Counts a level only when it succeeds: at depth 249 it goes to 250 and returns true, at 250 it
// fails and leaves m_nesting as it was. A caller must therefore not undo a refused call.
bool regex_parser::enter_nesting() {
    if (m_nesting >= k_regex_max_nesting) {
        fail(m_cursor, k_regex_nesting_message);
        return false;
    }
    ++m_nesting;
    return true;
}

// Leaves m_cursor just after what it has read, or at the end on failure. The loop runs again only
// after a comment group, so that blanks following `(?#...)` are skipped too under `x`. Once the
// pattern is used up, repeated calls keep returning tk_end.
regex_token regex_parser::next_token(int options) {
    for (;;) {
        if (options & opt_extended) {
            while (m_cursor != m_end) {
                if (is_extended_space(*m_cursor)) {
                    ++m_cursor;
                } else if (*m_cursor == '#') {
                    while (m_cursor != m_end && *m_cursor != '\n')
                        ++m_cursor;
                } else {
                    break;
                }
            }
        }
        if (m_cursor == m_end)
            return make_token(tk_end, m_end);
        const char32_t* start = m_cursor;
        char32_t c = *m_cursor++;
        bool has_next = m_cursor != m_end;
        char32_t n = has_next ? *m_cursor : 0;
        switch (c) {
        case '$':
            return make_token(tk_line_end, start);
        case '^':
            return make_token(tk_line_start, start);
        case '|':
            return make_token(tk_alternation, start);
        case ')':
            return make_token(tk_close, start);
        case '.':
            return make_token((options & opt_dot_all) ? tk_any : tk_any_but_newline, start);
        case '[':
            if (has_next && n == '^') {
                ++m_cursor;
                return make_token(tk_negated_class, start);
            }
            return make_token(tk_class, start);
        case '?':
        case '*':
        case '+': {
            // The token kinds must lie in groups of three: plain, then the `?` form, then the `+`
            // form. `a*?` gives tk_star + 1 and `a*+` gives tk_star + 2.
            int32_t base = c == '?' ? tk_optional : c == '*' ? tk_star : tk_plus;
            if (has_next && n == '?') {
                ++m_cursor;
                return make_token(base + 1, start);
            }
            if (has_next && n == '+') {
                ++m_cursor;
                return make_token(base + 2, start);
            }
            return make_token(base, start);
        }
        case '{':
            return read_counted(start);
        case '(': {
            regex_token t = read_group(start, options);
            if (t.kind == k_relex)
                continue;
            return t;
        }
        case '\\':
            return read_escape(start, false);
        default:
            return make_token(tk_literal, start, static_cast<int32_t>(c));
        }
    }
}

// Called with m_cursor just after the `(`. It peeks at the `?` and the character behind it and
// moves only once a form is recognised, so for a plain capture the cursor stays put and the
// content is lexed next.
regex_token regex_parser::read_group(const char32_t* paren, int options) {
    if (m_cursor == m_end || *m_cursor != '?')
        return make_token(tk_capture, paren);
    if (m_cursor + 1 == m_end)
        return make_token(tk_capture, paren); // the `?` then fails as a quantifier
    char32_t c = m_cursor[1];
    switch (c) {
    case ':':
        m_cursor += 2;
        return make_token(tk_group, paren);
    case '#': {
        m_cursor += 2;
        // The first `)` ends the comment; neither a backslash nor an inner `(` changes that.
        // `(?#a(b)c)` is skipped up to the `)` after b, and `c)` is lexed as pattern.
        while (m_cursor != m_end && *m_cursor != ')')
            ++m_cursor;
        if (m_cursor == m_end) {
            fail(m_cursor, "Unexpected EOF while looking for end of comment");
            return make_token(tk_end, m_end);
        }
        ++m_cursor;
        return make_token(k_relex, paren);
    }
    case '=':
        m_cursor += 2;
        return make_token(tk_lookahead, paren);
    case '!':
        m_cursor += 2;
        return make_token(tk_negative_lookahead, paren);
    case '<': {
        const char32_t* after = m_cursor + 2;
        if (after != m_end && (*after == '=' || *after == '!')) {
            m_cursor += 3;
            return make_token(*after == '=' ? tk_lookbehind : tk_negative_lookbehind, paren);
        }
        fail(paren, "Named captures are not supported");
        return make_token(tk_end, m_end);
    }
    case '>':
        m_cursor += 2;
        return make_token(tk_atomic, paren);
    case 'i':
    case 'm':
    case 'x':
    case '-': {
        m_cursor += 1; // onto the first letter
        // Starts from the options in force, so unnamed ones keep their state. With opt_dot_all
        // set, `(?i-m)` sets opt_ignore_case at `i`, switches to clearing at `-` and drops
        // opt_dot_all at `m`.
        int value = options;
        bool clear = false;
        while (m_cursor != m_end) {
            char32_t letter = *m_cursor;
            int bit = 0;
            switch (letter) {
            case ':':
                ++m_cursor;
                return make_token(tk_option_group, paren, value);
            case ')':
                ++m_cursor;
                return make_token(tk_options, paren, value);
            case '-':
                clear = true;
                break;
            case 'i':
                bit = opt_ignore_case;
                break;
            case 'm':
                bit = opt_dot_all;
                break;
            case 'x':
                bit = opt_extended;
                break;
            default:
                fail(m_cursor, "Undefined group option");
                return make_token(tk_end, m_end);
            }
            value = clear ? (value & ~bit) : (value | bit);
            ++m_cursor;
        }
        return make_token(tk_end, m_end);
    }
    default:
        return make_token(tk_capture, paren); // the `?` then fails as a quantifier
    }
}

// Reads exactly count digits from m_cursor and leaves it after the last one. Meant for bases 8 and
// 16, where a digit is 3 or 4 bits: `\x4A` builds 4, then 4 * 16 + 10 = 74.
bool regex_parser::read_digits(int count, int base, uint32_t& value) {
    // Digits are checked as they come, so "\08" reports its bad digit even though the pattern
    // also ends too early; running out before a bad digit is "Unexpected EOF".
    value = 0;
    int shift = base == 8 ? 3 : 4;
    for (int i = 0; i < count; ++i) {
        if (m_cursor == m_end) {
            fail(m_cursor, "Unexpected EOF");
            return false;
        }
        uint32_t d = digit_value(*m_cursor);
        if (d >= static_cast<uint32_t>(base)) {
            fail(m_cursor, invalid_digit_message(base));
            return false;
        }
        value = (value << shift) | d;
        ++m_cursor;
    }
    return true;
}

// An empty range yields 0, which lets `{,5}` mean 0 to 5 and `{3,}` end with max = 0, no upper
// bound. read_counted passes at most 11 characters, so v cannot overflow 64 bits.
bool regex_parser::read_decimal_bound(const char32_t* from, const char32_t* to, uint32_t& value) {
    uint64_t v = 0;
    for (const char32_t* p = from; p != to; ++p) {
        uint32_t d = digit_value(*p);
        if (d >= 10) {
            fail(from, invalid_digit_message(10));
            return false;
        }
        v = v * 10 + d;
    }
    if (v > 999) {
        fail(from, "Repeat must be less than 1,000");
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// Searches max_length characters from m_cursor, the brace included, and returns null when there is
// none. The remaining length is compared first so that limit never lies beyond m_end.
const char32_t* regex_parser::find_close_brace(size_t max_length) const {
    const char32_t* limit =
        static_cast<size_t>(m_end - m_cursor) > max_length ? m_cursor + max_length : m_end;
    const char32_t* close = m_cursor;
    while (close != limit && *close != '}')
        ++close;
    return close == limit ? nullptr : close;
}

regex_token regex_parser::read_counted(const char32_t* brace) {
    const char32_t* close = find_close_brace(12);
    // With no brace near enough, or an empty `{}`, the `{` is a literal and the rest is lexed as
    // usual. Otherwise the content has to be a count, and `{ab}` fails instead of becoming text.
    if (!close || close == m_cursor)
        return make_token(tk_literal, brace, '{');
    const char32_t* comma = m_cursor;
    while (comma != close && *comma != ',')
        ++comma;
    uint32_t min = 0;
    uint32_t max = 0;
    if (!read_decimal_bound(m_cursor, comma, min))
        return make_token(tk_end, m_end);
    if (comma == close) {
        max = min;
    } else {
        if (!read_decimal_bound(comma + 1, close, max))
            return make_token(tk_end, m_end);
        // A max of 0 stands for no upper bound, so `{3,}` must not be rejected as 0 < 3.
        if (max != 0 && max < min) {
            fail(comma + 1, "Maximum repeat is smaller than minimum");
            return make_token(tk_end, m_end);
        }
    }
    m_cursor = close + 1;
    int32_t kind = tk_counted;
    // Only the `?` suffix belongs to a counted repeat; a `+` here stays in place and becomes the
    // next token.
    if (m_cursor != m_end && *m_cursor == '?') {
        ++m_cursor;
        kind = tk_lazy_counted;
    }
    regex_token t = make_token(kind, brace);
    t.min = static_cast<uint16_t>(min);
    t.max = static_cast<uint16_t>(max);
    return t;
}

// Shared by both lexers, with m_cursor just after the backslash. in_class skips the first switch,
// so inside brackets anchors and back references lose their meaning, and `\A` or `\1` reaches the
// default case as a plain letter or digit.
regex_token regex_parser::read_escape(const char32_t* backslash, bool in_class) {
    if (m_cursor == m_end) {
        fail(m_cursor, "Unexpected EOF");
        return make_token(tk_end, m_end);
    }
    char32_t c = *m_cursor;
    if (!in_class) {
        switch (c) {
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            fail(backslash, "Back references are unsupported");
            return make_token(tk_end, m_end);
        case 'G':
            fail(backslash, "\\G is unsupported");
            return make_token(tk_end, m_end);
        case 'g':
            fail(backslash, "\\g is unsupported");
            return make_token(tk_end, m_end);
        case 'k':
            fail(backslash, "\\k is unsupported");
            return make_token(tk_end, m_end);
        case 'A':
            ++m_cursor;
            return make_token(tk_text_start, backslash);
        case 'z':
        case 'Z':
            ++m_cursor;
            return make_token(tk_text_end, backslash);
        case 'b':
            ++m_cursor;
            return make_token(tk_word_boundary, backslash);
        case 'B':
            ++m_cursor;
            return make_token(tk_not_word_boundary, backslash);
        default:
            break;
        }
    }
    auto literal = [&](uint32_t value) {
        return make_token(tk_literal, backslash, static_cast<int32_t>(value));
    };
    // \cX, \C-X, \M-X: X with a-z upper-cased, XOR 0x40, must be a control character.
    auto control = [&](uint32_t high_bit) {
        if (m_cursor == m_end) {
            fail(m_cursor, "Invalid escape");
            return make_token(tk_end, m_end);
        }
        char32_t x = *m_cursor++;
        if (x >= 'a' && x <= 'z')
            x -= 'a' - 'A';
        // `\cA` gives 0x41 ^ 0x40 = 1, and `\M-a`, upper-cased first, gives 1 + 0x80 = 0x81. `\c?`
        // gives 0x7F, which is over 31 and fails.
        uint32_t v = static_cast<uint32_t>(x) ^ 0x40;
        if (v >= 32) {
            fail(m_cursor, "Invalid escape");
            return make_token(tk_end, m_end);
        }
        return literal(v + high_bit);
    };
    switch (c) {
    case 't':
        ++m_cursor;
        return literal(0x09);
    case 'n':
        ++m_cursor;
        return literal(0x0A);
    case 'r':
        ++m_cursor;
        return literal(0x0D);
    case 'f':
        ++m_cursor;
        return literal(0x0C);
    case 'e':
        ++m_cursor;
        return literal(0x1B);
    case 'v':
        ++m_cursor;
        return literal(0x0B);
    case 'b':
        ++m_cursor;
        return literal(0x0B); // only reached inside a class
    case '0': {
        uint32_t value = 0;
        // m_cursor is still on the `0`, which counts as the first of the three digits: `\012`
        // reads 0, 1, 2 and yields 10.
        if (!read_digits(3, 8, value))
            return make_token(tk_end, m_end);
        return literal(value);
    }
    case 'x': {
        ++m_cursor;
        uint32_t value = 0;
        if (m_cursor != m_end && *m_cursor == '{') {
            ++m_cursor;
            // The limit of 9 includes the `}`, so at most 8 hex digits pass; they fit the 32 bits
            // of value, and no high digit is shifted out before the range check.
            const char32_t* close = find_close_brace(9);
            if (!close) {
                fail(m_cursor, "Expected }");
                return make_token(tk_end, m_end);
            }
            if (close == m_cursor) {
                fail(m_cursor, "Expected hex digit");
                return make_token(tk_end, m_end);
            }
            const char32_t* digits = m_cursor;
            if (!read_digits(static_cast<int>(close - m_cursor), 16, value))
                return make_token(tk_end, m_end);
            if (value > 0x10FFFF) {
                // The instruction operand could not hold it, and no text contains it.
                fail(digits, "Code point out of range");
                return make_token(tk_end, m_end);
            }
            ++m_cursor; // the `}`
        } else if (!read_digits(2, 16, value)) {
            return make_token(tk_end, m_end);
        }
        return literal(value);
    }
    case 'u': {
        // Four hex digits, exactly; a `u` that ends the pattern stands for itself.
        ++m_cursor;
        if (m_cursor == m_end)
            return literal('u');
        uint32_t value = 0;
        if (!read_digits(4, 16, value))
            return make_token(tk_end, m_end);
        return literal(value);
    }
    case 'c':
        ++m_cursor;
        return control(0);
    case 'C':
    case 'M':
        ++m_cursor;
        if (m_cursor == m_end || *m_cursor != '-') {
            fail(m_cursor, "Invalid escape");
            return make_token(tk_end, m_end);
        }
        ++m_cursor;
        return control(c == 'M' ? 0x80 : 0);
    case 'w':
    case 'W':
    case 's':
    case 'S':
    case 'd':
    case 'D':
    case 'h':
    case 'H': {
        static constexpr char32_t k_letters[] = U"wWsSdDhH";
        int index = 0;
        // Ends because the case labels admit just the letters in k_letters. The token kinds from
        // tk_word on must follow the order of that string: `\s` has index 2 and gives tk_word + 2.
        while (k_letters[index] != c)
            ++index;
        ++m_cursor;
        return make_token(tk_word + index, backslash);
    }
    case 'p':
    case 'P': {
        ++m_cursor;
        if (m_cursor == m_end || *m_cursor != '{') {
            fail(m_cursor, "Expected {");
            return make_token(tk_end, m_end);
        }
        ++m_cursor;
        bool negated = c == 'P';
        if (m_cursor != m_end && *m_cursor == '^') {
            ++m_cursor;
            // The `^` flips the sense, so `\P{^name}` is tk_property again. The name and its `}`
            // are not read here: m_cursor is left on the first character of the name.
            negated = !negated;
        }
        return make_token(negated ? tk_not_property : tk_property, backslash);
    }
    default:
        // An escaped character without a meaning of its own becomes a literal token, which is how
        // `\]` and `\-` avoid closing a class or forming a range.
        ++m_cursor;
        return literal(c);
    }
}

// previous_kind must be the kind of the token before this one, for it decides what `-` and `]`
// mean. No options are taken, so blanks and `#` inside a class are literals even under `x`.
regex_token regex_parser::next_class_token(int32_t previous_kind) {
    if (m_cursor == m_end)
        return make_token(tk_end, m_end);
    const char32_t* start = m_cursor;
    char32_t c = *m_cursor++;
    bool has_next = m_cursor != m_end;
    char32_t n = has_next ? *m_cursor : 0;
    switch (c) {
    case '&':
        if (has_next && n == '&') {
            ++m_cursor;
            return make_token(tk_intersection, start);
        }
        return make_token(tk_literal, start, '&');
    case '-': {
        bool literal_follows_and = has_next && n == '&' && m_cursor + 1 != m_end;
        // A range needs a literal on its left: the hyphen in `[a-z]` is tk_range, but in `[\w-z]`,
        // and before the closing bracket in `[a-]`, it is a literal.
        if (previous_kind == tk_literal && !(has_next && n == ']') && !literal_follows_and)
            return make_token(tk_range, start);
        return make_token(tk_literal, start, '-');
    }
    case '[':
        if (has_next && n == ':') {
            const char32_t* name = m_cursor + 1;
            const char32_t* p = name;
            while (p != m_end && !(p[0] == ':' && p + 1 != m_end && p[1] == ']'))
                ++p;
            // A `:]` at the very end is rejected too, because nothing is left to close the outer
            // class: `[[:alpha:]` fails, while `[[:alpha:]]` passes here.
            if (p == m_end || p + 2 == m_end) {
                fail(m_cursor, "Unclosed POSIX bracket in character class");
                return make_token(tk_end, m_end);
            }
            m_cursor = p + 2;
            regex_token t = make_token(tk_posix, start);
            t.name_begin = name;
            t.name_end = p;
            return t;
        }
        if (has_next && n == '^') {
            ++m_cursor;
            return make_token(tk_negated_class, start);
        }
        return make_token(tk_class, start);
    case ']':
        // Right after the opening bracket there is nothing to close yet, so `[]a]` contains `]`
        // and `a`.
        if (previous_kind == tk_class || previous_kind == tk_negated_class)
            return make_token(tk_literal, start, ']');
        return make_token(tk_class_end, start);
    case '\\':
        return read_escape(start, true);
    default:
        return make_token(tk_literal, start, static_cast<int32_t>(c));
    }
}

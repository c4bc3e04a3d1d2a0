// Bracket classes ([...], [^...], nested classes, && intersections, [:name:]) and the classes of
// escapes (\w ..., \p{...}), built with the set operations of char_class.

#include <string>

#include "named_class.h"
#include "regex_parser.h"
#include "unicode.h"

namespace {

// Sets take half-open ranges, so one code point is [cp, cp + 1). Folded, 'k' also brings in 'K'
// and U+212A.
void add_literal(char_class& c, uint32_t cp, bool ignore_case) {
    if (ignore_case)
        c.add_range_folded(cp, cp + 1);
    else
        c.add_range(cp, cp + 1);
}

} // namespace

// Case folding happens while the items are added, so the complement is taken of the folded set:
// (?i)[^k] rejects 'K' as well as 'k'.
char_class regex_parser::parse_bracket_class(bool negated, int options) {
    char_class c = parse_class_items(negated ? tk_negated_class : tk_class, options);
    // After any intersection, so [^a&&b] is the complement of (a and b).
    if (negated)
        c.negate();
    return c;
}

// Reads items up to and including the closing bracket and returns their union, intersected with
// whatever follows an &&. `previous` is the kind of the token before; next_class_token takes it as
// context, and it tells whether a `-` has a character on its left.
char_class regex_parser::parse_class_items(int32_t previous, int options) {
    char_class c;
    // A refused nesting level returns without leave_nesting; each return further down pairs with
    // this call.
    if (!enter_nesting())
        return c;
    bool ignore_case = (options & opt_ignore_case) != 0;
    uint32_t previous_literal = 0;
    for (;;) {
        regex_token t = next_class_token(previous);
        switch (t.kind) {
        case tk_end:
            fail(m_cursor, "Unclosed character class");
            leave_nesting();
            return c;
        case tk_class_end:
            leave_nesting();
            return c;
        case tk_literal:
            add_literal(c, static_cast<uint32_t>(t.value), ignore_case);
            previous_literal = static_cast<uint32_t>(t.value);
            break;
        case tk_range: {
            if (previous != tk_literal) {
                fail(m_cursor, "Range operator must be preceded by a character");
                break;
            }
            regex_token hi = next_class_token(tk_range);
            if (hi.kind != tk_literal) {
                fail(m_cursor, "Expected character in range");
                break;
            }
            uint32_t lo = previous_literal;
            uint32_t last = static_cast<uint32_t>(hi.value);
            if (lo > last) {
                fail(m_cursor, "Empty range");
                break;
            }
            // The lower end is already in the set as a literal, and adding it again changes
            // nothing. With last + 1 as the open end, a-c becomes [0x61, 0x64).
            if (ignore_case)
                c.add_range_folded(lo, last + 1);
            else
                c.add_range(lo, last + 1);
            // The upper end counts as a literal in turn, so [a-c-e] reads as a-c and then c-e,
            // which makes 'd' a member.
            previous_literal = last;
            t.kind = tk_literal;
            break;
        }
        case tk_posix: {
            char_class named;
            std::u32string_view name(t.name_begin, static_cast<size_t>(t.name_end - t.name_begin));
            if (!posix_class(name, ignore_case, named)) {
                std::string message =
                    "Unknown POSIX class: " + utf32_to_string(usubstring(t.name_begin, t.name_end));
                fail(m_cursor, message.c_str());
                break;
            }
            c.unite(named);
            break;
        }
        case tk_class:
        case tk_negated_class:
            c.unite(parse_bracket_class(t.kind == tk_negated_class, options));
            t.kind = tk_class_end; // a `-` after a nested class is literal
            break;
        case tk_intersection: {
            // The recursive call consumes the bracket that closes this class too, so nothing more
            // is read here. Chains group to the right, a&&b&&c being a and (b and c), and an empty
            // right side, as in [a&&], leaves an empty class.
            char_class rest = parse_class_items(tk_intersection, options);
            c.intersect(rest);
            leave_nesting();
            return c;
        }
        default: // escape classes
            c.unite(token_class(t, options));
            break;
        }
        previous = t.kind;
    }
}

char_class regex_parser::token_class(const regex_token& token, int options) {
    if (token.kind == tk_property || token.kind == tk_not_property)
        return read_property(token.kind == tk_not_property, options);
    // Indexed by the distance from tk_word, so the eight token kinds must stay consecutive in this
    // letter order: tk_word + 3 gives 'S'.
    static constexpr char k_letters[] = "wWsSdDhH";
    return escape_class(k_letters[token.kind - tk_word]);
}

char_class regex_parser::read_property(bool negated, int options) {
    char_class c;
    const char32_t* close = find_close_brace(30);
    if (!close) {
        fail(m_cursor, "Expected }");
        return c;
    }
    if (close == m_cursor) {
        fail(m_cursor, "Expected category name");
        return c;
    }
    const char32_t* name = m_cursor;
    // The cursor passes the brace before the lookup, so an unknown name is reported with the
    // cursor behind it.
    m_cursor = close + 1;
    std::u32string_view view(name, static_cast<size_t>(close - name));
    if (!property_class(view, (options & opt_ignore_case) != 0, c)) {
        std::string message =
            "Unknown category name \"" + utf32_to_string(usubstring(name, close)) + "\"";
        fail(m_cursor, message.c_str());
        return c;
    }
    if (negated)
        c.negate();
    return c;
}

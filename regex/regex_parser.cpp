// The sequence parser and regex_parse. A sequence collects nodes on a stack until its ending token
// and then reduces them from the end: concatenation nests to the right and alternation to the
// left. Recursion happens only for groups, look-aheads and bracket classes, and is bounded by
// k_regex_max_nesting.

#include "regex_parse.h"

#include <algorithm>
#include <cstring>

#include "arena.h"
#include "named_class.h"
#include "regex_limits.h"
#include "regex_node.h"
#include "regex_parser.h"
#include "unicode.h"

namespace {

// The mask and expected pair of an rn_assertion node. A negated assertion keeps the mask and
// expects 0: `\b` is 16, 16 and `\B` is 16, 0.
struct assertion_bits {
    uint16_t mask;
    uint16_t expected;
};

// parse_sequence calls this for six assertion tokens; the five before the default are named, so
// the default stands for tk_text_end. A new assertion token needs its own case here or it would
// silently become `\z`.
assertion_bits assertion_for(int32_t token_kind) {
    switch (token_kind) {
    case tk_word_boundary:
        return {pf_word_boundary, pf_word_boundary};
    case tk_not_word_boundary:
        return {pf_word_boundary, 0};
    case tk_line_start:
        return {pf_line_start, pf_line_start};
    case tk_line_end:
        return {pf_line_end, pf_line_end};
    case tk_text_start:
        return {pf_text_start, pf_text_start};
    default:
        return {pf_text_end, pf_text_end}; // \z, \Z
    }
}

// The order of these values matters. fixed_width joins two failing halves with std::min, so the
// lowest value decides which message look_behind reports: invalid content before captures,
// captures before variable length.
constexpr int32_t k_variable_width = -1;
constexpr int32_t k_captures_inside = -2;
constexpr int32_t k_invalid_inside = -3;

// The length in code points of every match of `node`, the body of a look-behind (`positive`:
// of a positive one); k_variable_width when matches may differ in length (or are longer than a
// look-behind may be), k_captures_inside when a group captures, k_invalid_inside for what a
// look-behind must not hold as Oniguruma reads it: a look-ahead, \z or \Z, and inside a positive
// one a negative look-behind.
int32_t fixed_width(const regex_node* node, bool positive) {
    switch (node->kind) {
    case rn_literal:
    case rn_any:
    case rn_any_but_newline:
    case rn_class:
        return 1;
    case rn_assertion:
        // The text end is told by its mask. The other assertions of a pattern look at a position
        // without taking a character, so they add 0.
        return node->a == pf_text_end ? k_invalid_inside : 0;
    case rn_lookahead:
    case rn_negative_lookahead:
        return k_invalid_inside;
    case rn_negative_lookbehind:
        // Inside a negative look-behind a nested negative one is allowed and takes no width:
        // `(?<!(?<!c)d)` measures 0 + 1 = 1.
        return positive ? k_invalid_inside : 0;
    case rn_empty:
    case rn_lookbehind:
        return 0;
    case rn_capture:
        // Returned without measuring the group, so `(a+)` is refused for its capture and not for
        // its length.
        return k_captures_inside;
    case rn_concatenation:
    case rn_alternation: {
        int32_t left = fixed_width(node->left, positive);
        int32_t right = fixed_width(node->right, positive);
        // A failing half is negative and a measured one is 0 or more, so the minimum is a failure
        // whenever either half failed.
        if (left < 0 || right < 0)
            return std::min(left, right);
        // An alternation below the top level must have equal branches. `(?<=a|bc)` passes because
        // look_behind splits it first, while `(?<=(?:a|bc)d)` reaches this line with 1 and 2 and
        // is variable.
        if (node->kind == rn_alternation)
            return left == right ? left : k_variable_width;
        // Added in 64 bits so that the comparison with the limit sees the exact sum.
        int64_t sum = int64_t(left) + right;
        return sum > k_regex_max_lookbehind_length ? k_variable_width : static_cast<int32_t>(sum);
    }
    case rn_counted:
    case rn_lazy_counted: {
        // A zero-width child stays zero-width however often it repeats, so its bounds are not
        // looked at. Otherwise both bounds must agree: `a{3}` gives 1 * 3 = 3, while `a{1,2}` and
        // `a{2,}` (stored as 2, 0) are variable.
        int32_t child = fixed_width(node->left, positive);
        if (child < 0)
            return child;
        if (child == 0)
            return 0;
        if (node->b == 0 || node->b != node->a) // a maximum of 0 means none
            return k_variable_width;
        int64_t product = int64_t(child) * node->a;
        return product > k_regex_max_lookbehind_length ? k_variable_width
                                                       : static_cast<int32_t>(product);
    }
    default: { // the other quantifiers
        // Repeating a body that takes characters makes the length vary, so a positive width
        // becomes variable. Zero and the failure codes pass through unchanged.
        int32_t child = fixed_width(node->left, positive);
        return child <= 0 ? child : k_variable_width;
    }
    }
}

// Maps the eight plain quantifier tokens to node kinds, with tk_lazy_counted as the default.
// Possessive tokens must not come here: they have no node kind of their own and go through
// possessive().
int32_t quantifier_node_kind(int32_t token_kind) {
    switch (token_kind) {
    case tk_optional:
        return rn_optional;
    case tk_lazy_optional:
        return rn_lazy_optional;
    case tk_star:
        return rn_star;
    case tk_lazy_star:
        return rn_lazy_star;
    case tk_plus:
        return rn_plus;
    case tk_lazy_plus:
        return rn_lazy_plus;
    case tk_counted:
        return rn_counted;
    default:
        return rn_lazy_counted;
    }
}

} // namespace

// Nodes belong to the arena and are not freed one by one, so nodes dropped by a failed parse
// simply stay there until the arena goes.
regex_node* regex_parser::new_node(int32_t kind, regex_node* left, regex_node* right) {
    auto* node =
        static_cast<regex_node*>(m_arena.alloc_aligned(alignof(regex_node), sizeof(regex_node)));
    // Callers set just the fields they need and rely on zero for the rest: the guards in
    // regex_parse leave `b` at 0 on purpose, and a null `right` marks an alternation still waiting
    // for its second branch.
    std::memset(node, 0, sizeof *node);
    node->kind = kind;
    node->left = left;
    node->right = right;
    return node;
}

regex_node* regex_parser::look_behind(regex_node* body, bool positive, const char32_t* paren) {
    // The alternatives of the body (a left spine), grouped by length in order of first
    // appearance: one look-behind per length. No group inside captures, so which alternative
    // matches changes nothing but whether one does.
    std::vector<regex_node*> alternatives;
    // The spine gives the alternatives last to first, hence the reversal below. `a|bc|d` is ((a,
    // bc), d), collected as d, bc, a. Case-folded letters are alternations too, so they are taken
    // apart here and joined again in the same order because their lengths are equal.
    regex_node* n = body;
    for (; n->kind == rn_alternation; n = n->left)
        alternatives.push_back(n->right);
    alternatives.push_back(n);
    std::reverse(alternatives.begin(), alternatives.end());
    std::vector<int32_t> lengths;
    std::vector<regex_node*> bodies;
    for (regex_node* alternative : alternatives) {
        int32_t width = fixed_width(alternative, positive);
        if (width == k_invalid_inside) {
            fail(paren, "Invalid pattern in look-behind");
            return nullptr;
        }
        if (width == k_captures_inside) {
            fail(paren, "Captures in look behind are not supported");
            return nullptr;
        }
        // The two specific codes have been handled above, so a negative width here means variable
        // length.
        if (width < 0) {
            fail(paren, "Look behind of variable length is not supported");
            return nullptr;
        }
        // Finds the group for this length or opens a new one. For `else|new|return|cls` the widths
        // are 4, 3, 6, 3, so lengths ends as 4, 3, 6 and `cls` joins `new`.
        size_t k = 0;
        while (k < lengths.size() && lengths[k] != width)
            ++k;
        if (k == lengths.size()) {
            lengths.push_back(width);
            bodies.push_back(alternative);
        } else {
            bodies[k] = new_node(rn_alternation, bodies[k], alternative);
        }
    }
    // Positive: any of them holds; negative: none of them does.
    regex_node* result = nullptr;
    for (size_t k = 0; k < lengths.size(); ++k) {
        regex_node* one = new_node(positive ? rn_lookbehind : rn_negative_lookbehind, bodies[k]);
        // The number of code points to look back. It must equal the width of the body, which is
        // why alternatives of different length cannot share one node.
        one->value = static_cast<uint32_t>(lengths[k]);
        result =
            !result ? one : new_node(positive ? rn_alternation : rn_concatenation, result, one);
    }
    return result;
}

// Parses up to the token `end_kind` and returns one node, never null. Each return goes through
// reduce, so m_stack is back at its entry size for the enclosing sequence. After an error the node
// is just a placeholder, and the caller has to check failed(). `options` is a copy, so a change
// made inside a group ends with the group.
regex_node* regex_parser::parse_sequence(int options, int32_t end_kind) {
    const size_t base = m_stack.size();

    // Reduces the nodes above `base` to one, which is removed from the stack and returned.
    auto reduce = [&]() {
        // Works from the top down: a, b, c becomes a, (cat b c) and then (cat a (cat b c)). With
        // an open alternation below, as in `a|bc`, b and c are joined first and the result fills
        // the empty right side. Being a loop, it uses no call stack for long patterns.
        while (m_stack.size() - base >= 2) {
            regex_node* later = m_stack.back();
            m_stack.pop_back();
            // A reference into the stack, valid because new_node does not touch m_stack.
            regex_node*& earlier = m_stack.back();
            // A null right side tells an alternation opened at this level from a finished one that
            // came out of a group, which is concatenated like other nodes.
            if (earlier->kind == rn_alternation && !earlier->right)
                earlier->right = later;
            else
                earlier = new_node(rn_concatenation, earlier, later);
        }
        // Nothing was collected, as for an empty pattern, `(?:)` or the left side of `|a`.
        if (m_stack.size() == base)
            m_stack.push_back(new_node(rn_empty));
        regex_node* node = m_stack.back();
        m_stack.pop_back();
        // The pattern or group ended right after `|`, as in `a|`, so the second branch is empty.
        if (node->kind == rn_alternation && !node->right)
            node->right = new_node(rn_empty);
        return node;
    };

    // A look-behind cannot be repeated.
    const regex_node* last_look_behind = nullptr;

    // The node holds the class's index in the table, not the class itself. Equal classes get the
    // same index.
    auto push_class = [&](const char_class& c) {
        regex_node* node = new_node(rn_class);
        node->value = class_table_add(m_classes, c);
        m_stack.push_back(node);
    };

    // At the nesting limit enter_nesting has recorded the error, and an empty node is returned so
    // that callers need no null check. leave_nesting runs only after a successful enter_nesting,
    // which keeps the depth balanced.
    auto parse_group = [&](int group_options) {
        if (!enter_nesting())
            return new_node(rn_empty);
        regex_node* inner = parse_sequence(group_options, tk_close);
        leave_nesting();
        return inner;
    };

    for (;;) {
        regex_token t = next_token(options);
        // Tested before the switch because the same token can be an end or an error: `)` closes a
        // group but is unexpected at the top level, and the end of input finishes the pattern but
        // not a group.
        if (t.kind == end_kind)
            break;
        switch (t.kind) {
        // Also reached in each open group after an earlier error, since the lexer then returns
        // tk_end. The repeated fail is harmless to the report because the first error is kept.
        case tk_end:
            fail(m_cursor, "Unexpected EOF");
            return reduce();
        case tk_close:
            fail(m_cursor, "Unexpected close bracket");
            return reduce();
        case tk_literal: {
            uint32_t c = static_cast<uint32_t>(t.value);
            regex_node* node = new_node(rn_literal);
            node->value = c;
            // Ignoring case turns a letter into an alternation of its case variants: `k` becomes
            // (alt (alt k U+212A) K). The loop starts at 1 because `node` already holds `c`. Both
            // sides are set, so a quantifier that follows applies to the whole set.
            if (options & opt_ignore_case) {
                uint32_t orbit[8];
                int n = char_class::case_orbit(c, orbit);
                for (int k = 1; k < n; ++k) {
                    regex_node* member = new_node(rn_literal);
                    member->value = orbit[k];
                    node = new_node(rn_alternation, node, member);
                }
            }
            m_stack.push_back(node);
            break;
        }
        case tk_any:
            m_stack.push_back(new_node(rn_any));
            break;
        case tk_any_but_newline:
            m_stack.push_back(new_node(rn_any_but_newline));
            break;
        case tk_word_boundary:
        case tk_not_word_boundary:
        case tk_line_start:
        case tk_line_end:
        case tk_text_start:
        case tk_text_end: {
            assertion_bits bits = assertion_for(t.kind);
            regex_node* node = new_node(rn_assertion);
            node->a = bits.mask;
            node->b = bits.expected;
            m_stack.push_back(node);
            break;
        }
        case tk_class:
        case tk_negated_class: {
            char_class c = parse_bracket_class(t.kind == tk_negated_class, options);
            // After an error the class is incomplete and is kept out of the table. The next token
            // then ends the loop.
            if (!failed())
                push_class(c);
            break;
        }
        case tk_optional:
        case tk_lazy_optional:
        case tk_star:
        case tk_lazy_star:
        case tk_plus:
        case tk_lazy_plus:
        case tk_counted:
        case tk_lazy_counted: {
            // Errors about a counted quantifier point just after its brace: in `a{2}{3}` the
            // second brace is at 4 and the error at 5.
            const char32_t* position =
                (t.kind == tk_counted || t.kind == tk_lazy_counted) ? t.start + 1 : t.start;
            // Nodes below `base` belong to the enclosing sequence and must not be repeated from
            // here. An option change pushes no node, so `(?i)?` fails here too.
            if (m_stack.size() == base) {
                fail(position, "Unexpected quantifier");
                return reduce();
            }
            regex_node* child = m_stack.back();
            // Compares the node itself, so this refuses just a look-behind standing directly
            // before the quantifier at this level. One wrapped in a group of its own was recorded
            // by the inner call and is not matched here.
            if (child == last_look_behind) {
                fail(t.start, "Target of repeat operator is invalid");
                return reduce();
            }
            // The quantifier comes right after `|`. The open alternation is completed with an
            // empty branch and repeated as a whole: `a|*` gives (* (alt a empty)).
            if (child->kind == rn_alternation && !child->right)
                child->right = new_node(rn_empty);
            if (is_quantifier(child->kind)) {
                fail(position, "Invalid target for quantifier");
                return reduce();
            }
            regex_node* node = new_node(quantifier_node_kind(t.kind), child);
            node->a = t.min;
            node->b = t.max;
            m_stack.back() = node;
            break;
        }
        case tk_possessive_optional:
        case tk_possessive_star:
        case tk_possessive_plus: {
            // The emptiness test must come first, as it guards both uses of back(). An alternation
            // still open is refused by possessive(), because its right side is null.
            regex_node* node = m_stack.size() == base || m_stack.back() == last_look_behind
                                   ? nullptr
                                   : possessive(m_stack.back(), t.kind);
            if (!node) {
                // The cursor is already past the token, so `(a)*+` is reported at column 5.
                fail(m_cursor, "Possessive quantifiers are unsupported");
                return reduce();
            }
            m_stack.back() = node;
            break;
        }
        case tk_atomic: {
            regex_node* body = parse_group(options);
            if (failed())
                return reduce();
            regex_node* node = atomic(body);
            if (!node) {
                fail(t.start, "Atomic groups are not supported");
                return reduce();
            }
            m_stack.push_back(node);
            break;
        }
        // Everything so far at this level, with any earlier open alternation, becomes the left
        // branch. In `a|b|c` the second `|` turns (a, none), b into (alt a b) before opening the
        // next one. A level therefore has at most one open alternation.
        case tk_alternation: {
            regex_node* left = reduce();
            m_stack.push_back(new_node(rn_alternation, left, nullptr));
            break;
        }
        case tk_capture:
            if (m_capture_count < m_capture_limit) {
                // The number is taken before the body is parsed, so groups are numbered by their
                // opening parenthesis: in `(a)(b(c))` the outer group is 1 and the inner one 2.
                uint32_t number = m_capture_count++;
                regex_node* node = new_node(rn_capture, parse_group(options));
                node->value = number;
                m_stack.push_back(node);
                break;
            }
            // Beyond the limit the group is parsed like `(?:...)` and the count stays where it is.
            [[fallthrough]];
        case tk_group:
        case tk_option_group: {
            regex_node* inner = parse_group(t.kind == tk_option_group ? t.value : options);
            // A quantifier after the group must apply to the group, not be refused as a
            // quantifier of a quantifier.
            if (is_quantifier(inner->kind))
                inner = new_node(rn_concatenation, inner, new_node(rn_empty));
            m_stack.push_back(inner);
            break;
        }
        case tk_lookahead:
        case tk_negative_lookahead: {
            regex_node* body = parse_group(options);
            m_stack.push_back(
                new_node(t.kind == tk_lookahead ? rn_lookahead : rn_negative_lookahead, body));
            break;
        }
        case tk_lookbehind:
        case tk_negative_lookbehind: {
            regex_node* body = parse_group(options);
            // An incomplete body must not be measured or regrouped.
            if (failed())
                return reduce();
            regex_node* node = look_behind(body, t.kind == tk_lookbehind, t.start);
            if (!node)
                return reduce();
            m_stack.push_back(node);
            last_look_behind = node;
            break;
        }
        // Lasts to the end of this sequence, also across `|`: in `a(?i)b|c` both `b` and `c`
        // ignore case.
        case tk_options:
            options = t.value;
            break;
        default: { // escape classes
            char_class c = token_class(t, options);
            if (!failed())
                push_class(c);
            break;
        }
        }
    }
    return reduce();
}

namespace {

// Whether `node` matches exactly one character and nothing else: a character, a class, a dot, or
// a short alternation of such (as case folding makes), without captures.
bool is_single_character(const regex_node* node, int alternatives = 0) {
    // `alternatives` counts nested alternations and caps the recursion at 16 levels, so a very
    // long list such as `a|b|c|...` is refused rather than walked. possessive() copies what passes
    // here and inherits that bound.
    switch (node->kind) {
    case rn_literal:
    case rn_class:
    case rn_any:
    case rn_any_but_newline:
        return true;
    case rn_alternation:
        return alternatives < 16 && node->left && node->right &&
               is_single_character(node->left, alternatives + 1) &&
               is_single_character(node->right, alternatives + 1);
    default:
        return false;
    }
}

// Whether `node` matches the empty string only, in one way and without captures.
bool is_plain_assertion(const regex_node* node) {
    // A positive look-ahead is not in the list, so `(?>(?=a)a+)` stays refused.
    return node->kind == rn_assertion || node->kind == rn_lookbehind ||
           node->kind == rn_negative_lookbehind || node->kind == rn_negative_lookahead;
}

} // namespace

regex_node* regex_parser::possessive(regex_node* child, int32_t token_kind) {
    if (!is_single_character(child))
        return nullptr;
    // The look-ahead's own copy of the character's nodes (a tree, never a shared node).
    auto copy = [&](auto& self, const regex_node* node) -> regex_node* {
        // new_node clears all fields, so the payload has to be copied by hand. A field added to
        // the node for one-character kinds must be copied here as well.
        regex_node* out = new_node(node->kind);
        out->value = node->value;
        out->a = node->a;
        out->b = node->b;
        if (node->left)
            out->left = self(self, node->left);
        if (node->right)
            out->right = self(self, node->right);
        return out;
    };
    regex_node* not_another = new_node(rn_negative_lookahead, copy(copy, child));
    // For `a*+` on "aaa", stopping after two leaves an `a` ahead and the look-ahead rejects it, so
    // three is the one length that passes. In the optional form the second branch needs the
    // character to be absent, so a character that is present cannot be given back.
    switch (token_kind) {
    case tk_possessive_optional:
        // Takes the character when it is there, else nothing.
        return new_node(rn_alternation, child, not_another);
    case tk_possessive_star:
        return new_node(rn_concatenation, new_node(rn_star, child), not_another);
    default:
        return new_node(rn_concatenation, new_node(rn_plus, child), not_another);
    }
}

regex_node* regex_parser::atomic(regex_node* body) {
    // Assertions in front neither consume nor choose (`(?>\bx+)` is `\b(?>x+)`), and an empty
    // node after a group's quantifier changes nothing.
    std::vector<regex_node*> front;
    regex_node* core = body;
    // Walks down the right-nested concatenation, saving leading assertions. `\bx+` leaves \b in
    // `front` and (+ x) as the core; the body `(?:x*)`, stored as (cat (* x) empty), is cut to (*
    // x).
    while (core->kind == rn_concatenation && core->left && core->right) {
        if (is_plain_assertion(core->left)) {
            front.push_back(core->left);
            core = core->right;
        } else if (core->right->kind == rn_empty) {
            core = core->left;
        } else {
            break;
        }
    }
    // Literals and other leaves have no left child, hence the first test. possessive() cannot
    // return null here, as its own check has just been made. Lazy and counted repeats fall through
    // and are refused. A single character, an assertion or an empty body has no shorter match to
    // give up, so it is returned as it is.
    if (core->left && is_single_character(core->left) &&
        (core->kind == rn_optional || core->kind == rn_star || core->kind == rn_plus)) {
        core = possessive(core->left, core->kind == rn_optional ? tk_possessive_optional
                                      : core->kind == rn_star   ? tk_possessive_star
                                                                : tk_possessive_plus);
    } else if (!is_single_character(core) && !is_plain_assertion(core) && core->kind != rn_empty) {
        return nullptr;
    }
    // Rebuilt from the last assertion to the first, which restores the order: with p, q in front,
    // core becomes (cat q core) and then (cat p (cat q core)).
    for (size_t k = front.size(); k-- > 0;)
        core = new_node(rn_concatenation, front[k], core);
    return core;
}

regex_node* regex_parse(substring pattern, int flags, uint32_t capture_limit, int* capture_count,
                        std::vector<char_class>& classes, arena& nodes, std::string* error_message,
                        int* error_line, int* error_column) {
    // Strict decoding; an unfinished sequence at the very end is dropped without error.
    std::u32string code_points(pattern.size(), U'\0');
    // Each code point takes at least one byte, so a buffer with one element per byte is large
    // enough. The decoder moves `out` past the last code point written, which gives the final
    // length.
    const char* in = pattern.begin;
    char32_t* out = code_points.data();
    int status = utf8_decode_to_u32_buffer(in, pattern.end, out, out + code_points.size());
    code_points.resize(static_cast<size_t>(out - code_points.data()));
    // The parser and its error position point into code_points, so the string must not change
    // until the position has been reported.
    const char32_t* begin = code_points.data();
    const char32_t* end = begin + code_points.size();

    auto report_position = [&](const char32_t* position) {
        int line = 0;
        const char32_t* line_start = begin;
        for (const char32_t* p = begin; p != position; ++p) {
            if (*p == '\n') {
                ++line;
                line_start = p + 1;
            }
        }
        if (error_line)
            *error_line = line;
        if (error_column)
            *error_column = static_cast<int>(position - line_start);
    };

    if (capture_count)
        *capture_count = 0;
    if (status == utf_invalid) {
        if (error_message)
            *error_message += "Invalid UTF-8";
        report_position(end);
        return nullptr;
    }

    // Must come before the parse, so that in an empty table `\w` is entry 0 and the pattern's own
    // classes start at 1.
    class_table_add(classes, word_class());
    regex_parser parser(begin, end, capture_limit, classes, nodes, error_message);
    regex_node* root = parser.parse_sequence(0, tk_end);
    if (!parser.failed()) {
        // Puts an assertion behind the whole pattern, so it is tested where the match would end.
        // Its expected value stays 0, meaning the flag must be clear: `a*` becomes (cat (* a)
        // (assert 32 0)).
        auto guard = [&](uint16_t mask) {
            regex_node* assertion = parser.new_node(rn_assertion);
            assertion->a = mask;
            root = parser.new_node(rn_concatenation, root, assertion);
        };
        if (flags & regex_parse_no_empty)
            guard(pf_empty);
        if (flags & regex_parse_no_empty_at_guard)
            guard(pf_empty_at_guard);
    }
    // Written after a failed parse too, then counting the groups numbered before the error.
    if (capture_count)
        *capture_count = static_cast<int>(parser.m_capture_count);
    if (parser.failed()) {
        report_position(parser.m_error_position);
        return nullptr;
    }
    return root;
}

// Finding a required run: the pattern is first checked (and look-behind groups cut out) by a scan
// over its code points that accepts only what this library's parser and boost read alike; the
// parser then builds the tree, and one walk computes, for every node, its least and greatest
// length and the code points it may consume. The run is taken from the top-level sequence (through
// groups): the longest stretch of literal nodes, zero-width nodes in between allowed, and the
// nodes before it give the bounds.

#include "required_literal.h"

#include <algorithm>
#include <vector>

#include "arena.h"
#include "case_folding.h"
#include "char_class.h"
#include "regex_node.h"
#include "regex_parse.h"
#include "unicode.h"

namespace {

constexpr uint32_t unbounded = required_literal::unbounded;

// --- The subset both parsers read alike ------------------------------------------------------

bool is_punctuation(char32_t c) {
    // Escaped, these are the character itself for both. Left out: \< \> (word-start and word-end
    // assertions for boost) and \` \' (text start and end for boost).
    static constexpr std::u32string_view set = U".*+?()[]{}|^$/-#&~!@%,:;=\"_ \\";
    return set.find(c) != std::u32string_view::npos;
}

bool is_class_escape(char32_t c) {
    return c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S' || c == 'n' ||
           c == 't' || c == 'r' || c == 'f';
}

bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

class subset_scan {
public:
    subset_scan(const char32_t* begin, const char32_t* end) : m_p(begin), m_end(end) {}

    // Copies the pattern to `out` without its look-behind groups; false when something outside
    // the subset appears.
    bool run(std::u32string& out) {
        while (m_p != m_end) {
            if (!step(out))
                return false;
        }
        return true;
    }

private:
    bool step(std::u32string& out) {
        char32_t c = *m_p;
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        const bool after_quantifier = m_after_quantifier;
        m_after_quantifier = false;
        if (c == '\\') {
            if (m_p + 1 == m_end)
                return false;
            char32_t e = m_p[1];
            bool known = is_class_escape(e) || is_punctuation(e) || e == 'b' || e == 'B' ||
                         e == 'A' || e == 'z' || e == 'Z';
            if (!known)
                return false;
            out.append(m_p, m_p + 2);
            m_p += 2;
            return true;
        }
        if (c == '[')
            return bracket(out);
        if (c == '(')
            return group(out);
        if (c == '{') {
            bool ok = braces(out);
            m_after_quantifier = true;
            return ok;
        }
        // A quantifier followed by `+` is possessive, which the analysis leaves alone.
        bool quantifier = c == '*' || c == '+' || c == '?';
        if (c == '+' && after_quantifier)
            return false;
        out.push_back(c);
        ++m_p;
        m_after_quantifier = quantifier;
        return true;
    }

    bool bracket(std::u32string& out) {
        const char32_t* start = m_p;
        const char32_t* q = m_p + 1;
        if (q != m_end && *q == '^')
            ++q;
        if (q == m_end || *q == ']')
            return false;
        for (;;) {
            if (q == m_end)
                return false;
            char32_t c = *q;
            if (c == ']')
                break;
            if (c == 0 || c == '[' || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                return false;
            if (c == '&' && q + 1 != m_end && q[1] == '&')
                return false;
            if (c == '\\') {
                if (q + 1 == m_end || !(is_class_escape(q[1]) || is_punctuation(q[1])))
                    return false;
                // A class escape as the end of a range is read differently by the two.
                bool set_escape = is_class_escape(q[1]) && q[1] != 'n' && q[1] != 't' &&
                                  q[1] != 'r' && q[1] != 'f';
                if (set_escape && (q[-1] == '-' || (q + 2 != m_end && q[2] == '-')))
                    return false;
                q += 2;
                continue;
            }
            ++q;
        }
        out.append(start, q + 1);
        m_p = q + 1;
        return true;
    }

    bool group(std::u32string& out) {
        if (m_p + 1 != m_end && m_p[1] == '*')
            return false;
        if (m_p + 1 == m_end || m_p[1] != '?') {
            out.push_back('(');
            ++m_p;
            return true;
        }
        if (m_p + 2 == m_end)
            return false;
        char32_t kind = m_p[2];
        if (kind == ':' || kind == '=' || kind == '!') {
            out.append(m_p, m_p + 3);
            m_p += 3;
            return true;
        }
        if (kind != '<' || m_p + 3 == m_end || (m_p[3] != '=' && m_p[3] != '!'))
            return false;
        // A look-behind: its body must be in the subset too, and it is cut out.
        const char32_t* body = m_p + 4;
        const char32_t* close = matching_close(body);
        if (!close)
            return false;
        std::u32string ignored;
        subset_scan inner(body, close);
        if (!inner.run(ignored))
            return false;
        m_p = close + 1;
        if (m_p != m_end && (*m_p == '*' || *m_p == '+' || *m_p == '?' || *m_p == '{'))
            return false;
        return true;
    }

    // The `)` closing a group whose body starts at `q`, or null.
    const char32_t* matching_close(const char32_t* q) const {
        int depth = 0;
        while (q != m_end) {
            char32_t c = *q;
            if (c == '\\') {
                if (q + 1 == m_end)
                    return nullptr;
                q += 2;
                continue;
            }
            if (c == '[') {
                ++q;
                if (q != m_end && *q == '^')
                    ++q;
                if (q != m_end && *q == ']')
                    ++q;
                while (q != m_end && *q != ']')
                    q += (*q == '\\' && q + 1 != m_end) ? 2 : 1;
                if (q == m_end)
                    return nullptr;
                ++q;
                continue;
            }
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth == 0)
                    return q;
                --depth;
            }
            ++q;
        }
        return nullptr;
    }

    // {n}, {n,} or {n,m} with bounds of at most three digits.
    bool braces(std::u32string& out) {
        const char32_t* q = m_p + 1;
        auto digits = [&](int least) {
            int n = 0;
            while (q != m_end && is_digit(*q) && n < 4) {
                ++q;
                ++n;
            }
            return n >= least && n <= 3;
        };
        if (!digits(1))
            return false;
        if (q != m_end && *q == ',') {
            ++q;
            if (!digits(0))
                return false;
        }
        if (q == m_end || *q != '}')
            return false;
        out.append(m_p, q + 1);
        m_p = q + 1;
        return true;
    }

    const char32_t* m_p;
    const char32_t* m_end;
    bool m_after_quantifier = false; // the last thing read was a quantifier
};

// --- Lengths and code-point sets ----------------------------------------------------------------

struct ascii_set {
    uint64_t bits[2] = {0, 0};

    void add(uint32_t c) { bits[c >> 6] |= uint64_t{1} << (c & 63); }
    void add_all() { bits[0] = bits[1] = ~uint64_t{0}; }
    void unite(const ascii_set& o) {
        bits[0] |= o.bits[0];
        bits[1] |= o.bits[1];
    }
};

struct node_facts {
    uint32_t min = 0;
    uint32_t max = 0;
    ascii_set consumes;
};

uint32_t add_lengths(uint32_t a, uint32_t b) {
    if (a == unbounded || b == unbounded)
        return unbounded;
    uint64_t sum = uint64_t{a} + b;
    return sum >= unbounded ? unbounded : static_cast<uint32_t>(sum);
}

uint32_t multiply_length(uint32_t a, uint32_t times) {
    if (a == 0)
        return 0;
    if (a == unbounded || times == unbounded)
        return unbounded;
    uint64_t product = uint64_t{a} * times;
    return product >= unbounded ? unbounded : static_cast<uint32_t>(product);
}

bool is_zero_width(const regex_node* n) {
    return n->kind == rn_empty || n->kind == rn_assertion || n->kind == rn_lookahead ||
           n->kind == rn_negative_lookahead || n->kind == rn_lookbehind ||
           n->kind == rn_negative_lookbehind;
}

class analysis {
public:
    analysis(const std::vector<char_class>& classes, bool ignore_case)
        : m_classes(classes), m_ignore_case(ignore_case) {}

    node_facts facts(const regex_node* n) const {
        node_facts f;
        switch (n->kind) {
        case rn_literal:
            f.min = f.max = 1;
            add_literal(f.consumes, n->value);
            return f;
        case rn_any:
            f.min = f.max = 1;
            f.consumes.add_all();
            return f;
        case rn_any_but_newline:
            f.min = f.max = 1;
            f.consumes.add_all();
            f.consumes.bits[0] &= ~(uint64_t{1} << '\n');
            return f;
        case rn_class: {
            f.min = f.max = 1;
            // Under ignore case boost folds both sides; which ASCII code points a folded class
            // takes is not worth the risk: any.
            if (m_ignore_case) {
                f.consumes.add_all();
                return f;
            }
            const char_class& c = m_classes[n->value];
            for (uint32_t k = 0; k < 128; ++k) {
                if ((c.ascii[k >> 5] >> (k & 31)) & 1)
                    f.consumes.add(k);
            }
            // The two differ on some control characters (boost's \s takes U+000E): only the
            // line feed among them is trusted, the rest may always be taken.
            for (uint32_t k = 0; k < 32; ++k) {
                if (k != '\n')
                    f.consumes.add(k);
            }
            f.consumes.add(127);
            return f;
        }
        case rn_concatenation:
        case rn_alternation: {
            node_facts l = facts(n->left);
            node_facts r = facts(n->right);
            if (n->kind == rn_concatenation) {
                f.min = add_lengths(l.min, r.min);
                f.max = add_lengths(l.max, r.max);
            } else {
                f.min = std::min(l.min, r.min);
                f.max = std::max(l.max, r.max);
            }
            f.consumes = l.consumes;
            f.consumes.unite(r.consumes);
            return f;
        }
        case rn_capture:
            return facts(n->left);
        default:
            break;
        }
        if (is_quantifier(n->kind)) {
            node_facts body = facts(n->left);
            uint32_t least = 0;
            uint32_t most = unbounded;
            switch (n->kind) {
            case rn_optional:
            case rn_lazy_optional:
                most = 1;
                break;
            case rn_plus:
            case rn_lazy_plus:
                least = 1;
                break;
            case rn_counted:
            case rn_lazy_counted:
                least = n->a;
                // An upper bound of 0 is "none" for this parser.
                most = n->b == 0 ? unbounded : n->b;
                break;
            default:
                break;
            }
            f.min = multiply_length(body.min, least);
            f.max = multiply_length(body.max, most);
            f.consumes = body.consumes;
            return f;
        }
        // Zero-width: assertions, look-ahead, empty.
        return f;
    }

private:
    void add_literal(ascii_set& set, uint32_t c) const {
        if (!m_ignore_case) {
            if (c < 128)
                set.add(c);
            return;
        }
        // Folded, c matches every code point with its lower case; among ASCII those are the two
        // cases of a letter.
        uint32_t lower = codepoint_to_lower(static_cast<char32_t>(c));
        if (lower < 128) {
            set.add(lower);
            if (lower >= 'a' && lower <= 'z')
                set.add(lower - 'a' + 'A');
        }
        if (c < 128)
            set.add(c);
    }

    const std::vector<char_class>& m_classes;
    bool m_ignore_case;
};

// A repeat (more than once) inside the body of another repeat, when `inside` says there is one.
bool has_nested_repeat(const regex_node* n, bool inside) {
    if (!n)
        return false;
    bool repeats = false;
    if (is_quantifier(n->kind)) {
        repeats = n->kind == rn_star || n->kind == rn_lazy_star || n->kind == rn_plus ||
                  n->kind == rn_lazy_plus ||
                  ((n->kind == rn_counted || n->kind == rn_lazy_counted) && n->b != 1);
        if (repeats && inside)
            return true;
    }
    if (n->kind == rn_literal || n->kind == rn_class)
        return false;
    bool below = inside || repeats;
    return has_nested_repeat(n->left, below) || has_nested_repeat(n->right, below);
}

// The nodes of the top-level sequence, in order, looking through groups.
void flatten(const regex_node* n, std::vector<const regex_node*>& out) {
    if (n->kind == rn_concatenation) {
        flatten(n->left, out);
        flatten(n->right, out);
        return;
    }
    if (n->kind == rn_capture) {
        flatten(n->left, out);
        return;
    }
    out.push_back(n);
}

} // namespace

bool find_required_literal(std::u32string_view pattern, bool ignore_case, required_literal& out) {
    std::u32string checked;
    subset_scan scan(pattern.data(), pattern.data() + pattern.size());
    if (!scan.run(checked))
        return false;

    std::string utf8 = utf32_to_string(usubstring(checked.data(), checked.data() + checked.size()));
    std::vector<char_class> classes;
    arena nodes;
    int captures = 0;
    const regex_node* root = regex_parse(utf8, 0, regex_no_capture_limit, &captures, classes, nodes,
                                         nullptr, nullptr, nullptr);
    if (!root)
        return false;

    // Boost gives up on some patterns with its complexity error; searched only near the run, a
    // text without the run would answer "no match" instead. Nested repeats are the usual cause:
    // they keep the whole-range search.
    if (has_nested_repeat(root, false))
        return false;

    std::vector<const regex_node*> sequence;
    flatten(root, sequence);

    // The longest stretch of literal nodes (zero-width nodes may sit between them).
    size_t best_first = 0;
    size_t best_end = 0;
    size_t best_length = 0;
    for (size_t i = 0; i < sequence.size();) {
        if (sequence[i]->kind != rn_literal) {
            ++i;
            continue;
        }
        size_t length = 0;
        size_t j = i;
        size_t last_literal = i;
        while (j < sequence.size() &&
               (sequence[j]->kind == rn_literal || is_zero_width(sequence[j]))) {
            if (sequence[j]->kind == rn_literal) {
                ++length;
                last_literal = j;
            }
            ++j;
        }
        if (length > best_length) {
            best_length = length;
            best_first = i;
            best_end = last_literal + 1;
        }
        i = j;
    }
    if (best_length == 0)
        return false;

    analysis a(classes, ignore_case);
    required_literal result;
    node_facts before;
    for (size_t i = 0; i < best_first; ++i) {
        node_facts f = a.facts(sequence[i]);
        before.min = add_lengths(before.min, f.min);
        before.max = add_lengths(before.max, f.max);
        before.consumes.unite(f.consumes);
    }
    for (size_t i = best_first; i < best_end; ++i) {
        if (sequence[i]->kind == rn_literal)
            result.text.push_back(static_cast<char32_t>(sequence[i]->value));
    }
    result.min_before = before.min;
    result.max_before = before.max;
    result.before_ascii[0] = before.consumes.bits[0];
    result.before_ascii[1] = before.consumes.bits[1];
    out = std::move(result);
    return true;
}

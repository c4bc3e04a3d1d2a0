#include "scope_selector.h"

// Parsing is precedence climbing over a small token stream; all operators are left-associative:
//   ","  1   or           "|" "||"  2   or
//   "&" "&&" 3  and       "-"       4   not (left kept, right excluded)
// A prefix "-" excludes its operand from the empty selector. A name runs until one of
// NUL & ( ) , | or until a "-" directly after a blank, so "meta.tag-name" is one name and
// "source.demo string" is a path of two scope names.
//
// Scoring a name is a greedy walk over the scope names from the outside in: each selector name
// takes the first scope name (after the one the previous selector name took) whose leading atoms
// it equals, and adds min(atoms, 7) << (3 * level). Every selector name must be placed.

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The parser refuses trees deeper than this: scoring and freeing walk the tree recursively, and a
// hostile package must not be able to exhaust the stack with "((((..." or "a|a|a|...".
constexpr int max_selector_depth = 1000;

constexpr int max_scope_level = 20;
constexpr uint64_t max_atoms_per_level = 7;

// Adds without wrapping: a very long matching path must not sum to 0 and read as "no match".
uint64_t saturating_add(uint64_t a, uint64_t b) {
    uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

enum class token_kind { end, name, open, close, or_op, and_op, minus, comma };

struct token {
    token_kind kind = token_kind::end;
    const char* begin = nullptr;
    const char* end = nullptr;
};

int binding_power(token_kind kind) {
    switch (kind) {
    case token_kind::comma:
        return 1;
    case token_kind::or_op:
        return 2;
    case token_kind::and_op:
        return 3;
    case token_kind::minus:
        return 4;
    default:
        return 0;
    }
}

class selector_parser {
public:
    explicit selector_parser(substring text) : m_cursor(text.begin), m_end(text.end) {
        // A NUL ends the selector just as the end of the text does.
        if (const void* nul = m_cursor ? std::memchr(m_cursor, 0, text.size()) : nullptr) {
            m_end = static_cast<const char*>(nul);
        }
        advance();
    }

    std::unique_ptr<selector_node> parse() {
        std::unique_ptr<selector_node> node = parse_expression(0, 0);
        if (m_failed || !node) {
            return std::make_unique<null_selector_node>();
        }
        return node;
    }

private:
    void fail() {
        m_failed = true;
        m_cursor = m_end;
        m_current = token{};
    }

    void advance() {
        const char* p = m_cursor;
        while (p != m_end && is_blank(*p)) {
            ++p;
        }
        token t;
        t.begin = p;
        if (p == m_end) {
            t.kind = token_kind::end;
            t.end = p;
        } else {
            switch (*p) {
            case '(':
                t.kind = token_kind::open;
                ++p;
                break;
            case ')':
                t.kind = token_kind::close;
                ++p;
                break;
            case ',':
                t.kind = token_kind::comma;
                ++p;
                break;
            case '-':
                t.kind = token_kind::minus;
                ++p;
                break;
            case '|':
                t.kind = token_kind::or_op;
                ++p;
                if (p != m_end && *p == '|') {
                    ++p;
                }
                break;
            case '&':
                t.kind = token_kind::and_op;
                ++p;
                if (p != m_end && *p == '&') {
                    ++p;
                }
                break;
            default:
                t.kind = token_kind::name;
                while (p != m_end) {
                    char c = *p;
                    if (c == '&' || c == '(' || c == ')' || c == ',' || c == '|') {
                        break;
                    }
                    if (c == '-' && is_blank(p[-1])) {
                        break;
                    }
                    ++p;
                }
                break;
            }
            t.end = p;
        }
        m_cursor = p;
        m_current = t;
    }

    std::unique_ptr<selector_node> parse_expression(int min_power, int depth) {
        if (m_failed) {
            return nullptr;
        }
        if (depth > max_selector_depth) {
            fail();
            return nullptr;
        }
        token first = m_current;
        advance();
        std::unique_ptr<selector_node> left;
        switch (first.kind) {
        case token_kind::end:
            left = std::make_unique<empty_selector_node>();
            break;
        case token_kind::name:
            left = std::make_unique<primitive_selector_node>(substring(first.begin, first.end));
            break;
        case token_kind::open:
            left = parse_expression(0, depth + 1);
            if (m_failed) {
                return nullptr;
            }
            if (m_current.kind != token_kind::close) {
                fail(); // "Expected close bracket"
                return nullptr;
            }
            advance();
            break;
        case token_kind::minus: {
            std::unique_ptr<selector_node> excluded = parse_expression(4, depth + 1);
            if (m_failed) {
                return nullptr;
            }
            left = std::make_unique<not_selector_node>(std::make_unique<empty_selector_node>(),
                                                       std::move(excluded));
            break;
        }
        default:
            fail(); // "Invalid token"
            return nullptr;
        }

        // Each operator of a chain makes the tree one level deeper on its left side.
        while (!m_failed && binding_power(m_current.kind) > min_power) {
            token_kind op = m_current.kind;
            if (++depth > max_selector_depth) {
                fail();
                return nullptr;
            }
            advance();
            std::unique_ptr<selector_node> right = parse_expression(binding_power(op), depth + 1);
            if (m_failed) {
                return nullptr;
            }
            switch (op) {
            case token_kind::comma:
            case token_kind::or_op:
                left = std::make_unique<or_selector_node>(std::move(left), std::move(right));
                break;
            case token_kind::and_op:
                left = std::make_unique<and_selector_node>(std::move(left), std::move(right));
                break;
            default:
                left = std::make_unique<not_selector_node>(std::move(left), std::move(right));
                break;
            }
        }
        return left;
    }

    const char* m_cursor;
    const char* m_end;
    token m_current;
    bool m_failed = false;
};

bool atoms_equal(const scope_atom_range& a, const scope_atom_range& b) {
    size_t n = static_cast<size_t>(a.end - a.begin);
    return n == static_cast<size_t>(b.end - b.begin) && std::memcmp(a.begin, b.begin, n) == 0;
}

} // namespace

size_t split_scope_atoms(substring scope, scope_atom_range (&out)[max_scope_atoms]) {
    size_t count = 0;
    const char* p = scope.begin;
    const char* end = scope.end;
    if (!p) {
        return 0;
    }
    while (p != end && *p != 0) {
        // One scope name: atoms up to the next blank, NUL or the end.
        bool any_atom = false;
        while (p != end && *p != 0 && !is_blank(*p)) {
            if (*p == '.') {
                ++p;
                continue;
            }
            const char* atom_begin = p;
            while (p != end && *p != 0 && *p != '.' && !is_blank(*p)) {
                ++p;
            }
            if (count == max_scope_atoms) {
                return 0;
            }
            out[count++] = scope_atom_range{atom_begin, p};
            any_atom = true;
        }
        if (any_atom) {
            if (count == max_scope_atoms) {
                return 0;
            }
            out[count++] = scope_atom_range{p, p};
        }
        while (p != end && is_blank(*p)) {
            ++p;
        }
    }
    return count;
}

uint64_t selector_node::score_scope(substring scope) const {
    scope_atom_range atoms[max_scope_atoms];
    size_t count = split_scope_atoms(scope, atoms);
    return score(atoms, count);
}

primitive_selector_node::primitive_selector_node(substring name) {
    size_t n = name.size();
    m_text = std::make_unique<char[]>(n + 1);
    if (n) {
        std::memcpy(m_text.get(), name.begin, n);
    }
    m_text[n] = 0;
    scope_atom_range atoms[max_scope_atoms];
    size_t count = split_scope_atoms(substring(m_text.get(), m_text.get() + n), atoms);
    m_atoms.assign(atoms, atoms + count);
}

uint64_t primitive_selector_node::score(const scope_atom_range* atoms, size_t count) const {
    if (m_atoms.empty()) {
        return 1;
    }
    size_t cursor = 0; // first atom of the selector name being placed
    uint64_t sum = 0;
    int level = 0;
    size_t i = 0;
    while (i < count) {
        // The scope name [i, name_end) and the mark after it.
        size_t name_end = i;
        while (name_end < count && !atoms[name_end].is_name_end()) {
            ++name_end;
        }
        if (level < max_scope_level) {
            ++level;
        }
        size_t matched = 0;
        size_t k = cursor;
        while (k < m_atoms.size() && !m_atoms[k].is_name_end()) {
            if (i + matched >= name_end || !atoms_equal(m_atoms[k], atoms[i + matched])) {
                break;
            }
            ++matched;
            ++k;
        }
        if (k == m_atoms.size() || m_atoms[k].is_name_end()) {
            // The whole selector name equals the leading atoms of this scope name.
            uint64_t weight = std::min<uint64_t>(matched, max_atoms_per_level);
            sum = saturating_add(sum, weight << (3 * level));
            cursor = k + 1;
            if (cursor >= m_atoms.size()) {
                return sum;
            }
        }
        i = name_end + 1;
    }
    return 0;
}

uint64_t and_selector_node::score(const scope_atom_range* atoms, size_t count) const {
    uint64_t left = m_left->score(atoms, count);
    if (left == 0) {
        return 0;
    }
    uint64_t right = m_right->score(atoms, count);
    if (right == 0) {
        return 0;
    }
    return std::max(left, right);
}

uint64_t or_selector_node::score(const scope_atom_range* atoms, size_t count) const {
    uint64_t left = m_left->score(atoms, count);
    uint64_t right = m_right->score(atoms, count);
    return std::max(left, right);
}

uint64_t not_selector_node::score(const scope_atom_range* atoms, size_t count) const {
    if (m_excluded->score(atoms, count) != 0) {
        return 0;
    }
    return m_kept->score(atoms, count);
}

std::unique_ptr<selector_node> parse_scope_selector(substring text) {
    return selector_parser(text).parse();
}

bool scope_selector_matches(substring selector, substring scope) {
    return parse_scope_selector(selector)->score_scope(scope) != 0;
}

void selector_list::add(substring selector) {
    m_nodes.push_back(parse_scope_selector(selector));
}

bool selector_list::matches_any(substring scope) const {
    if (m_nodes.empty()) {
        return false;
    }
    scope_atom_range atoms[max_scope_atoms];
    size_t count = split_scope_atoms(scope, atoms);
    for (const auto& node : m_nodes) {
        if (node->score(atoms, count) != 0) {
            return true;
        }
    }
    return false;
}

int selector_list::best_match(substring scope) const {
    if (m_nodes.empty()) {
        return -1;
    }
    scope_atom_range atoms[max_scope_atoms];
    size_t count = split_scope_atoms(scope, atoms);
    int best = -1;
    uint64_t best_score = 0;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        uint64_t s = m_nodes[i]->score(atoms, count);
        if (s > best_score) {
            best_score = s;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void selector_list::match_all(substring scope, std::vector<int>& out) const {
    out.clear();
    if (m_nodes.empty()) {
        return;
    }
    scope_atom_range atoms[max_scope_atoms];
    size_t count = split_scope_atoms(scope, atoms);
    std::vector<std::pair<uint64_t, int>> scored;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        uint64_t s = m_nodes[i]->score(atoms, count);
        if (s != 0) {
            scored.emplace_back(s, static_cast<int>(i));
        }
    }
    std::sort(scored.begin(), scored.end());
    out.reserve(scored.size());
    for (const auto& entry : scored) {
        out.push_back(entry.second);
    }
}

#pragma once
// Scope selectors: expressions such as "source - comment" or "meta.tag string, markup.bold" that
// decide whether, and how well, a scope path matches. A selector is parsed once into a tree of
// `selector_node`s and then scored against any number of scope paths.
//
// A scope path is UTF-8: scope names outermost first, separated by runs of blanks (space, tab, CR,
// LF), each name a dotted list of atoms; a NUL byte ends it early. A score is an unsigned 64-bit
// number: 0 means no match, and a larger number a more specific one. Each scope level is worth
// three bits (levels beyond 20 count as 20), so a match deeper in the path outweighs any number of
// atoms matched further out, and more atoms at one level (up to 7) outweigh fewer.
//
// Scoring allocates nothing. Parsed trees are immutable, so one tree may be scored from several
// threads at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "substring.h"

// One atom of a scope path as a byte range into the path's text. An empty range marks the end of
// a scope name.
struct scope_atom_range {
    const char* begin = nullptr;
    const char* end = nullptr;

    bool is_name_end() const { return begin == end; }
};

// Most ranges (atoms and name-end marks together) one scope path may need.
constexpr size_t max_scope_atoms = 256;

// Splits `scope` into its atoms, each scope name followed by one name-end mark; a non-empty list
// always ends in a mark and never holds two marks in a row. Empty atoms are skipped. Returns the
// number of ranges written; 0 for a path without atoms, and 0 (not a partial list) for a path that
// needs more than `max_scope_atoms` ranges. The ranges point into `scope`.
size_t split_scope_atoms(substring scope, scope_atom_range (&out)[max_scope_atoms]);

// A parsed selector. Owned by whoever parsed it; a node owns its children.
class selector_node {
public:
    selector_node() = default;
    selector_node(const selector_node&) = delete;
    selector_node& operator=(const selector_node&) = delete;
    virtual ~selector_node() = default;

    // The score of a scope given as the atom list of split_scope_atoms.
    virtual uint64_t score(const scope_atom_range* atoms, size_t count) const = 0;

    // Splits `scope` (on the stack) and scores it.
    uint64_t score_scope(substring scope) const;
};

// A name or a path of names ("source.demo string"); see the level rule at the top of this file.
// A name without atoms scores 1 against every scope.
class primitive_selector_node final : public selector_node {
public:
    explicit primitive_selector_node(substring name);
    uint64_t score(const scope_atom_range* atoms, size_t count) const override;

private:
    std::unique_ptr<char[]> m_text; // the ranges point into it
    std::vector<scope_atom_range> m_atoms;
};

// Both sides must match; the score is the larger of the two.
class and_selector_node final : public selector_node {
public:
    and_selector_node(std::unique_ptr<selector_node> left, std::unique_ptr<selector_node> right)
        : m_left(std::move(left)), m_right(std::move(right)) {}
    uint64_t score(const scope_atom_range* atoms, size_t count) const override;

private:
    std::unique_ptr<selector_node> m_left;
    std::unique_ptr<selector_node> m_right;
};

// The larger of the two sides' scores.
class or_selector_node final : public selector_node {
public:
    or_selector_node(std::unique_ptr<selector_node> left, std::unique_ptr<selector_node> right)
        : m_left(std::move(left)), m_right(std::move(right)) {}
    uint64_t score(const scope_atom_range* atoms, size_t count) const override;

private:
    std::unique_ptr<selector_node> m_left;
    std::unique_ptr<selector_node> m_right;
};

// The kept side's score, or 0 when the excluded side matches.
class not_selector_node final : public selector_node {
public:
    not_selector_node(std::unique_ptr<selector_node> kept, std::unique_ptr<selector_node> excluded)
        : m_kept(std::move(kept)), m_excluded(std::move(excluded)) {}
    uint64_t score(const scope_atom_range* atoms, size_t count) const override;

private:
    std::unique_ptr<selector_node> m_kept;
    std::unique_ptr<selector_node> m_excluded;
};

// The selector with no text: matches every scope with score 1.
class empty_selector_node final : public selector_node {
public:
    uint64_t score(const scope_atom_range*, size_t) const override { return 1; }
};

// What a selector with a syntax error becomes: matches nothing.
class null_selector_node final : public selector_node {
public:
    uint64_t score(const scope_atom_range*, size_t) const override { return 0; }
};

// Parses a selector; never fails and never returns null. A text with a syntax error (or nested
// deeper than the parser allows) gives a null_selector_node; tokens after the first one that
// cannot continue the expression are ignored ("a (b)" is the selector "a"). The text ends at its
// end or at a NUL byte.
std::unique_ptr<selector_node> parse_scope_selector(substring text);
inline std::unique_ptr<selector_node> parse_scope_selector(const char* text) {
    return parse_scope_selector(substring(text));
}

// One-off test: parses `selector`, scores `scope`, and frees the tree again. For repeated use keep
// the parsed tree or a selector_list instead.
bool scope_selector_matches(substring selector, substring scope);

// An ordered list of parsed selectors; a selector's index is its position in the order of adding.
// Each query splits the scope once for all selectors.
class selector_list {
public:
    selector_list() = default;
    selector_list(const selector_list&) = delete;
    selector_list& operator=(const selector_list&) = delete;
    selector_list(selector_list&&) = default;
    selector_list& operator=(selector_list&&) = default;

    void add(substring selector);
    void add(const char* selector) { add(substring(selector)); }

    size_t size() const { return m_nodes.size(); }
    bool empty() const { return m_nodes.empty(); }
    const selector_node& operator[](size_t index) const { return *m_nodes[index]; }

    // True at the first selector that scores non-zero; false for an empty list.
    bool matches_any(substring scope) const;
    // The index of the highest-scoring selector, the first of equal top scores winning; -1 when
    // the list is empty or nothing scores above 0.
    int best_match(substring scope) const;
    // Replaces `out` with the indices of every selector that scores non-zero, by ascending score
    // and, for equal scores, ascending index: the best match comes last.
    void match_all(substring scope, std::vector<int>& out) const;

private:
    std::vector<std::unique_ptr<selector_node>> m_nodes;
};

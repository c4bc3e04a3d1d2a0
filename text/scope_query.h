#pragma once
// Scope selectors as the text model uses them. Parsing and scoring belong to the syntax
// subsystem, which sits above the text model: it installs its parser here once at start-up
// (set_scope_selector_parser), and the token storage's scope queries parse through it. Without a
// parser every selector matches nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "substring.h"

class ScopeSelector {
public:
    virtual ~ScopeSelector() = default;
    // The score of a full scope path (names separated by blanks): 0 = no match, larger = better.
    virtual uint64_t score(substring scope_path) const = 0;
};

// Parses a selector text; never fails (a text that does not parse gives a selector that matches
// nothing).
using scope_selector_parser = std::unique_ptr<ScopeSelector> (*)(substring text);

// Installs the parser; call once, before any query, from the thread that starts the program.
void set_scope_selector_parser(scope_selector_parser parser);
std::unique_ptr<ScopeSelector> parse_text_scope_selector(substring text);

// An ordered list of parsed selectors; a selector's index is its position.
class ScopeSelectorList {
public:
    void add(substring text) { m_selectors.push_back(parse_text_scope_selector(text)); }
    bool empty() const { return m_selectors.empty(); }
    size_t size() const { return m_selectors.size(); }
    // The index of the highest-scoring selector, the first winning a tie; -1 when the list is
    // empty or nothing scores above 0.
    int best_match(substring scope_path) const;
    // True at the first selector that scores non-zero.
    bool matches_any(substring scope_path) const;

private:
    std::vector<std::unique_ptr<ScopeSelector>> m_selectors;
};

#pragma once
// Scope selectors as the text model uses them. Parsing and scoring belong to the syntax
// subsystem, which sits above the text model: it installs its parser here at start-up
// (set_scope_selector_parser), and the token storage's scope queries parse through it.
//
// Start-up order does not matter: a selector made before the parser is installed keeps its text
// and parses it on its first use once the parser exists. A use while no parser exists scores 0,
// reports parsed() false (so that nobody keeps the verdict) and logs an error, once per selector.

#include <cstdint>
#include <memory>
#include <vector>

#include "substring.h"

class ScopeSelector {
public:
    virtual ~ScopeSelector() = default;
    // The score of a full scope path (names separated by blanks): 0 = no match, larger = better.
    virtual uint64_t score(substring scope_path) const = 0;
    // False while the selector still waits for a parser: its scores are then 0 and only for now.
    virtual bool parsed() const { return true; }
};

// Parses a selector text; never fails (a text that does not parse gives a selector that matches
// nothing).
using scope_selector_parser = std::unique_ptr<ScopeSelector> (*)(substring text);

// Installs the parser (null removes it). Any thread; selectors parsed meanwhile keep their parse.
void set_scope_selector_parser(scope_selector_parser parser);
// The selector of `text`, parsed now when a parser is installed, else on its first use after one
// is. Its score may be asked from any thread.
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

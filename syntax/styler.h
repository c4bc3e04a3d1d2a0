#pragma once
// Styler: the per-user style cache of one colour scheme, indexed by scope id. Colour schemes
// cannot be read yet, so a styler resolves nothing; the text model only holds it and hands it from
// node to node.

#include "syntax_lexer.h"

class Styler final : public StyleCache {
public:
    void clear_scope_cache() override { ++m_cache_clears; }
    // How often the per-scope cache was emptied (a syntax change empties it).
    int cache_clears() const { return m_cache_clears; }

private:
    int m_cache_clears = 0;
};

#pragma once
// SelectorStyler and Styler: resolving scopes to styles.
//
// A `SelectorStyler` holds one colour scheme and resolves a scope path to its `Style`. Colour
// scheme files cannot be read yet, so every styler holds the empty scheme: no rules, and every
// scope resolves to the default style.
//
// A `Styler` is the cheap per-user handle over a scheme: it caches the resolved style of every
// interned scope by the scope's id, so that drawing a token costs one vector lookup. The text model
// holds it as a `StyleCache` and empties its cache when a buffer's syntax (and so the meaning of the
// scope ids) changes.

#include <vector>

#include "ref_counted.h"
#include "style.h"
#include "syntax_lexer.h"

class SelectorStyler final : public ref_counted {
public:
    // The empty scheme.
    SelectorStyler() = default;

    // The resolved style of `scope` (null: no scope); owned by the scheme, never moved.
    const Style* style_for_scope(const interned_scope* scope);

private:
    // Without rules only the base rule applies, and it sets nothing: one style serves every scope.
    Style m_base_style;
};

class Styler final : public StyleCache {
public:
    // A styler over the empty scheme.
    Styler();
    explicit Styler(SP<SelectorStyler> scheme);

    const Style* style_for_scope(const interned_scope* scope) override;
    void clear_scope_cache() override;
    // The colour scheme styled from (shared by every styler of the scheme).
    const SelectorStyler* scheme() const { return m_scheme.get(); }
    // How often the per-scope cache was emptied (a syntax change empties it).
    int cache_clears() const { return m_cache_clears; }

private:
    // Indexed by scope id + 1; slot 0 stands for no scope. Null until first asked.
    std::vector<const Style*> m_styles;
    SP<SelectorStyler> m_scheme;
    int m_cache_clears = 0;
};

#pragma once
// SelectorStyler and Styler: resolving scopes to styles.
//
// A `SelectorStyler` holds one loaded colour scheme: its rules (a scope selector each), a base rule
// made from the scheme's global foreground, selection foreground and font style, and the scheme's
// globals. Resolving a scope merges every matching rule from the weakest match to the strongest;
// results with the same colours and flags share one `Style`. A scheme is filled once by its loader
// and not changed afterwards; only its style cache grows (under a lock, so Stylers on several
// threads may share a scheme).
//
// A `Styler` is the cheap per-user handle over a scheme: it caches the resolved style of every
// interned scope by the scope's id, so that drawing a token costs one vector lookup. The text model
// holds it as a `StyleCache` and empties its cache when a buffer's syntax (and so the meaning of
// the scope ids) changes.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "color_scheme.h"
#include "ref_counted.h"
#include "scheme_globals.h"
#include "scope_selector.h"
#include "style.h"
#include "syntax_lexer.h"

// Global settings by key, as read from a scheme's files.
using scheme_globals_map = std::map<std::string, SchemeString>;

class SelectorStyler final : public ref_counted {
public:
    // The empty scheme: no rules, default globals, a base rule that sets nothing.
    SelectorStyler() = default;

    void set_base_rule(const SchemeRule& rule) { m_base_rule = rule; }
    // Compiles the definition's selector; selector and rule keep the same index.
    void add_rule(const SchemeRuleDefinition& definition, const SchemeRule& rule);

    // Fills the globals from the scheme's global settings and derives what they leave out; adds
    // the default region rules and composites translucent rule colours over the background. Run
    // once, after every rule has been added.
    void apply_globals(const scheme_globals_map& globals, const css_variable_table* variables,
                       const std::vector<SchemeRuleDefinition>& definitions);
    // The set rule foreground nearest to `hue` by hue, saturation and lightness; `hue` itself when
    // no rule comes near or the nearest is opaque black.
    float_color closest_rule_color(float_color hue) const;

    // The resolved style of `scope` (null: no scope); owned by the scheme, never moved.
    const Style* style_for_scope(const interned_scope* scope);
    const Style* style_for_scope_path(substring scope_path);

    const SchemeGlobals& globals() const { return m_globals; }
    const SchemeRule& base_rule() const { return m_base_rule; }
    const std::vector<SchemeRule>& rules() const { return m_rules; }

private:
    // Which rules can match a path at all, without scoring them: each alternative of a rule's
    // selector ("a.b c, d") needs every one of its atoms in the path. Atoms are hashed to one of
    // 64 bits; a rule passes when the bits of one alternative all occur in the path's bits.
    // Selectors with brackets, "&" or "-" are always scored.
    struct rule_filter {
        std::vector<uint64_t> alternatives;
        bool always = false;
        bool passes(uint64_t path_bits) const;
    };
    static rule_filter make_filter(substring selector);

    SchemeRule m_base_rule;
    SchemeGlobals m_globals;
    std::vector<SchemeRule> m_rules;
    selector_list m_selectors;
    std::vector<rule_filter> m_filters;

    std::mutex m_cache_lock;
    std::map<SchemeRule, Style, scheme_rule_less> m_style_cache;
    // Scratch, under the lock: (score, rule index) of the matching rules.
    std::vector<std::pair<uint64_t, int>> m_matches;
};

class Styler final : public StyleCache {
public:
    // A styler over the empty scheme.
    Styler();
    explicit Styler(SP<SelectorStyler> scheme);

    const Style* style_for_scope(const interned_scope* scope) override;
    void clear_scope_cache() override;
    // How often the per-scope cache was emptied (a syntax change empties it).
    int cache_clears() const { return m_cache_clears; }
    // The colour scheme styled from (shared by every styler of the scheme).
    SelectorStyler* scheme() const { return m_scheme.get(); }

private:
    // Indexed by scope id + 1; slot 0 stands for no scope. Null until first asked.
    std::vector<const Style*> m_styles;
    SP<SelectorStyler> m_scheme;
    int m_cache_clears = 0;
};

/*
 * Turns a scope path into a Style: rules that pass a cheap atom filter are scored, the matches are
 * laid over the base rule, and the merged rule is looked up in a cache of finished styles. Rules,
 * selectors and filters are parallel lists, so add_rule must extend all three together. Styler
 * keeps plain pointers into that cache, which stay valid because std::map nodes do not move and
 * nothing here erases them.
 */
#include "styler.h"

#include <algorithm>
#include <cstring>

#include "atom_table.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// FNV-1a hash whose top six bits pick one of 64 bits. Different atoms may share a bit, so a passed
// filter still needs scoring.
uint64_t atom_bit(const char* begin, const char* end) {
    uint32_t h = 2166136261u;
    for (const char* p = begin; p != end; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    return uint64_t(1) << (h >> 26);
}

} // namespace

bool SelectorStyler::rule_filter::passes(uint64_t path_bits) const {
    if (always)
        return true;
    for (uint64_t needed : alternatives)
        if ((needed & path_bits) == needed)
            return true;
    return false;
}

// A filter may admit a rule that then scores 0, but rejecting a matching rule would silently lose
// its style. Empty text gives one alternative with no bits, which passes for every path.
SelectorStyler::rule_filter SelectorStyler::make_filter(substring selector) {
    rule_filter filter;
    // The selector parser stops at a NUL byte.
    const char* end = static_cast<const char*>(std::memchr(selector.begin, 0, selector.size()));
    if (!end)
        end = selector.end;
    bool after_blank = true;
    for (const char* p = selector.begin; p != end; ++p) {
        if (*p == '(' || *p == ')' || *p == '&' || (*p == '-' && after_blank)) {
            filter.always = true;
            return filter;
        }
        after_blank = is_blank(*p);
    }
    uint64_t bits = 0;
    const char* atom = selector.begin;
    // The loop also runs at p == end, without reading it, to flush the last atom and alternative.
    // In "a.b c, d" the comma stores the bits of a, b and c; the blank after it ends an empty
    // atom, which is skipped.
    for (const char* p = selector.begin;; ++p) {
        bool at_end = p == end;
        if (at_end || *p == '.' || is_blank(*p) || *p == ',' || *p == '|') {
            if (p != atom)
                bits |= atom_bit(atom, p);
            atom = p + 1;
        }
        if (at_end || *p == ',' || *p == '|') {
            filter.alternatives.push_back(bits);
            bits = 0;
        }
        if (at_end)
            break;
    }
    return filter;
}

void SelectorStyler::add_rule(const SchemeRuleDefinition& definition, const SchemeRule& rule) {
    substring selector(definition.scope.text);
    m_selectors.add(selector);
    m_filters.push_back(make_filter(selector));
    m_rules.push_back(rule);
}

const Style* SelectorStyler::style_for_scope(const interned_scope* scope) {
    return style_for_scope_path(scope ? scope->text() : substring(""));
}

const Style* SelectorStyler::style_for_scope_path(substring scope_path) {
    // Held to the end because m_matches is shared scratch, and the cache lookup and insertion must
    // be one step.
    std::lock_guard<std::mutex> hold(m_cache_lock);
    // Every matching rule, weakest first; of equal scores the earlier added first.
    scope_atom_range atoms[max_scope_atoms];
    size_t count = split_scope_atoms(scope_path, atoms);
    // Without atoms this stays 0, and only rules with an empty alternative or an always-scored
    // selector get past the filter.
    uint64_t path_bits = 0;
    for (size_t i = 0; i < count; ++i)
        if (!atoms[i].is_name_end())
            path_bits |= atom_bit(atoms[i].begin, atoms[i].end);
    m_matches.clear();
    for (size_t i = 0; i < m_rules.size(); ++i) {
        if (!m_filters[i].passes(path_bits))
            continue;
        if (uint64_t score = m_selectors[i].score(atoms, count))
            m_matches.emplace_back(score, int(i));
    }
    // Later entries overwrite earlier ones below, so if rules 0 and 2 both score 64, rule 2 wins.
    std::sort(m_matches.begin(), m_matches.end());
    SchemeRule merged = m_base_rule;
    for (const auto& [score, index] : m_matches) {
        const SchemeRule& rule = m_rules[size_t(index)];
        if (rule.foreground.is_set()) {
            merged.foreground = rule.foreground;
            // A stronger plain colour removes a weaker rule's gradient; this must precede the
            // gradient step below, which restores the rule's own.
            merged.foreground_gradient = nullptr;
            merged.source_file = rule.source_file;
            merged.source_line = rule.source_line;
            merged.source_column = rule.source_column;
        }
        if (rule.foreground_gradient)
            merged.foreground_gradient = rule.foreground_gradient;
        if (rule.selection_foreground.is_set())
            merged.selection_foreground = rule.selection_foreground;
        if (rule.background.is_set())
            merged.background = rule.background;
        // Bold and italic are replaced as a pair, so a stronger italic-only rule turns off a
        // weaker rule's bold.
        if (rule.font_style_set) {
            merged.font_style_set = 1;
            merged.bold = rule.bold;
            merged.italic = rule.italic;
        }
    }
    auto found = m_style_cache.find(merged);
    if (found != m_style_cache.end())
        return &found->second;

    Style style;
    if (merged.foreground.is_set()) {
        style.foreground = merged.foreground;
        style.underline_color = merged.foreground;
    }
    style.foreground_gradient = merged.foreground_gradient;
    if (merged.selection_foreground.is_set())
        style.selection_foreground = merged.selection_foreground;
    // A background equal to the scheme's global one is left at the Style default.
    if (merged.background.is_set() && !(merged.background == m_globals.background))
        style.background = merged.background;
    style.bold = merged.bold;
    style.italic = merged.italic;
    style.source_file = merged.source_file;
    style.source_line = merged.source_line;
    style.source_column = merged.source_column;
    return &m_style_cache.emplace(std::move(merged), std::move(style)).first->second;
}

Styler::Styler() : m_scheme(make_sp<SelectorStyler>()) {}

// A null scheme becomes the empty one, since style_for_scope uses m_scheme unchecked.
Styler::Styler(SP<SelectorStyler> scheme) : m_scheme(std::move(scheme)) {
    if (!m_scheme)
        m_scheme = make_sp<SelectorStyler>();
}

const Style* Styler::style_for_scope(const interned_scope* scope) {
    // Null maps to slot 0 and id 9 to slot 10, growing the list to 11. The list has no lock,
    // unlike the scheme's cache.
    size_t index = scope ? static_cast<size_t>(scope->id) + 1 : 0;
    if (index >= m_styles.size())
        m_styles.resize(index + 1, nullptr);
    if (!m_styles[index])
        m_styles[index] = m_scheme->style_for_scope(scope);
    return m_styles[index];
}

void Styler::clear_scope_cache() {
    // Drops only the pointers; the scheme still owns the styles, so those already handed out stay
    // valid while it lives.
    m_styles.clear();
    ++m_cache_clears;
}

#include "styler.h"

#include "atom_table.h"

void SelectorStyler::add_rule(const SchemeRuleDefinition& definition, const SchemeRule& rule) {
    m_selectors.add(substring(definition.scope.text));
    m_rules.push_back(rule);
}

const Style* SelectorStyler::style_for_scope(const interned_scope* scope) {
    return style_for_scope_path(scope ? scope->text() : substring(""));
}

const Style* SelectorStyler::style_for_scope_path(substring scope_path) {
    std::lock_guard<std::mutex> hold(m_cache_lock);
    m_selectors.match_all(scope_path, m_matches);
    SchemeRule merged = m_base_rule;
    for (int index : m_matches) {
        const SchemeRule& rule = m_rules[size_t(index)];
        if (rule.foreground.is_set()) {
            merged.foreground = rule.foreground;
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

Styler::Styler(SP<SelectorStyler> scheme) : m_scheme(std::move(scheme)) {
    if (!m_scheme)
        m_scheme = make_sp<SelectorStyler>();
}

const Style* Styler::style_for_scope(const interned_scope* scope) {
    size_t index = scope ? static_cast<size_t>(scope->id) + 1 : 0;
    if (index >= m_styles.size())
        m_styles.resize(index + 1, nullptr);
    if (!m_styles[index])
        m_styles[index] = m_scheme->style_for_scope(scope);
    return m_styles[index];
}

void Styler::clear_scope_cache() {
    m_styles.clear();
    ++m_cache_clears;
}

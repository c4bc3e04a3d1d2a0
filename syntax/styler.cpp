#include "styler.h"

#include "atom_table.h"

const Style* SelectorStyler::style_for_scope(const interned_scope*) { return &m_base_style; }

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

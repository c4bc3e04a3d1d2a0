/*
 * Wraps a parsed selector tree in the ScopeSelector interface and registers the function that
 * builds it, so scope queries reach parse_scope_selector through an installed hook instead of
 * calling it directly.
 */
#include "text_scope_selectors.h"

#include <memory>

#include "scope_query.h"
#include "scope_selector.h"

namespace {

class parsed_selector final : public ScopeSelector {
public:
    explicit parsed_selector(std::unique_ptr<selector_node> node) : m_node(std::move(node)) {}
    uint64_t score(substring scope_path) const override { return m_node->score_scope(scope_path); }

private:
    std::unique_ptr<selector_node> m_node;
};

std::unique_ptr<ScopeSelector> parse(substring text) {
    return std::make_unique<parsed_selector>(parse_scope_selector(text));
}

} // namespace

void install_text_scope_selectors() {
    set_scope_selector_parser(parse);
}

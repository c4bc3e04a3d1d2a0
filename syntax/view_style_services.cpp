#include "view_style_services.h"

#include "styler.h"
#include "syntax_loader.h"

namespace {

view_color to_view_color(const float_color& c) { return {c.r, c.g, c.b, c.a}; }
float_color to_float_color(const view_color& c) { return {c.r, c.g, c.b, c.a}; }

} // namespace

SchemeViewStyleServices::SchemeViewStyleServices(SyntaxLoader& loader) : m_loader(&loader) {}

SchemeViewStyleServices::~SchemeViewStyleServices() = default;

SP<SyntaxLexer> SchemeViewStyleServices::get_syntax(const std::string& path) {
    return m_loader->get_syntax(path);
}

SP<StyleCache> SchemeViewStyleServices::get_styler(const std::string& path) {
    SP<SelectorStyler>& scheme = m_schemes[path];
    if (!scheme)
        scheme = make_sp<SelectorStyler>();
    return make_sp<Styler>(scheme);
}

bool SchemeViewStyleServices::same_scheme(StyleCache& a, StyleCache& b) {
    auto* x = dynamic_cast<Styler*>(&a);
    auto* y = dynamic_cast<Styler*>(&b);
    return x && y ? x->scheme() == y->scheme() : &a == &b;
}

scheme_view_styles SchemeViewStyleServices::view_styles(StyleCache&) {
    return {&m_highlight, view_color{}};
}

view_color SchemeViewStyleServices::foreground(const Style& style) {
    return to_view_color(style.foreground);
}

view_color SchemeViewStyleServices::background(const Style& style) {
    return to_view_color(style.background);
}

std::shared_ptr<Style> SchemeViewStyleServices::make_style(const Style* base,
                                                           view_color foreground,
                                                           view_color background) {
    auto copy = base ? std::make_shared<Style>(*base) : std::make_shared<Style>();
    copy->foreground = to_float_color(foreground);
    copy->background = to_float_color(background);
    return copy;
}

#include "view_style_services.h"

#include "styler.h"
#include "styler_manager.h"
#include "syntax_loader.h"

namespace {

view_color to_view_color(const float_color& c) {
    return {c.r, c.g, c.b, c.a};
}
float_color to_float_color(const view_color& c) {
    return {c.r, c.g, c.b, c.a};
}

} // namespace

SchemeViewStyleServices::SchemeViewStyleServices(SyntaxLoader& loader, StylerManager& stylers)
    : m_loader(&loader), m_stylers(&stylers) {}

SchemeViewStyleServices::~SchemeViewStyleServices() = default;

SP<SyntaxLexer> SchemeViewStyleServices::get_syntax(const std::string& path) {
    return m_loader->get_syntax(path);
}

SP<StyleCache> SchemeViewStyleServices::get_styler(const std::string& path) {
    return m_stylers->get_styler(substring(path));
}

bool SchemeViewStyleServices::same_scheme(StyleCache& a, StyleCache& b) {
    auto* x = dynamic_cast<Styler*>(&a);
    auto* y = dynamic_cast<Styler*>(&b);
    return x && y ? x->scheme() == y->scheme() : &a == &b;
}

scheme_view_styles SchemeViewStyleServices::view_styles(StyleCache& styler) {
    auto* s = dynamic_cast<Styler*>(&styler);
    if (!s || !s->scheme())
        return {&m_highlight, view_color{}};
    const SchemeGlobals& globals = s->scheme()->globals();
    return {&globals.highlight, to_view_color(globals.background)};
}

view_color SchemeViewStyleServices::foreground(const Style& style) {
    return to_view_color(style.foreground);
}

view_color SchemeViewStyleServices::background(const Style& style) {
    return to_view_color(style.background);
}

std::shared_ptr<Style> SchemeViewStyleServices::make_style(const Style* base, view_color foreground,
                                                           view_color background) {
    auto copy = base ? std::make_shared<Style>(*base) : std::make_shared<Style>();
    copy->foreground = to_float_color(foreground);
    copy->background = to_float_color(background);
    return copy;
}

/*
 * Answers a view's requests for syntaxes, stylers and colours by forwarding to the loader and the
 * styler manager and by translating a scheme's globals into the view's own types. Stylers arrive
 * as the general StyleCache, so the methods that need a scheme first test for a Styler and have a
 * fallback for other kinds. Colours are copied, but styles are handed out as pointers into the
 * scheme or this object.
 */
#include "view_style_services.h"

#include "scheme_globals.h"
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

// Two Stylers match when they share a scheme, even if they are separate objects. If either is of
// another kind, only the very same object matches.
bool SchemeViewStyleServices::same_scheme(StyleCache& a, StyleCache& b) {
    auto* x = dynamic_cast<Styler*>(&a);
    auto* y = dynamic_cast<Styler*>(&b);
    return x && y ? x->scheme() == y->scheme() : &a == &b;
}

scheme_view_styles SchemeViewStyleServices::view_styles(StyleCache& styler) {
    auto* s = dynamic_cast<Styler*>(&styler);
    // A failed pointer cast gives null instead of throwing, so a foreign styler and a Styler
    // without a scheme both end here.
    if (!s || !s->scheme()) {
        scheme_view_styles none;
        // Points at a member, so this result must not outlive the services object; the fields not
        // set here keep their defaults.
        none.highlight = &m_highlight;
        none.background = view_color{};
        return none;
    }
    const SchemeGlobals& g = s->scheme()->globals();
    scheme_view_styles out;
    // The style pointers refer into the scheme's globals, so the scheme must stay alive while the
    // result is in use.
    out.highlight = &g.highlight;
    out.background = to_view_color(g.background);
    out.selection = &g.selection;
    out.inactive_selection = &g.inactive_selection;
    out.find_highlight = &g.find_highlight;
    out.brackets = &g.brackets;
    out.bracket_contents = &g.bracket_contents;
    out.tags = &g.tags;
    out.foreground = to_view_color(g.foreground);
    out.accent = to_view_color(g.accent);
    out.caret = to_view_color(g.caret);
    out.selection_border = to_view_color(g.selection_border);
    out.selection_border_width = g.selection_border_width;
    out.selection_corner_radius = g.selection_corner_radius;
    out.selection_corner_style = g.selection_corner_style;
    out.line_highlight = to_view_color(g.line_highlight);
    out.inactive_line_highlight = to_view_color(g.line_highlight_over_background);
    out.misspelling = to_view_color(g.misspelling);
    out.rulers = to_view_color(g.rulers);
    out.gutter = to_view_color(g.gutter);
    out.gutter_foreground = to_view_color(g.gutter_foreground);
    out.minimap_border = to_view_color(g.minimap_border);
    out.guide = to_view_color(g.guide);
    out.active_guide = to_view_color(g.active_guide);
    out.stack_guide = to_view_color(g.stack_guide);
    out.shadow = to_view_color(g.shadow);
    out.fold_marker = to_view_color(g.fold_marker);
    out.invisibles = to_view_color(g.invisibles);
    out.shadow_width = g.shadow_width;
    return out;
}

view_color SchemeViewStyleServices::foreground(const Style& style) {
    return to_view_color(style.foreground);
}

view_color SchemeViewStyleServices::background(const Style& style) {
    return to_view_color(style.background);
}

std::shared_ptr<Style> SchemeViewStyleServices::make_style(const Style* base, view_color foreground,
                                                           view_color background) {
    // Copying the base keeps its other attributes and leaves the base itself unchanged; a null
    // base starts from a default Style. Both colours are then overwritten in either case.
    auto copy = base ? std::make_shared<Style>(*base) : std::make_shared<Style>();
    copy->foreground = to_float_color(foreground);
    copy->background = to_float_color(background);
    return copy;
}

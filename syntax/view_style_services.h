#pragma once
// The syntax subsystem's side of the view model's style services: syntax handles from the
// SyntaxLoader, stylers from the StylerManager by colour-scheme path (a scheme that does not load
// gives the default styler, after the manager's report), and the colours of styles. A view's
// colour block (its selection, find, bracket and tag styles and every colour of the text area and
// the gutter) comes from its scheme's globals.

#include <string>

#include "ref_counted.h"
#include "style.h"
#include "view_services.h"

class StylerManager;
class SyntaxLoader;

class SchemeViewStyleServices final : public ViewStyleServices {
public:
    // Both must outlive the services.
    SchemeViewStyleServices(SyntaxLoader& loader, StylerManager& stylers);
    ~SchemeViewStyleServices() override;

    SP<SyntaxLexer> get_syntax(const std::string& path) override;
    SP<StyleCache> get_styler(const std::string& path) override;
    bool same_scheme(StyleCache& a, StyleCache& b) override;
    scheme_view_styles view_styles(StyleCache& styler) override;
    view_color foreground(const Style& style) override;
    view_color background(const Style& style) override;
    std::shared_ptr<Style> make_style(const Style* base, view_color foreground,
                                      view_color background) override;

private:
    SyntaxLoader* m_loader;
    StylerManager* m_stylers;
    // For stylers of another kind, which have no scheme globals.
    Style m_highlight;
};

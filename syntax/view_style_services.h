#pragma once
// The syntax subsystem's side of the view model's style services: syntax handles from the
// SyntaxLoader, stylers by colour-scheme path, and the colours of styles. Colour schemes cannot be
// read yet: every path gives a styler over an empty scheme of its own (made once per path and
// shared by its stylers), whose "highlight" style is the default style and whose background is
// transparent.

#include <map>
#include <string>

#include "ref_counted.h"
#include "style.h"
#include "view_services.h"

class SelectorStyler;
class SyntaxLoader;

class SchemeViewStyleServices final : public ViewStyleServices {
public:
    explicit SchemeViewStyleServices(SyntaxLoader& loader);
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
    std::map<std::string, SP<SelectorStyler>> m_schemes;
    Style m_highlight;
};

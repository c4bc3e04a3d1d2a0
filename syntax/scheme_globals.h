#pragma once
// The global settings of a colour scheme: everything it colours that is not a token (background,
// caret, selections, gutter, guides, find highlights, bracket and tag underlines) and the CSS that
// popups and phantoms are drawn with. The defaults are what an empty scheme shows; loading a
// scheme derives the colours it does not give from the ones it does
// (SelectorStyler::apply_globals).

#include <cstdint>
#include <string>

#include "style.h"

class value;

struct SchemeGlobals {
    SchemeGlobals();

    // The four selection and highlight styles use only their foreground and background.
    Style selection;
    Style inactive_selection;
    Style highlight;
    Style find_highlight;
    Style brackets;
    Style bracket_contents;
    Style tags;

    float_color foreground{0, 0, 0, 1};
    float_color background{1, 1, 1, 1};
    float_color accent{0, 0, 0, 0};
    float_color caret{0, 0, 0, 1};
    float_color selection_border{0, 0, 0.8f, 1};
    int32_t selection_border_width = 1;
    int32_t selection_corner_radius = 3;
    // 0 square, 1 round, 2 cut.
    int32_t selection_corner_style = 1;
    float_color line_highlight{0.9f, 0.9f, 0.9f, 1};
    float_color line_highlight_over_background{1, 1, 1, 1};
    float_color misspelling{1, 0, 0, 1};
    float_color rulers{0.25f, 0.25f, 0.25f, 1};
    float_color gutter{1, 1, 1, 1};
    float_color gutter_foreground{0, 0, 0, 1};
    float_color minimap_border{0, 0, 0, 1};
    float_color guide{0, 0, 0, 1};
    float_color active_guide{0, 0, 0, 1};
    float_color stack_guide{0, 0, 0, 1};
    float_color shadow;
    float_color fold_marker;
    float_color invisibles{0.65f, 0.65f, 0.65f, 1};
    int32_t shadow_width = 8;
    std::string popup_css;
    std::string phantom_css;
    // "dark" or "light" after a load; empty for the default scheme.
    std::string html_class;

    // One "#rrggbb[aa]" string per global key (the plugin interface's view of the scheme).
    value to_value() const;
};

// The seven hues a scheme offers to popups and region colours, in this order.
constexpr int scheme_base_hue_count = 7;
extern const char* const scheme_base_hue_names[scheme_base_hue_count];
extern const float scheme_base_hues[scheme_base_hue_count];

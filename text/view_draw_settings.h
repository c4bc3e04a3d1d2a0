#pragma once
// ViewDrawSettings: a view's drawing settings, parsed from its settings layer. The view model reads
// the layout inputs (fonts, tab and wrap widths, paddings, indentation of wrapped lines) and the
// flags of the gutter, brackets and scrolling; the drawing code reads the rest.

#include <cstdint>
#include <string>

#include "ref_counted.h"
#include "syntax_lexer.h"
#include "view_services.h"

class FontFactory;
class MeasuringFont;
class settings;

struct ViewDrawSettings {
    int32_t margin = 4;
    uint8_t line_numbers = 0;
    uint8_t gutter = 1;
    uint8_t fold_buttons = 1;
    uint8_t fade_fold_buttons = 1;
    uint8_t draw_minimap_border = 0;
    uint8_t highlight_line = 1;
    uint8_t scroll_past_end = 1;
    uint8_t draw_debug = 0;
    uint8_t draw_centered = 0;
    uint8_t match_brackets = 1;
    uint8_t match_brackets_content = 1;
    uint8_t match_tags = 1;
    uint8_t match_selection = 1;
    uint8_t want_vertical_scroll_bar = 1;
    uint8_t want_horizontal_scroll_bar = 1;
    uint8_t inverse_caret_state = 0;
    std::string syntax_path;
    std::string color_scheme_path;
    std::string font_face = "#Null";
    double font_size = 10.0;
    // Regular, bold, italic, bold italic, and the regular font again for the gutter.
    MeasuringFont* fonts[5] = {};
    // "tab_size" (1..1024, default 4) times the advance of a blank, in pixels.
    float tab_width = 10.0f;
    uint8_t word_wrap = 0;
    // "wrap_width" (negative: 0) times the advance of 'm', in pixels; 0 wraps at the view's edge.
    float wrap_width = 0;
    float line_padding_top = 0;
    float line_padding_bottom = 0;
    uint8_t indent_subsequent_lines = 0;
    // The colour scheme of "color_scheme": its styler (which owns the styles), its "highlight"
    // style and its background. Set by the view from the style services; null without them.
    SP<StyleCache> scheme;
    const Style* highlight_style = nullptr;
    view_color background;

    // Reads the keys of `layer` (through its parents); missing or mistyped keys keep the current
    // values. Fonts come from `fonts` (none: the font slots stay as they are, and the widths that
    // need a font use an advance of 0).
    void apply_settings(const settings& layer, FontFactory* fonts);
    // The fonts of `face` at `size` into the five slots.
    void set_fonts(FontFactory& fonts, const std::string& face, double size);
};

// Whether two views with these settings lay their text out alike: the four style fonts, the
// syntax and colour-scheme paths, word wrap, tab width, wrap width, both paddings and the
// indentation of wrapped lines are equal.
bool same_layout(const ViewDrawSettings& a, const ViewDrawSettings& b);

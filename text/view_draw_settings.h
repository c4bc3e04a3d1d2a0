#pragma once
// ViewDrawSettings: a view's appearance, read from its settings layer: its fonts, the layout
// inputs (tab and wrap widths, paddings, indentation of wrapped lines) and the drawing options
// (gutter, carets, indent guides, rulers, white space, brackets, scrolling). The view model owns
// it and reads it again whenever its settings change; the renderer and the text control only
// read it. The colour scheme's colour block is copied in by the view from the style services.
//
// Bad values never reach the layout: a number that is not finite leaves its field as it was,
// numbers are clamped before they become integers, the tab width is at least a pixel, each
// padding at most 1000 pixels (and a row at least a pixel high, see layout_record).

#include <cstdint>
#include <string>
#include <vector>

#include "ref_counted.h"
#include "substring.h"
#include "syntax_lexer.h"
#include "view_services.h"

class FontFactory;
class MeasuringFont;
class settings;

// Bits of `indent_guide_flags`.
constexpr uint8_t indent_guide_draw_normal = 0x1;
constexpr uint8_t indent_guide_draw_active = 0x2;
constexpr uint8_t indent_guide_draw_active_stack = 0x4;
// Dotted (rather than solid) normal, single active and other active guides.
constexpr uint8_t indent_guide_dotted_normal = 0x8;
constexpr uint8_t indent_guide_dotted_active_single = 0x10;
constexpr uint8_t indent_guide_dotted_active = 0x20;

enum class caret_style_kind : int32_t { solid = 0, smooth = 1, phase = 2, blink = 3 };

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
    // "draw_white_space": "all" sets both, "selection" the second only.
    uint8_t draw_white_space_all = 0;
    uint8_t draw_white_space_selection = 0;
    uint8_t indent_guide_flags = 0;
    uint8_t drag_text = 1;
    // "draw_shadows" false: the scheme's shadow is not drawn.
    uint8_t draw_shadows = 1;
    // Seconds.
    double caret_blink_interval = 0;
    caret_style_kind caret_style = caret_style_kind::solid;
    // Pixels, each within 0..10.
    int32_t caret_extra_top = 0;
    int32_t caret_extra_bottom = 0;
    int32_t caret_extra_width = 0;
    // Pixel offsets of the rulers.
    std::vector<float> rulers;
    std::string syntax_path;
    std::string color_scheme_path;
    std::string font_face = "#Null";
    double font_size = 10.0;
    // The bits of "font_options" (and the password bit) the fonts were asked with.
    uint32_t font_flags = 0;
    // Regular, bold, italic, bold italic, and the regular font again (every width is measured
    // with it, and the gutter draws with it).
    MeasuringFont* fonts[5] = {};
    // "tab_size" (1..1024, default 4) times the advance of a blank, in pixels; at least 1.
    float tab_width = 10.0f;
    uint8_t word_wrap = 1;
    // "word_wrap" was "auto": the view decides by its syntax (wrap_for_syntax).
    uint8_t word_wrap_auto = 0;
    // "wrap_width" (negative: 0) times the advance of 'm', in pixels; 0 wraps at the view's edge.
    float wrap_width = 0;
    // Whole pixels, each within -1000..1000.
    float line_padding_top = 0;
    float line_padding_bottom = 0;
    uint8_t indent_subsequent_lines = 1;
    // The colour scheme of "color_scheme": its styler (which owns the styles), its "highlight"
    // style and its background. Set by the view from the style services; null without them.
    SP<StyleCache> scheme;
    const Style* highlight_style = nullptr;
    view_color background;
    // The scheme's whole colour block (its styles are owned by `scheme`).
    scheme_view_styles colors;

    // Reads the keys of `layer` (through its parents) in their fixed order; a missing or mistyped
    // key keeps its field unless it has a default. Fonts, tab width and wrap width are set only
    // with a font factory.
    void read_settings(const settings& layer, FontFactory* fonts);
    // After "word_wrap" "auto": wrapping is on unless the syntax's main scope is source code.
    void wrap_for_syntax(substring main_scope);
};

// Whether two views with these settings lay their text out alike: the four style fonts, the
// syntax and colour-scheme paths, word wrap, tab width, wrap width, both paddings and the
// indentation of wrapped lines are equal.
bool same_layout(const ViewDrawSettings& a, const ViewDrawSettings& b);

// Face names warned about in this process (each at most once): for tests.
bool font_face_warned(const std::string& face);

#include "view_draw_settings.h"

#include <algorithm>
#include <cmath>

#include "font_factory.h"
#include "measuring_font.h"
#include "settings.h"

namespace {

void read_flag(const settings& layer, const char* key, uint8_t& out) {
    bool b = false;
    if (layer.get_bool(substring(key), b))
        out = b ? 1 : 0;
}

void read_float(const settings& layer, const char* key, float& out) {
    double d = 0;
    if (layer.get_double(substring(key), d) && std::isfinite(d))
        out = static_cast<float>(d);
}

void read_string(const settings& layer, const char* key, std::string& out) {
    substring s;
    if (layer.get_string(substring(key), s))
        out.assign(s.begin, s.size());
}

double advance(MeasuringFont* font, char32_t c) {
    return font ? static_cast<double>(font->char_width(c)) : 0.0;
}

} // namespace

void ViewDrawSettings::set_fonts(FontFactory& factory, const std::string& face, double size) {
    fonts[0] = factory.font(substring(face), size, 0);
    fonts[1] = factory.font(substring(face), size, FontFactory::bold);
    fonts[2] = factory.font(substring(face), size, FontFactory::italic);
    fonts[3] = factory.font(substring(face), size, FontFactory::bold | FontFactory::italic);
    fonts[4] = fonts[0];
}

void ViewDrawSettings::apply_settings(const settings& layer, FontFactory* factory) {
    read_string(layer, "syntax", syntax_path);
    read_string(layer, "color_scheme", color_scheme_path);
    read_string(layer, "font_face", font_face);
    double size = 0;
    if (layer.get_double(substring("font_size"), size) && std::isfinite(size) && size > 0)
        font_size = size;
    if (factory)
        set_fonts(*factory, font_face, font_size);

    int32_t margin_setting = 0;
    if (layer.get_int(substring("margin"), margin_setting))
        margin = margin_setting;
    read_flag(layer, "line_numbers", line_numbers);
    read_flag(layer, "gutter", gutter);
    read_flag(layer, "fold_buttons", fold_buttons);
    read_flag(layer, "fade_fold_buttons", fade_fold_buttons);
    read_flag(layer, "draw_minimap_border", draw_minimap_border);
    read_flag(layer, "highlight_line", highlight_line);
    read_flag(layer, "scroll_past_end", scroll_past_end);
    read_flag(layer, "draw_debug", draw_debug);
    read_flag(layer, "draw_centered", draw_centered);
    read_flag(layer, "match_brackets", match_brackets);
    read_flag(layer, "match_brackets_content", match_brackets_content);
    read_flag(layer, "match_tags", match_tags);
    read_flag(layer, "match_selection", match_selection);
    read_flag(layer, "want_vertical_scroll_bar", want_vertical_scroll_bar);
    read_flag(layer, "want_horizontal_scroll_bar", want_horizontal_scroll_bar);
    read_flag(layer, "inverse_caret_state", inverse_caret_state);
    read_flag(layer, "word_wrap", word_wrap);
    read_flag(layer, "indent_subsequent_lines", indent_subsequent_lines);
    read_float(layer, "line_padding_top", line_padding_top);
    read_float(layer, "line_padding_bottom", line_padding_bottom);

    int32_t tab_size = 4;
    if (!layer.get_int(substring("tab_size"), tab_size))
        tab_size = 4;
    tab_size = std::clamp(tab_size, 1, 1024);
    tab_width = static_cast<float>(tab_size * advance(fonts[0], U' '));
    double wrap = 0;
    if (!layer.get_double(substring("wrap_width"), wrap) || !std::isfinite(wrap) || wrap < 0)
        wrap = 0;
    wrap_width = static_cast<float>(wrap * advance(fonts[0], U'm'));
}

bool same_layout(const ViewDrawSettings& a, const ViewDrawSettings& b) {
    return std::equal(a.fonts, a.fonts + 4, b.fonts) && a.syntax_path == b.syntax_path &&
           a.color_scheme_path == b.color_scheme_path && a.word_wrap == b.word_wrap &&
           a.tab_width == b.tab_width && a.wrap_width == b.wrap_width &&
           a.line_padding_top == b.line_padding_top &&
           a.line_padding_bottom == b.line_padding_bottom &&
           a.indent_subsequent_lines == b.indent_subsequent_lines;
}

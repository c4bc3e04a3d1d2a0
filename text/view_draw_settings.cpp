/*
 * Fills a view's drawing settings from a settings layer and answers two questions about them:
 * whether a syntax should wrap, and whether two views lay out alike. Small readers write their
 * output only on success, which is how a missing or mistyped key keeps the earlier value; where a
 * default is wanted, it is assigned before the read. The fonts are chosen first, because tab
 * width, wrap width and rulers are multiples of a character's advance in the regular font. With
 * automatic wrapping, wrap_for_syntax has to run after read_settings to settle the final wrap
 * flag.
 */
#include "view_draw_settings.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "font_factory.h"
#include "log.h"
#include "measuring_font.h"
#include "settings.h"
#include "value.h"

namespace {

// A function-local static is built on first use, so the set is ready whenever a caller first needs
// it. It is shared by every view in the process.
std::set<std::string>& warned_font_faces() {
    static std::set<std::string> faces;
    return faces;
}

void warn_once(const std::string& face, const std::string& text) {
    // The face alone is the key, so a face that has already been warned about stays silent even
    // when a later warning would have another reason.
    if (!warned_font_faces().insert(face).second)
        return;
    log_line() << text;
}

// The local keeps a failed read away from out, and the field ends up holding exactly 0 or 1.
void read_flag(const settings& layer, const char* key, uint8_t& out) {
    bool b = false;
    if (layer.get_bool(substring(key), b))
        out = b ? 1 : 0;
}

void read_string(const settings& layer, const char* key, std::string& out) {
    substring s;
    // The characters are copied into out, so the field does not depend on the storage behind s.
    if (layer.get_string(substring(key), s))
        out.assign(s.begin, s.size());
}

// Callers need to tell the two failures apart: an absent number lets the default in the caller's
// variable take effect, while one that is not finite leaves the field alone.
enum class number_read { absent, not_finite, read };

// The number under the key (integer or real): absent when missing or of another type.
number_read read_number_or_not(const settings& layer, const char* key, double& out) {
    const value* v = layer.get(substring(key));
    if (!v || !v->is_number())
        return number_read::absent;
    double d = v->is_integer() ? static_cast<double>(v->as_int64()) : v->as_double();
    if (!std::isfinite(d))
        return number_read::not_finite;
    out = d;
    return number_read::read;
}

// A finite number under the key (integer or real).
bool read_number(const settings& layer, const char* key, double& out) {
    // Folds both failures into false, for fields that keep their value in either case.
    return read_number_or_not(layer, key, out) == number_read::read;
}

// A finite number under the key, clamped to [lo, hi] and truncated toward zero.
bool read_clamped_int(const settings& layer, const char* key, int32_t lo, int32_t hi,
                      int32_t& out) {
    double d = 0;
    if (!read_number(layer, key, d))
        return false;
    // Clamping has to come before the cast, because converting a double outside the int32_t range
    // is undefined. With limits -1000 and 1000, 3.9 gives 3, -2.7 gives -2 and 1e12 gives 1000.
    out = static_cast<int32_t>(std::trunc(std::clamp(d, double(lo), double(hi))));
    return true;
}

// A null font measures 0, so the products below become 0 instead of needing their own null checks.
double advance(MeasuringFont* font, char32_t c) {
    return font ? static_cast<double>(font->char_width(c)) : 0.0;
}

// Measures 'm' alone, which is enough where it is used: the regular font has by then been found to
// give 'i' and 'm' the same advance. The tolerance absorbs rounding noise in the widths.
bool differs(MeasuringFont* a, MeasuringFont* b) {
    return std::fabs(advance(a, U'm') - advance(b, U'm')) >= 0.001;
}

constexpr double max_padding = 1000.0;

} // namespace

bool font_face_warned(const std::string& face) {
    return warned_font_faces().count(face) != 0;
}

// Some fields are reset to a default on every call and others keep what they had, so the result
// can depend on the previous read. Keep the fonts ahead of everything that measures with them, and
// keep later overrides, such as the one for indent guides, behind what they override.
void ViewDrawSettings::read_settings(const settings& layer, FontFactory* factory) {
    read_string(layer, "syntax", syntax_path);

    // Fonts.
    font_face = "Consolas";
    // The face has just been reset, so removing the key brings the default back; syntax_path above
    // keeps its last value instead.
    read_string(layer, "font_face", font_face);
    // A size that is no finite number keeps the one before; a missing one is the default.
    double size = 10.0;
    // When the key is absent, size is still 10.0 and that is stored. A size of 200 is stored as
    // 128, and one of 0 as 2.
    if (read_number_or_not(layer, "font_size", size) != number_read::not_finite)
        font_size = std::clamp(size, 2.0, 128.0);
    uint32_t flags = 0;
    bool no_bold = false;
    bool no_italic = false;
    if (const value* options = layer.get(substring("font_options")); options && options->is_array())
        for (const value& word : options->as_array()) {
            if (!word.is_string())
                continue;
            // The option bits add up over the list. The two "no_" words are also remembered as
            // booleans, because they decide below which of the four fonts are replaced.
            flags |= font_option_flag(word.str());
            no_bold = no_bold || word.as_string() == "no_bold";
            no_italic = no_italic || word.as_string() == "no_italic";
        }
    bool password = false;
    if (layer.get_bool(substring("password"), password) && password)
        flags |= font_option_password;
    // Recorded even without a factory, in which case the fonts themselves stay as they were.
    font_flags = flags;
    if (factory) {
        float points = static_cast<float>(font_size);
        substring face(font_face);
        MeasuringFont* regular = factory->get_font(face, points, flags);
        // Each style starts as the regular font, so any path that does not pick another one still
        // leaves every slot usable.
        MeasuringFont* bold = regular;
        MeasuringFont* italic = regular;
        MeasuringFont* bold_italic = regular;
        // Equal advances of a narrow and a wide letter are taken as the sign of a monospace face.
        // A null regular font measures 0 for both and passes as well.
        bool mono = std::fabs(advance(regular, U'i') - advance(regular, U'm')) < 0.001;
        const std::string quoted = "font face \"" + font_face + "\"";
        // With both styles turned off, the styled fonts would be discarded anyway, so they are not
        // requested.
        if (mono && !(no_bold && no_italic)) {
            bold = factory->get_font(face, points, flags | font_option_bold);
            italic = factory->get_font(face, points, flags | font_option_italic);
            bold_italic =
                factory->get_font(face, points, flags | font_option_bold | font_option_italic);
            const char* which = nullptr;
            // A style whose advance differs from the regular one would move text when it is
            // applied, so it falls back to a style that fits. If regular is 8 wide and only bold
            // and bold italic are 8.5, bold becomes regular, bold italic becomes italic, and the
            // warning names "bold".
            if (differs(bold, regular)) {
                bold = regular;
                // When bold and italic both fail, bold italic is dropped without being measured.
                if (differs(italic, regular)) {
                    italic = bold_italic = regular;
                    which = "bold and italic";
                } else {
                    if (differs(bold_italic, regular))
                        bold_italic = italic;
                    which = "bold";
                }
            } else if (differs(italic, regular)) {
                italic = regular;
                if (differs(bold_italic, regular))
                    bold_italic = bold;
                which = "italic";
            } else if (differs(bold_italic, regular)) {
                bold_italic = bold;
                which = "italic bold";
            }
            if (which)
                warn_once(font_face, quoted + " has different widths for " + which +
                                         " characters, disabling to prevent text reflow");
        } else if (!mono && !(font_face.size() > 0 && font_face[0] == '#') &&
                   font_face != "system") {
            // Proportional faces use the regular font for all styles. The condition above exempts
            // "system" and names starting with '#' from the warning, but not from the fallback.
            warn_once(font_face, quoted + " is not monospace, disabling bold and italic to "
                                          "prevent text reflow");
        }
        // Bold italic loses only its bold half here and its italic half in the next step. With
        // both words set, it ends as the regular font.
        if (no_bold) {
            bold = regular;
            bold_italic = italic;
        }
        if (no_italic) {
            italic = regular;
            bold_italic = bold;
        }
        fonts[0] = regular;
        fonts[1] = bold;
        fonts[2] = italic;
        fonts[3] = bold_italic;
        // The measuring font is the same pointer as the regular one, so later code can take widths
        // from this slot.
        fonts[4] = regular;
    }

    // Tab width: a blank without advance still leaves tab stops a pixel apart.
    double tab_size = 4;
    // The column count is truncated, not the pixel width: 4.9 columns of 7.5 pixels make 30. A
    // missing key counts as 4 columns, and without a factory the old width stays.
    if (read_number_or_not(layer, "tab_size", tab_size) != number_read::not_finite && factory)
        tab_width =
            std::max(1.0f, static_cast<float>(std::trunc(std::clamp(tab_size, 1.0, 1024.0)) *
                                              advance(fonts[4], U' ')));
    double wrap = 0;
    // A missing key gives 0 here, not the previous width. For example, 80 columns with an 'm' of
    // 7.5 pixels give 600.
    if (read_number_or_not(layer, "wrap_width", wrap) != number_read::not_finite && factory)
        // Negative is 0; far beyond any screen is still a float.
        wrap_width = static_cast<float>(std::clamp(wrap, 0.0, 1e6) * advance(fonts[4], U'm'));

    // "word_wrap": "auto", "true" and "false" as strings, or a bool.
    substring wrap_word;
    // A string is tried first. An unknown word changes neither flag and does not fall through to
    // the bool. "auto" leaves word_wrap at its old value until wrap_for_syntax decides.
    if (layer.get_string(substring("word_wrap"), wrap_word)) {
        if (wrap_word == substring("auto")) {
            word_wrap_auto = 1;
        } else if (wrap_word == substring("true") || wrap_word == substring("false")) {
            word_wrap_auto = 0;
            word_wrap = wrap_word == substring("true") ? 1 : 0;
        }
    } else {
        bool b = false;
        if (layer.get_bool(substring("word_wrap"), b)) {
            word_wrap_auto = 0;
            word_wrap = b ? 1 : 0;
        }
    }

    read_flag(layer, "draw_centered", draw_centered);
    read_flag(layer, "match_brackets", match_brackets);
    read_flag(layer, "match_brackets_content", match_brackets_content);
    read_flag(layer, "match_tags", match_tags);
    read_flag(layer, "match_selection", match_selection);
    read_flag(layer, "indent_subsequent_lines", indent_subsequent_lines);
    read_flag(layer, "line_numbers", line_numbers);
    // The result is ignored because a failed read leaves margin unchanged.
    read_clamped_int(layer, "margin", -1000000, 1000000, margin);
    read_flag(layer, "gutter", gutter);
    read_flag(layer, "fold_buttons", fold_buttons);
    read_flag(layer, "fade_fold_buttons", fade_fold_buttons);
    read_flag(layer, "draw_debug", draw_debug);
    read_flag(layer, "scroll_past_end", scroll_past_end);
    read_flag(layer, "highlight_line", highlight_line);
    read_flag(layer, "want_vertical_scroll_bar", want_vertical_scroll_bar);
    read_flag(layer, "want_horizontal_scroll_bar", want_horizontal_scroll_bar);
    double padding = 0;
    // Rounding goes down and not toward zero, so -0.5 becomes -1. The limits are whole numbers, so
    // the result stays within them.
    if (read_number(layer, "line_padding_top", padding))
        line_padding_top =
            static_cast<float>(std::floor(std::clamp(padding, -max_padding, max_padding)));
    if (read_number(layer, "line_padding_bottom", padding))
        line_padding_bottom =
            static_cast<float>(std::floor(std::clamp(padding, -max_padding, max_padding)));
    read_flag(layer, "draw_minimap_border", draw_minimap_border);
    read_string(layer, "color_scheme", color_scheme_path);
    read_flag(layer, "draw_shadows", draw_shadows);

    // Indent guides.
    indent_guide_flags =
        indent_guide_dotted_normal | indent_guide_dotted_active_single | indent_guide_dotted_active;
    // Options modify the dotted default 0x38. "draw_active" makes it 0x3E, and "solid" then leaves
    // 0x06. Drawing words only set bits and solid words only clear others, so the order of the
    // list does not matter.
    if (const value* options = layer.get(substring("indent_guide_options"));
        options && options->is_array())
        for (const value& word : options->as_array()) {
            if (!word.is_string())
                continue;
            const std::string& w = word.as_string();
            if (w == "draw_normal")
                indent_guide_flags |= indent_guide_draw_normal;
            else if (w == "draw_active")
                indent_guide_flags |= indent_guide_draw_active | indent_guide_draw_active_stack;
            else if (w == "draw_active_single")
                indent_guide_flags |= indent_guide_draw_active;
            else if (w == "solid")
                indent_guide_flags &= ~(indent_guide_dotted_normal | indent_guide_dotted_active |
                                        indent_guide_dotted_active_single);
            else if (w == "normal_solid")
                indent_guide_flags &= ~indent_guide_dotted_normal;
            else if (w == "active_solid")
                indent_guide_flags &= ~indent_guide_dotted_active;
            else if (w == "active_single_solid")
                indent_guide_flags &= ~indent_guide_dotted_active_single;
            else
                log_line() << "Unknown indent guide option: " << w;
        }
    bool draw_guides = true;
    // This has to follow the options, since it cancels whatever they switched on.
    if (layer.get_bool(substring("draw_indent_guides"), draw_guides) && !draw_guides)
        indent_guide_flags = 0;

    // Rulers: columns to whole pixels. A list with a member that is no finite number leaves the
    // rulers as they were.
    if (const value* list = layer.get(substring("rulers")); list && list->is_array()) {
        // Offsets are collected aside and moved into the field only after the whole list has
        // passed, so a bad member cannot leave half a list behind.
        std::vector<float> pixels;
        bool valid = true;
        for (const value& column : list->as_array()) {
            // Anything that is not a number becomes NAN, so one finite test rejects wrong types
            // and bad numbers alike.
            double c = column.is_integer() ? static_cast<double>(column.as_int64())
                       : column.is_real()  ? column.as_double()
                                           : NAN;
            if (!std::isfinite(c)) {
                valid = false;
                break;
            }
            pixels.push_back(
                static_cast<float>(std::floor(std::clamp(c, -1e6, 1e6) * advance(fonts[4], U' '))));
        }
        if (valid)
            rulers = std::move(pixels);
    } else {
        // A missing key, or one that is not a list, removes the rulers, as an empty list does.
        rulers.clear();
    }

    substring white_space;
    // Both flags are cleared first, so a missing key or any other word turns the drawing off.
    draw_white_space_all = 0;
    draw_white_space_selection = 0;
    if (layer.get_string(substring("draw_white_space"), white_space)) {
        if (white_space == substring("all"))
            draw_white_space_all = draw_white_space_selection = 1;
        else if (white_space == substring("selection"))
            draw_white_space_selection = 1;
    }
    read_flag(layer, "inverse_cursor_state", inverse_caret_state);
    // Both keys write the same field, so this one wins when both are present.
    read_flag(layer, "inverse_caret_state", inverse_caret_state);
    double blink = 0;
    if (read_number(layer, "caret_blink_interval", blink))
        caret_blink_interval = blink;

    // A missing or unknown word leaves the style at blink.
    caret_style = caret_style_kind::blink;
    bool wide = false;
    substring style_word;
    if (layer.get_string(substring("caret_style"), style_word)) {
        if (style_word == substring("smooth"))
            caret_style = caret_style_kind::smooth;
        else if (style_word == substring("phase"))
            caret_style = caret_style_kind::phase;
        else if (style_word == substring("blink"))
            caret_style = caret_style_kind::blink;
        else if (style_word == substring("wide") || style_word == substring("solid"))
            caret_style = caret_style_kind::solid;
        // "wide" is the solid style plus extra width, which is applied further down.
        wide = style_word == substring("wide");
    }
    bool wide_setting = false;
    // When present, this key overrides the style word both ways: false cancels the widening asked
    // for by "wide".
    if (layer.get_bool(substring("wide_caret"), wide_setting))
        wide = wide_setting;
    read_clamped_int(layer, "caret_extra_top", -1000, 1000, caret_extra_top);
    read_clamped_int(layer, "caret_extra_bottom", -1000, 1000, caret_extra_bottom);
    int32_t extra_width = 0;
    // Whether the key was present matters below: a wide caret is one pixel more than the key's
    // value, or 1 without it. The sum starts from the setting and not from the field, so repeated
    // reads do not make the caret grow.
    bool has_extra_width = read_clamped_int(layer, "caret_extra_width", -1000, 1000, extra_width);
    if (wide)
        caret_extra_width = (has_extra_width ? extra_width : 0) + 1;
    else if (has_extra_width)
        caret_extra_width = extra_width;
    caret_extra_top = std::clamp(caret_extra_top, 0, 10);
    caret_extra_bottom = std::clamp(caret_extra_bottom, 0, 10);
    // The wider limits above only keep the conversion in range; this sets the final bounds. A wide
    // caret with an extra width of 10 makes 11 and is cut back to 10.
    caret_extra_width = std::clamp(caret_extra_width, 0, 10);
    read_flag(layer, "drag_text", drag_text);
}

void ViewDrawSettings::wrap_for_syntax(substring main_scope) {
    // An explicit true or false in the settings stands, whatever the syntax.
    if (!word_wrap_auto)
        return;
    // The selector "- source": wrap everything whose scope is not source code.
    substring source("source");
    // The length is tested first, so neither the prefix nor the character after it is read past
    // the end. "source", "source.python" and "source text" match; "sources" and "text.html" do
    // not.
    bool is_source = main_scope.size() >= source.size() &&
                     substring(main_scope.begin, main_scope.begin + source.size()) == source &&
                     (main_scope.size() == source.size() || main_scope[source.size()] == '.' ||
                      main_scope[source.size()] == ' ');
    word_wrap = is_source ? 0 : 1;
}

bool same_layout(const ViewDrawSettings& a, const ViewDrawSettings& b) {
    // Fonts are compared by pointer, so separate font objects count as different even if they
    // measure alike. The fifth slot is left out because read_settings makes it equal to the first.
    return std::equal(a.fonts, a.fonts + 4, b.fonts) && a.syntax_path == b.syntax_path &&
           a.color_scheme_path == b.color_scheme_path && a.word_wrap == b.word_wrap &&
           a.tab_width == b.tab_width && a.wrap_width == b.wrap_width &&
           a.line_padding_top == b.line_padding_top &&
           a.line_padding_bottom == b.line_padding_bottom &&
           a.indent_subsequent_lines == b.indent_subsequent_lines;
}

/*
 * Computes the style of the elements of a document tree. The user-agent sheet, the control sheet
 * and the text of the style elements are parsed and sorted separately, then applied in that order,
 * with the style attribute last, so a later source overrides an earlier one. Declarations write
 * into a css_specified_style whose lengths keep their units; once all are applied it is resolved
 * to pixels and stored in the element. The tree is walked depth first, parents before children,
 * because children start from the parent's values. Custom properties sit in one table shared by
 * the whole walk, and what an element binds is undone when the walk leaves it.
 */
#include "html/css_cascade.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "html/html_document.h"
#include "html/html_font.h"

using minihtml::element_node;

// Rule order matters little here: '*' has specificity 0, so after sorting it precedes the tag
// rules (specificity 1), which override its display. Margins in em are measured against the
// element's own font size: an h1 inside 16px text is 32px high and gets margins of 0.67 × 32 =
// 21.44px.
const char html_control_user_agent_css[] =
    "* { display: inline }\n"
    "html { display: block; background-color: #fff; font-size: 16px; line-height: 1.2 }\n"
    "style, head { display: none }\n"
    "body { display: block; margin: 8px }\n"
    "b, strong { font-weight: bold }\n"
    "i, em, var { font-style: italic }\n"
    "a { text-decoration: underline; color: blue }\n"
    "big { font-size: 1.2em }\n"
    "small { font-size: 0.86em }\n"
    "ul, ol { display: block; margin: 1.12em 0; padding-left: 40px }\n"
    "li { display: list-item }\n"
    "code, tt { font-family: monospace }\n"
    "u { text-decoration: underline }\n"
    "p { display: block; margin: 1em 0 }\n"
    "div { display: block }\n"
    "h1 { display: block; font-size: 2em; font-weight: bold; margin: 0.67em 0 }\n"
    "h2 { display: block; font-size: 1.5em; font-weight: bold; margin: 0.83em 0 }\n"
    "h3 { display: block; font-size: 1.17em; font-weight: bold; margin: 1em 0 }\n"
    "h4 { display: block; font-size: 1em; font-weight: bold; margin: 1.33em 0 }\n"
    "h5 { display: block; font-size: 0.83em; font-weight: bold; margin: 1.67em 0 }\n"
    "h6 { display: block; font-size: 0.67em; font-weight: bold; margin: 2.33em 0 }\n";

namespace {

// Marks a border colour nobody has set; css_specified_style::resolve puts the text colour in its
// place.
constexpr uint32_t unset_color = 0x00FFFFFF;

// Compares whole words byte for byte, so "Bold" is not "bold".
bool is(substring s, const char* literal) {
    return s.view() == literal;
}

// 3 is number_kind | length_kind: a bare number, as in "margin: 0", passes as a length.
bool is_length(const css_value& v) {
    return (v.kind & 3) != 0;
}
// Quoted strings have the same kind as bare words, so they pass too.
bool is_keyword(const css_value& v) {
    return v.kind == css_value::string_kind;
}
// 12 is string_kind | function_kind, since a name or a hash is held as a string. This is only a
// first filter; to_packed_color decides whether the value really is a colour.
bool is_color_value(const css_value& v) {
    return (v.kind & 12) != 0;
}

// A bare number counts as pixels: "margin: 8" gives 8px.
css_length length_of(const css_value& v) {
    return v.kind == css_value::number_kind ? css_length{v.number, css_unit::px}
                                            : css_length{v.number, v.unit};
}

// Lengths past this many pixels are cut to it, so that layout coordinates stay finite whatever a
// sheet says.
constexpr float max_length = 1e6f;
// In pixels, and applied where font-size is set. Lengths in em multiply the font size, so they are
// still cut to max_length afterwards.
constexpr float max_font_size = 10000;

float resolve(const css_length& l, float font_size, float root_font_size) {
    float v =
        css_resolve_length(css_value::make_length(l.value, l.unit), font_size, root_font_size);
    // NaN needs its own test because std::clamp would return it unchanged. Infinity is cut to 1e6,
    // so callers that use infinity as a marker must test for it before calling.
    return std::isnan(v) ? 0.0f : std::clamp(v, -max_length, max_length);
}

// The four sides of a 1-to-4-value shorthand in CSS order.
int side_source(size_t count, int side) {
    // Rows are the number of values less one, columns are top, right, bottom, left. With "1px 2px
    // 3px" the left side reads map[2][3] = 1, the second value, 2px. The count must be 1 to 4.
    static const int map[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    return map[count - 1][side];
}

// names and values are parallel arrays of n entries. An unknown word leaves out as it was, so the
// value of an earlier declaration stays in force.
bool keyword_of(const char* const* names, const int* values, size_t n, substring word, int& out) {
    for (size_t i = 0; i < n; ++i)
        if (is(word, names[i])) {
            out = values[i];
            return true;
        }
    return false;
}

// Knows two styles, 0 for none and 1 for solid; on any other word out is untouched and the caller
// keeps the old style.
bool border_style_of(substring word, int32_t& out) {
    if (is(word, "none")) {
        out = 0;
        return true;
    }
    if (is(word, "solid")) {
        out = 1;
        return true;
    }
    return false;
}

bool color_of(const css_value& v, const css_variable_scope& scope, uint32_t& out) {
    return is_color_value(v) && v.to_packed_color(&scope.table, out);
}

// "inherit": copies the property (all parts of a shorthand) from the parent.
void inherit(substring p, const css_specified_style& parent, const css_style& ps,
             css_specified_style& t) {
    // The parent's resolved values are already pixels and are handed on as such: a 2em margin on a
    // parent with a 16px font is inherited as 32px, whatever the child's font size.
    auto px = [](double v) { return css_length{v, css_unit::px}; };
    // Calls copy for the sides that p names, four for the shorthand or one for a single side, and
    // returns whether p matched. The else-if chain below does its work inside these conditions,
    // which is why their bodies are empty.
    auto sides = [&](const char* prefix, const char* suffix, auto&& copy) {
        static const char* const names[4] = {"top", "right", "bottom", "left"};
        // Prefix "border" with suffix "style" gives "border-style" here and "border-top-style" and
        // so on below; an empty suffix gives "margin" and "margin-top".
        std::string all = std::string(prefix) + (suffix[0] ? std::string("-") + suffix : "");
        if (is(p, all.c_str())) {
            for (int i = 0; i < 4; ++i)
                copy(i);
            return true;
        }
        for (int i = 0; i < 4; ++i) {
            std::string one =
                std::string(prefix) + "-" + names[i] + (suffix[0] ? "-" : "") + suffix;
            if (is(p, one.c_str())) {
                copy(i);
                return true;
            }
        }
        return false;
    };
    // Font families and line height come from the parent's specified style, most others from its
    // resolved one. A line height in em therefore keeps its unit and is measured again with the
    // child's font size.
    if (is(p, "font-family"))
        t.font_families = parent.font_families;
    else if (is(p, "font-size"))
        t.font_size = ps.font_size;
    else if (is(p, "font-weight"))
        t.bold = ps.bold != 0;
    else if (is(p, "font-style"))
        t.italic = ps.italic != 0;
    else if (is(p, "text-decoration"))
        t.underline = ps.underline != 0;
    else if (is(p, "color"))
        t.color = ps.color;
    else if (is(p, "background-color"))
        t.background_color = ps.background_color;
    else if (is(p, "display"))
        t.display = ps.display;
    else if (is(p, "position"))
        t.position = ps.position;
    else if (is(p, "line-height"))
        t.line_height = parent.line_height;
    else if (is(p, "width"))
        t.width = ps.width < 0 ? css_auto_length : px(ps.width);
    else if (is(p, "height"))
        t.height = ps.height < 0 ? css_auto_length : px(ps.height);
    else if (is(p, "top") || is(p, "right") || is(p, "bottom") || is(p, "left")) {
        int i = is(p, "top") ? 0 : is(p, "right") ? 1 : is(p, "bottom") ? 2 : 3;
        // An infinite offset survives this copy, and resolve() passes positive infinity through
        // again.
        t.offsets[i] = px(ps.offsets[i]);
    } else if (sides("margin", "", [&](int i) { t.margins[i] = px(ps.margins[i]); })) {
    } else if (sides("padding", "", [&](int i) { t.paddings[i] = px(ps.paddings[i]); })) {
    } else if (sides("border", "style", [&](int i) { t.border_styles[i] = ps.border_styles[i]; })) {
    } else if (sides("border", "width",
                     [&](int i) { t.border_widths[i] = px(ps.border_widths[i]); })) {
    } else if (sides("border", "color", [&](int i) { t.border_colors[i] = ps.border_colors[i]; })) {
    } else if (sides("border", "", [&](int i) {
                   t.border_widths[i] = px(ps.border_widths[i]);
                   t.border_styles[i] = ps.border_styles[i];
                   t.border_colors[i] = ps.border_colors[i];
               })) {
    } else if (is(p, "border-radius")) {
        // Corners run clockwise from the top left, the order of the names below.
        for (int i = 0; i < 4; ++i)
            t.corner_radii[i] = px(ps.corner_radii[i]);
    } else {
        static const char* const corners[4] = {"border-top-left-radius", "border-top-right-radius",
                                               "border-bottom-right-radius",
                                               "border-bottom-left-radius"};
        // A property that matches no corner either is unknown, and "inherit" on it changes
        // nothing.
        for (int i = 0; i < 4; ++i)
            if (is(p, corners[i]))
                t.corner_radii[i] = px(ps.corner_radii[i]);
    }
}

// A side property "<prefix>-<side>[-<suffix>]": the side, or -1.
int side_of(substring p, const char* prefix, const char* suffix) {
    // The index returned is the position in the style's side arrays: "border-left-width" with
    // prefix "border" and suffix "width" gives 3. With an empty suffix that same name does not
    // match, because whole names are compared.
    static const char* const names[4] = {"top", "right", "bottom", "left"};
    for (int i = 0; i < 4; ++i) {
        std::string one = std::string(prefix) + "-" + names[i] + (suffix[0] ? "-" : "") + suffix;
        if (is(p, one.c_str()))
            return i;
    }
    return -1;
}

// Checks the values of a property before writing to t, so a declaration with a bad value is
// ignored and whatever an earlier rule set remains. Lengths keep their units here, except
// font-size, which becomes pixels at once.
void apply_values(substring p, const css_value_list& v, const css_specified_style& parent,
                  css_specified_style& t, const css_variable_scope& scope) {
    size_t n = v.size();
    if (n == 0)
        return;
    const css_value& first = v[0];
    bool one_length = n == 1 && is_length(first);
    bool one_keyword = n == 1 && is_keyword(first);

    if (is(p, "font-family")) {
        // A longer list is dropped whole, not shortened.
        if (n > 20)
            return;
        // Collected aside so that one item of another kind leaves the old list intact. The names
        // still point into the CSS text, which must outlive their use.
        std::vector<substring> families;
        for (const css_value& f : v) {
            if (f.kind != css_value::string_kind)
                return;
            families.push_back(f.text);
        }
        t.font_families = std::move(families);
    } else if (is(p, "font-size")) {
        if (!one_length)
            return;
        // An em refers to the parent's size, not to t.font_size, so several font-size rules on one
        // element replace each other instead of multiplying. With a 16px parent, 1.2em gives
        // 19.2px; 12pt gives 16px.
        double size = first.number;
        if (first.kind == css_value::length_kind) {
            switch (first.unit) {
            case css_unit::em:
                size *= parent.font_size;
                break;
            case css_unit::rem:
                // While the root element itself is being styled, this is still the value from the
                // initial style, as the root's own size is recorded after its declarations.
                size *= parent.root_font_size;
                break;
            case css_unit::pt:
                size *= 4.0 / 3.0;
                break;
            default:
                break;
            }
        }
        // Clamped as a double first, since a double beyond the range of float has no defined
        // conversion.
        t.font_size = std::isnan(size)
                          ? 0.0f
                          : static_cast<float>(std::clamp(size, 0.0, double(max_font_size)));
    } else if (is(p, "font-weight")) {
        // Any other single word turns bold off, while a number such as 700 is no keyword and
        // leaves it alone. Italic and underline below follow the same pattern.
        if (one_keyword)
            t.bold = is(first.text, "bold");
    } else if (is(p, "font-style")) {
        if (one_keyword)
            t.italic = is(first.text, "italic");
    } else if (is(p, "text-decoration")) {
        if (one_keyword)
            t.underline = is(first.text, "underline");
    } else if (is(p, "color") || is(p, "background-color")) {
        uint32_t c;
        if (n == 1 && color_of(first, scope, c))
            (is(p, "color") ? t.color : t.background_color) = c;
    } else if (is(p, "display")) {
        // The codes in values do not follow the order of the names: inline is 0 and block is 1.
        static const char* const names[] = {"block", "inline", "list-item", "none"};
        static const int values[] = {1, 0, 2, 3};
        if (one_keyword)
            keyword_of(names, values, 4, first.text, t.display);
    } else if (is(p, "position")) {
        static const char* const names[] = {"static", "relative"};
        static const int values[] = {0, 1};
        if (one_keyword)
            keyword_of(names, values, 2, first.text, t.position);
    } else if (is(p, "top") || is(p, "right") || is(p, "bottom") || is(p, "left")) {
        int i = is(p, "top") ? 0 : is(p, "right") ? 1 : is(p, "bottom") ? 2 : 3;
        if (one_length)
            t.offsets[i] = length_of(first);
    } else if (is(p, "margin") || is(p, "padding") || is(p, "border-width") ||
               is(p, "border-radius")) {
        // n is at least 1 after the test at the top, so with this limit it stays in the range
        // side_source needs.
        if (n > 4 || !std::all_of(v.begin(), v.end(), is_length))
            return;
        // The same mapping serves corners, which start at the top left: "border-radius: 1px 2px"
        // gives 1px to top-left and bottom-right, 2px to the other two.
        css_length* target = is(p, "margin")         ? t.margins
                             : is(p, "padding")      ? t.paddings
                             : is(p, "border-width") ? t.border_widths
                                                     : t.corner_radii;
        for (int i = 0; i < 4; ++i)
            target[i] = length_of(v[size_t(side_source(n, i))]);
    } else if (is(p, "border-style")) {
        if (n > 4)
            return;
        // Filled completely before the style is touched, so one unknown word leaves all four sides
        // unchanged.
        int32_t styles[4];
        for (size_t i = 0; i < n; ++i)
            if (!is_keyword(v[i]) || !border_style_of(v[i].text, styles[i]))
                return;
        for (int i = 0; i < 4; ++i)
            t.border_styles[i] = styles[side_source(n, i)];
    } else if (is(p, "border-color")) {
        if (n > 4)
            return;
        uint32_t colors[4];
        for (size_t i = 0; i < n; ++i)
            if (!color_of(v[i], scope, colors[i]))
                return;
        for (int i = 0; i < 4; ++i)
            t.border_colors[i] = colors[side_source(n, i)];
    } else if (is(p, "line-height")) {
        if (one_length)
            t.line_height = length_of(first);
    } else if (is(p, "width") || is(p, "height")) {
        if (one_length)
            (is(p, "width") ? t.width : t.height) = length_of(first);
    } else if (int i = side_of(p, "margin", ""); i >= 0) {
        if (one_length)
            t.margins[i] = length_of(first);
    } else if (int i = side_of(p, "padding", ""); i >= 0) {
        if (one_length)
            t.paddings[i] = length_of(first);
    } else if (int i = side_of(p, "border", "style"); i >= 0) {
        if (one_keyword)
            border_style_of(first.text, t.border_styles[i]);
    } else if (int i = side_of(p, "border", "width"); i >= 0) {
        if (one_length)
            t.border_widths[i] = length_of(first);
    } else if (int i = side_of(p, "border", "color"); i >= 0) {
        uint32_t c;
        if (n == 1 && color_of(first, scope, c))
            t.border_colors[i] = c;
    } else if (is(p, "border") || side_of(p, "border", "") >= 0) {
        // A width (a length, never a bare number), then optionally a style, then a colour.
        if (n > 3 || first.kind != css_value::length_kind)
            return;
        // These starting values never reach t: style is stored only when a second value was read,
        // c only when a third was.
        int32_t style = 0;
        uint32_t c = 0;
        // The order of the values is fixed. In "1px red" the second word is no border style, so
        // the whole declaration is dropped.
        if (n >= 2 && (!is_keyword(v[1]) || !border_style_of(v[1].text, style)))
            return;
        if (n >= 3 && !color_of(v[2], scope, c))
            return;
        // -1 for the plain "border", which then sets all four sides; "border-left" gives 3 and
        // skips the others.
        int only = side_of(p, "border", "");
        for (int i = 0; i < 4; ++i) {
            if (only >= 0 && i != only)
                continue;
            t.border_widths[i] = length_of(first);
            // "border: 2px" changes the width alone and keeps the style and colour set by earlier
            // rules.
            if (n >= 2)
                t.border_styles[i] = style;
            if (n >= 3)
                t.border_colors[i] = c;
        }
    } else {
        static const char* const corners[4] = {"border-top-left-radius", "border-top-right-radius",
                                               "border-bottom-right-radius",
                                               "border-bottom-left-radius"};
        for (int i = 0; i < 4; ++i)
            if (is(p, corners[i]) && one_length)
                t.corner_radii[i] = length_of(first);
    }
}

// Looks for wanted as a whole word, so "item" is not found in "items". Two blanks in a row merely
// yield an empty word between them.
bool has_class_word(substring classes, const std::string& wanted) {
    // An attribute without a value is an empty range that may have no bytes behind it at all.
    const char* p = classes.begin;
    for (;;) {
        // The end is tested before the byte is read, so an empty range is never dereferenced.
        const char* word_end = p;
        while (word_end < classes.end && *word_end != ' ')
            ++word_end;
        if (substring(p, word_end).view() == wanted)
            return true;
        if (word_end == classes.end)
            return false;
        // word_end is at a blank inside the range here, so p reaches the end at most; after a
        // trailing blank one empty word is compared and the loop stops.
        p = word_end + 1;
    }
}

// Returns -1 for a missing, unreadable, negative or non-finite value, the same sign that inherit()
// takes as "auto" for widths and heights.
double attribute_number(const element_node& e, const unsigned char* name) {
    const substring* text = e.attribute(name);
    if (!text)
        return -1;
    // strtod needs a terminating zero, which a substring of the document does not have. It stops
    // at the first character that does not fit, so "120px" reads as 120.
    std::string copy = text->to_string();
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || !std::isfinite(value) || value < 0)
        return -1;
    return std::min(value, double(max_length));
}

} // namespace

css_specified_style css_specified_style::initial() {
    return css_specified_style();
}

// Called on a copy of the parent's style. Fields not listed here keep the parent's value: fonts,
// text colour, underline, line height and root font size. A new property that must not be
// inherited has to be added to this list.
void css_specified_style::reset_non_inherited() {
    css_specified_style fresh;
    display = fresh.display;
    position = fresh.position;
    background_color = fresh.background_color;
    for (int i = 0; i < 4; ++i) {
        offsets[i] = fresh.offsets[i];
        margins[i] = fresh.margins[i];
        paddings[i] = fresh.paddings[i];
        border_styles[i] = fresh.border_styles[i];
        border_widths[i] = fresh.border_widths[i];
        border_colors[i] = fresh.border_colors[i];
        corner_radii[i] = fresh.corner_radii[i];
    }
    width = fresh.width;
    height = fresh.height;
}

// Must run after the last declaration, because em lengths use the final font size and unset border
// colours use the final text colour.
void css_specified_style::resolve(css_style& out) const {
    out.display = display;
    out.position = position;
    out.background_color = background_color;
    out.bold = bold;
    out.italic = italic;
    out.font_size = font_size;
    out.underline = underline;
    out.color = color;
    float fs = font_size;
    float rfs = root_font_size;
    for (int i = 0; i < 4; ++i) {
        // Positive infinity must bypass resolve_length, which would cut it to 1e6 and turn the
        // marker into a real offset.
        out.offsets[i] = std::isinf(offsets[i].value) && offsets[i].value > 0
                             ? std::numeric_limits<float>::infinity()
                             : resolve_length(offsets[i]);
        out.margins[i] = ::resolve(margins[i], fs, rfs);
        out.paddings[i] = ::resolve(paddings[i], fs, rfs);
        out.border_styles[i] = border_styles[i];
        out.border_widths[i] = ::resolve(border_widths[i], fs, rfs);
        out.border_colors[i] = border_colors[i] == unset_color ? color : border_colors[i];
        out.corner_radii[i] = ::resolve(corner_radii[i], fs, rfs);
    }
    out.line_height = ::resolve(line_height, fs, rfs);
    // An infinite width means auto and leaves out.width as the caller set it. That is how the size
    // attributes of an image survive when no rule gives a size.
    if (!std::isinf(width.value))
        out.width = resolve_length(width);
    if (!std::isinf(height.value))
        out.height = resolve_length(height);
    out.font_face = font_face;
}

float css_specified_style::resolve_length(const css_length& l) const {
    // The leading :: is needed: a plain resolve would find the member function instead of the
    // helper above.
    return ::resolve(l, font_size, root_font_size);
}

// Saves the old value in undo just the first time this list sees the name. If an element sets --x
// twice, undo still holds the value from before the element, not the first of its two.
void css_variable_scope::bind(const std::string& name, const css_value_list& values,
                              undo_list& undo) {
    bool recorded = std::any_of(undo.begin(), undo.end(),
                                [&](const auto& entry) { return entry.first == name; });
    auto it = table.find(name);
    if (!recorded) {
        // An empty optional records that the name did not exist, so restore erases it instead of
        // leaving an empty list.
        if (it == table.end())
            undo.emplace_back(name, std::nullopt);
        else
            undo.emplace_back(name, it->second);
    }
    // Must follow the saving above, which reads the value this overwrites.
    table[name] = values;
}

// Brings the table back to its state before the binds in undo. The saved lists are moved out and
// undo is emptied, so a second call does nothing.
void css_variable_scope::restore(undo_list& undo) {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
        if (it->second)
            table[it->first] = std::move(*it->second);
        else
            table.erase(it->first);
    }
    undo.clear();
}

// Ids, classes and tags act as digits in base 256: "#menu li.item" gives 65536 + 256 + 1 = 65793.
// There is no cap per digit, so 256 classes weigh as much as one id.
uint32_t css_selector_specificity(const css_selector& selector) {
    uint32_t sum = 0;
    for (const css_compound_selector& c : selector)
        sum += (c.has_id ? 65536u : 0u) + 256u * static_cast<uint32_t>(c.classes.size()) +
               (c.has_tag ? 1u : 0u);
    return sum;
}

bool css_compound_matches(const css_compound_selector& c, const element_node& e) {
    if (c.has_id) {
        const substring* id = e.attribute(minihtml::names::id);
        if (!id || id->view() != c.id)
            return false;
    }
    // Compared exactly as written in the selector; no case is folded here.
    if (c.has_tag && minihtml::name_text(e.tag).view() != c.tag)
        return false;
    if (!c.classes.empty()) {
        const substring* classes = e.attribute(minihtml::names::class_);
        if (!classes)
            return false;
        for (const std::string& cls : c.classes)
            if (!has_class_word(*classes, cls))
                return false;
    }
    return true;
}

// Works from the last compound, which must match e itself, outwards through the ancestors. Taking
// the nearest matching ancestor is enough without backtracking: descendant is the one relation,
// and the nearest choice leaves the most ancestors for the remaining compounds.
bool css_selector_matches(const css_selector& selector, const element_node& e) {
    if (selector.empty() || !css_compound_matches(selector.back(), e))
        return false;
    const element_node* at = &e;
    // The decrement sits in the condition, so i runs from size - 2 down to 0 and a selector of one
    // compound skips the loop.
    for (size_t i = selector.size() - 1; i-- > 0;) {
        // Steps up before testing, so one element cannot serve two compounds: "div div" needs two
        // nested ones.
        at = at->parent;
        while (at && !css_compound_matches(selector[i], *at))
            at = at->parent;
        if (!at)
            return false;
    }
    return true;
}

// Files each rule under one key of its last compound: the id, else the first class, else the tag.
// An element lacking that key cannot match, so its other buckets need no look. "ul li.item" is
// filed under the class "item". Positions refer to the list as it is now, so sort it before
// building the index and do not reorder it afterwards.
css_rule_index::css_rule_index(const css_rule_list& rules) {
    for (size_t i = 0; i < rules.size(); ++i) {
        const css_selector& selector = rules[i].selector;
        if (selector.empty())
            continue; // matches nothing
        const css_compound_selector& last = selector.back();
        auto position = uint32_t(i);
        if (last.has_id)
            m_by_id[last.id].push_back(position);
        else if (!last.classes.empty())
            m_by_class[last.classes.front()].push_back(position);
        else if (last.has_tag)
            m_by_tag[last.tag].push_back(position);
        else
            m_everywhere.push_back(position);
    }
}

// Fills out with the positions of rules that might match e, in ascending order. Only one key of
// each rule has been checked, so the caller must still test the whole selector.
void css_rule_index::candidates(const element_node& e, std::vector<uint32_t>& out) const {
    out.clear();
    std::vector<const std::vector<uint32_t>*> taken;
    auto add = [&](const buckets& map, std::string_view key) {
        if (auto it = map.find(key); it != map.end())
            taken.push_back(&it->second);
    };
    if (!m_everywhere.empty())
        taken.push_back(&m_everywhere);
    if (!m_by_id.empty())
        if (const substring* id = e.attribute(minihtml::names::id))
            add(m_by_id, id->view());
    if (!m_by_tag.empty())
        add(m_by_tag, minihtml::name_text(e.tag).view());
    if (!m_by_class.empty())
        if (const substring* classes = e.attribute(minihtml::names::class_)) {
            // Words split as has_class_word splits them. A valueless attribute is an empty
            // range that may have no bytes behind it.
            const char* p = classes->begin;
            for (;;) {
                const char* word_end = p;
                while (word_end < classes->end && *word_end != ' ')
                    ++word_end;
                add(m_by_class, std::string_view(p, size_t(word_end - p)));
                if (word_end == classes->end)
                    break;
                p = word_end + 1;
            }
        }
    // Each bucket once, however often the element names a class; a rule sits in one bucket only.
    std::sort(taken.begin(), taken.end());
    // Sorting by address brings equal pointers together, so class="a a" contributes its bucket
    // once.
    taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
    for (const std::vector<uint32_t>* bucket : taken)
        out.insert(out.end(), bucket->begin(), bucket->end());
    // A single bucket is already ascending, as the rules were filed in order. Several must be
    // merged, or a weaker rule could be applied after a stronger one.
    if (taken.size() > 1)
        std::sort(out.begin(), out.end());
}

void css_rule_list::sort_by_specificity() {
    // Rules are applied from first to last and later writes win. The sort must be stable so that,
    // at equal specificity, the rule written later still comes later.
    std::stable_sort(begin(), end(), [](const css_rule& a, const css_rule& b) {
        return css_selector_specificity(a.selector) < css_selector_specificity(b.selector);
    });
}

void css_apply_declaration(const css_declaration& d, const css_specified_style& parent,
                           const css_style& parent_style, css_specified_style& target,
                           css_variable_scope& scope, css_variable_scope::undo_list& undo) {
    // values may point into scratch, so it has to live until apply_values has returned.
    css_value_list scratch;
    const css_value_list* values = css_substitute_variables(d.values, &scope.table, scratch);
    // Also reached by custom properties: "--a: var(--b)" with --b unknown binds nothing, and an
    // inherited --a stays visible.
    if (!values)
        return;
    if (d.property.size() >= 2 && d.property.begin[0] == '-' && d.property.begin[1] == '-') {
        // Bound as written: var() inside is substituted where the property is used.
        scope.bind(d.property.to_string(), d.values, undo);
        return;
    }
    // Tested after substitution, so a variable whose value is "inherit" works as well. Among
    // several values the word has no such effect.
    if (values->size() == 1 && (*values)[0].kind == css_value::inherit_kind) {
        inherit(d.property, parent, parent_style, target);
        return;
    }
    apply_values(d.property, *values, parent, target, scope);
}

namespace minihtml {

namespace {

// One element on the path from the root to the current one. undo holds what its declarations
// changed in the shared variable table; next_child is the index of the next child to visit, text
// nodes included.
struct style_frame {
    element_node* element;
    css_specified_style specified;
    std::vector<css_declaration> inline_declarations;
    css_variable_scope::undo_list undo;
    size_t next_child = 0;
};

// Appends all text below e in document order. An explicit stack keeps deep nesting off the call
// stack, and children are pushed last to first so that the first is popped first.
void append_text_content(const element_node& e, std::string& out) {
    std::vector<const dom_node*> stack;
    for (auto it = e.children.rbegin(); it != e.children.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        const dom_node* n = stack.back();
        stack.pop_back();
        if (auto* t = dynamic_cast<const text_node*>(n)) {
            out.append(t->text.begin, t->text.size());
        } else {
            // Whatever is not a text node is taken for an element without a check, so a further
            // node type would need its own case here.
            auto* el = static_cast<const element_node*>(n);
            for (auto it = el->children.rbegin(); it != el->children.rend(); ++it)
                stack.push_back(it->get());
        }
    }
}

// Compares what the choice of a face depends on. The order of the families counts, because the
// first available one wins. An unneeded false merely costs another lookup.
bool same_font_request(const css_specified_style& a, const css_specified_style& b) {
    if (a.font_size != b.font_size || a.bold != b.bold || a.italic != b.italic ||
        a.font_families.size() != b.font_families.size())
        return false;
    for (size_t i = 0; i < a.font_families.size(); ++i)
        if (!(a.font_families[i] == b.font_families[i]))
            return false;
    return true;
}

} // namespace

void document::apply_styles(substring user_agent_css, substring control_css,
                            const css_specified_style& initial) {
    if (!root)
        return;
    // User agent, control, document, in rising priority. Each list is sorted by itself, so a plain
    // tag rule of the document beats even an id rule of the control sheet.
    css_rule_list lists[3];
    css_parser(user_agent_css).parse_stylesheet(lists[0]);
    lists[0].sort_by_specificity();
    css_parser(control_css).parse_stylesheet(lists[1]);
    lists[1].sort_by_specificity();
    // The parsed rules point into these texts, which live until styling is done.
    std::vector<std::unique_ptr<std::string>> style_texts;
    for (element_node* style : find_elements_by_tag(names::style)) {
        // Each text has its own allocation because the rules point at its bytes. Strings held
        // directly in the vector could move their short contents when it grows.
        style_texts.push_back(std::make_unique<std::string>());
        append_text_content(*style, *style_texts.back());
        css_parser(substring(*style_texts.back())).parse_stylesheet(lists[2]);
    }
    // Sorted once after the last style element, so all of them compete as a single sheet in
    // document order.
    lists[2].sort_by_specificity();

    const css_rule_index indexes[3] = {css_rule_index(lists[0]), css_rule_index(lists[1]),
                                       css_rule_index(lists[2])};
    std::vector<uint32_t> candidates;

    css_style initial_style;
    initial.resolve(initial_style);
    css_variable_scope scope;

    std::vector<style_frame> stack;
    // Styles one element and leaves its frame on the stack. The parent arguments must not refer
    // into the stack, since the push may move the frames.
    auto style_one = [&](element_node& e, const css_specified_style& parent_specified,
                         const css_style& parent_style) {
        stack.push_back(style_frame{&e, parent_specified, {}, {}, 0});
        style_frame& f = stack.back();
        css_specified_style& specified = f.specified;
        // The frame began as a copy of the parent's specified style; this drops the parts that are
        // not inherited.
        specified.reset_non_inherited();
        for (size_t l = 0; l < std::size(lists); ++l) {
            indexes[l].candidates(e, candidates);
            for (uint32_t position : candidates) {
                const css_rule& rule = lists[l][position];
                if (css_selector_matches(rule.selector, e))
                    for (const css_declaration& d : *rule.declarations)
                        css_apply_declaration(d, parent_specified, parent_style, specified, scope,
                                              f.undo);
            }
        }
        if (const substring* inline_style = e.attribute(names::style)) {
            css_parser(*inline_style).parse_declarations(f.inline_declarations);
            for (const css_declaration& d : f.inline_declarations)
                css_apply_declaration(d, parent_specified, parent_style, specified, scope, f.undo);
        }
        // Has to come after the root's declarations and before resolve: with "font-size: 20px" on
        // the root, 1rem is 20px for its own margins and for all descendants.
        if (&e == root.get())
            specified.root_font_size = specified.font_size;
        // When the request equals the parent's, the face copied along with the parent's style is
        // simply kept. If the parent has no face, the lookup is tried again.
        if (!(parent_specified.font_face && same_font_request(specified, parent_specified))) {
            specified.font_face = nullptr;
            if (factory) {
                face_style style = (specified.bold ? face_bold : face_regular) |
                                   (specified.italic ? face_italic : face_regular);
                font_face* face = nullptr;
                for (substring family : specified.font_families)
                    if (factory->has_font(family)) {
                        face = factory->get_font(family, specified.font_size, style);
                        // Stops at the first family the factory has, even if get_font gave no
                        // face; the serif fallback below then covers that case.
                        break;
                    }
                if (!face)
                    face = factory->get_font(substring("serif"), specified.font_size, style);
                if (face)
                    faces.push_back(face);
                specified.font_face = face;
            }
        }
        css_style style;
        // The attributes go in before resolve, so a width or height from CSS overwrites them. -1
        // stands for a missing one.
        if (e.tag == names::img) {
            style.width = attribute_number(e, names::width);
            style.height = attribute_number(e, names::height);
        }
        specified.resolve(style);
        e.style = style;
    };

    css_specified_style root_parent = initial;
    style_one(*root, root_parent, initial_style);
    // Each round either styles the next child of the top frame or, when none is left, closes that
    // frame. next_child has already moved on when a child is pushed, so the parent later resumes
    // behind it.
    while (!stack.empty()) {
        style_frame& f = stack.back();
        element_node* e = f.element;
        element_node* child = nullptr;
        // The cast yields null for text nodes, which are skipped.
        while (f.next_child < e->children.size() && !child)
            child = dynamic_cast<element_node*>(e->children[f.next_child++].get());
        if (child) {
            // The parent's frame may move when the stack grows; copy what the child reads.
            css_specified_style parent_specified = f.specified;
            style_one(*child, parent_specified, e->style);
            continue;
        }
        // Runs after all descendants are styled, because they see this element's variables, and
        // before the next sibling, which must not.
        scope.restore(f.undo);
        stack.pop_back();
    }
}

} // namespace minihtml

box_border css_style::borders() const {
    box_border b;
    for (int i = 0; i < 4; ++i) {
        b.styles[i] = border_styles[i];
        // A border without a style has no width, whatever border-width says.
        b.widths[i] = border_styles[i] == 0 ? 0.0f : border_widths[i];
        b.colors[i] = css_packed_to_color(border_colors[i]);
    }
    return b;
}

// Swaps red and blue: 0xAARRGGBB becomes 0xAABBGGRR, so 0xFF112233 turns into 0xFF332211.
color css_packed_to_color(uint32_t argb) {
    uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return r | (g << 8) | (b << 16) | (a << 24);
}

/*
 * Turns the strings of a color scheme into colours and style rules. Each string is parsed as a CSS
 * colour and packed into 32 bits; one that fails is logged with its place in the source and
 * becomes 0, which some callers treat as "no colour given". A rule definition passes its strings
 * through this path and fills in a rule, with a 256-step table when it lists several foregrounds.
 * The ordering of rules lets equal styles be recognised wherever they were written.
 */
#include "color_scheme.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "log.h"

namespace {

// Adding 0.5 rounds to the nearest: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, cut to 255.
uint8_t to_byte(float component) {
    // Values outside 0..1 (brightening adjusters) are clamped first: a float out of a byte's range
    // has no defined conversion.
    return uint8_t(std::clamp(component, 0.0f, 1.0f) * 255 + 0.5f);
}

color pack(const float_color& c) {
    return make_color(to_byte(c.r), to_byte(c.g), to_byte(c.b), to_byte(c.a));
}

void log_unparsed_color(const SchemeString& value) {
    std::string text = "Unable to parse color value " + value.text + " at ";
    append_scheme_origin(text, value);
    log_line() << text;
}

// Compares the components of two colours in the order red, green, blue, alpha.
int compare_colors(const float_color& a, const float_color& b) {
    const float x[4] = {a.r, a.g, a.b, a.a};
    const float y[4] = {b.r, b.g, b.b, b.a};
    for (int i = 0; i < 4; ++i) {
        if (x[i] < y[i])
            return -1;
        if (y[i] < x[i])
            return 1;
    }
    return 0;
}

// The text must not be empty, as its first character is read unchecked; parse_scheme_color returns
// early for that. Text starting with '#' skips the CSS parser, and other text must parse to
// exactly one value.
bool read_css_color(const SchemeString& value, const css_variable_table* variables, color& out) {
    substring text(value.text);
    if (text.begin[0] == '#')
        return parse_css_color_keyword(text, out);
    css_parser parser(text);
    css_value_list values;
    parser.parse_value(substring("color"), values);
    float_color c;
    if (values.size() != 1 || !values[0].to_color(variables, c))
        return false;
    out = pack(c);
    return true;
}

} // namespace

void append_scheme_origin(std::string& out, const SchemeString& value) {
    out += value.source_file;
    out += ':';
    if (value.line < 0)
        out += "unknown";
    else
        out += std::to_string(value.line + 1) + ":" + std::to_string(value.column + 1);
}

// Where a rule was written takes no part, so rules differing only in that are equivalent.
// Gradients compare by address, so two tables with equal colours still differ; std::less gives
// unrelated pointers a total order, which a plain < does not promise.
bool scheme_rule_less::operator()(const SchemeRule& a, const SchemeRule& b) const {
    if (a.foreground_gradient != b.foreground_gradient)
        return std::less<const color_gradient*>()(a.foreground_gradient.get(),
                                                  b.foreground_gradient.get());
    if (int c = compare_colors(a.foreground, b.foreground))
        return c < 0;
    if (int c = compare_colors(a.selection_foreground, b.selection_foreground))
        return c < 0;
    if (int c = compare_colors(a.background, b.background))
        return c < 0;
    if (a.font_style_set != b.font_style_set)
        return a.font_style_set < b.font_style_set;
    if (a.bold != b.bold)
        return a.bold < b.bold;
    return a.italic < b.italic;
}

// Empty text gives 0 silently and a failure gives 0 with a log line. A colour whose four channels
// are all 0 looks the same to the caller.
color parse_scheme_color(const SchemeString& value, const css_variable_table* variables) {
    if (value.text.empty())
        return 0;
    color out = 0;
    if (!read_css_color(value, variables, out)) {
        log_unparsed_color(value);
        return 0;
    }
    return out;
}

// Leaves destination as it was when the result is 0, so a default set beforehand survives.
void parse_scheme_color_into(const SchemeString& value, const css_variable_table* variables,
                             float_color& destination) {
    color c = parse_scheme_color(value, variables);
    if (c != 0)
        destination = float_color_from_color(c);
}

// The base counts as opaque: its alpha is ignored and the result's is 1. Red 1 at alpha 0.5 over
// red 0 gives 0.5.
float_color blend_over(const float_color& colour, const float_color& base) {
    float a = colour.a;
    return float_color{(1 - a) * base.r + a * colour.r, (1 - a) * base.g + a * colour.g,
                       (1 - a) * base.b + a * colour.b, 1};
}

// Writes destination in either case, with the unchanged base when there is no colour.
void parse_scheme_color_over(const SchemeString& value, const float_color& base,
                             const css_variable_table* variables, float_color& destination) {
    color c = parse_scheme_color(value, variables);
    destination = c != 0 ? blend_over(float_color_from_color(c), base) : base;
}

std::shared_ptr<const color_gradient> make_color_gradient(const std::vector<float_color>& stops) {
    auto table = std::make_shared<color_gradient>();
    if (stops.empty())
        return table;
    std::vector<float_color> hsl;
    hsl.reserve(stops.size());
    for (const float_color& c : stops)
        hsl.push_back(rgb_to_hsl(c));
    size_t n = hsl.size();
    for (int i = 0; i < 256; ++i) {
        float_color mixed = hsl[0];
        if (n > 1) {
            float t = float(i) / 255;
            float segments = float(n - 1);
            size_t j = 1;
            // Finds the segment holding t. With 3 stops, i = 128 gives t = 0.502, just past 1/2,
            // so j becomes 2 and g is about 0.004, close to the middle stop. Stopping at n - 1
            // keeps j a valid index at t = 1.
            while (j < n - 1 && t > float(j) / segments)
                ++j;
            float g = (t - float(j - 1) / segments) * segments;
            const float_color& a = hsl[j - 1];
            const float_color& b = hsl[j];
            mixed = float_color{(1 - g) * a.r + g * b.r, (1 - g) * a.g + g * b.g,
                                (1 - g) * a.b + g * b.b, (1 - g) * a.a + g * b.a};
        }
        table->colors[i] = pack(hsl_to_rgb(mixed));
    }
    return table;
}

// Writes just the fields whose strings are present, so out keeps its earlier values for the rest.
void SchemeRuleDefinition::to_rule(const css_variable_table* variables,
                                   bool implicit_selection_foreground, SchemeRule& out) const {
    if (!foreground.empty()) {
        out.foreground = float_color_from_color(parse_scheme_color(foreground, variables));
        out.source_file = foreground.source_file;
        out.source_line = foreground.line;
        out.source_column = foreground.column;
    }
    // A list with a single entry makes no gradient. An entry that fails to parse still takes its
    // place as a stop of colour 0.
    if (foreground_list.size() > 1) {
        std::vector<float_color> stops;
        stops.reserve(foreground_list.size());
        for (const SchemeString& entry : foreground_list)
            stops.push_back(float_color_from_color(parse_scheme_color(entry, variables)));
        out.foreground_gradient = make_color_gradient(stops);
    }
    if (!background.empty())
        out.background = float_color_from_color(parse_scheme_color(background, variables));
    if (!selection_foreground.empty())
        out.selection_foreground =
            float_color_from_color(parse_scheme_color(selection_foreground, variables));
    if (!font_style.empty()) {
        out.font_style_set = 1;
        // "reset" marks the style as set but leaves bold and italic as they were in out.
        if (font_style.text != "reset") {
            for_each_scheme_word(font_style.text, [&](std::string_view word) {
                if (word == "bold")
                    out.bold = 1;
                else if (word == "italic")
                    out.italic = 1;
            });
        }
    }
    // Comes after both colours are handled: an explicit selection foreground wins, and the copy
    // needs the parsed foreground.
    if (implicit_selection_foreground && !foreground.empty() && selection_foreground.empty())
        out.selection_foreground = out.foreground;
}

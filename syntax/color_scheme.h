#pragma once
// The colour scheme model: texts read from scheme files with their origin, rule definitions as
// read, and the converted rules that style resolution merges. Colour values are evaluated by the
// CSS reader of the mini-HTML engine, so schemes can use names, rgb()/hsl() and color() with the
// scheme's own variables.
//
// Throughout, a float_color whose four components are all 0 means "not set": it never overrides
// anything, and a value that parses to transparent black counts as absent.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "color.h"
#include "html/css.h"
#include "style.h"

// A text taken from a scheme file and where it came from. Line and column are zero-based; -1 when
// the reader keeps no position (property lists).
struct SchemeString {
    std::string text;
    std::string source_file;
    int16_t line = -1;
    int16_t column = -1;

    bool empty() const { return text.empty(); }
};

// A converted rule: the unit style resolution merges.
struct SchemeRule {
    // Set when the foreground is a list of several colours; shared, never changed once built.
    std::shared_ptr<const color_gradient> foreground_gradient;
    float_color foreground;
    float_color selection_foreground;
    float_color background;
    uint8_t font_style_set = 0;
    uint8_t bold = 0;
    uint8_t italic = 0;
    // Where the foreground was defined.
    std::string source_file;
    int16_t source_line = 0;
    int16_t source_column = 0;
};

// Orders merged rules by everything that shows (gradient pointer, the three colours component by
// component, the font-style bytes), never by source location, so that scopes resolving to the
// same look share one Style.
struct scheme_rule_less {
    bool operator()(const SchemeRule& a, const SchemeRule& b) const;
};

// One rule as a scheme file gives it.
struct SchemeRuleDefinition {
    SchemeString scope;
    SchemeString foreground;
    // Filled when the file gives an array of colours: a gradient along the text.
    std::vector<SchemeString> foreground_list;
    SchemeString background;
    SchemeString selection_foreground;
    SchemeString font_style;

    // Converts the definition, laying what it sets over `out`. With the implicit selection
    // foreground flag, a rule with a foreground and no selection foreground uses the foreground
    // for selected text too.
    void to_rule(const css_variable_table* variables, bool implicit_selection_foreground,
                 SchemeRule& out) const;
};

// The colour of a scheme value; transparent black (unset) for an empty text and, after logging
// "Unable to parse color value ..." with the value's origin, for a text that is no colour.
color parse_scheme_color(const SchemeString& value, const css_variable_table* variables);
// Writes the colour into `destination` only when it is set.
void parse_scheme_color_into(const SchemeString& value, const css_variable_table* variables,
                             float_color& destination);
// Writes the colour composited over `base` (opaque), or `base` itself when it is unset.
void parse_scheme_color_over(const SchemeString& value, const float_color& base,
                             const css_variable_table* variables, float_color& destination);
// The colour composited over `base` by its alpha; the result is opaque.
float_color blend_over(const float_color& colour, const float_color& base);

// Calls `fn` with each word of `text` (split at blanks and tabs; empty words skipped).
template <class Fn> void for_each_scheme_word(std::string_view text, Fn&& fn) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(" \t", pos);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > pos)
            fn(text.substr(pos, end - pos));
        pos = end + 1;
    }
}

// Appends where a scheme value came from: "file:line:column" (one-based), or "file:unknown" when
// the reader keeps no position.
void append_scheme_origin(std::string& out, const SchemeString& value);

// The 256-entry foreground table of a list of colours, interpolated in hue, saturation,
// lightness and alpha between neighbours (the hue as a plain number, not round the circle).
std::shared_ptr<const color_gradient> make_color_gradient(const std::vector<float_color>& stops);

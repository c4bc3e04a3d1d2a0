#pragma once
// Theme rules: what one rule of a theme file selects (a class string, attributes that must be set
// or clear, ancestors) and the values it gives the selected controls' properties, plainly, computed
// from the colour scheme, animated towards a target or stepped through keyframes.
//
// Matching: a selector class holding several blank-separated names matches a control whose class
// string holds those names in the same order (not necessarily adjacent); a single name must equal
// the control's whole class string; an empty class matches every control. Parent selectors match
// ancestors outermost-first as written, each one nearer the control than the one before, with any
// number of controls between them.
//
// UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "color.h"
#include "substring.h"
#include "value.h"

class control;
class theme;

// The attribute names themes may test, each one bit of a control's attribute set.
enum : uint64_t {
    attribute_hover = 0x1,
    attribute_pressed = 0x2,
    attribute_clicked = 0x4,
    attribute_selected = 0x8,
    attribute_expanded = 0x10,
    attribute_horizontal = 0x20,
    attribute_left = 0x40,
    attribute_right = 0x80,
    attribute_dark = 0x100,
    attribute_dirty = 0x200,
    attribute_file_dark = 0x400,
    attribute_file_medium_dark = 0x800,
    attribute_file_medium = 0x1000,
    attribute_file_light = 0x2000,
    attribute_expandable = 0x4000,
    attribute_transient = 0x8000,
    attribute_selectable = 0x10000,
    attribute_panel_visible = 0x20000,
};

// The bit of an attribute name (exact comparison); 0 for a name not in the vocabulary.
uint64_t theme_attribute_bit(substring name);

struct theme_selector {
    std::string class_string; // names separated by single blanks; empty matches any class
    uint64_t required = 0;
    uint64_t excluded = 0;

    // Reads "class" (when a string) and "attributes" of a rule or parent map, appending a message
    // to `errors` for each malformed part and skipping it.
    static void parse(const value_object& map, theme_selector& out,
                      std::vector<std::string>& errors);
};

// A colour computed from one of the theme's scheme colours, read each time a rule applies.
struct theme_color_function {
    enum kind_t : int32_t { foreground = 1, background = 2, accent = 3 };
    enum operation_t : int32_t { blend = 0, grayscale = 1, alpha = 2 };

    theme* owner = nullptr; // not owned: rules live inside their theme
    int32_t kind = accent;
    int32_t operation = alpha;

    // The scheme colour changed by the argument, as an [r, g, b, a] value; an argument of the
    // wrong kind or out of range leaves the scheme colour unchanged.
    value operator()(const value& argument) const;
};

// The pure colour operations behind theme_color_function, exposed for tests.
color theme_blend_color(color scheme, const value& argument);
color theme_grayscale_color(color scheme, const value& argument);
color theme_alpha_color(color scheme, const value& argument);

struct theme_rule {
    struct plain_value {
        std::string name;
        value v;
    };
    struct computed_value {
        std::string name;
        theme_color_function function;
        value argument;
    };
    struct animated_value {
        std::string name;
        value target;
        float speed = 0;
        int32_t interpolation = 0; // 0 linear, 1 smoothstep
    };
    struct keyframed_value {
        std::string name;
        std::vector<value> keyframes;
        double frame_time = 1.0 / 30;
        bool loop = true;
    };

    theme_selector selector;
    std::vector<theme_selector> parents; // outermost first, as written
    std::vector<plain_value> plain;
    std::vector<computed_value> computed;
    std::vector<animated_value> animated;
    std::vector<keyframed_value> keyframed;
    bool base = false;
    bool enabled = true;
    bool has_settings = false;

    static bool matches(const theme_selector& selector, const control& c);
    // Sets the rule's values on the control when it and its parent selectors match. Properties the
    // control's class lacks are logged ("no such prop ...") and skipped; properties the control
    // refuses to take from a theme are skipped silently.
    void apply(control& c, bool animate) const;
};

// Class strings compare by bytes, a prefix before its extensions: the order of the class index.
bool theme_class_less(substring a, substring b);

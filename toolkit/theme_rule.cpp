/*
 * Reads selectors from theme maps, tests them against controls, and sets or animates the
 * properties of a control that matches. Parsing turns attribute names into two bit masks, so
 * checking a control's attributes takes two mask tests. Applying a rule checks the control first,
 * then walks up its parents, and only then touches properties, so a failed match changes nothing.
 * Computed values go through the colour functions, which ask the owning theme for its scheme
 * colour at that moment.
 */
#include "theme_rule.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "class_info.h"
#include "clock.h"
#include "control.h"
#include "control_animation.h"
#include "log.h"
#include "property_animation.h"
#include "theme.h"
#include "value_conversions.h"

namespace {

struct attribute_name {
    const char* name;
    uint64_t bit;
};

constexpr attribute_name attribute_names[] = {
    {"hover", attribute_hover},
    {"pressed", attribute_pressed},
    {"clicked", attribute_clicked},
    {"selected", attribute_selected},
    {"expanded", attribute_expanded},
    {"horizontal", attribute_horizontal},
    {"left", attribute_left},
    {"right", attribute_right},
    {"dark", attribute_dark},
    {"dirty", attribute_dirty},
    {"file_dark", attribute_file_dark},
    {"file_medium_dark", attribute_file_medium_dark},
    {"file_medium", attribute_file_medium},
    {"file_light", attribute_file_light},
    {"expandable", attribute_expandable},
    {"transient", attribute_transient},
    {"selectable", attribute_selectable},
    {"panel_visible", attribute_panel_visible},
};

// Whether the selector's names occur among the control's, in order.
bool names_in_order(std::string_view selector, std::string_view control_names) {
    // Neither cursor moves back, so a control name is used up once it has been compared. Selector
    // "a c d" fits "a b c d", but "a b b" fails against "a b c": the first b is spent and c is no
    // match.
    size_t c = 0;
    size_t s = 0;
    while (s <= selector.size()) {
        size_t s_end = std::min(selector.find(' ', s), selector.size());
        std::string_view want = selector.substr(s, s_end - s);
        bool found = false;
        while (!found && c <= control_names.size()) {
            size_t c_end = std::min(control_names.find(' ', c), control_names.size());
            found = control_names.substr(c, c_end - c) == want;
            c = c_end + 1;
        }
        if (!found)
            return false;
        s = s_end + 1;
    }
    return true;
}

bool has_blank(substring s) {
    return s.view().find(' ') != std::string_view::npos;
}

// Two numbers count as equal within a relative 1e-7; other values by value equality. An integer
// target of a real property ("opacity": {"target": 1, ...}) is reached like a real one, so that
// re-applying does not restart the animation.
bool theme_values_equal(const value& current, const value& target) {
    if (current.is_number() && target.is_number() && (current.is_real() || target.is_real())) {
        auto number = [](const value& v) {
            return v.is_real() ? v.as_double() : static_cast<double>(v.as_int64());
        };
        double a = number(current);
        double b = number(target);
        // The floor of 1 makes the tolerance an absolute 1e-7 for small numbers, where a purely
        // relative one would shrink to nothing near zero. 5.00000001 against 5 differs by 1e-8 and
        // counts as equal.
        double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
        return std::fabs(a - b) <= 1e-7 * scale;
    }
    return current == target;
}

uint8_t float_to_byte(float x) {
    return static_cast<uint8_t>(static_cast<int32_t>(x * 255 + 0.5f));
}

color pack(const float_color& f) {
    return make_color(float_to_byte(f.r), float_to_byte(f.g), float_to_byte(f.b),
                      float_to_byte(f.a));
}

} // namespace

uint64_t theme_attribute_bit(substring name) {
    for (const attribute_name& a : attribute_names)
        if (name == substring(a.name))
            return a.bit;
    return 0;
}

bool theme_class_less(substring a, substring b) {
    return a.compare(b) < 0;
}

// A class that is missing or not a string leaves out.class_string as it was, without a message;
// attribute bits are added to the masks already in `out`.
void theme_selector::parse(const value_object& map, theme_selector& out,
                           std::vector<std::string>& errors) {
    if (const value* c = value_object_find(map, "class"); c && c->is_string())
        out.class_string = c->as_string();
    const value* attributes = value_object_find(map, "attributes");
    if (!attributes)
        return;
    if (!attributes->is_array()) {
        errors.emplace_back("Attributes must be an array");
        return;
    }
    for (const value& a : attributes->as_array()) {
        if (!a.is_string()) {
            errors.emplace_back("Attribute values must be strings");
            continue;
        }
        substring name = a.str();
        bool negated = !name.empty() && name[0] == '!';
        if (negated)
            ++name.begin;
        uint64_t bit = theme_attribute_bit(name);
        if (bit == 0) {
            errors.emplace_back("Unknown attribute value");
            continue;
        }
        (negated ? out.excluded : out.required) |= bit;
    }
}

// ---- colour functions ----

color theme_blend_color(color scheme, const value& argument) {
    color c = 0;
    if (!argument.is_array() || !color_from_value(argument, c))
        return scheme;
    return pack(color_blend(float_color_from_color(scheme), float_color_from_color(c)));
}

color theme_grayscale_color(color scheme, const value& argument) {
    if (!argument.is_number())
        return scheme;
    double p = argument.is_integer() ? static_cast<double>(argument.as_int64())
                                     : std::trunc(argument.as_double());
    // Written as a negated range test so that NaN, for which both comparisons are false, is turned
    // away too.
    if (!(p >= 0 && p <= 100))
        return scheme;
    float_color hsl = rgb_to_hsl(float_color_from_color(scheme));
    // The g slot carries the saturation here. At p = 100 it becomes 0 and only the lightness is
    // left: (200, 100, 50) turns into (125, 125, 125), halfway between its largest and smallest
    // channel.
    hsl.g = hsl.g - static_cast<float>(p / 100) * hsl.g;
    return pack(hsl_to_rgb(hsl));
}

color theme_alpha_color(color scheme, const value& argument) {
    if (!argument.is_number())
        return scheme;
    double a =
        argument.is_integer() ? static_cast<double>(argument.as_int64()) : argument.as_double();
    if (!(a >= 0 && a <= 1))
        return scheme;
    // The alpha byte sits on top and replaces the scheme's own alpha rather than scaling it; 0.5
    // gives 128.
    return (scheme & 0x00ffffffu) | color(static_cast<int32_t>(a * 255 + 0.5)) << 24;
}

value theme_color_function::operator()(const value& argument) const {
    color scheme = owner ? owner->scheme_color(kind) : make_color(0, 0, 0);
    switch (operation) {
    case blend:
        return color_to_value(theme_blend_color(scheme, argument));
    case grayscale:
        return color_to_value(theme_grayscale_color(scheme, argument));
    default:
        return color_to_value(theme_alpha_color(scheme, argument));
    }
}

// ---- matching and applying ----

bool theme_rule::matches(const theme_selector& selector, const control& c) {
    if (!selector.class_string.empty()) {
        substring names(c.class_string());
        substring want(selector.class_string);
        // The blank is looked for in the control's class, not in the selector's: a control with
        // one name needs an exact match, so a selector of several names can't fit it.
        if (has_blank(names) ? !names_in_order(want.view(), names.view()) : !(names == want))
            return false;
    }
    uint64_t a = c.attributes();
    return (a & selector.required) == selector.required && (a & selector.excluded) == 0;
}

void theme_rule::apply(control& c, bool animate) const {
    if (!matches(selector, c))
        return;
    control* ancestor = c.parent();
    // Selectors are tried innermost first, each taking the nearest ancestor that fits. That leaves
    // the most ancestors for the outer ones, so no backtracking is needed: parents a, b against
    // the chain b, a, b take the inner b, then a.
    for (size_t i = parents.size(); i-- > 0;) {
        while (ancestor && !matches(parents[i], *ancestor))
            ancestor = ancestor->parent();
        if (!ancestor)
            return;
        // Stepping up keeps one ancestor from serving two parent selectors.
        ancestor = ancestor->parent();
    }

    const class_info* record = c.get_class_info();
    void* owner = static_cast<control*>(&c);
    // The property the entry may set, or null (logged when the class lacks it).
    auto settable = [&](const std::string& name) -> const property* {
        const property* p = class_info::find_property(record, name);
        if (!p) {
            log_line() << "no such prop " << name << " for " << selector.class_string;
            return nullptr;
        }
        return c.accepts_theme_property(name) ? p : nullptr;
    };
    auto set_now = [&](const std::string& name, const property* p, const value& v) {
        // An animation still running would write over the new value at its next step, so it is
        // removed first.
        c.remove_animation(name);
        p->set(owner, v);
    };
    // -1 means the clock hasn't been read yet. It is read at most once per call, so animations
    // started together share one start time.
    double stamp = -1;
    auto now = [&] {
        if (stamp < 0)
            stamp = static_cast<double>(clock_now_ms()) / 1000.0;
        return stamp;
    };

    for (const plain_value& e : plain)
        if (const property* p = settable(e.name))
            set_now(e.name, p, e.v);
    for (const computed_value& e : computed)
        if (const property* p = settable(e.name))
            set_now(e.name, p, e.function(e.argument));
    for (const animated_value& e : animated) {
        const property* p = settable(e.name);
        if (!p)
            continue;
        // A speed that is not a positive number would never arrive (or divide into NaN): such a
        // value is set at once, like a plain one.
        bool can_animate = std::isfinite(e.speed) && e.speed > 0;
        if (!animate || !can_animate) {
            set_now(e.name, p, e.target);
            continue;
        }
        // While an animation runs, the value may only be passing through the target on its way
        // elsewhere, so equality counts only when there is none.
        if (!c.find_animation(e.name) && theme_values_equal(p->get(owner), e.target))
            continue;
        c.add_animation(property_animation::make(&c, p, e.target, now(), e.speed, e.interpolation));
    }
    for (const keyframed_value& e : keyframed) {
        const property* p = settable(e.name);
        if (!p || e.keyframes.empty())
            continue;
        // A loop has no final frame to rest on, so it runs even in an apply without animation;
        // frames that play once jump to the last one.
        if (!animate && !e.loop) {
            set_now(e.name, p, e.keyframes.back());
            continue;
        }
        c.add_animation(std::make_unique<keyframed_property_animation>(now(), e.frame_time, e.loop,
                                                                       e.keyframes, &c, p));
    }
}

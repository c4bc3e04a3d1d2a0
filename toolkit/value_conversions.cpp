/*
 * Moves points, rectangles, colours and grid cells into and out of the dynamic value type. The
 * writers build arrays of fixed length. The readers branch on the kind and length of the value,
 * pull numbers through shared helpers, and assign the result only after the last element has
 * passed, so a refusal halfway changes nothing for the caller. Colours take one of two routes,
 * chosen by whether the first element is a string.
 */
#include "value_conversions.h"

#include <cmath>

namespace {

// The finite test matters beyond this helper: comparisons with NaN are false, so a NaN would slip
// through the range checks in hsl_color.
bool number_of(const value& v, double& out) {
    if (v.is_integer()) {
        out = static_cast<double>(v.as_int64());
        return true;
    }
    if (v.is_real() && std::isfinite(v.as_double())) {
        out = v.as_double();
        return true;
    }
    return false;
}

// A colour byte: an integer's low 8 bits, or a real truncated that must land in 0..255.
bool color_byte(const value& v, uint8_t& out) {
    if (v.is_integer()) {
        // Wraps instead of clamping: 256 gives 0 and -1 gives 255.
        out = static_cast<uint8_t>(v.as_int64() & 0xff);
        return true;
    }
    if (!v.is_real() || !std::isfinite(v.as_double()))
        return false;
    // Truncating before the range test lets -0.5 through as 0 and 255.9 as 255, while 256.0 is
    // refused.
    double t = std::trunc(v.as_double());
    if (t < 0 || t > 255)
        return false;
    out = static_cast<uint8_t>(t);
    return true;
}

// Needs a unit within 0..1. 0.5 gives 127.5 + 0.5 = 128 and 1 gives 255.5, cut to 255.
uint8_t unit_to_byte(double unit) {
    return static_cast<uint8_t>(static_cast<int>(unit * 255 + 0.5));
}

bool hsl_color(const std::vector<value>& a, color& out) {
    if (a.size() != 4 && a.size() != 5)
        return false;
    double h, s, l, alpha = 1;
    if (!number_of(a[1], h) || !number_of(a[2], s) || !number_of(a[3], l))
        return false;
    if (h < 0 || h > 360 || s < 0 || s > 100 || l < 0 || l > 100)
        return false;
    if (a.size() == 5 && (!number_of(a[4], alpha) || alpha < 0 || alpha > 1))
        return false;
    // Hue 180, saturation 50 and lightness 25 go in as 0.5, 0.5 and 0.25. The fourth slot is a
    // fixed 1 because the checked alpha is packed separately below.
    float_color rgb = hsl_to_rgb(
        {static_cast<float>(h / 360), static_cast<float>(s / 100), static_cast<float>(l / 100), 1});
    out = make_color(unit_to_byte(rgb.r), unit_to_byte(rgb.g), unit_to_byte(rgb.b),
                     unit_to_byte(alpha));
    return true;
}

} // namespace

value vec2_to_value(vec2 v) {
    return value::construct_array_move(
        {value::construct_double(v.x), value::construct_double(v.y)});
}

bool vec2_from_value(const value& v, vec2& out) {
    double x, y;
    if (number_of(v, x)) {
        out = {x, x};
        return true;
    }
    if (!v.is_array() || v.as_array().size() != 2)
        return false;
    if (!number_of(v.as_array()[0], x) || !number_of(v.as_array()[1], y))
        return false;
    out = {x, y};
    return true;
}

value rect_to_value(const rect& r) {
    return value::construct_array_move(
        {value::construct_double(r.x0), value::construct_double(r.y0),
         value::construct_double(r.x1), value::construct_double(r.y1)});
}

bool rect_from_value(const value& v, rect& out) {
    double n[4];
    if (number_of(v, n[0])) {
        out = {n[0], n[0], n[0], n[0]};
        return true;
    }
    if (!v.is_array())
        return false;
    const auto& a = v.as_array();
    if (a.size() != 2 && a.size() != 4)
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!number_of(a[i], n[i]))
            return false;
    // With two elements n[2] and n[3] were never filled, so the size decides which slots are read:
    // [4, 2] gives {4, 2, 4, 2}.
    out = a.size() == 2 ? rect{n[0], n[1], n[0], n[1]} : rect{n[0], n[1], n[2], n[3]};
    return true;
}

value color_to_value(color c) {
    return value::construct_array_move(
        {value::construct_int(color_red(c)), value::construct_int(color_green(c)),
         value::construct_int(color_blue(c)), value::construct_int(color_alpha(c))});
}

bool color_from_value(const value& v, color& out) {
    if (!v.is_array())
        return false;
    const auto& a = v.as_array();
    if (a.size() < 3 || a.size() > 5)
        return false;
    // A leading string settles the route: one other than the tag is refused here and not tried as
    // channels.
    if (a[0].is_string())
        return a[0].as_string() == "hsl" && hsl_color(a, out);
    if (a.size() == 5)
        return false;
    uint8_t r, g, b, alpha = 255;
    if (!color_byte(a[0], r) || !color_byte(a[1], g) || !color_byte(a[2], b))
        return false;
    if (a.size() == 4) {
        const value& av = a[3];
        // The kind of number matters: real 1.0 gives 255, but integer 1 goes to color_byte and
        // gives 1. A real above 1, such as 128.0, also goes there and gives 128.
        if (av.is_real() && av.as_double() >= 0 && av.as_double() <= 1) {
            alpha = unit_to_byte(av.as_double());
        } else if (!color_byte(av, alpha)) {
            return false;
        }
    }
    out = make_color(r, g, b, alpha);
    return true;
}

value int4_to_value(const int32_t (&cells)[4]) {
    return value::construct_array_move(
        {value::construct_int(cells[0]), value::construct_int(cells[1]),
         value::construct_int(cells[2]), value::construct_int(cells[3])});
}

value string_to_value(const std::string& s) {
    return value::construct_from_string(s);
}

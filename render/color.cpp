/*
 * Converts colours between the packed form, RGB floats, HSV and HSL, and scales, mixes and prints
 * them. The functions share no state: each takes floats in RGB, HSV or HSL order and hands back a
 * new set, with hue as a fraction of a turn. Brightness scaling goes to HSV and back, while the
 * way from HSL samples one hue curve three times, a third of a turn apart.
 */
#include "color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

float channel_max(const float_color& c) {
    return std::max({c.r, c.g, c.b});
}
float channel_min(const float_color& c) {
    return std::min({c.r, c.g, c.b});
}

uint8_t to_byte(float v) {
    return static_cast<uint8_t>(static_cast<int>(v * 255.0f + 0.5f));
}

// The six-sector rule from HSV back to RGB.
float_color hsv_to_rgb(float h, float s, float v, float a) {
    float sector = std::floor(6 * h);
    float f = 6 * h - sector;
    // Hue 1 gives sector 6, which wraps to 0, the same red as hue 0. In C++ the remainder of a
    // negative number is negative, so sector -1 has to be lifted to 5.
    int i = static_cast<int>(sector) % 6;
    if (i < 0)
        i += 6;
    float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0:
        return {v, t, p, a};
    case 1:
        return {q, v, p, a};
    case 2:
        return {p, v, t, a};
    case 3:
        return {p, q, v, a};
    case 4:
        return {t, p, v, a};
    default:
        return {v, p, q, a};
    }
}

} // namespace

float_color float_color_from_color(color c) {
    return {color_red(c) / 255.0f, color_green(c) / 255.0f, color_blue(c) / 255.0f,
            color_alpha(c) / 255.0f};
}

color color_from_float_color(const float_color& f) {
    return make_color(to_byte(f.r), to_byte(f.g), to_byte(f.b), to_byte(f.a));
}

float_color rgb_to_hsv(float_color c) {
    float max = channel_max(c), d = max - channel_min(c);
    float s = max == 0 ? 0 : d / max;
    float h = 0;
    if (d != 0) {
        // Both tests are strict, so ties fall through: yellow (1, 1, 0) takes the green branch, (0
        // - 1) / 1 + 2 = 1, and magenta the last one, 1 + 4 = 5, giving hues 1/6 and 5/6.
        if (c.r > c.g && c.r > c.b) {
            h = (c.g - c.b) / d + (c.b > c.g ? 6 : 0);
        } else if (c.g > c.b) {
            h = (c.b - c.r) / d + 2;
        } else {
            h = (c.r - c.g) / d + 4;
        }
        h /= 6;
    }
    return {h, s, max, c.a};
}

float_color rgb_to_hsl(float_color c) {
    float max = channel_max(c), min = channel_min(c), d = max - min;
    float l = (max + min) * 0.5f;
    if (d == 0)
        return {0, 0, l, c.a};
    // The divisor is the widest spread possible at this lightness, which keeps s within 0..1: (1,
    // 0.5, 0.5) has l = 0.75 and 0.5 / (2 - 1 - 0.5) = 1.
    float s = d / (l > 0.5f ? 2 - max - min : max + min);
    float h;
    if (c.r == max) {
        h = (c.g - c.b) / d + (c.b > c.g ? 6 : 0);
    } else if (c.g == max) {
        h = (c.b - c.r) / d + 2;
    } else {
        h = (c.r - c.g) / d + 4;
    }
    return {h / 6, s, l, c.a};
}

float hsl_hue_to_channel(float p, float q, float t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 0.16666667f)
        return p + (q - p) * 6 * t;
    if (t < 0.5f)
        return q;
    if (t < 0.6666667f)
        return p + (q - p) * (0.6666667f - t) * 6;
    return p;
}

float_color hsl_to_rgb(float_color hsl) {
    float h = hsl.r, s = hsl.g, l = hsl.b;
    if (s == 0)
        return {l, l, l, hsl.a};
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    float p = 2 * l - q;
    return {hsl_hue_to_channel(p, q, h + 0.33333334f), hsl_hue_to_channel(p, q, h),
            hsl_hue_to_channel(p, q, h - 0.33333334f), hsl.a};
}

float_color color_scale_value(float_color rgb, float factor) {
    float_color hsv = rgb_to_hsv(rgb);
    return hsv_to_rgb(hsv.r, hsv.g, hsv.b * factor, hsv.a);
}

float hue_distance(float a, float b) {
    float hi = std::max(a, b), lo = std::min(a, b);
    return hi - lo > 0.5f ? std::fmod(lo + 1 - hi, 1.0f) : hi - lo;
}

float_color hsl_interpolate(float t, float_color& a, float_color& b) {
    // t is a's share in every channel. The hue runs the short way round: the lower hue is put in
    // a (its share becomes 1 - u) and raised by 1 when the direct way is longer than half a turn.
    float u = 1 - t; // b's share of the hue
    float gap = b.r - a.r;
    if (a.r > b.r) {
        std::swap(a.r, b.r);
        gap = -gap;
        // Only the hues were swapped, so only the hue's share flips; the other channels still use
        // t.
        u = 1 - u;
    }
    float h;
    if (gap > 0.5000001f) {
        // Hues 0.125 and 0.875 with u = 0.5 become 1.125 and 0.875, whose middle 1.0 wraps to 0.
        a.r += 1;
        h = std::fmod((b.r - a.r) * u + a.r, 1.0f);
    } else {
        h = gap * u + a.r;
    }
    return {h, (1 - t) * b.g + t * a.g, (1 - t) * b.b + t * a.b, (1 - t) * b.a + t * a.a};
}

float_color color_blend(float_color a, float_color b) {
    return {(1 - b.a) * a.r + b.a * b.r, (1 - b.a) * a.g + b.a * b.g, (1 - b.a) * a.b + b.a * b.b,
            a.a};
}

char* color_to_hex(const float_color& c, char (&out)[10]) {
    auto byte = [](float v) { return static_cast<int>(v * 255) & 0xff; };
    int n = std::snprintf(out, sizeof out, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
    // The alpha digits overwrite the terminator at out[7]; with a new terminator they fill the ten
    // bytes exactly.
    if (c.a != 1.0f)
        std::snprintf(out + n, sizeof out - n, "%02x", byte(c.a));
    return out;
}

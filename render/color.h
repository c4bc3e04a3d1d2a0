#pragma once
// Colours: the packed 32-bit `color` that controls and themes store, the `float_color` in which
// colour arithmetic is done, and the conversions between RGB, HSV and HSL.
//
// float_color holds four floats in 0..1; the same four hold HSV (h, s, v, a) or HSL (h, s, l, a)
// where a function says so, with the hue in 0..1 (not degrees). Colour schemes treat a
// float_color whose four components are all 0 as "not set".

#include <cstdint>

// RGBA packed with red in the lowest byte (bytes r, g, b, a in memory order); 0xffffffff is opaque
// white.
using color = uint32_t;

struct float_color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;

    bool is_set() const { return r != 0 || g != 0 || b != 0 || a != 0; }
    friend bool operator==(const float_color&, const float_color&) = default;
};

constexpr color make_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return color(r) | color(g) << 8 | color(b) << 16 | color(a) << 24;
}
constexpr uint8_t color_red(color c) {
    return uint8_t(c);
}
constexpr uint8_t color_green(color c) {
    return uint8_t(c >> 8);
}
constexpr uint8_t color_blue(color c) {
    return uint8_t(c >> 16);
}
constexpr uint8_t color_alpha(color c) {
    return uint8_t(c >> 24);
}
// The alpha byte is not 0.
constexpr bool color_visible(color c) {
    return c > 0x00ffffffu;
}
// The raster form: alpha in the top byte, then red, green, blue (red and blue swapped).
constexpr uint32_t color_to_raster(color c) {
    return (c & 0xff00ff00u) | (c & 0xffu) << 16 | (c >> 16 & 0xffu);
}

// Each byte / 255.
float_color float_color_from_color(color c);
// Each channel becomes the integer part of c × 255 + 0.5 (channels are expected in 0..1).
color color_from_float_color(const float_color& f);

float_color rgb_to_hsv(float_color rgb);
float_color rgb_to_hsl(float_color rgb);
float hsl_hue_to_channel(float p, float q, float t);
float_color hsl_to_rgb(float_color hsl);
// The colour with its HSV value multiplied by factor; not clamped, so brightening may leave
// channels above 1.
float_color color_scale_value(float_color rgb, float factor);
// The distance between two hues the short way round, 0..0.5.
float hue_distance(float a, float b);
// HSL interpolation the short way round the hue circle: t = 1 gives a, t = 0 gives b in every
// channel. Both arguments may be modified (their hues exchanged, one hue raised by 1).
float_color hsl_interpolate(float t, float_color& a, float_color& b);
// b mixed over a by b's alpha; a's alpha kept.
float_color color_blend(float_color a, float_color b);
// "#rrggbb", then "aa" when alpha is not exactly 1; each byte is (int)(c × 255) & 0xff (truncated).
// Returns out.
char* color_to_hex(const float_color& c, char (&out)[10]);

#pragma once
// Conversions between `value` and the geometry and colour types, as themes and plugins write
// them. The readers refuse (false, output untouched) anything they do not accept.

#include <cstdint>
#include <string>

#include "color.h"
#include "geometry.h"
#include "value.h"

// [x, y] as reals. Reading: one number n gives (n, n); an array of exactly two numbers (x, y).
value vec2_to_value(vec2 v);
bool vec2_from_value(const value& v, vec2& out);

// [left, top, right, bottom] as reals. Reading: one number n gives (n, n, n, n); [h, v] gives
// (h, v, h, v); four numbers are taken in order.
value rect_to_value(const rect& r);
bool rect_from_value(const value& v, rect& out);

// [r, g, b, a] as integers 0..255. Reading accepts:
//   ["hsl", h, s, l] or ["hsl", h, s, l, a]: h in 0..360, s and l in 0..100, a in 0..1; each
//     channel is the integer part of channel × 255 + 0.5;
//   [r, g, b] or [r, g, b, a]: integers stored as their low 8 bits, reals truncated (a real whose
//     truncation is not 0..255 is refused); a missing alpha is 255, a real alpha within 0..1
//     becomes the integer part of a × 255 + 0.5.
// NaN and infinities are refused everywhere.
value color_to_value(color c);
bool color_from_value(const value& v, color& out);

// An array of four integers (grid cells).
value int4_to_value(const int32_t (&cells)[4]);
value string_to_value(const std::string& s);

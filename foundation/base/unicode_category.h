#pragma once
// The Unicode 7.0 General_Category of a code point, numbered in the character database's order.
// Thread-safe, no allocation.

#include <cstdint>

// clang-format off
enum unicode_category : int {
    uc_Lu, uc_Ll, uc_Lt, uc_Lm, uc_Lo,             // letters
    uc_Mn, uc_Mc, uc_Me,                           // marks
    uc_Nd, uc_Nl, uc_No,                           // numbers
    uc_Pc, uc_Pd, uc_Ps, uc_Pe, uc_Pi, uc_Pf, uc_Po, // punctuation
    uc_Sm, uc_Sc, uc_Sk, uc_So,                    // symbols
    uc_Zs, uc_Zl, uc_Zp,                           // separators
    uc_Cc, uc_Cf, uc_Cs, uc_Co, uc_Cn,             // other; Cn = unassigned
};
// clang-format on

// 0 (Lu) .. 29 (Cn). Code points in the database's first..last ranges (CJK ideographs, Hangul,
// surrogates, private use) take the range's category; unassigned code points and every value above
// U+10FFFF give 29.
int32_t unicode_general_category(char32_t cp);

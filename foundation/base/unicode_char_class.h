#pragma once
// The character classes offered to the UTF-32 character traits of the regular-expression engines
// ("alpha", "digit", "space", "w", ...), as masks of class bits over Unicode 7.0 categories.

#include <cstdint>

#include "usubstring.h"

// A set of class bits (see code_point_in_class).
using char_class_mask = uint32_t;

// The mask of a class name given as code points: the exact name first, then the name case-folded;
// 0 for an unknown name.
char_class_mask lookup_char_class(usubstring name);

// True when any bit of the mask holds for cp. Bits: 0x1 space, 0x2 print, 0x4 cntrl, 0x8 upper,
// 0x10 lower, 0x20 alpha, 0x40 digit, 0x80 punct, 0x100 xdigit, 0x200 blank, 0x400 word,
// 0x800 "unicode" (matches nothing), 0x1000 horizontal space, 0x2000 vertical space.
bool code_point_in_class(char32_t cp, char_class_mask mask);

#pragma once
// The generated colour-name tables (css_color_tables.cpp, written by
// scripts/gen_css_color_tables.py). Names are lower case without blanks and sorted bytewise, so a
// lower-cased key finds its entry by binary search.

#include <cstddef>
#include <cstdint>

struct css_named_color {
    const char* name;
    uint32_t rgb; // 0xRRGGBB
};

// The 148 named colours of CSS ("aliceblue" to "yellowgreen").
extern const css_named_color css_named_colors[];
extern const size_t css_named_colors_size;
// The X11 colour names with their numbered variants and the grey ramps ("gray" is BEBEBE here).
extern const css_named_color color_keyword_table[];
extern const size_t color_keyword_table_size;

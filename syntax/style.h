#pragma once
// Style: what a colour scheme says text of one scope looks like. Styles are resolved by the
// colour scheme and shared: every scope that resolves to the same colours and flags points at one
// Style, so drawing a token costs one lookup.

#include <cstdint>
#include <memory>
#include <string>

#include "color.h"

// A foreground that changes along the text (hashed colouring): 256 packed RGBA colours.
struct color_gradient {
    uint32_t colors[256] = {};
};

struct Style {
    // Where the foreground was defined, for error messages and the plugin interface.
    std::string source_file;
    int16_t source_line = 0;
    int16_t source_column = 0;
    // Shared between copies; null for a plain foreground.
    std::shared_ptr<const color_gradient> foreground_gradient;
    float_color foreground{0, 0, 0, 1};
    float_color selection_foreground;
    float_color background;
    float_color underline_color{0, 0, 0, 1};
    // 0 none, 1 underline, 2 squiggly underline, 3 stippled underline.
    uint8_t underline_style = 0;
    uint8_t bold = 0;
    uint8_t italic = 0;
};

#pragma once
// The resolved style of one mini-HTML element: what layout and painting read. Lengths are in
// logical pixels, colours packed as 0xAARRGGBB.

#include <cstdint>
#include <limits>

#include "render_context.h"

namespace minihtml {
class font_face;
}

struct css_style {
    enum display_kind : int32_t { inline_ = 0, block = 1, list_item = 2, none = 3 };

    int32_t display = inline_;
    int32_t position = 0; // 0 static, 1 relative
    uint32_t background_color = 0x00FFFFFF;
    int32_t bold = 0;
    int32_t italic = 0;
    float font_size = 16;
    int32_t underline = 0;
    uint32_t color = 0xFF000000;
    // top, right, bottom, left; +infinity is auto.
    float offsets[4] = {
        std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    float margins[4] = {0, 0, 0, 0};
    float paddings[4] = {0, 0, 0, 0};
    int32_t border_styles[4] = {0, 0, 0, 0}; // 0 none, 1 solid
    float border_widths[4] = {0, 0, 0, 0};
    uint32_t border_colors[4] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
    // top-left, top-right, bottom-right, bottom-left
    float corner_radii[4] = {0, 0, 0, 0};
    float line_height = 12;
    double width = -1; // -1 is auto
    double height = -1;
    const minihtml::font_face* font_face = nullptr;

    // The border as painted: a side whose style is none has width 0; colours as `color`.
    box_border borders() const;
};

// 0xAARRGGBB to the packed `color` of render contexts.
color css_packed_to_color(uint32_t argb);

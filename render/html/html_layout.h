#pragma once
// Layout of a styled mini-HTML document: block boxes stacked with collapsing vertical margins,
// borders and padding; inside them inline content broken into lines at whitespace, baselines
// aligned per line. Coordinates are logical pixels from the document's top-left.
//
// The layout tree is built and inline content is walked without recursion (inline boxes are
// begin and end markers in one flat list); block layout recurses once per nested block, which the
// parser's nesting limit bounds.

#include <cstdint>
#include <vector>

#include "geometry.h"
#include "html/css_style.h"
#include "render_context.h"
#include "substring.h"

namespace minihtml {

class document;
class dom_node;

struct placed_item {
    rect content;
    // The content widened by the edges of the inline boxes the piece carries and by its style's
    // vertical padding: where a click counts as on it.
    rect hit;
    const css_style* style = nullptr;
    substring text; // empty for images
    const dom_node* node = nullptr;
};

struct layout_line {
    rect bounds;
    std::vector<placed_item> items;
};

struct layout_box {
    rect bounds;
    uint32_t background_color = 0; // 0xAARRGGBB
    corner_radii radii;
    box_border border;
};

struct layout_result {
    std::vector<layout_line> lines;
    // In painting order: a parent's box before its children's.
    std::vector<layout_box> boxes;
    double width = 0;
    double height = 0;
};

// Lays the document out at `width`. The result points into the document (styles, nodes, text).
layout_result layout_document(const document& doc, double width);

} // namespace minihtml

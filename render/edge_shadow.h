#pragma once
// A horizontal shadow strip fading from one colour at its left edge to another at its right, as
// the text view draws along its edges while scrolled sideways. It goes through draw_custom, so
// recordings keep it like any other call, and it writes the pixels itself.

#include <cstdint>

#include "render_context.h"

// The fields of the data block handed to draw_custom: packed there into 44 bytes (edges, start,
// end, width), without the padding of this struct.
struct edge_shadow_args {
    double x0, y0, x1, y1; // logical units
    color start;
    color end;
    int32_t width; // logical units
};
constexpr uint32_t edge_shadow_args_size = 44;

// Nothing for a width above 32.
void draw_edge_shadow(px_render_context& context, rect r, color start, color end, int32_t width);
void edge_shadow_callback(px_render_context& context, const void* data1, uint32_t size1,
                          const void* data2, uint32_t size2);
// Nothing for a width <= 0, a rect outside the clip, or a context without pixels.
void paint_edge_shadow(px_render_context& context, const edge_shadow_args& args);

#pragma once
// Carets of the text control: the blink curves and the small child control that shows one caret.
// The text control keeps one caret_control per visible selection end and sets its colour (whose
// alpha is the blink alpha), shape and frame; see text_control.h. Times are seconds of the
// monotonic clock. UI thread only.

#include <cstdint>

#include "control.h"
#include "view_draw_settings.h"

// The alpha byte of a caret `now` seconds into a phase that began at `start`, for a blink period
// in seconds: 255 while the phase has not begun, without a period, or solid; else one of 16
// levels (low four bits clear) or 255. Timing is quantised to 1/30 s.
uint8_t caret_alpha(double now, double start, double period, caret_style_kind style);
// Seconds until caret_alpha changes: the first k/30 (k = 1..30) at which it differs, else 0.1.
double caret_next_change(double now, double start, double period, caret_style_kind style);

// Shapes: a bar, an underline (overwrite), a block over an empty region and a block at the end of
// a non-empty one (both with inverse carets).
enum caret_shape : int32_t {
    caret_shape_bar = 0,
    caret_shape_underline = 1,
    caret_shape_block_empty = 2,
    caret_shape_block = 3,
};

class caret_control final : public control {
public:
    static const class_info* static_class_info();
    const class_info* get_class_info() const override;
    // Clips to the parent's area right of the text offset, then strokes one line.
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    // A single blinking caret over a tiled parent layer takes a small layer of its own, so that a
    // blink repaints only the caret.
    std::unique_ptr<layer> create_layer(layer* parent_layer) override;
    bool hit_test(vec2) override { return false; }

    // Packed RGBA; the alpha byte is the blink alpha.
    color caret_color = make_color(0, 0, 0);
    double text_offset = 0;
    int32_t shape = caret_shape_bar;
    int32_t stroke_width = 1;
    bool own_layer = false;
};

struct caret_entry {
    int32_t region_index = 0;
    double width = 0;
    bool empty = true;
    SP<caret_control> caret;
    vec2 position;
};

/*
 * Blink alpha is a pure function of time, start, period and style, rounded in time and level so
 * that few distinct values occur. The time of the next repaint is found by probing that same
 * function, so the two cannot disagree. The control strokes one line in the colour it was given,
 * clipped to its parent.
 */
#include "caret.h"

#include <cmath>

#include "class_info.h"
#include "layer.h"
#include "px_window.h"
#include "render_context.h"
#include "window.h"

namespace {

double quantised_alpha(double now, double start, double period, caret_style_kind style) {
    // Time snaps to the nearest 1/30 s before the start is subtracted: 10.26 becomes 308/30, about
    // 10.267.
    double t = std::floor(now * 30 + 0.5) / 30 - start;
    // The smooth curves begin their fade a quarter period early.
    if (style == caret_style_kind::smooth || style == caret_style_kind::phase)
        t -= 0.25;
    // Written as a negation so that a NaN period is caught along with zero and negative ones,
    // ahead of the division.
    if (t < 0 || !(period > 0) || style == caret_style_kind::solid)
        return 1.0;
    double u = t / period;
    double f = u - std::floor(u);
    if (style == caret_style_kind::blink)
        return f < 0.5 ? 1.0 : 0.0;
    // g rises from 0 at f = 0 to 1 at f = 0.5 and falls back, so the caret is opaque at the ends
    // of a period and transparent in the middle.
    double g = (std::exp(std::sin(M_PI * f)) - 1) / (std::exp(1.0) - 1);
    if (style == caret_style_kind::phase)
        return 1 - g * g;
    return g < 0.5 ? 1 - g * g : (1 - g) * (1 - g);
}

} // namespace

uint8_t caret_alpha(double now, double start, double period, caret_style_kind style) {
    int32_t byte = int32_t(std::floor(quantised_alpha(now, start, period, style) * 255 + 0.5));
    if (byte >= 255)
        return 255;
    // 200 becomes 192. Full opacity returned earlier, since the mask would turn 255 into 240.
    return uint8_t(std::max(0, byte) & ~0xf);
}

double caret_next_change(double now, double start, double period, caret_style_kind style) {
    uint8_t current = caret_alpha(now, start, period, style);
    // Blinking with period 1 from start 0, at now = 0.4, the third step reaches 0.5 and the result
    // is 0.1.
    for (int k = 1; k <= 30; ++k) {
        if (caret_alpha(now + k / 30.0, start, period, style) != current)
            return k / 30.0;
    }
    return 0.1;
}

const class_info* caret_control::static_class_info() {
    static const class_info info{"caret_control", control_class_info(), property_table::create()};
    return &info;
}

const class_info* caret_control::get_class_info() const {
    return static_class_info();
}

void caret_control::draw(px_render_context& context, const rect& /*dirty*/, vec2 /*offset*/) {
    const control* p = parent();
    if (!p)
        return;
    const rect& f = frame();
    const rect& pf = p->frame();
    // The parent's bounds are shifted into the caret's own coordinates by subtracting its frame
    // origin.
    context.clip_rect({text_offset - pf.x0 - f.x0, -f.y0, pf.width() - f.x0, pf.height() - f.y0});
    double w = stroke_width;
    vec2 from, to;
    switch (shape) {
    case caret_shape_bar:
        // A stroke is centred on its line, so half the width keeps it inside: width 1 at x = 0.5
        // covers 0 to 1.
        from = {w / 2, 0};
        to = {w / 2, f.height()};
        break;
    case caret_shape_underline:
        from = {1, w / 2};
        to = {f.width() + 1, w / 2};
        break;
    case caret_shape_block_empty:
    case caret_shape_block:
        from = {1, f.height() - w / 2};
        to = {f.width() + 1, f.height() - w / 2};
        break;
    default:
        return;
    }
    context.draw_line(from, to, caret_color, {}, float(w));
}

std::unique_ptr<layer> caret_control::create_layer(layer* parent_layer) {
    if (own_layer && dynamic_cast<tiled_layer*>(parent_layer) &&
        !parent_layer->placement_for_children() && get_window() && get_window()->native_window())
        return std::make_unique<basic_layer>(get_window()->native_window(), frame().size(),
                                             z_order() - 1, false);
    return control::create_layer(parent_layer);
}

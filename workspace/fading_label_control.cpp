/*
 * Reads the background under the label's right end before the text is drawn, weights it by a
 * per-column alpha and composites it over the text afterwards. That order matters: a copy taken
 * after drawing would hold the text itself. The plain label is drawn instead when the text fits,
 * the pixels cannot be read or nothing of the fade is visible.
 */
#include "fading_label_control.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pixels.h"
#include "render_context.h"

double fading_label_control::fade_start(double width) {
    // A width of 20 starts at 12; a width of 10 starts at 5 and not at 2.
    return std::max(width - fade_width, min_fade_start);
}

uint8_t fading_label_control::fade_alpha(int32_t i, int32_t columns) {
    if (columns <= 0)
        return 255;
    double w = double(i) / double(columns);
    // The smooth step takes 96 at column 0 and, halfway, 0.5 * 159 + 96, cut to 175.
    return uint8_t((3 - 2 * w) * w * w * 159 + 96);
}

void fading_label_control::draw(px_render_context& context, const rect& dirty, vec2 offset) {
    if (get_size_constraints().preferred.x <= width()) {
        label_control::draw(context, dirty, offset);
        return;
    }
    const vec2 origin = context.get_origin();
    const vec2 scale = context.get_scale();
    auto device = [](double v) { return int32_t(std::ceil(v)); };
    irect fade{device(fade_start(width()) * scale.x + origin.x), device(origin.y),
               device(width() * scale.x + origin.x), device(height() * scale.y + origin.y)};
    irect clip = context.get_clip();
    if (clip.empty()) // no clip
        clip = irect{0, 0, INT32_MAX, INT32_MAX};
    fade.x0 = std::max(fade.x0, clip.x0);
    fade.y0 = std::max(fade.y0, clip.y0);
    fade.x1 = std::min(fade.x1, clip.x1);
    fade.y1 = std::min(fade.y1, clip.y1);
    pixel_buffer target;
    if (!context.get_pixels(target) || fade.x0 >= fade.x1 || fade.y0 >= fade.y1) {
        label_control::draw(context, dirty, offset);
        return;
    }
    // The copy loop indexes raw pixels, so the fade must lie inside the target, whatever the clip
    // allowed.
    fade.x1 = std::min(fade.x1, target.width);
    fade.y1 = std::min(fade.y1, target.height);
    fade.x0 = std::max(fade.x0, 0);
    fade.y0 = std::max(fade.y0, 0);
    const int32_t w = fade.x1 - fade.x0, h = fade.y1 - fade.y0;
    if (w <= 0 || h <= 0) {
        label_control::draw(context, dirty, offset);
        return;
    }
    // The background under the fade, premultiplied by each column's alpha.
    std::vector<uint32_t> copy(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* row = target.pixels + size_t(fade.y0 + y) * size_t(target.stride);
        for (int32_t x = 0; x < w; ++x) {
            uint32_t p = row[fade.x0 + x];
            uint32_t a = fade_alpha(x, w);
            uint32_t out = 0;
            // Channels are scaled apart: a byte of 200 at alpha 96 becomes 75.
            for (int shift = 0; shift < 32; shift += 8)
                out |= (((p >> shift) & 0xffu) * a / 255u) << shift;
            copy[size_t(y) * size_t(w) + size_t(x)] = out;
        }
    }
    label_control::draw(context, dirty, offset);
    pixel_buffer source{copy.data(), w, h, w};
    composite_argb(target, fade.x0, fade.y0, source, 0, 0, w, h, true);
}

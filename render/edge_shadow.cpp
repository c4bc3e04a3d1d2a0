#include "edge_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixels.h"

void draw_edge_shadow(px_render_context& context, rect r, color start, color end, int32_t width) {
    if (width > 32)
        return;
    unsigned char block[edge_shadow_args_size];
    double edges[4] = {r.x0, r.y0, r.x1, r.y1};
    std::memcpy(block, edges, 32);
    std::memcpy(block + 32, &start, 4);
    std::memcpy(block + 36, &end, 4);
    std::memcpy(block + 40, &width, 4);
    context.draw_custom(r, block, edge_shadow_args_size, nullptr, 0, edge_shadow_callback);
}

void edge_shadow_callback(px_render_context& context, const void* data1, uint32_t size1,
                          const void*, uint32_t) {
    if (!data1 || size1 < edge_shadow_args_size)
        return;
    const auto* p = static_cast<const unsigned char*>(data1);
    edge_shadow_args args{};
    double edges[4];
    std::memcpy(edges, p, 32);
    args.x0 = edges[0];
    args.y0 = edges[1];
    args.x1 = edges[2];
    args.y1 = edges[3];
    std::memcpy(&args.start, p + 32, 4);
    std::memcpy(&args.end, p + 36, 4);
    std::memcpy(&args.width, p + 40, 4);
    paint_edge_shadow(context, args);
}

void paint_edge_shadow(px_render_context& context, const edge_shadow_args& args) {
    if (args.width <= 0)
        return;
    vec2 s = context.get_scale(), o = context.get_origin();
    double x0 = std::floor(args.x0 * s.x + o.x), y0 = std::floor(args.y0 * s.y + o.y);
    double x1 = std::ceil(args.x1 * s.x + o.x), y1 = std::ceil(args.y1 * s.y + o.y);
    // A strip without a place (an edge at infinity or not a number) has no left edge to anchor
    // its ramp at.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    double nd = std::ceil(args.width * s.x);
    if (!(nd > 0))
        return;
    int32_t n = int32_t(std::min(nd, 64.0));
    irect clip = context.get_clip();
    // A strip wider than its ramp loses pixels one at a time, from the right while the clip
    // reaches farther past the right edge than past the left one, else from the left. Each
    // step only widens the gap it was taken from, so the first choice holds for every step:
    // the whole excess comes off one side at once.
    if (x1 - x0 > n) {
        if (double(clip.x1) - x1 > x0 - double(clip.x0))
            x1 = x0 + n;
        else
            x0 = x1 - n;
    }
    irect d = rect_to_irect_clamped({x0, y0, x1, y1});
    irect cut{std::max(d.x0, clip.x0), std::max(d.y0, clip.y0), std::min(d.x1, clip.x1),
              std::min(d.y1, clip.y1)};
    pixel_buffer px;
    if (cut.empty() || !context.get_pixels(px))
        return;
    cut = {std::max(cut.x0, 0), std::max(cut.y0, 0), std::min(cut.x1, px.width),
           std::min(cut.y1, px.height)};
    if (cut.empty())
        return;
    uint32_t ramp[64];
    for (int32_t i = 0; i < n; ++i) {
        float g = 1.0f - float(i) / float(n);
        float t = (3.0f - 2.0f * g) * g * g;
        uint32_t bytes[4];
        for (int k = 0; k < 4; ++k) {
            float a = float(args.start >> (8 * k) & 0xff), b = float(args.end >> (8 * k) & 0xff);
            bytes[k] = uint32_t(a * t + b * (1.0f - t));
        }
        uint32_t alpha = bytes[3];
        auto pm = [&](uint32_t c) { return (c * alpha * 257 + 257) >> 16; };
        ramp[i] = alpha << 24 | pm(bytes[0]) << 16 | pm(bytes[1]) << 8 | pm(bytes[2]);
    }
    // Only the columns the ramp covers: the cost follows the ramp, not the strip.
    int64_t first = std::max<int64_t>(cut.x0, d.x0);
    int64_t last = std::min<int64_t>(cut.x1, int64_t(d.x0) + n);
    for (int32_t y = cut.y0; y < cut.y1; ++y) {
        uint32_t* row = px.pixels + int64_t(y) * px.stride;
        for (int64_t x = first; x < last; ++x)
            row[x] = blend_pixel_source_over(row[x], ramp[x - d.x0]);
    }
}

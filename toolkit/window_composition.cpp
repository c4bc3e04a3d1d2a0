#include "window_composition.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cairo_render_context.h"
#include "control.h"
#include "pixels.h"
#include "px_window.h"

namespace {

irect intersect(const irect& a, const irect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
            std::min(a.y1, b.y1)};
}

bool touch_or_overlap(const irect& a, const irect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Merges rects that overlap or touch, so that no pixel is composed twice in one frame for the
// common cases; past a handful of rects their bounding box is cheaper than many small passes.
void coalesce(std::vector<irect>& rects) {
    constexpr size_t max_rects = 16;
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i) {
            for (size_t j = i + 1; j < rects.size(); ++j) {
                if (!touch_or_overlap(rects[i], rects[j]))
                    continue;
                const irect& a = rects[i];
                const irect& b = rects[j];
                rects[i] = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                            std::max(a.y1, b.y1)};
                rects.erase(rects.begin() + std::ptrdiff_t(j));
                merged = true;
                break;
            }
        }
    }
    if (rects.size() > max_rects) {
        irect all = rects[0];
        for (const irect& r : rects)
            all = {std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1),
                   std::max(all.y1, r.y1)};
        rects.assign(1, all);
    }
}

void clear(const pixel_buffer& frame, const irect& r) {
    for (int32_t y = r.y0; y < r.y1; ++y)
        std::memset(frame.pixels + size_t(y) * size_t(frame.stride) + size_t(r.x0), 0,
                    size_t(r.x1 - r.x0) * 4);
}

// Back to front: from the tail (back-most) to the head; each node followed by the nodes placed
// into it, clipped to it.
void compose_list(const px_placement_list& list, const pixel_buffer& frame, const irect& clip,
                  double scale) {
    for (const px_surface_placement* n = list.tail; n; n = n->prev) {
        irect shown = px_device_rect(n->x, n->y, n->x + n->width, n->y + n->height, scale);
        irect part = intersect(shown, clip);
        if (part.empty())
            continue;
        const px_surface* s = n->surface;
        if (s && s->pixels) {
            // Where the shown part starts in the surface, in device pixels.
            int64_t sx = int64_t(px_round_to_device(n->origin_x, scale)) + (part.x0 - shown.x0);
            int64_t sy = int64_t(px_round_to_device(n->origin_y, scale)) + (part.y0 - shown.y0);
            int64_t w = std::min<int64_t>(part.x1 - part.x0, int64_t(s->width) - sx);
            int64_t h = std::min<int64_t>(part.y1 - part.y0, int64_t(s->height) - sy);
            if (sx >= 0 && sy >= 0 && w > 0 && h > 0) {
                const uint32_t* src =
                    s->pixels.get() + size_t(sy) * size_t(s->width) + size_t(sx);
                if (s->opaque) {
                    for (int64_t row = 0; row < h; ++row)
                        std::memcpy(frame.pixels + size_t(part.y0 + row) * size_t(frame.stride) +
                                        size_t(part.x0),
                                    src + size_t(row) * size_t(s->width), size_t(w) * 4);
                } else {
                    blend_argb_source_over(frame.pixels, frame.stride, part.x0, part.y0, src,
                                           s->width, int32_t(w), int32_t(h));
                }
            }
        }
        compose_list(n->children, frame, part, scale);
    }
}

}  // namespace

void compose_placements(px_window& window, control* root, const pixel_buffer& frame,
                        const std::vector<irect>& damage) {
    double scale = window.scale;
    irect bounds{0, 0, frame.width, frame.height};
    for (const irect& d : damage) {
        irect r = intersect(d, bounds);
        if (r.empty())
            continue;
        clear(frame, r);
        if (root && !root->get_layer() && root->visible()) {
            cairo_render_context context(frame, r, scale);
            vec2 origin = root->frame().origin();
            rect dirty{r.x0 / scale - origin.x, r.y0 / scale - origin.y, r.x1 / scale - origin.x,
                       r.y1 / scale - origin.y};
            context.translate(origin.x, origin.y);
            control::paint_tree(context, root, dirty, {0, 0}, &dirty, 1);
        }
        compose_list(window.placements, frame, r, scale);
    }
}

std::vector<irect> compose_window_frame(px_window& window, control* root,
                                        const irect* redraw_rects, size_t redraw_count) {
    ++window.frame_serial;
    if (root) {
        root->run_pending_updates();
        root->run_pending_layout();
        root->render_layer(nullptr, true);
    }
    for (size_t i = 0; i < redraw_count; ++i)
        window.add_damage(redraw_rects[i]);
    std::vector<irect> damage = window.take_damage();
    pixel_buffer frame = window.backend ? window.backend->frame_buffer() : pixel_buffer{};
    irect bounds{0, 0, frame.width, frame.height};
    for (irect& d : damage)
        d = intersect(d, bounds);
    damage.erase(std::remove_if(damage.begin(), damage.end(),
                                [](const irect& d) { return d.empty(); }),
                 damage.end());
    coalesce(damage);
    if (frame.pixels)
        compose_placements(window, root, frame, damage);
    return damage;
}

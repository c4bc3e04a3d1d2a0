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

// The surface pixels a node may show along one axis: the fully painted pixels of the cell that
// holds the node's source origin. At whole scales that is every pixel of the cell.
struct span {
    int64_t lo, hi;  // [lo, hi), never empty
};

span valid_span(int32_t origin, int32_t cell, double logical_extent, int32_t device_extent,
                double scale) {
    double c0 = 0, c1 = logical_extent;
    if (cell > 0) {
        c0 = std::floor(double(origin) / cell) * cell;
        c1 = std::min(c0 + cell, logical_extent);
    }
    int64_t lo = int64_t(std::ceil(c0 * scale - 1e-9));
    int64_t hi = int64_t(std::floor(c1 * scale + 1e-9));
    lo = std::clamp<int64_t>(lo, 0, std::max(0, device_extent - 1));
    hi = std::clamp<int64_t>(hi, lo + 1, std::max<int64_t>(lo + 1, device_extent));
    return {lo, hi};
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
        if (s && s->pixels && s->width > 0 && s->height > 0) {
            span vx = valid_span(n->origin_x, s->cell_width, s->logical_width, s->width, scale);
            span vy = valid_span(n->origin_y, s->cell_height, s->logical_height, s->height, scale);
            // Where the shown part starts in the surface, in device pixels, relative to the
            // valid pixels (positions outside them take the nearest valid one).
            int64_t sx = int64_t(px_round_to_device(n->origin_x, scale)) + (part.x0 - shown.x0);
            int64_t sy = int64_t(px_round_to_device(n->origin_y, scale)) + (part.y0 - shown.y0);
            pixel_buffer valid{s->pixels.get() + size_t(vy.lo) * size_t(s->width) + size_t(vx.lo),
                               int32_t(vx.hi - vx.lo), int32_t(vy.hi - vy.lo), s->width};
            composite_argb(frame, part.x0, part.y0, valid, int32_t(sx - vx.lo),
                           int32_t(sy - vy.lo), part.x1 - part.x0, part.y1 - part.y0,
                           s->opaque == 0);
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
    pixel_buffer frame = window.backend ? window.backend->frame_buffer() : pixel_buffer{};
    if (window.composed_scale != window.scale) {
        // Surfaces hold pixels of one scale: after a change of scale every layer is made again
        // and the whole frame recomposed.
        if (window.composed_scale != 0 && root)
            root->release_layers();
        window.composed_scale = window.scale;
        window.add_damage({0, 0, frame.width, frame.height});
    }
    if (root) {
        root->run_pending_updates();
        root->run_pending_layout();
        root->render_layer(nullptr, true);
    }
    for (size_t i = 0; i < redraw_count; ++i)
        window.add_damage(redraw_rects[i]);
    std::vector<irect> damage = window.take_damage();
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

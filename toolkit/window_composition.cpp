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
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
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
    int64_t lo, hi; // [lo, hi), never empty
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

// One node to draw: its shown part (device pixels, clipped to the damage and to its parent
// nodes) and where that part starts in its surface.
struct node_part {
    const px_surface_placement* node;
    irect part;
    int64_t sx, sy;
    bool covers; // opaque with pixels: nothing behind its part shows
};

// Back to front: from the tail (back-most) to the head; each node followed by the nodes placed
// into it, clipped to it.
void collect(const px_placement_list& list, const irect& clip, double scale,
             std::vector<node_part>& out) {
    for (const px_surface_placement* n = list.tail; n; n = n->prev) {
        irect shown = px_device_rect(n->x, n->y, n->x + n->width, n->y + n->height, scale);
        irect part = intersect(shown, clip);
        if (part.empty())
            continue;
        const px_surface* s = n->surface;
        if (s && s->pixels && s->width > 0 && s->height > 0) {
            int64_t sx = int64_t(px_round_to_device(n->origin_x, scale)) + (part.x0 - shown.x0);
            int64_t sy = int64_t(px_round_to_device(n->origin_y, scale)) + (part.y0 - shown.y0);
            out.push_back({n, part, sx, sy, s->opaque != 0});
        }
        collect(n->children, part, scale, out);
    }
}

// The parts of r that no rect of `covered` hides.
std::vector<irect> uncovered(const irect& r, const std::vector<irect>& covered) {
    auto to_rect = [](const irect& i) {
        return rect{double(i.x0), double(i.y0), double(i.x1), double(i.y1)};
    };
    std::vector<irect> pieces{r};
    for (const irect& c : covered) {
        std::vector<irect> next;
        for (const irect& p : pieces)
            for (const rect& q : rect_subtract(to_rect(p), to_rect(c)))
                next.push_back(rect_to_irect_clamped(q));
        pieces.swap(next);
        if (pieces.empty())
            break;
    }
    return pieces;
}

void draw_part(const node_part& e, const irect& piece, const pixel_buffer& frame, double scale) {
    const px_surface* s = e.node->surface;
    const px_surface_placement* n = e.node;
    span vx = valid_span(n->origin_x, s->cell_width, s->logical_width, s->width, scale);
    span vy = valid_span(n->origin_y, s->cell_height, s->logical_height, s->height, scale);
    // Where the piece starts in the surface, relative to the valid pixels (positions outside
    // them take the nearest valid one).
    int64_t sx = e.sx + (piece.x0 - e.part.x0) - vx.lo;
    int64_t sy = e.sy + (piece.y0 - e.part.y0) - vy.lo;
    pixel_buffer valid{s->pixels.get() + size_t(vy.lo) * size_t(s->width) + size_t(vx.lo),
                       int32_t(vx.hi - vx.lo), int32_t(vy.hi - vy.lo), s->width};
    composite_argb(frame, piece.x0, piece.y0, valid, int32_t(sx), int32_t(sy), piece.x1 - piece.x0,
                   piece.y1 - piece.y0, s->opaque == 0);
}

} // namespace

void compose_placements(px_window& window, control* root, const pixel_buffer& frame,
                        const std::vector<irect>& damage) {
    double scale = window.scale;
    irect bounds{0, 0, frame.width, frame.height};
    std::vector<node_part> parts;
    for (const irect& d : damage) {
        irect r = intersect(d, bounds);
        if (r.empty())
            continue;
        parts.clear();
        collect(window.placements, r, scale, parts);
        // Front to back: what an opaque part hides is neither drawn nor cleared.
        std::vector<std::vector<irect>> pieces(parts.size());
        std::vector<irect> covered;
        for (size_t i = parts.size(); i-- > 0;) {
            pieces[i] = uncovered(parts[i].part, covered);
            if (parts[i].covers)
                covered.push_back(parts[i].part);
        }
        for (const irect& b : uncovered(r, covered)) {
            clear(frame, b);
            if (root && !root->get_layer() && root->visible()) {
                cairo_render_context context(frame, b, scale);
                vec2 origin = root->frame().origin();
                rect dirty{b.x0 / scale - origin.x, b.y0 / scale - origin.y,
                           b.x1 / scale - origin.x, b.y1 / scale - origin.y};
                context.translate(origin.x, origin.y);
                control::paint_tree(context, root, dirty, {0, 0}, &dirty, 1);
            }
        }
        for (size_t i = 0; i < parts.size(); ++i)
            for (const irect& piece : pieces[i])
                draw_part(parts[i], piece, frame, scale);
    }
}

std::vector<irect> compose_window_frame(px_window& window, control* root, const irect* redraw_rects,
                                        size_t redraw_count) {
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
    damage.erase(
        std::remove_if(damage.begin(), damage.end(), [](const irect& d) { return d.empty(); }),
        damage.end());
    coalesce(damage);
    if (frame.pixels)
        compose_placements(window, root, frame, damage);
    return damage;
}

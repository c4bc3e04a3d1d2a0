#include "px_surface.h"
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "cairo_render_context.h"

namespace {
// The stated rule for d >= 0 computed exactly: halves go down (2.5 gives 2). In doubles,
// d + 0.5 − 2^-52 already rounds to 3 for 2.5, so the sum is not formed.
double round_half_down(double d) {
    double f = std::floor(d);
    return d - f <= 0.5 ? f : f + 1;
}
} // namespace

int32_t px_round_to_device(double v, double scale) {
    double d = v * scale;
    if (std::isnan(d))
        return 0;
    // Negative positions mirror positive ones, so that whole values stay whole (truncating
    // d + 0.5 toward zero would take −3 to −2).
    d = d >= 0 ? round_half_down(d) : -round_half_down(-d);
    if (d <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (d >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(d);
}

irect px_device_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double scale) {
    return {px_round_to_device(x0, scale), px_round_to_device(y0, scale),
            px_round_to_device(x1, scale), px_round_to_device(y1, scale)};
}

namespace {

void invalidate_node_area(const px_surface_placement& node, px_surface_host* host) {
    if (host && node.width > 0 && node.height > 0)
        host->invalidate_area(node.x, node.y, node.x + node.width, node.y + node.height);
}

px_surface_host* host_of(const px_surface_placement& node) {
    return node.surface ? node.surface->window : nullptr;
}

void unlink(px_surface_placement* node) {
    px_placement_list* list = node->list;
    if (!list)
        return;
    (node->prev ? node->prev->next : list->head) = node->next;
    (node->next ? node->next->prev : list->tail) = node->prev;
    node->prev = node->next = nullptr;
    node->list = nullptr;
}

void link_after(px_placement_list* list, px_surface_placement* after, px_surface_placement* node) {
    node->list = list;
    node->prev = after;
    node->next = after ? after->next : list->head;
    (node->next ? node->next->prev : list->tail) = node;
    (after ? after->next : list->head) = node;
}

// Where a node of z goes: after the last node whose z is below its own, then among equal z after
// the last one placed or kept in the current pass (serial), else in front of the equal-z nodes
// only when some of them are stale (placed in an earlier pass) and none is current. Without passes
// (all serials equal) this is after the last node whose z is less than or equal.
px_surface_placement* insertion_point(px_placement_list* list, int32_t z, uint64_t serial) {
    px_surface_placement* last_below = nullptr;
    px_surface_placement* last_equal_current = nullptr;
    px_surface_placement* last_equal = nullptr;
    for (px_surface_placement* n = list->head; n && n->z <= z; n = n->next) {
        if (n->z < z) {
            last_below = n;
        } else {
            last_equal = n;
            if (n->frame_serial == serial)
                last_equal_current = n;
        }
    }
    if (last_equal_current)
        return last_equal_current;
    if (last_equal && last_equal->frame_serial != serial)
        return last_below; // every equal-z node belongs to a later control of this pass
    return last_equal ? last_equal : last_below;
}

} // namespace

namespace {
void forget_host(px_placement_list& list, px_surface_host* host) {
    for (px_surface_placement* n = list.head; n; n = n->next) {
        if (n->surface && n->surface->window == host)
            n->surface->window = nullptr;
        forget_host(n->children, host);
    }
}
} // namespace

px_surface_host::~px_surface_host() {
    // Layers may still hold nodes of this window: detach them so that their removal later
    // touches neither the list nor the window.
    forget_host(placements, this);
    while (px_surface_placement* n = placements.head)
        unlink(n);
}

namespace {

// The kept pixel memory, newest last. Surfaces live on the UI thread, but a test or a tool may
// render on another, so the list has a lock of its own.
struct spare_pixels {
    size_t count = 0; // pixels
    px_pixel_memory pixels;
};

struct spare_list {
    std::mutex lock;
    std::vector<spare_pixels> items;
    int64_t bytes = 0;
};

spare_list& spares() {
    static spare_list* list = new spare_list; // never destroyed: surfaces may outlive statics
    return *list;
}

void keep_spare(size_t count, px_pixel_memory pixels) {
    int64_t bytes = int64_t(count) * 4;
    if (!pixels || bytes > px_surface_spare_limit)
        return;
    spare_list& list = spares();
    std::lock_guard<std::mutex> hold(list.lock);
    list.items.push_back({count, std::move(pixels)});
    list.bytes += bytes;
    size_t drop = 0;
    while (list.bytes > px_surface_spare_limit) {
        list.bytes -= int64_t(list.items[drop].count) * 4;
        ++drop;
    }
    list.items.erase(list.items.begin(), list.items.begin() + std::ptrdiff_t(drop));
}

// Kept memory for count pixels, its first count pixels cleared: the newest of exactly that
// size, else the smallest that holds them and is at most four times as large; else fresh memory
// (cleared). capacity receives the pixels the memory holds.
px_pixel_memory take_pixels(size_t count, size_t& capacity) {
    spare_list& list = spares();
    {
        std::lock_guard<std::mutex> hold(list.lock);
        size_t best = list.items.size();
        for (size_t i = list.items.size(); i-- > 0;) {
            size_t have = list.items[i].count;
            if (have < count || have / 4 > count)
                continue;
            if (best == list.items.size() || have < list.items[best].count)
                best = i;
            if (have == count)
                break;
        }
        if (best < list.items.size()) {
            capacity = list.items[best].count;
            px_pixel_memory p = std::move(list.items[best].pixels);
            list.items.erase(list.items.begin() + std::ptrdiff_t(best));
            list.bytes -= int64_t(capacity) * 4;
            std::memset(p.get(), 0, count * 4);
            return p;
        }
    }
    capacity = count;
    return px_allocate_pixel_memory(count);
}

} // namespace

void px_pixel_memory_free::operator()(uint32_t* p) const {
    if (bytes)
        munmap(p, bytes);
    else
        delete[] p;
}

px_pixel_memory px_allocate_pixel_memory(size_t count) {
    size_t bytes = count * sizeof(uint32_t);
    if (bytes >= px_mapped_pixel_bytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p != MAP_FAILED)
            return px_pixel_memory(static_cast<uint32_t*>(p), px_pixel_memory_free{bytes});
    }
    return px_pixel_memory(new uint32_t[count]());
}

int64_t px_surface_spare_bytes() {
    spare_list& list = spares();
    std::lock_guard<std::mutex> hold(list.lock);
    return list.bytes;
}

px_surface::~px_surface() {
    release_dib();
}

void px_surface::release_dib() {
    if (pixels)
        keep_spare(pixel_count, std::move(pixels));
    pixels.reset();
    pixel_count = 0;
}

bool px_surface::can_hold_pixels() const {
    if (width <= 0 || height <= 0)
        return false;
    // Divided rather than multiplied, so that no size overflows on the way.
    return int64_t(width) <= px_surface_max_bytes / 4 / int64_t(height);
}

pixel_buffer px_surface::pixel_memory() const {
    if (!pixels)
        return {};
    return {pixels.get(), width, height, width};
}

std::unique_ptr<px_render_context>
px_surface::create_render_context(const px_surface_placement* placement, rect& dirty) {
    if (!can_hold_pixels())
        return nullptr;
    // Memory just taken is all zero: a non-opaque surface's dirty part needs no clearing then.
    const bool zeroed = !pixels;
    if (!pixels)
        pixels = take_pixels(size_t(width) * size_t(height), pixel_count);
    // The logical size, rounded; the dirty part is clipped to it and handed back.
    double lw = std::round(width / scale), lh = std::round(height / scale);
    dirty = rect_intersect(dirty, {0, 0, lw, lh});
    if (dirty.empty())
        dirty = {0, 0, 0, 0};
    if (placement && !dirty.empty()) {
        rect shown =
            rect_intersect(dirty, {double(placement->origin_x), double(placement->origin_y),
                                   double(placement->origin_x + placement->width),
                                   double(placement->origin_y + placement->height)});
        if (!shown.empty() && window) {
            vec2 d{double(placement->x - placement->origin_x),
                   double(placement->y - placement->origin_y)};
            shown = shown.translated(d);
            window->invalidate_area(int32_t(std::floor(shown.x0)), int32_t(std::floor(shown.y0)),
                                    int32_t(std::ceil(shown.x1)), int32_t(std::ceil(shown.y1)));
        }
    }
    // The device pixels that cover the dirty part, within the surface.
    auto cover = [&](double v, bool up) {
        double d = up ? std::ceil(v * scale) : std::floor(v * scale);
        return int32_t(std::clamp(d, 0.0, double(std::numeric_limits<int32_t>::max())));
    };
    irect clip{cover(dirty.x0, false), cover(dirty.y0, false),
               std::min(width, cover(dirty.x1, true)), std::min(height, cover(dirty.y1, true))};
    if (clip.empty())
        clip = {0, 0, 0, 0};
    if (!opaque && !zeroed) {
        for (int32_t y = clip.y0; y < clip.y1; ++y)
            std::memset(pixels.get() + size_t(y) * size_t(width) + size_t(clip.x0), 0,
                        size_t(clip.x1 - clip.x0) * 4);
    }
    return std::make_unique<cairo_render_context>(pixel_memory(), clip, scale);
}

std::unique_ptr<px_surface> px_create_surface(px_surface_host* window, double width, double height,
                                              bool opaque) {
    auto s = std::make_unique<px_surface>();
    s->window = window;
    s->scale = window ? window->surface_scale() : 1.0;
    s->width = std::max(0, px_round_to_device(width, s->scale));
    s->height = std::max(0, px_round_to_device(height, s->scale));
    s->opaque = opaque ? 1 : 0;
    s->logical_width = std::max(0.0, width);
    s->logical_height = std::max(0.0, height);
    return s;
}

void px_surface_placement::remove() {
    px_surface_host* host = list ? host_of(*this) : nullptr;
    unlink(this);
    invalidate_node_area(*this, host);
    while (px_surface_placement* c = children.head)
        unlink(c);
    delete this;
}

void px_surface_placement::keep() {
    if (px_surface_host* host = host_of(*this))
        frame_serial = host->frame_serial;
}

px_surface_placement* px_window_place_surface(px_surface_placement* node, px_placement_list* list,
                                              px_surface* surface, int32_t x, int32_t y,
                                              int32_t origin_x, int32_t origin_y, int32_t width,
                                              int32_t height, int32_t z) {
    px_surface_host* host = surface ? surface->window : nullptr;
    if (!list)
        list = host ? &host->placements : nullptr;
    if (!list)
        return node;
    uint64_t serial = host ? host->frame_serial : 0;
    bool relink = true;
    if (node) {
        invalidate_node_area(*node, node->list ? host_of(*node) : nullptr);
        // Unchanged z in the same list keeps the node's place among equal z: re-inserting it
        // would send it behind its equal-z neighbours whenever it moves.
        relink = node->list != list || node->z != z;
        if (relink)
            unlink(node);
    } else {
        node = new px_surface_placement;
    }
    node->surface = surface;
    node->x = x;
    node->y = y;
    node->origin_x = origin_x;
    node->origin_y = origin_y;
    node->width = width;
    node->height = height;
    node->z = z;
    if (relink)
        link_after(list, insertion_point(list, z, serial), node);
    node->frame_serial = serial;
    invalidate_node_area(*node, host);
    return node;
}

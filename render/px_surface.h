#pragma once
// Surfaces and their placements: the pixel stores that layers keep a control's drawing in, and the
// z-ordered lists that say where in a window each surface shows. A window composes its frame from
// these lists (toolkit/window_composition.h); the layers (layer.h) make and place them.
//
// Units: surfaces hold device pixels; placements are in whole logical units of the window. A
// logical position v reaches device pixels as px_round_to_device(v × scale): rounded to the
// nearest whole pixel, an exact half toward zero (2.5 gives 2, −2.5 gives −2). Every edge of every
// placement goes through that one function, so that neighbouring placements meet without a gap
// at any scale.
//
// The window side is px_surface_host: whatever stands for the native window (the toolkit's
// px_window) derives from it and supplies its scale and its invalidation. The host owns the root
// placement list; placement nodes belong to the layer that placed them.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "geometry.h"
#include "render_context.h"

struct px_surface;
struct px_surface_placement;

// The greatest number of bytes one surface may hold; a bigger surface gets no pixels.
constexpr int64_t px_surface_max_bytes = int64_t(256) << 20;

// v × scale rounded the one way logical positions become device pixels (see above). Saturates at
// the int32 range; NaN gives 0.
int32_t px_round_to_device(double v, double scale);
// The device rect of a logical one, each edge through px_round_to_device.
irect px_device_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double scale);

// A z-ordered list of placements, head nearest the front. Lower z is nearer the front; among equal
// z an earlier node is nearer the front. A node's own list holds the nodes placed into it (a
// nested layer's tiles and surfaces), shown clipped to the node.
struct px_placement_list {
    px_surface_placement* head = nullptr;
    px_surface_placement* tail = nullptr;
};

// What a window gives the surfaces placed into it.
class px_surface_host {
public:
    px_surface_host() = default;
    px_surface_host(const px_surface_host&) = delete;
    px_surface_host& operator=(const px_surface_host&) = delete;
    // Placements still in the list are orphaned (their layers outlive the window only to be
    // deleted).
    virtual ~px_surface_host();

    // Device pixels per logical unit.
    virtual double surface_scale() const = 0;
    // Marks a window area (whole logical units, x1/y1 exclusive) for redrawing.
    virtual void invalidate_area(int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;

    // The window's own placement list.
    px_placement_list placements;
    // Counts frames: the composition raises it before each rendering pass. A node made during a
    // pass goes behind the equal-z nodes placed or kept earlier in that pass and in front of the
    // others, so equal-z layers keep the order of their controls when one is made again.
    uint64_t frame_serial = 0;
};

// Pixel memory of a surface, zeroed when made. A large block is mapped with its pages in place:
// one system call, where touching fresh pages one by one at the first paint costs a fault per
// 4 KiB (on virtual machines more than the painting itself). A small block comes from the heap.
struct px_pixel_memory_free {
    size_t bytes = 0; // of a mapped block; 0 for a heap block
    void operator()(uint32_t* p) const;
};
using px_pixel_memory = std::unique_ptr<uint32_t[], px_pixel_memory_free>;
// Blocks from this size on are mapped.
constexpr size_t px_mapped_pixel_bytes = size_t{64} << 10;
px_pixel_memory px_allocate_pixel_memory(size_t count);

// A pixel store of a window: width × height device pixels, premultiplied BGRA, allocated on the
// first render context and released by release_dib.
struct px_surface {
    px_surface_host* window = nullptr;
    int32_t width = 0;  // device pixels
    int32_t height = 0; // device pixels
    int32_t opaque = 0;
    double scale = 1;
    // The logical size asked for, and the cells it is painted in (a tiled layer's tiles; 0: the
    // whole surface is one cell). At fractional scales a cell's edge pixels are only partly
    // painted: the composition shows a cell's fully painted pixels only, repeating its last ones
    // where the rounded placement is wider, so that neighbouring placements meet without a seam.
    double logical_width = 0;
    double logical_height = 0;
    int32_t cell_width = 0;
    int32_t cell_height = 0;
    // Null until the first render context, and after release_dib. Rows are width pixels long.
    px_pixel_memory pixels;
    size_t pixel_count = 0; // pixels the memory holds (kept memory may hold more than needed)

    px_surface() = default;
    px_surface(const px_surface&) = delete;
    px_surface& operator=(const px_surface&) = delete;
    // Keeps the pixel memory for the next surface of its size (see px_surface_spare_bytes).
    ~px_surface();

    // Frees the pixel memory; the next render context allocates it again (uncleared content is
    // then undefined, so its caller repaints everything).
    void release_dib();
    // False when width × height × 4 bytes would overflow or pass px_surface_max_bytes: such a
    // surface never gets pixels.
    bool can_hold_pixels() const;
    // The pixels, or an empty buffer before the first render context.
    pixel_buffer pixel_memory() const;
    // A raster context over the pixels: dirty (logical, surface coordinates) is clipped to the
    // surface's logical size and written back; the window area where that part is shown through
    // `placement` is invalidated; on a non-opaque surface the dirty pixels are cleared to zero.
    // The context's origin is the surface's top left, its clip the dirty part in device pixels.
    // Null when the surface cannot hold pixels (see can_hold_pixels) or is 0 × 0.
    std::unique_ptr<px_render_context> create_render_context(const px_surface_placement* placement,
                                                             rect& dirty);
};

// Pixel memory of released surfaces is kept, up to px_surface_spare_limit bytes (the oldest goes
// first), and a new surface takes kept memory of its size, or else the smallest kept memory that
// holds it and is at most four times as large, cleared to zero, instead of fresh memory from the
// system: fresh memory costs a page fault on its first touch, which made the first frame of a
// newly shown view (a switch of sheets, a layout of more groups) many times slower than later
// ones.
constexpr int64_t px_surface_spare_limit = int64_t(64) << 20;
// The bytes kept now (for tests).
int64_t px_surface_spare_bytes();

// Device size rounded from the logical size with the window's scale (1 without a window); no
// pixels yet.
std::unique_ptr<px_surface> px_create_surface(px_surface_host* window, double width, double height,
                                              bool opaque);

// One entry of a placement list: shows the surface's part [origin, origin + size) at position
// (window coordinates). All in whole logical units.
struct px_surface_placement {
    px_surface_placement* prev = nullptr;
    px_surface_placement* next = nullptr;
    px_placement_list* list = nullptr; // null once orphaned (its parent node was removed)
    px_surface* surface = nullptr;
    int32_t x = 0, y = 0;               // position in the window
    int32_t origin_x = 0, origin_y = 0; // source origin inside the surface
    int32_t width = 0, height = 0;      // size of the shown part
    int32_t z = 0;
    uint64_t frame_serial = 0;  // the host's frame serial when last placed or kept
    px_placement_list children; // nodes placed into this one

    // Unlinks the node, invalidates its area and frees it; nodes placed into it are orphaned.
    void remove();
    // Records that the node was kept unchanged in the current rendering pass (see frame_serial).
    void keep();
    // [position, position + size) in window coordinates.
    irect shown_rect() const { return {x, y, x + width, y + height}; }
};

// Places or moves: `node` null makes a new node; `list` null means the surface's window's own
// list. An existing node whose z and list do not change keeps its place among equal-z nodes;
// otherwise it is unlinked (its old area invalidated) and inserted after the last node whose z is
// less than or equal to its own (see px_surface_host::frame_serial for nodes made in a pass). The
// new area is invalidated. Null when neither a list nor a window is known.
px_surface_placement* px_window_place_surface(px_surface_placement* node, px_placement_list* list,
                                              px_surface* surface, int32_t x, int32_t y,
                                              int32_t origin_x, int32_t origin_y, int32_t width,
                                              int32_t height, int32_t z);

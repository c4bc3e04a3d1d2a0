#pragma once
// Layers keep a control's pixels between paints in a surface of the window (px_surface.h), so
// that the window composes its frame from surfaces without asking the control to draw again.
// basic_layer is one surface as large as the control; tiled_layer is a grid of tiles in one
// surface covering only the visible part of a large scrolling content, reusing tiles while the
// content scrolls.
//
// Per rendering pass the owner calls place, then, when needs_paint (or it wants a full paint),
// begin_paint, draws, and deletes the context. All positions are whole logical units: window
// coordinates for placements, layer (content) coordinates for dirty rects.
//
// UI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "byte_buffer.h"
#include "geometry.h"
#include "px_surface.h"
#include "render_context.h"

class layer {
public:
    virtual ~layer() = default;
    // The parent given to the last place (null before).
    virtual layer* parent() = 0;
    // origin: the control's top left in window coordinates; visible: the part of the window where
    // it can be seen. False: the layer cannot serve this geometry and must be made again.
    virtual bool place(layer* parent, vec2 origin, vec2 size, rect visible) = 0;
    // A context over the part that needs painting, which the caller draws into and deletes; null
    // when the layer is not placed or has no pixels.
    virtual std::unique_ptr<px_render_context> begin_paint() = 0;
    virtual bool needs_paint() = 0;
    // What the next paint covers, in layer coordinates.
    virtual rect dirty_rect() = 0;
    virtual void invalidate(rect r) = 0;
    // Forgets the painted pixels and their memory; the next paint redraws everything.
    virtual void discard_contents() = 0;
    // True once something was painted and not discarded.
    virtual bool has_contents() = 0;
    // The node a nested layer places into (null when it has none).
    virtual px_surface_placement* placement_for_children() { return nullptr; }
};

class basic_layer final : public layer {
public:
    // size: logical, rounded up; a surface is made only when both components are above 0.
    basic_layer(px_surface_host* window, vec2 size, int32_t z, bool opaque);
    ~basic_layer() override;

    layer* parent() override { return m_parent; }
    bool place(layer* parent, vec2 origin, vec2 size, rect visible) override;
    std::unique_ptr<px_render_context> begin_paint() override;
    bool needs_paint() override { return m_needs_paint; }
    rect dirty_rect() override;
    void invalidate(rect r) override;
    void discard_contents() override;
    bool has_contents() override { return m_has_contents; }
    px_surface_placement* placement_for_children() override { return m_placement; }

    px_surface* surface() const { return m_surface.get(); }
    px_surface_placement* placement() const { return m_placement; }

private:
    px_surface_host* m_window;
    std::unique_ptr<px_surface> m_surface;
    px_surface_placement* m_placement = nullptr;
    layer* m_parent = nullptr;
    irect m_visible = empty_irect;
    irect m_dirty = empty_irect;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_needs_paint = false;
    bool m_has_contents = false;
    bool m_painted = false; // begin_paint ran since the layer was made or discarded
    int32_t m_z;
};

// Counts tile rasterisations, for tests and benchmarks: called with the tile's index each time a
// tile's pixels are redrawn.
using tile_paint_observer = void (*)(void* user, int32_t tile_index);

class tiled_layer final : public layer {
public:
    struct tile {
        int32_t surface_x = 0, surface_y = 0; // fixed
        int32_t content_x = INT32_MIN, content_y = INT32_MIN;
        px_surface_placement* placement = nullptr;
        bool stale = false;
        byte_buffer recording;
    };

    tiled_layer(px_surface_host* window, int32_t tile_width, int32_t tile_height, int32_t cols,
                int32_t rows, int32_t z);
    ~tiled_layer() override;

    layer* parent() override { return m_parent; }
    bool place(layer* parent, vec2 origin, vec2 size, rect visible) override;
    std::unique_ptr<px_render_context> begin_paint() override;
    bool needs_paint() override { return m_needs_paint; }
    rect dirty_rect() override;
    void invalidate(rect r) override;
    void discard_contents() override;
    bool has_contents() override { return m_has_contents; }

    const std::vector<tile>& tiles() const { return m_tiles; }
    irect visible() const { return m_visible; }
    irect dirty() const { return m_dirty; }
    px_surface* surface() const { return m_surface.get(); }
    void set_paint_observer(tile_paint_observer fn, void* user) {
        m_observer = fn;
        m_observer_user = user;
    }

    // The text view's sizing: tile width W when W <= 1024 else ceil(W / 4), tile height 16 line
    // heights, rows to cover the view height plus one.
    static void choose_grid(double width, double view_height, double line_height, int32_t& tw,
                            int32_t& th, int32_t& cols, int32_t& rows);

private:
    px_surface_host* m_window;
    int32_t m_tw, m_th, m_cols, m_rows, m_z;
    layer* m_parent = nullptr;
    std::unique_ptr<px_surface> m_surface;
    std::vector<tile> m_tiles;
    vec2 m_last_origin;
    rect m_last_visible;
    bool m_placed_once = false;
    irect m_visible = empty_irect;
    irect m_dirty = empty_irect;
    bool m_needs_paint = false;
    bool m_has_contents = false;
    bool m_painted = false;
    tile_paint_observer m_observer = nullptr;
    void* m_observer_user = nullptr;
};

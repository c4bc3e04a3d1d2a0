#pragma once
// px_window: the record of one native window. It joins the window's event handler, its scale, the
// surfaces placed into it (px_surface_host: the placement list and the invalidations) and a
// backend that supplies what differs between the real windows and the in-memory ones the tests
// use: the frame memory and the way a frame is asked for.
//
// Frames: every invalidation (placements made, moved or removed, layer paints where shown,
// px_window_invalidate) is collected here in device pixels; compose_window_frame
// (window_composition.h) takes the collected damage, adds the window system's own redraw
// requests, and composes the frame inside the damage. The backend shows the result.
//
// UI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry.h"
#include "px_surface.h"
#include "px_window_event_handler.h"
#include "render_context.h"

struct px_window;

// What a native-window implementation supplies. The headless one is headless_window.h; the GTK
// one keeps a cairo image surface over the same memory.
class px_window_backend {
public:
    virtual ~px_window_backend() = default;
    // The window's frame: device pixels that keep their content between frames, sized to the
    // client area. A backend that resizes it invalidates the whole window.
    virtual pixel_buffer frame_buffer() = 0;
    // Some area was invalidated since the last frame: the backend should schedule one (the GTK
    // backend queues a draw; the headless one lets the test compose when it wants).
    virtual void frame_requested() {}
};

struct px_window : public px_surface_host {
    px_window(std::unique_ptr<px_window_backend> backend, double scale);
    ~px_window() override;

    // ---- px_surface_host ----
    double surface_scale() const override { return scale; }
    // Collects the device rect of the area (edges rounded as px_round_to_device) and asks the
    // backend for a frame. Empty areas do nothing.
    void invalidate_area(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;

    // Collects a device rect as damage (the window system's redraw requests come this way too).
    void add_damage(const irect& device_rect);
    // The damage collected since the last call, and forgets it.
    std::vector<irect> take_damage();
    const std::vector<irect>& pending_damage() const { return damage; }
    // Asks the backend for a frame without adding damage (a layer awaits its repaint).
    void request_frame() {
        if (backend)
            backend->frame_requested();
    }

    // The event handler, owned (deleted with the window).
    std::unique_ptr<px_window_event_handler> handler;
    // The window given at creation, or null.
    px_window* owner = nullptr;
    // Device pixels per logical unit (1 until set from the monitor).
    double scale = 1;
    std::unique_ptr<px_window_backend> backend;
    std::vector<irect> damage;
    // The scale the last frame was composed at: surfaces made at another scale are dropped.
    double composed_scale = 0;
};

// Marks the window area (logical units) for redrawing. A null window does nothing.
void px_window_invalidate(px_window* window, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

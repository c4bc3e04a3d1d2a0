#pragma once
// px_window_event_handler: how the platform layer talks to a toolkit window. The native window
// hands it every input event, paint request, close request, cursor query and system drag. UI
// thread only; records and texts passed in live only during the call.

#include <cstdint>

#include "px_event.h"
#include "vec2.h"

struct irect;
struct rect;
class control;
class px_render_context;
class px_shared_data;
class px_input_client;

class px_window_event_handler {
public:
    virtual ~px_window_event_handler() = default;
    virtual bool handle_event(const px_event& event) = 0;
    virtual void release_layers() {}
    virtual void discard_layer_contents() {}
    virtual void paint(px_render_context& /*context*/, const rect& /*paint_rect*/,
                       const irect* /*dirty_rects*/, int32_t /*dirty_count*/) {}
    virtual void before_paint() {}
    virtual void idle() {}
    virtual bool close_requested() { return false; }
    virtual int32_t cursor_at(vec2 /*point*/) { return 0; }
    virtual void os_drag_enter(vec2 /*point*/, px_shared_data* /*data*/, int32_t /*effects*/) {}
    virtual int32_t os_drag_over(vec2 /*point*/, px_shared_data* /*data*/, int32_t /*effects*/) {
        return 0;
    }
    virtual void os_drag_leave() {}
    virtual bool os_drop(vec2 /*point*/, px_shared_data* /*data*/, int32_t /*effect*/) {
        return false;
    }
    virtual px_input_client* input_client() { return nullptr; }
    // The control tree a backend composes the window's frames from (compose_window_frame); null
    // composes transparent frames.
    virtual control* frame_root() { return nullptr; }
};

// Stands in while a native window is created, before its toolkit window exists: every query
// answers false, zero or nothing.
class dummy_px_window_event_handler final : public px_window_event_handler {
public:
    bool handle_event(const px_event&) override { return false; }
};

#pragma once
// window: what the control tree and the rest of the system see of a toolkit window. A window
// joins a native window, a tree of controls under one root, and the input aspects. The one
// implementation over native windows comes with the platform windows; tests use a recording fake.
// UI thread only.

#include <cstdint>

#include "ref_counted.h"

struct rect;
struct px_window;
class control;
class drag_handler;
class key_binding_set;
class pointer_binding_set;
class px_window_event_handler;
class window;

// The owner of a window, told about close requests and destruction.
class window_handler {
public:
    virtual ~window_handler() = default;
    // Whether the window may close (asking to save and so on).
    virtual bool close_requested(window& w) = 0;
    virtual void window_destroyed(window& w) = 0;
};

class window {
public:
    virtual void set_handler(window_handler* handler) = 0;
    virtual px_window_event_handler* event_handler() = 0;
    virtual void show() = 0;
    virtual void close() = 0;
    // A rect in window coordinates: empty ones do nothing, others are marked dirty after rounding
    // outwards to whole units.
    virtual void invalidate(const rect& r) = 0;
    virtual void invalidate_all() = 0;
    virtual void start_drag(SP<drag_handler> handler) = 0;
    virtual void cancel_drag() = 0;
    virtual bool is_dragging() const = 0;
    virtual void invalidate_resize_handles() = 0;
    virtual void set_root(SP<control> root) = 0;
    virtual control* root() const = 0;
    // Controls with running animations; the window steps them about every 8 ms.
    virtual void add_animated_control(control* c) = 0;
    virtual void remove_animated_control(control* c) = 0;
    // Null before the native window exists and after it is destroyed.
    virtual px_window* native_window() const = 0;
    virtual void reset_key_sequence() = 0;
    // The native window exists and holds the keyboard focus.
    virtual bool has_focus() const = 0;
    // A control's visible area moved (window coordinates).
    virtual void on_control_moved(const rect& old_rect, const rect& new_rect) = 0;
    virtual void set_key_bindings(const key_binding_set* bindings) = 0;
    virtual const key_binding_set* key_bindings() const = 0;
    virtual void set_mouse_bindings(const pointer_binding_set* bindings) = 0;
    virtual const pointer_binding_set* mouse_bindings() const = 0;
    virtual ~window() = default;

    // Asks the platform to give the native window the keyboard focus (a control took focus
    // without a stop ancestor).
    virtual void focus_native_window() = 0;
    // The DPI scale of the native window: device pixels per logical unit.
    virtual double dpi_scale() const = 0;
};

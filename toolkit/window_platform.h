#pragma once
// window_platform: what a toolkit window asks of the platform's native windows beyond the
// px_window record: making, showing and destroying them, their size and place on the screen, the
// monitors, the keyboard focus, the pointer capture and the cursor. The GTK windows answer for
// real (gtk_window_platform); headless_window_platform keeps in-memory windows and answers from
// fields a test sets, so that windows, their aspects and their timers run without a display.
//
// UI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "px_cursor.h"
#include "px_window.h"
#include "px_window_geometry.h"
#include "vec2.h"

class window_platform {
public:
    virtual ~window_platform() = default;
    // False until the platform layer can show windows; windows then leave the native one alone.
    virtual bool initialised() const = 0;
    // A new native window owning `handler`, or null.
    virtual px_window* create(std::unique_ptr<px_window_event_handler> handler, px_window* owner,
                              double width, double height, const char* title, int32_t flags) = 0;
    // activate false shows the window without giving it the focus (tooltips).
    virtual void show(px_window* w, bool activate) = 0;
    virtual void hide(px_window* w) = 0;
    // Destroys the native window: its handler gets px_event_close and is deleted with it.
    virtual void destroy(px_window* w) = 0;
    virtual vec2 client_size(px_window* w) = 0;
    virtual void set_client_size(px_window* w, double width, double height) = 0;
    virtual vec2 client_origin(px_window* w) = 0;
    virtual void move(px_window* w, vec2 client_origin) = 0;
    virtual px_monitor_hit monitor_at(vec2 point) = 0;
    virtual bool has_focus(px_window* w) = 0;
    virtual void focus(px_window* w) = 0;
    // A drag keeps the pointer: moves outside the window still reach it until released.
    virtual void capture_pointer(px_window* w) = 0;
    virtual void release_pointer(px_window* w) = 0;
    virtual void set_cursor_shape(int32_t cursor) = 0;
    virtual void set_cursor_regions(px_window* w, std::vector<px_cursor_region> regions) = 0;
    virtual void update_cursor(px_window* w) = 0;
};

// The GTK windows (px_gtk_window.h).
window_platform& gtk_window_platform();

// In-memory windows (headless_window.h) at scale 1.
class headless_window_platform final : public window_platform {
public:
    struct record {
        std::unique_ptr<px_window> native;
        vec2 client_size;
        vec2 origin;
        int32_t flags = 0;
        bool shown = false;
        bool activated = false;
    };

    ~headless_window_platform() override;

    bool initialised() const override { return true; }
    px_window* create(std::unique_ptr<px_window_event_handler> handler, px_window* owner,
                      double width, double height, const char* title, int32_t flags) override;
    void show(px_window* w, bool activate) override;
    void hide(px_window* w) override;
    void destroy(px_window* w) override;
    vec2 client_size(px_window* w) override;
    void set_client_size(px_window* w, double width, double height) override;
    vec2 client_origin(px_window* w) override;
    void move(px_window* w, vec2 client_origin) override;
    px_monitor_hit monitor_at(vec2 point) override { return px_monitor_at(monitors, point); }
    bool has_focus(px_window* w) override { return w && w == focused; }
    void focus(px_window* w) override { focused = w; }
    void capture_pointer(px_window* w) override { captured = w; }
    void release_pointer(px_window* w) override {
        if (captured == w)
            captured = nullptr;
    }
    void set_cursor_shape(int32_t cursor) override { cursor_shapes.push_back(cursor); }
    void set_cursor_regions(px_window* w, std::vector<px_cursor_region> regions) override;
    void update_cursor(px_window*) override { ++cursor_updates; }

    record* find(px_window* w);
    // Destroys every window still open (last made first).
    void destroy_all();

    std::vector<record> windows;
    std::vector<px_monitor> monitors{{{0, 0, 1280, 1024}, 1.0}};
    px_window* focused = nullptr;
    px_window* captured = nullptr;
    std::vector<int32_t> cursor_shapes;
    std::vector<px_cursor_region> cursor_regions;
    int32_t cursor_updates = 0;
};

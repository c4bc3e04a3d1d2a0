#pragma once
// The "cancel" and "select" commands of a filtering overlay's field, for overlays that run a
// `cancel()` and take Enter in `preview_event` (the filter window, goto anything): "cancel" closes
// the overlay as Escape does, "select" acts as Enter pressed in it.

#include "command.h"
#include "px_event.h"
#include "window.h"

template <class Overlay> class overlay_cancel_command final : public command {
public:
    explicit overlay_cancel_command(Overlay* o) : m_overlay(o) {}
    const char* name() const override { return "cancel"; }
    void run(const value&) override { m_overlay->cancel(); }

private:
    Overlay* m_overlay;
};

template <class Overlay> class overlay_select_command final : public command {
public:
    explicit overlay_select_command(Overlay* o) : m_overlay(o) {}
    const char* name() const override { return "select"; }
    void run(const value&) override {
        px_event enter;
        enter.type = px_event_key;
        enter.key = px_key_enter;
        enter.down = true;
        if (window* w = m_overlay->get_window())
            enter.window = w->native_window();
        m_overlay->preview_event(enter);
    }

private:
    Overlay* m_overlay;
};

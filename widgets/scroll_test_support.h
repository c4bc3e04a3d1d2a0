#pragma once
// Scroll-area tests: a content that is its own scroll target with a size the test sets, a window
// that keeps the drag it is handed, an injected clock and a theme that gives the bars thickness.

#include <cstdint>
#include <vector>

#include "clock.h"
#include "drag_handler.h"
#include "recording_window_test_support.h"
#include "scroll_area_control.h"
#include "scroll_bar_control.h"
#include "theme.h"
#include "theme_test_support.h"

class test_scroll_content : public control, public scroll_target {
public:
    vec2 size;
    vec2 position;
    vec2 step{10, 10};
    bool vertical = true;
    bool horizontal = true;
    bool light = true;
    scroller* owner = nullptr;
    rect current, final_rect;
    int32_t viewport_changes = 0;

    void resize(vec2 s) {
        size = s;
        if (control* p = parent())
            p->on_child_changed(*this);
    }
    size_constraints get_size_constraints() override {
        size_constraints c;
        c.preferred = size;
        return c;
    }
    void set_scroller(scroller* s) override { owner = s; }
    void on_viewport_changed(const rect& c, const rect& f) override {
        current = c;
        final_rect = f;
        ++viewport_changes;
    }
    void set_scroll_position(vec2 p) override { position = p; }
    vec2 scroll_position() const override { return position; }
    vec2 line_step() const override { return step; }
    bool scrolls_vertically() const override { return vertical; }
    bool scrolls_horizontally() const override { return horizontal; }
    bool is_background_light() const override { return light; }
};

class drag_keeping_window : public recording_window {
public:
    SP<drag_handler> drag;
    void start_drag(SP<drag_handler> h) override { drag = std::move(h); }
    bool is_dragging() const override { return drag != nullptr; }
};

// The clock reads this many milliseconds while installed.
inline uint32_t test_clock_ms = 1000;
inline uint32_t read_test_clock() {
    return test_clock_ms;
}
struct injected_clock {
    injected_clock() {
        test_clock_ms = 1000;
        set_clock_tick_source(&read_test_clock);
    }
    ~injected_clock() { set_clock_tick_source(nullptr); }
    double now() const { return double(clock_now_ms()) / 1000.0; }
    void advance(double seconds) { test_clock_ms += uint32_t(seconds * 1000 + 0.5); }
};

// Bars 12 units thick; pucks at least 20 units long.
inline SP<theme> scroll_bar_theme() {
    SP<theme> t = make_sp<theme>();
    t->parse_rules(theme_test::rules_of(R"([
        {"class": "puck_control", "content_margin": [6, 10]},
        {"class": "puck_control", "attributes": ["horizontal"], "content_margin": [10, 6]}
    ])"),
                   nullptr);
    return t;
}

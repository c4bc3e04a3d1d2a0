/*
 * Lets a test build a control tree, show it in a window, feed it hand-made events and compare what
 * arrived as plain strings. Events enter through send, which passes them to the window's
 * handle_event. Probe controls and the drags they create append to one shared event_log, so
 * entries from different objects keep their relative order. The log is held by raw pointer and
 * must outlive everything that writes to it.
 */
#pragma once
// Headless toolkit windows for tests: in-memory native windows, a hand-stepped clock and
// scheduler, and controls that log what reaches them.

#include <memory>
#include <string>
#include <vector>

#include "control.h"
#include "drag_handler.h"
#include "manual_timer_scheduler_test_support.h"
#include "px_event.h"
#include "px_runtime.h"
#include "resize_handle.h"
#include "touch_gesture.h"
#include "window_impl.h"
#include "window_platform.h"

using event_log = std::vector<std::string>;

inline std::string event_name(const px_event& e) {
    switch (e.type) {
    case px_event_key:
        return e.down ? "key" : "keyup";
    case px_event_char:
        return "char";
    case px_event_button:
        // Zero clicks means a release; any other count is a press, so a double click on button 1
        // also reads "press1".
        return e.clicks ? "press" + std::to_string(e.button) : "release" + std::to_string(e.button);
    case px_event_move:
        return "move";
    case px_event_leave:
        return "leave";
    case px_event_touch:
        return "touch";
    case px_event_wheel:
        return "wheel";
    default:
        return "kind" + std::to_string(e.type);
    }
}

// A control that logs "name:what" for events, enter, leave, hover and commands.
class probe_control : public control {
public:
    probe_control(std::string name, event_log* log) : name(std::move(name)), log(log) {}
    bool on_event(const px_event& e) override {
        // Touch events go to the base class unlogged, and its answer is returned whatever
        // takes_events says.
        if (e.type == px_event_touch)
            return control::on_event(e);
        log->push_back(name + ":" + event_name(e));
        // Pixel amounts lose their fraction: 0 and -7.9 log "wheel(0,-7)". With both zero the
        // entry stays a bare "wheel".
        if (e.type == px_event_wheel && (e.pixels_x != 0 || e.pixels_y != 0))
            log->back() +=
                "(" + std::to_string(int(e.pixels_x)) + "," + std::to_string(int(e.pixels_y)) + ")";
        if (e.type == px_event_button)
            log->back() += "@" + std::to_string(e.position.x).substr(0, 5) + "," +
                           std::to_string(e.position.y).substr(0, 5);
        return takes_events;
    }
    bool on_pointer_enter() override {
        log->push_back(name + ":enter");
        return true;
    }
    bool on_pointer_leave() override {
        log->push_back(name + ":leave");
        return true;
    }
    bool on_hover(vec2) override {
        log->push_back(name + ":hover");
        return true;
    }
    bool run_command(substring command, const value&) override {
        log->push_back(name + ":cmd:" + std::string(command.view()));
        return true;
    }
    bool has_tooltip() override { return !tooltip.empty(); }
    control* create_tooltip() override;
    bool accepts_focus() const override { return true; }
    void collect_resize_handles(std::vector<resize_handle>& out) override {
        for (resize_handle h : handles) {
            // h is a copy, so a test can fill handles without an owner and the stored entries stay
            // unchanged.
            h.owner = this;
            out.push_back(h);
        }
    }
    SP<drag_handler> create_resizer(int32_t id, const px_event& e) override;
    void configure_touch_gestures(touch_gesture_state& state) override;

    std::string name;
    event_log* log;
    bool takes_events = true;
    std::string tooltip;
    std::vector<resize_handle> handles;
    bool touch_drag_x = false;
};

// The tooltip control: preferred size 120 × 20.
class tip_control : public control {
public:
    explicit tip_control(std::string text) : text(std::move(text)) { set_frame({0, 0, 120, 20}); }
    size_constraints get_size_constraints() override {
        size_constraints c;
        c.preferred = {120, 20};
        return c;
    }
    std::string text;
};

// The tip copies the text, so changing tooltip later does not alter a tip already created. The
// reference is taken here because a raw pointer is returned.
inline control* probe_control::create_tooltip() {
    auto* tip = new tip_control(tooltip);
    tip->add_ref();
    return tip;
}

// A drag that logs what it gets and answers `answer` (the release answers `release_answer`).
class probe_drag : public drag_handler {
public:
    probe_drag(std::string name, event_log* log, int32_t cursor)
        : name(std::move(name)), log(log), cursor_id(cursor) {}
    int32_t on_pointer_event(const px_event& e) override {
        log->push_back(name + ":drag " + event_name(e));
        // The release of any button gets release_answer, not only the one that began the drag.
        if (e.type == px_event_button && e.clicks == 0)
            return release_answer;
        return answer;
    }
    int32_t cursor() override { return cursor_id; }
    void on_tick(double) override { ++ticks; }
    std::string name;
    event_log* log;
    int32_t cursor_id;
    int32_t answer = drag_continue_handled;
    int32_t release_answer = drag_done;
    int ticks = 0;
};

// The drag logs under the control's name and the id, as in "a#4:drag move". Ids wrap around the
// handles for the cursor: with three handles, id 4 uses handles[1]. Without handles the cursor is
// 0, which also avoids a modulo by zero.
inline SP<drag_handler> probe_control::create_resizer(int32_t id, const px_event&) {
    return make_sp<probe_drag>(name + "#" + std::to_string(id), log,
                               handles.empty() ? 0 : handles[size_t(id) % handles.size()].cursor);
}

struct headless_windows {
    manual_timer_scheduler timers;
    headless_window_platform platform;
    // Takes the platform and the timers, so it must be declared after both.
    default_window_factory factory{platform, &timers};
    event_log log;

    // Runs before any member is destroyed, so deferred calls still find the windows, and controls
    // can still log while the windows go away.
    ~headless_windows() {
        px_run_deferred_calls();
        platform.destroy_all();
    }
    window_impl* make(SP<control> root, double w = 400, double h = 300) {
        auto* win =
            static_cast<window_impl*>(factory.create_window(w, h, "test", 0, std::move(root)));
        win->show();
        return win;
    }
    // A null parent leaves the control unattached, ready to be passed to make as a root.
    SP<probe_control> probe(const std::string& name, control* parent, const rect& frame) {
        SP<probe_control> c = make_sp<probe_control>(name, &log);
        c->set_frame(frame);
        if (parent)
            parent->add_child(c.get());
        return c;
    }
    static px_event pointer(int32_t type, vec2 at, vec2 delta = {1, 0}) {
        px_event e;
        e.type = type;
        e.position = at;
        e.delta = delta;
        e.size = 1;
        return e;
    }
    static px_event button(vec2 at, int32_t b, int32_t clicks, double size = 1) {
        px_event e;
        e.type = px_event_button;
        e.position = at;
        e.button = b;
        e.clicks = clicks;
        e.size = size;
        // A press carries its own button's bit; a release carries none, so other buttons still
        // held must be set by the test.
        e.modifiers = clicks ? px_button_bit(b) : 0;
        return e;
    }
    // The event is taken by value, so one event can be sent to several windows.
    bool send(window_impl* w, px_event e) {
        e.window = w->native_window();
        return w->handle_event(e);
    }
};

inline void probe_control::configure_touch_gestures(touch_gesture_state& state) {
    if (touch_drag_x)
        state.set_switch(touch_gesture_switch_drag_x, true);
}

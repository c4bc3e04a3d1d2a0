#pragma once
// The pointer and routing aspects of a window (window_impl.h offers every event to them in this
// order, the input automaton coming between the basic aspect and the pointer automaton):
// - window_drag_enabler runs an active drag, starts resize drags over resize handles, follows the
//   control under a system drag, and turns touch drags into pointer drags;
// - window_tooltip_aspect opens a tooltip window after the pointer rests about 650 ms on a control
//   that has one, switches tooltips at once while one shows, and closes it on a button, a leave or
//   a focus loss;
// - window_hover_aspect sends message_hover to the controls under a pointer resting 400 ms;
// - window_basic_aspect delivers events to the controls: pointer events to those under the
//   pointer with enter and leave messages, keys to the focus chain's preview, window notices;
// - window_pointer_automata_aspect runs the mouse bindings for buttons and wheel steps nobody
//   took.
//
// UI thread only. Every aspect cancels its pending timeout when destroyed.

#include <cstdint>
#include <memory>
#include <vector>

#include "drag_handler.h"
#include "geometry.h"
#include "pointer_bindings.h"
#include "ref_counted.h"
#include "resize_handle.h"
#include "timer_scheduler.h"
#include "window.h"
#include "window_input_behaviour.h"

class control;
class px_shared_data;
class touch_gesture_state;
class window_factory;
class window_impl;
class window_pointer_automata_aspect;

// Runs several drags as one (two splitter handles meeting at a corner).
class multi_drag_handler final : public drag_handler {
public:
    explicit multi_drag_handler(std::vector<SP<drag_handler>> children)
        : m_children(std::move(children)) {}
    // Offers the event to every child; children that end are dropped. drag_done when none is
    // left, else drag_continue_handled when any child answered non-zero, else drag_continue.
    int32_t on_pointer_event(const px_event& event) override;
    // Shapes (below 8): the larger id; resize directions (8 and up): ORed.
    int32_t cursor() override;
    void on_tick(double seconds) override;
    size_t size() const { return m_children.size(); }

private:
    std::vector<SP<drag_handler>> m_children;
};

class window_drag_enabler final : public window_aspect {
public:
    window_drag_enabler(window_impl& w, window_pointer_automata_aspect& pointer_automaton);
    ~window_drag_enabler() override;

    bool handle_event(const px_event& event) override;
    void on_event_handled(const px_event& event) override;

    void start_drag(SP<drag_handler> handler);
    void cancel_drag();
    bool is_dragging() const { return m_drag != nullptr; }
    drag_handler* active_drag() const { return m_drag.get(); }
    void invalidate_resize_handles() { m_handles_stale = true; }
    void rebuild_resize_handles();
    const std::vector<resize_handle>& resize_handles() const { return m_handles; }

    int32_t os_drag_over(vec2 point, px_shared_data* data, int32_t effect);
    // The control under the system drag (forgotten by the caller when the drag leaves or drops).
    SP<control> take_os_drag_control() { return std::move(m_os_drag_control); }

private:
    bool handle_after_drag(const px_event& event);
    bool handle_touch(const px_event& event);

    window_impl& m_window;
    window_pointer_automata_aspect& m_pointer_automaton;
    SP<drag_handler> m_drag;
    std::vector<resize_handle> m_handles;
    bool m_handles_stale = true;
    std::unique_ptr<touch_gesture_state> m_touch;
    SP<control> m_os_drag_control;
};

class window_tooltip_aspect final : public window_aspect, public window_handler {
public:
    // The first tooltip waits this long after the pointer settles; showing ends after as long
    // without a tooltip control.
    static constexpr int32_t delay_ms = 650;
    // A check running a little early (timer rounding) still counts.
    static constexpr double settle_ms = 617.5;
    // The tooltip window: a dialog-style popup that takes neither focus nor pointer input.
    static constexpr int32_t window_flags = 0x10019;

    window_tooltip_aspect(window_impl& w, window_factory& factory, timer_scheduler& scheduler);
    ~window_tooltip_aspect() override;

    bool handle_event(const px_event& event) override;
    void on_event_handled(const px_event& event) override;

    void show_check();
    void hide_check();
    void show_tooltip();
    void hide_tooltip();

    // ---- window_handler (of the tooltip window) ----
    bool close_requested(window&) override { return true; }
    void window_destroyed(window& w) override;

    bool showing() const { return m_showing; }
    window* tooltip_window() const { return m_tooltip_window; }

private:
    void reset(const px_event& event);
    void schedule(void (window_tooltip_aspect::*check)());
    SP<control> tooltip_control_at(vec2 point);

    window_impl& m_window;
    window_factory& m_factory;
    timer_scheduler& m_scheduler;
    SP<timeout_work_proxy> m_pending;
    SP<control> m_control;
    window* m_tooltip_window = nullptr;
    bool m_showing = false;
    int64_t m_last_change_ms = 0;
    vec2 m_last_position;
};

class window_hover_aspect final : public window_aspect {
public:
    static constexpr int32_t delay_ms = 400;

    window_hover_aspect(window_impl& w, timer_scheduler& scheduler)
        : m_window(w), m_scheduler(scheduler) {}
    ~window_hover_aspect() override;

    bool handle_event(const px_event& event) override;
    void on_event_handled(const px_event& event) override { handle_event(event); }

private:
    window_impl& m_window;
    timer_scheduler& m_scheduler;
    SP<timeout_work_proxy> m_pending;
    vec2 m_point;
};

class window_basic_aspect final : public window_aspect {
public:
    window_basic_aspect(window_impl& w, timer_scheduler& scheduler)
        : m_window(w), m_scheduler(scheduler) {}
    ~window_basic_aspect() override;

    bool handle_event(const px_event& event) override;
    void on_event_handled(const px_event& event) override;
    void on_control_moved(const rect& old_rect, const rect& new_rect);

    vec2 pointer_position() const { return m_pointer; }
    const std::vector<SP<control>>& hover_list() const { return m_hover; }

private:
    void track_pointer(const px_event& event);
    bool handle_move(const px_event& event);
    bool handle_touch(const px_event& event);
    bool handle_command(const px_event& event);

    window_impl& m_window;
    timer_scheduler& m_scheduler;
    vec2 m_pointer{-1.0, -1.0};
    std::vector<SP<control>> m_hover;
    SP<control> m_touch_target;
    SP<timeout_work_proxy> m_refresh;
};

class window_pointer_automata_aspect final : public window_aspect {
public:
    explicit window_pointer_automata_aspect(window_impl& w) : m_window(w) {}

    bool handle_event(const px_event& event) override;
    void on_event_handled(const px_event& event) override;

    pointer_binding_dispatcher& dispatcher() { return m_dispatcher; }

private:
    window_impl& m_window;
    pointer_binding_dispatcher m_dispatcher;
};

#pragma once
// touch_gesture_state: turns the primary contact of touch frames into what the rest of the system
// understands: a tap (a left click), a long press (a right click), a pan (pixel wheel steps that
// scroll, the content following the finger), a pointer drag (press, moves, release), and a pan
// released with speed going on as a decaying fling.
//
// Every control that receives touch frames owns one (tap and long press on, drags off, then as
// control::configure_touch_gestures sets it) and its output reaches the control's window as
// synthetic events (deliver_gesture_items); the window's drag enabler owns one with only the drag
// switches on, so that touch drags can take resize handles.
//
// A fling covers 0.8 times the release velocity, approaching it with a time constant of 0.2 s,
// and stops when less than 5 units remain. The velocity is measured over the last tenth of a
// second of samples with a positive time span (else it is zero); a velocity that is not a finite
// number never flings; and a fling ends within max_fling_steps steps whatever times its steps
// are given.
//
// Times are seconds of the monotonic clock. UI thread only.

#include <cstdint>
#include <vector>

#include "vec2.h"

class control;
struct px_event;

enum touch_gesture_switch : int32_t {
    touch_gesture_switch_tap = 0,
    touch_gesture_switch_long_press = 1,
    touch_gesture_switch_drag_x = 2,
    touch_gesture_switch_drag_y = 3,
};

enum gesture_kind : int32_t {
    gesture_tap = 0,
    gesture_long_press = 1,
    gesture_pointer = 2,
    gesture_pan = 3,
};

enum gesture_phase : uint32_t {
    gesture_phase_first = 1, // first step, or press
    gesture_phase_end = 2,   // end, or release
    gesture_phase_fling = 4, // a step of a fling
};

struct gesture_item {
    int32_t kind = gesture_tap;
    vec2 start;    // the first sample's position, or the anchor during a fling
    vec2 delta;    // pans: the finger's movement for this step
    vec2 position; // pointer, tap and long-press items: the contact's position
    uint32_t phase = 0;
};

struct gesture_output {
    std::vector<gesture_item> items;
    // A fling started or goes on: step it again about 16 ms later.
    bool continues = false;
};

class touch_gesture_state {
public:
    enum state_t : int32_t { undecided = 0, panning = 1, flinging = 2, dragging = 3 };
    static constexpr double drag_threshold = 8.0;
    static constexpr double long_press_seconds = 0.5;
    static constexpr double velocity_window_seconds = 0.1;
    static constexpr double fling_min_speed = 10.0;
    static constexpr double fling_distance_factor = 0.8;
    static constexpr double fling_time_constant = 0.2;
    static constexpr double fling_stop_distance = 5.0;
    static constexpr int32_t fling_step_ms = 16;
    // Far beyond the ~1 s a fling takes at its 16 ms steps.
    static constexpr int32_t max_fling_steps = 512;
    // Samples further out than this, or not finite, are ignored as bad input.
    static constexpr double max_coordinate = 1e7;

    touch_gesture_state(bool tap, bool long_press, bool drag_x, bool drag_y)
        : m_switches{tap, long_press, drag_x, drag_y} {}

    void set_switch(touch_gesture_switch which, bool on) { m_switches[which] = on; }
    bool switch_on(touch_gesture_switch which) const { return m_switches[which]; }

    gesture_output add_sample(vec2 position, double time);
    // `time`: when the finger lifted (a finger held still sends no frames, so the last sample
    // may be older); only the press's duration uses it.
    gesture_output end_contact(double time = 0);
    gesture_output kinetic_step(double time);

    // The control-level entry: feeds the primary contacts of a touch frame and delivers the
    // items; true for touch frames, false for anything else.
    bool handle_frame(const px_event& event, control& c);

    state_t state() const { return m_state; }
    vec2 fling_velocity() const { return m_velocity; }

private:
    struct sample {
        double time;
        vec2 position;
    };

    bool m_switches[4];
    std::vector<sample> m_samples;
    state_t m_state = undecided;
    vec2 m_velocity;
    vec2 m_anchor;
    vec2 m_delivered;
    double m_fling_start = 0;
    int32_t m_fling_steps = 0;
};

// Turns items into synthetic events for the control's window (through its native window's event
// handler); with `continues`, posts the next fling step 16 ms later on the UI work queue.
void deliver_gesture_items(control& c, touch_gesture_state& state, const gesture_output& output);

// The synthetic events of the items, for the given native window (tap and long press give a press
// and a release; pointer items a press, a move or a release; pans a pixel wheel step).
std::vector<px_event> gesture_events(const std::vector<gesture_item>& items, struct px_window* w);

class timer_scheduler;
// Where fling steps are posted: by default a scheduler over the UI work queue. Tests pass their
// own (null restores the default).
void set_gesture_step_scheduler(timer_scheduler* scheduler);

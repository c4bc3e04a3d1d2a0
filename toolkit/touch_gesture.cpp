/*
 * Turns the samples of a touch contact into taps, long presses, pans and drags, and hands them to
 * the window's handler as button, move and wheel events. Frames enter through handle_frame; a
 * state machine collects samples until movement or the lift decides the gesture, and the result
 * goes out through deliver_gesture_items. A fast pan leaves the state flinging, and from then on
 * timer steps drive it: a step computes the next movement, delivers it and posts its successor
 * while the fling continues. Samples are cleared when the contact ends, so the fling works from
 * values saved at that moment.
 */
#include "touch_gesture.h"

#include <cmath>

#include "clock.h"
#include "control.h"
#include "px_event.h"
#include "px_window.h"
#include "timer_scheduler.h"
#include "window.h"
#include "work_queue.h"

namespace {

double distance(vec2 a, vec2 b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

// Halves move away from zero on both sides, 2.5 to 3 and -2.5 to -3, so a fling covers the same
// distance in either direction; a plain floor(v + 0.5) would turn -2.5 into -2.
double round_half_away(double v) {
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}
vec2 round_half_away(vec2 v) {
    return {round_half_away(v.x), round_half_away(v.y)};
}

bool usable(vec2 p, double t) {
    constexpr double m = touch_gesture_state::max_coordinate;
    return std::isfinite(t) && std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= m &&
           std::fabs(p.y) <= m;
}

timer_scheduler* g_step_scheduler = nullptr;

timer_scheduler& step_scheduler() {
    static work_queue_timer_scheduler ui_scheduler(&ui_work_queue);
    return g_step_scheduler ? *g_step_scheduler : ui_scheduler;
}

double now_seconds() {
    return double(clock_now_ms()) / 1000.0;
}

} // namespace

// The pointer is not owned and must stay valid while it is set; null goes back to the scheduler on
// the UI work queue. Steps already posted stay with the scheduler that took them.
void set_gesture_step_scheduler(timer_scheduler* scheduler) {
    g_step_scheduler = scheduler;
}

gesture_output touch_gesture_state::add_sample(vec2 position, double time) {
    gesture_output out;
    // A rejected sample changes nothing: the state stays as it is, and even a running fling goes
    // on.
    if (!usable(position, time))
        return out;
    m_samples.push_back({time, position});
    const sample& first = m_samples.front();
    const sample& last = m_samples.back();
    switch (m_state) {
    case undecided: {
        // With tap and long press off and both axes treated alike, there is nothing to tell apart,
        // so the first movement above zero decides. If just one axis drags, the threshold still
        // applies, because the direction has to be clear before choosing between drag and pan.
        bool drags_only =
            !m_switches[touch_gesture_switch_tap] && !m_switches[touch_gesture_switch_long_press] &&
            m_switches[touch_gesture_switch_drag_x] == m_switches[touch_gesture_switch_drag_y];
        double threshold = drags_only ? 0.0 : drag_threshold;
        if (!(distance(first.position, last.position) > threshold))
            break;
        vec2 d = last.position - first.position;
        // A tie counts as vertical: a movement of (12, 12) asks the drag_y switch, (13, 12) the
        // drag_x switch.
        bool along_x = std::fabs(d.x) > std::fabs(d.y);
        bool drag = m_switches[along_x ? touch_gesture_switch_drag_x : touch_gesture_switch_drag_y];
        gesture_item item;
        item.start = first.position;
        item.phase = gesture_phase_first;
        if (drag) {
            m_state = dragging;
            item.kind = gesture_pointer;
            item.position = last.position;
        } else {
            m_state = panning;
            item.kind = gesture_pan;
            // The first pan item carries the whole way since the first sample, so the distance
            // spent reaching the threshold is not lost. Later items add the move from the previous
            // sample, and together they sum to last minus first.
            item.delta = d;
        }
        out.items.push_back(item);
        break;
    }
    case panning: {
        if (m_samples.size() < 2)
            break;
        gesture_item item;
        item.kind = gesture_pan;
        item.start = first.position;
        item.delta = last.position - m_samples[m_samples.size() - 2].position;
        item.phase = m_samples.size() == 2 ? uint32_t{gesture_phase_first} : 0u;
        out.items.push_back(item);
        break;
    }
    case flinging:
        // A new touch stops the fling; it is recognised from scratch.
        m_state = undecided;
        break;
    case dragging: {
        gesture_item item;
        item.kind = gesture_pointer;
        item.start = first.position;
        item.position = last.position;
        item.phase = m_samples.size() == 1 ? uint32_t{gesture_phase_first} : 0u;
        out.items.push_back(item);
        break;
    }
    }
    return out;
}

gesture_output touch_gesture_state::end_contact(double time) {
    gesture_output out;
    if (m_samples.empty())
        return out;
    const sample first = m_samples.front();
    const sample last = m_samples.back();
    switch (m_state) {
    case undecided: {
        gesture_item item;
        item.start = first.position;
        item.position = last.position;
        // A resting finger may send no samples, so the lift time extends the hold: first sample at
        // 1.0, last at 1.1, lifted at 2.0 gives 1.0 second. A lift time that is not finite or not
        // later than the last sample is replaced by that sample's time.
        double lifted = std::isfinite(time) && time > last.time ? time : last.time;
        // A long press is reported at the lift, not during the hold. With its switch off, a long
        // hold counts as a tap if taps are on.
        if (lifted - first.time >= long_press_seconds &&
            m_switches[touch_gesture_switch_long_press]) {
            item.kind = gesture_long_press;
            out.items.push_back(item);
        } else if (m_switches[touch_gesture_switch_tap]) {
            item.kind = gesture_tap;
            out.items.push_back(item);
        }
        break;
    }
    case panning: {
        gesture_item item;
        item.kind = gesture_pan;
        item.start = first.position;
        // The reference: the latest sample more than a tenth of a second before the last one.
        sample reference = first;
        // The last match wins. With samples at 0, 0.05, 0.12 and 0.20 the limit is 0.10, so the
        // speed is measured from 0.05; a pan shorter than the window is measured from its first
        // sample.
        for (const sample& s : m_samples)
            if (s.time < last.time - velocity_window_seconds)
                reference = s;
        double span = last.time - reference.time;
        // Two samples in one clock tick (or times going backwards) measure no speed.
        vec2 v = span > 0 ? (last.position - reference.position) / span : vec2{};
        // A tiny positive span can still overflow the division; zero speed then ends the pan here.
        if (!std::isfinite(v.x) || !std::isfinite(v.y))
            v = {};
        m_velocity = v;
        // Saved because m_samples is cleared below, while the fling steps still report where the
        // touch began.
        m_anchor = first.position;
        m_delivered = {};
        m_fling_start = last.time;
        m_fling_steps = 0;
        if (std::hypot(v.x, v.y) > fling_min_speed) {
            m_state = flinging;
            out.continues = true;
        } else {
            item.phase = gesture_phase_end;
            m_state = undecided;
        }
        out.items.push_back(item);
        break;
    }
    case dragging: {
        m_state = undecided;
        gesture_item item;
        item.kind = gesture_pointer;
        item.start = first.position;
        item.position = last.position;
        item.phase = gesture_phase_end;
        out.items.push_back(item);
        break;
    }
    case flinging:
        break;
    }
    m_samples.clear();
    return out;
}

gesture_output touch_gesture_state::kinetic_step(double time) {
    gesture_output out;
    // A step still pending when a new touch stops the fling ends here, with no items.
    if (m_state != flinging)
        return out;
    vec2 total = round_half_away(m_velocity * fling_distance_factor);
    double elapsed = std::isfinite(time) ? time - m_fling_start : 0.0;
    double f = elapsed > 0 ? 1.0 - std::exp(-elapsed / fling_time_constant) : 0.0;
    // The offset is computed from the start of the fling, not added up per step, so late timers
    // and rounding do not accumulate. With a total of 100 and one time constant elapsed, f is
    // 0.632 and the offset 63; if 40 were delivered before, this step moves 23.
    vec2 offset = round_half_away(total * f);
    ++m_fling_steps;
    bool continues = distance(m_delivered, total) > fling_stop_distance;
    if (m_fling_steps >= max_fling_steps) {
        // Time that stands still (or runs backwards) must not keep a fling alive.
        offset = total;
        continues = false;
    }
    vec2 step = offset - m_delivered;
    if (step.x != 0 || step.y != 0) {
        gesture_item item;
        item.kind = gesture_pan;
        item.start = m_anchor;
        item.delta = step;
        item.phase = continues ? gesture_phase_fling : gesture_phase_fling | gesture_phase_end;
        out.items.push_back(item);
        m_delivered = offset;
    }
    if (!continues)
        m_state = undecided;
    out.continues = continues;
    return out;
}

bool touch_gesture_state::handle_frame(const px_event& event, control& c) {
    if (event.type != px_event_touch)
        return false;
    // Delivery runs handlers that may drop other references to the control, which is still needed
    // for the next contact and for posting a step.
    SP<control> keep(&c);
    int32_t count = event.count < 0                        ? 0
                    : event.count > px_event::max_contacts ? px_event::max_contacts
                                                           : event.count;
    for (int32_t i = 0; i < count; ++i) {
        const px_touch_contact& contact = event.contacts[i];
        if (!(contact.flags & px_touch_contact::flag_primary))
            continue;
        // The position of an ended contact is not read; the gesture ends at its last accepted
        // sample.
        gesture_output out = (contact.flags & px_touch_contact::flag_ended)
                                 ? end_contact(now_seconds())
                                 : add_sample(contact.position, now_seconds());
        deliver_gesture_items(c, *this, out);
    }
    return true;
}

std::vector<px_event> gesture_events(const std::vector<gesture_item>& items, px_window* w) {
    std::vector<px_event> out;
    auto button = [&](vec2 p, int32_t b, int32_t clicks) {
        px_event e;
        e.type = px_event_button;
        e.window = w;
        e.position = p + vec2{0.5, 0.5};
        e.size = 12.0;
        e.button = b;
        e.clicks = clicks;
        e.modifiers = px_button_bit(b);
        out.push_back(e);
    };
    for (const gesture_item& item : items) {
        switch (item.kind) {
        case gesture_pan: {
            px_event e;
            e.type = px_event_wheel;
            e.window = w;
            e.position = item.start;
            // Wheel pixels run against the finger: a move of 10 down gives pixels_y = -10. The
            // position stays at the start of the touch, so the wheel events of one pan and its
            // fling share one point.
            e.pixels_x = float(-item.delta.x);
            e.pixels_y = float(-item.delta.y);
            out.push_back(e);
            break;
        }
        case gesture_tap:
            button(item.position, 1, 1);
            button(item.position, 1, 0);
            break;
        case gesture_long_press:
            button(item.position, 2, 1);
            button(item.position, 2, 0);
            break;
        case gesture_pointer:
            if (item.phase & gesture_phase_first) {
                button(item.position, 1, 1);
            } else if (item.phase & gesture_phase_end) {
                button(item.position, 1, 0);
            } else {
                px_event e;
                e.type = px_event_move;
                e.window = w;
                e.position = item.position;
                e.modifiers = px_mod_button1;
                out.push_back(e);
            }
            break;
        }
    }
    return out;
}

namespace {

void post_step(control& c, touch_gesture_state& state);

} // namespace

void deliver_gesture_items(control& c, touch_gesture_state& state, const gesture_output& output) {
    window* w = c.get_window();
    px_window* native = w ? w->native_window() : nullptr;
    if (native && native->handler) {
        SP<control> keep(&c);
        for (const px_event& e : gesture_events(output.items, native)) {
            // A handler may close the window: ask again before each event.
            window* now = c.get_window();
            px_window* n = now ? now->native_window() : nullptr;
            if (!n || !n->handler)
                break;
            n->handler->handle_event(e);
        }
    }
    // Posted even when no window took the items, so the fling still runs down and leaves the
    // flinging state.
    if (output.continues)
        post_step(c, state);
}

namespace {

void post_step(control& c, touch_gesture_state& state) {
    SP<control> keep(&c);
    touch_gesture_state* s = &state;
    // The step holds a reference to the control but just a plain pointer to the state, so the
    // state must outlive the pending step.
    step_scheduler().post(
        [keep, s] {
            gesture_output out = s->kinetic_step(now_seconds());
            deliver_gesture_items(*keep, *s, out);
        },
        touch_gesture_state::fling_step_ms);
}

} // namespace

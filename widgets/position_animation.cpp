/*
 * Turns a time into a control's position, and queues a control's removal once its time is up. Each
 * step compares the time with the ends of the keyframe list, takes a value from value_at in
 * between, and apply writes it into the frame. Both step methods return true while there is more
 * to do and false once finished.
 */
#include "position_animation.h"

#include <cmath>

#include "control.h"
#include "geometry.h"
#include "work_queue.h"

position_animation::position_animation(control* target, int32_t axis, int32_t interpolation)
    : m_control(target), m_axis(axis == axis_x ? axis_x : axis_y), m_interpolation(interpolation) {}

// Searches from the back, so adding in time order moves nothing. Equal times keep their order of
// insertion, which makes a jump: with (1, 10) then (1, 50), value_at(1) gives 50 if a later
// keyframe follows.
void position_animation::add_keyframe(double time, double value) {
    auto it = m_keyframes.end();
    while (it != m_keyframes.begin() && (it - 1)->time > time)
        --it;
    m_keyframes.insert(it, keyframe{time, value});
}

double position_animation::last_value(double fallback) const {
    return m_keyframes.empty() ? fallback : m_keyframes.back().value;
}

substring position_animation::property_name() const {
    return m_axis == axis_x ? substring("position.x") : substring("position.y");
}

double position_animation::value_at(double t) const {
    if (m_keyframes.empty())
        return 0;
    if (t <= m_keyframes.front().time)
        return m_keyframes.front().value;
    for (size_t k = 0; k + 1 < m_keyframes.size(); ++k) {
        const keyframe& a = m_keyframes[k];
        const keyframe& b = m_keyframes[k + 1];
        if (t >= b.time)
            continue;
        // With keyframes (0, 10) and (2, 30), t = 0.5 gives e = 0.25 and the value 15; smoothstep
        // turns e into 0.15625 and the value into 13.125.
        double e = b.time == a.time ? 1.0 : (t - a.time) / (b.time - a.time);
        if (m_interpolation == smoothstep)
            e = (3 - 2 * e) * e * e;
        // A held value comes back exactly, without rounding error from the blend.
        if (a.value == b.value)
            return a.value;
        return (1 - e) * a.value + e * b.value;
    }
    return m_keyframes.back().value;
}

bool position_animation::step(double t) {
    if (m_keyframes.empty())
        return false;
    if (t < m_keyframes.front().time)
        return true;
    if (t >= m_keyframes.back().time) {
        apply(m_keyframes.back().value);
        return false;
    }
    apply(value_at(t));
    return true;
}

void position_animation::apply(double v) {
    // A control with a layer of its own is placed on whole units, so its pixels stay sharp.
    if (m_control->get_layer())
        v = std::floor(v + 0.5);
    // Both edges move together, so the size stays as it was.
    rect f = m_control->frame();
    if (m_axis == axis_x)
        f = {v, f.y0, v + f.width(), f.y1};
    else
        f = {f.x0, v, f.x1, v + f.height()};
    m_control->set_frame(f);
}

position_animation* find_position_animation(control* c, int32_t axis) {
    control_animation* a =
        c->find_animation(axis == position_animation::axis_x ? "position.x" : "position.y");
    // Null also when the animation under that name is of another type.
    return dynamic_cast<position_animation*>(a);
}

remove_animation::remove_animation(control* target, double end_time)
    : m_control(target), m_end_time(end_time) {}

substring remove_animation::property_name() const {
    return "_remove";
}

bool remove_animation::step(double time) {
    if (time < m_end_time)
        return true;
    // Not at once: the control is being stepped by its parent's walk right now.
    SP<control> c(m_control);
    // The captured reference keeps the control alive until the item runs; by then it may have no
    // parent, hence the check.
    ui_work_queue.post_function(
        [c] {
            if (control* p = c->parent())
                p->remove_child(c.get());
        },
        0);
    return false;
}

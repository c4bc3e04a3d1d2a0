/*
 * Works out a keyframed value for a given time and hands it to apply(), which size_animation turns
 * into a new frame. step() returns true while there is more to come; with no keyframes it ends at
 * once. Keyframes must be in time order, as the search stops at the first one still ahead.
 */
#include "size_animation.h"

#include "control.h"

frame_keyframe_animation::frame_keyframe_animation(control* target, int32_t axis,
                                                   std::vector<frame_keyframe> keyframes)
    : m_target(target), m_axis(axis), m_keyframes(std::move(keyframes)) {}

double frame_keyframe_animation::end_value() const {
    return m_keyframes.empty() ? 0 : m_keyframes.back().value;
}

void frame_keyframe_animation::finish() {
    if (!m_keyframes.empty())
        apply(m_keyframes.back().value);
}

bool frame_keyframe_animation::step(double x) {
    if (m_keyframes.empty())
        return false;
    if (x < m_keyframes.front().time)
        return true;
    for (size_t k = 0; k + 1 < m_keyframes.size(); ++k) {
        const frame_keyframe& a = m_keyframes[k];
        const frame_keyframe& b = m_keyframes[k + 1];
        // Also skips pairs with equal times, so the division below is never by zero.
        if (x >= b.time)
            continue;
        double v = a.value;
        if (a.value != b.value) {
            double e = (x - a.time) / (b.time - a.time);
            // A quarter of the way, e becomes 2.5 × 0.0625 = 0.15625.
            e = (3 - 2 * e) * e * e;
            v = (1 - e) * a.value + e * b.value;
        }
        apply(v);
        return true;
    }
    apply(m_keyframes.back().value);
    return false;
}

substring size_animation::property_name() const {
    return axis() == 0 ? "size.width" : "size.height";
}

void size_animation::apply(double v) {
    rect f = m_target->frame();
    if (axis() == 0)
        f.x1 = f.x0 + v;
    else
        f.y1 = f.y0 + v;
    m_target->set_frame(f);
}

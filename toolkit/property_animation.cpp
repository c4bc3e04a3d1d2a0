/*
 * Moves properties and scroll positions as a function of the time passed to step, which writes the
 * new value and returns whether the animation is still running. The property and keyframe
 * animations work out their value from the start time alone, so steps may be skipped or repeated
 * without drift. The scroll animation instead carries position, velocity and last time from one
 * step to the next, and can be retargeted in between. Each of them writes its end value directly
 * when it finishes, so rounding cannot leave it slightly off.
 */
#include "property_animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "animation_settings.h"
#include "class_info.h"
#include "control.h"

// ---- property_animation ----

property_animation::property_animation(double start, double duration, int32_t interpolation,
                                       control* target, const property* prop, value from, value to)
    : m_start(start), m_duration(duration), m_interpolation(interpolation), m_control(target),
      m_property(prop), m_from(std::move(from)), m_to(std::move(to)) {}

std::unique_ptr<property_animation> property_animation::make(control* target, const property* prop,
                                                             value to, double start, double speed,
                                                             int32_t interpolation) {
    // The start value is captured here, once; later outside changes to the property do not alter
    // the path and are overwritten by the next step.
    value from = prop->get(static_cast<control*>(target));
    double span;
    if (from.is_integer() && to.is_integer()) {
        // Each side becomes a double before the subtraction, since the difference of two far-apart
        // 64-bit integers could overflow.
        span = std::fabs(static_cast<double>(to.as_int64()) - static_cast<double>(from.as_int64()));
    } else if (from.is_real() && to.is_real()) {
        span = std::fabs(to.as_double() - from.as_double());
    } else {
        span = from == to ? 0 : 1;
    }
    // For 0 to 10 at speed 10 the duration is 1 s. The span had to be computed first, because both
    // values are moved from here.
    return std::make_unique<property_animation>(start, span / speed, interpolation, target, prop,
                                                std::move(from), std::move(to));
}

substring property_animation::property_name() const {
    return substring(m_property->name());
}

bool property_animation::step(double time) {
    void* owner = static_cast<control*>(m_control);
    // A speed of 0 or NaN gives a duration that never ends or poisons every value: land at once.
    if (!std::isfinite(m_duration) || m_duration < 0) {
        m_property->set(owner, m_to);
        return false;
    }
    // The check above guarantees a duration of at least 0, which clamp needs for its bounds. A
    // time before the start becomes 0 and shows the start value.
    double x = std::clamp(time - m_start, 0.0, m_duration);
    // A NaN time passes through clamp unchanged; it is treated as the start.
    if (std::isnan(x))
        x = 0;
    // Also catches a duration of 0, which would otherwise divide zero by zero below.
    if (x >= m_duration) {
        m_property->set(owner, m_to);
        return false;
    }
    double d = x / m_duration;
    // The smooth curve starts and ends with zero slope: d = 0.75 gives 0.5625 * 1.5 = 0.84375.
    double f = m_interpolation == smoothstep ? d * d * (3 - 2 * d) : d;
    m_property->set(owner, value::interpolate(m_from, m_to, f));
    return true;
}

// ---- keyframed_property_animation ----

keyframed_property_animation::keyframed_property_animation(double start, double frame_time,
                                                           bool loop, std::vector<value> keyframes,
                                                           control* target, const property* prop)
    : m_start(start), m_frame_time(frame_time), m_loop(loop), m_keyframes(std::move(keyframes)),
      m_control(target), m_property(prop) {}

substring keyframed_property_animation::property_name() const {
    return substring(m_property->name());
}

bool keyframed_property_animation::step(double time) {
    // Without this, back() and the modulo by a size of 0 below would be invalid.
    if (m_keyframes.empty())
        return false;
    void* owner = static_cast<control*>(m_control);
    double elapsed = time - m_start;
    // Tested before the frame time, so even an unusable frame time waits for the start.
    if (elapsed < 0 || std::isnan(elapsed))
        return true;
    double n = static_cast<double>(m_keyframes.size());
    if (!std::isfinite(m_frame_time) || m_frame_time <= 0) {
        m_property->set(owner, m_keyframes.back());
        return false;
    }
    // In doubles, so that a long-running loop never overflows an integer frame number.
    double frame = std::floor(elapsed / m_frame_time);
    if (frame >= n && !m_loop) {
        m_property->set(owner, m_keyframes.back());
        return false;
    }
    // With 20 frames, frame 23 shows index 3. A tiny frame time can make the quotient infinite;
    // fmod would then give NaN, which must not be converted to an index.
    double index = std::isfinite(frame) ? std::fmod(frame, n) : 0;
    m_property->set(owner, m_keyframes[static_cast<size_t>(index)]);
    return true;
}

// ---- scroll_animation ----

namespace {

// Where braking at `acceleration` from speed v > 0, in steps of 1/60 s, would stop: the sum of
// the loop "s += u / 60; u -= acceleration / 60; while u > 0" in closed form. A loop would run
// 60 v / acceleration times per step, without end for an acceleration of 0.
double braking_stop(double position, double v, double acceleration) {
    // Written as a negation so that NaN is caught too. Infinity tells step that braking never
    // stops short.
    if (!(acceleration > 0))
        return INFINITY;
    // k is the number of rounds, at least one. For v = 10 and acceleration 150, k = 4 and the
    // distance is (40 - 15) / 60, the same as (10 + 7.5 + 5 + 2.5) / 60.
    double k = std::max(1.0, std::ceil(60 * v / acceleration));
    return position + (k * v - acceleration / 60 * k * (k - 1) / 2) / 60;
}

} // namespace

scroll_animation::scroll_animation(const char* name, double start_time, double end_value,
                                   double distance, double start_value, bool round,
                                   setter_function setter)
    : m_name(name), m_last_time(start_time), m_acceleration(distance * 150 * scroll_speed),
      m_max_speed(distance * 100), m_end_offset(-end_value),
      m_direction(end_value > start_value ? 1 : -1), m_round(round), m_setter(std::move(setter)) {
    // Multiplying by the direction makes the position negative on either side of the target: 0 to
    // 100 and 0 to -100 both start at -100, so step needs only one set of comparisons.
    m_position = (start_value - end_value) * m_direction;
}

void scroll_animation::retarget(double end_value, double distance, double current_value) {
    double old_direction = m_direction;
    m_end_offset = -end_value;
    m_direction = end_value > current_value ? 1 : -1;
    m_position = (current_value - end_value) * m_direction;
    // Velocity is measured towards the target. Dividing by the old direction gives the speed along
    // the value axis, and the new direction turns it back, so a reversal yields a negative
    // velocity.
    m_velocity = m_velocity / old_direction * m_direction;
    m_acceleration = std::max(m_acceleration, distance * 150 * scroll_speed);
    m_max_speed = std::max(m_max_speed, distance * 100);
}

substring scroll_animation::property_name() const {
    return substring(m_name);
}

bool scroll_animation::step(double time) {
    double dt = time - m_last_time;
    m_last_time = time;
    double v = m_velocity;
    // At rest, or still carried away from the target after a reversal, the only choice is to
    // accelerate towards it.
    if (v <= 0)
        v = std::min(m_max_speed, v + m_acceleration * dt);
    if (v > 0) {
        // From rest with acceleration 15000, 100 to go and dt 0.008, v is 120 here; braking would
        // stop at -98, so v becomes 240.
        if (braking_stop(m_position, v, m_acceleration) < 0) {
            // When v is too small to lose another step of braking it is kept, so the motion creeps
            // on to the target instead of halting before it.
            v = std::min(m_max_speed, v + m_acceleration * dt); // it would stop short
        } else if (v > m_acceleration * dt) {
            v -= m_acceleration * dt;
        }
    }
    m_velocity = v;
    m_position += v * dt;
    // Reaching or overshooting the target snaps to it. With position 0 the value below is exactly
    // the end value.
    if (m_position >= 0) {
        m_position = 0;
        m_velocity = 0;
    }
    double value = m_position / m_direction - m_end_offset;
    if (m_round)
        value = std::floor(value + 0.5);
    // The final value goes through the setter too, before the end is reported.
    m_setter(value);
    return m_position < 0;
}

#pragma once
// The toolkit's animations of control properties (control_animation.h):
//   property_animation            a property moving from one value to another, linear or
//                                  smoothstep, at a speed;
//   keyframed_property_animation  a property stepping through values at a fixed frame time, once
//                                  or looping (animated textures);
//   scroll_animation              one scroll axis, accelerated up to a speed limit and braked so
//                                  that it lands exactly on its target.
// Times are seconds of the monotonic clock. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "control_animation.h"
#include "value.h"

class control;
class property;

class property_animation : public control_animation {
public:
    static constexpr int32_t smoothstep = 1; // any other interpolation is linear

    property_animation(double start, double duration, int32_t interpolation, control* target,
                       const property* prop, value from, value to);
    // As the theme makes it: from the property's current value, with duration |to - from| / speed
    // for two integers or two reals, else (from == to ? 0 : 1) / speed.
    static std::unique_ptr<property_animation> make(control* target, const property* prop, value to,
                                                    double start, double speed,
                                                    int32_t interpolation);

    substring property_name() const override;
    // Sets the interpolated value; at or past the end (and at once when the duration is not a
    // finite number >= 0) sets the target itself and ends.
    bool step(double time) override;

    double duration() const { return m_duration; }

private:
    double m_start;
    double m_duration;
    int32_t m_interpolation;
    control* m_control;
    const property* m_property;
    value m_from;
    value m_to;
};

class keyframed_property_animation : public control_animation {
public:
    keyframed_property_animation(double start, double frame_time, bool loop,
                                 std::vector<value> keyframes, control* target,
                                 const property* prop);

    substring property_name() const override;
    // Before the start: nothing set, still running. Then frame (t - start) / frame_time, wrapping
    // when looping; past the last frame without looping (or with a frame time that is not a finite
    // number > 0) the last frame is set and the animation ends.
    bool step(double time) override;

private:
    double m_start;
    double m_frame_time;
    bool m_loop;
    std::vector<value> m_keyframes;
    control* m_control;
    const property* m_property;
};

class scroll_animation : public control_animation {
public:
    using setter_function = std::function<void(double)>;

    // Acceleration 150 × distance × scroll_speed, speed limit 100 × distance.
    scroll_animation(const char* name, double start_time, double end_value, double distance,
                     double start_value, bool round, setter_function setter);

    // A new target from the current value: the speed is kept (its sign follows the new
    // direction); acceleration and speed limit only grow.
    void retarget(double end_value, double distance, double current_value);

    substring property_name() const override;
    bool step(double time) override;

    double velocity() const { return m_velocity; }
    double acceleration() const { return m_acceleration; }
    double max_speed() const { return m_max_speed; }

private:
    const char* m_name;
    double m_last_time;
    double m_acceleration;
    double m_max_speed;
    double m_position; // signed distance still to go, <= 0
    double m_velocity = 0;
    double m_end_offset;
    double m_direction;
    bool m_round;
    setter_function m_setter;
};

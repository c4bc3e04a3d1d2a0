#pragma once
// Animations that tables and tab sets use to slide their rows and tabs:
//   position_animation  moves a control along one axis through keyframes ("position.x" or
//                       "position.y"), smoothstep between each two;
//   remove_animation    "_remove": at its end time schedules the control's removal from its
//                       parent on the UI work queue, so that a row can slide away first.
// Times are seconds of the monotonic clock. UI thread only.

#include <cstdint>
#include <vector>

#include "control_animation.h"
#include "ref_counted.h"

class control;

class position_animation : public control_animation {
public:
    enum axis_kind : int32_t { axis_x = 0, axis_y = 1 };
    static constexpr int32_t smoothstep = 1; // any other interpolation is linear

    struct keyframe {
        double time = 0;
        double value = 0;
    };

    // The control must outlive the animation (it owns it).
    position_animation(control* target, int32_t axis, int32_t interpolation);

    // Inserts a keyframe after the last one whose time is not later.
    void add_keyframe(double time, double value);
    const std::vector<keyframe>& keyframes() const { return m_keyframes; }
    std::vector<keyframe>& keyframes() { return m_keyframes; }
    // The value the animation ends at; `fallback` when it has no keyframes.
    double last_value(double fallback) const;

    substring property_name() const override;
    // Before the first keyframe it waits; between two it interpolates; at or after the last it
    // applies the last value and ends. Without keyframes it ends at once.
    bool step(double time) override;

    // The value at the time, as step applies it (without rounding).
    double value_at(double time) const;

private:
    void apply(double v);

    control* m_control;
    int32_t m_axis;
    int32_t m_interpolation;
    std::vector<keyframe> m_keyframes;
};

// The running "position.x" or "position.y" animation of a control, or null.
position_animation* find_position_animation(control* c, int32_t axis);

class remove_animation : public control_animation {
public:
    // At `end_time` the control is removed from its parent by an item on the UI work queue.
    remove_animation(control* target, double end_time);

    substring property_name() const override;
    bool step(double time) override;
    double end_time() const { return m_end_time; }

private:
    control* m_control;
    double m_end_time;
};

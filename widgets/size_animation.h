#pragma once
// size_animation: a keyframed animation of a control's width ("size.width") or height
// ("size.height"), smoothstep between keyframes, keeping the control's origin. Before the first
// keyframe it waits; at or after the last it sets that value and ends. Tab strips resize their
// tabs with it (and move them with position_animation). UI thread only.

#include <cstdint>
#include <vector>

#include "control_animation.h"

class control;

struct frame_keyframe {
    double time = 0;
    double value = 0;
};

class frame_keyframe_animation : public control_animation {
public:
    // The control must outlive the animation (it owns it).
    frame_keyframe_animation(control* target, int32_t axis, std::vector<frame_keyframe> keyframes);
    bool step(double time_seconds) override;
    // The value of the last keyframe: where the animation ends.
    double end_value() const;
    int32_t axis() const { return m_axis; }
    // Sets the last keyframe's value at once.
    void finish();

protected:
    virtual void apply(double value) = 0;
    control* m_target;

private:
    int32_t m_axis;
    std::vector<frame_keyframe> m_keyframes;
};

class size_animation final : public frame_keyframe_animation {
public:
    // axis 0: width, 1: height.
    using frame_keyframe_animation::frame_keyframe_animation;
    substring property_name() const override;

private:
    void apply(double value) override;
};

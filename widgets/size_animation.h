#pragma once
// Keyframed animations of one edge measure of a control's frame, with the smoothstep curve
// between keyframes: size_animation ("size.width", "size.height": the origin stays) and
// position_animation ("position.x", "position.y": the size stays). Before the first keyframe
// they wait; at or after the last they set its value and end. Tab strips move and resize their
// tabs with them. UI thread only.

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

class position_animation final : public frame_keyframe_animation {
public:
    // axis 0: x, 1: y.
    using frame_keyframe_animation::frame_keyframe_animation;
    substring property_name() const override;

private:
    void apply(double value) override;
};

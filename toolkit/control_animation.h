#pragma once
// control_animation: a running animation of one control property, owned by the control's
// animation list from control::add_animation until its step answers false, it is removed, or
// another animation of the same name replaces it.

#include "substring.h"

class control_animation {
public:
    virtual ~control_animation() = default;
    // The name the animation is kept under; a control holds at most one animation per name.
    // Valid as long as the animation.
    virtual substring property_name() const = 0;
    // Applies the value for the time (seconds of the monotonic clock); false when finished.
    virtual bool step(double time_seconds) = 0;
};

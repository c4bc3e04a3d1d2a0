#pragma once
// drag_source: what the control an in-window drag starts from hears of the drag's outcome (tab
// sets implement it). The drag operation tells it exactly once: accepted, cancelled or dropped
// outside. UI thread only.

#include "vec2.h"

class drag_data;

class drag_source {
public:
    // A target is about to receive the drop.
    virtual void on_drop_accepted() = 0;
    // The drag ended without a drop.
    virtual void on_drag_cancelled() = 0;
    // Released where no target took it; point in screen units (the pointer less the grab offset).
    // The payload stays the operation's.
    virtual void on_dropped_outside(vec2 /*point*/, drag_data* /*data*/) { on_drag_cancelled(); }

protected:
    // Not deleted through this interface.
    ~drag_source() = default;
};

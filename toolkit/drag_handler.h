#pragma once
// drag_handler: what follows the pointer from a press until the drag ends. The window starts one
// with window::start_drag and holds it (one reference) while it runs; key, character, button, move
// and leave events go to it instead of the controls, and it is stepped on the window's animation
// ticks. UI thread only.

#include <cstdint>

#include "ref_counted.h"

struct px_event;

class drag_handler : public ref_counted {
public:
    // Results of on_pointer_event.
    enum : int32_t {
        drag_ignored = 0,        // the drag goes on; the event meant nothing to the handler
        drag_continues = 1,      // the drag goes on
        drag_ends = 2,           // the drag is over and the event handled
        drag_ends_unhandled = 3, // the drag is over; the event is handled as if no drag had run
    };

    ~drag_handler() override = default;
    virtual int32_t on_pointer_event(const px_event& event) = 0;
    // The cursor shown while the drag runs (0, the arrow, by default).
    virtual int32_t cursor() const { return 0; }
    // About every 8 ms while the drag runs; seconds of the monotonic clock.
    virtual void on_tick(double /*seconds*/) {}
};

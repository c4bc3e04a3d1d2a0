#pragma once
// drag_handler: the object that follows the pointer during a press-and-drag. A window runs at most
// one (window::start_drag); its drag enabler holds it, feeds it the pointer and key events while
// it runs, shows its cursor and ticks it about every 8 ms, and drops it when the drag ends.
// UI thread only.

#include <cstdint>

#include "ref_counted.h"

struct px_event;

// What on_pointer_event answers.
enum drag_result : int32_t {
    drag_continue = 0,
    drag_continue_handled = 1,
    // The drag is over; the event counts as handled.
    drag_done = 2,
    // The drag is over and the event is handled as if no drag had been running.
    drag_done_pass_on = 3,
};

class drag_handler : public ref_counted {
public:
    ~drag_handler() override = default;
    // A key, character, button, move or leave event (a wheel step arrives as a move at the same
    // position with zero delta). Returns a drag_result.
    virtual int32_t on_pointer_event(const px_event& event) = 0;
    // The cursor id shown while the drag runs (px_cursor.h).
    virtual int32_t cursor() { return 0; }
    // Seconds of the monotonic clock.
    virtual void on_tick(double /*seconds*/) {}
};

#include "px_window.h"

#include <algorithm>

px_window::px_window(std::unique_ptr<px_window_backend> b, double s)
    : scale(s), backend(std::move(b)) {}

px_window::~px_window() {
    // The handler (a toolkit window) goes first: taking down its controls' layers still
    // invalidates this window, whose damage list and backend must be alive for that.
    handler.reset();
}

void px_window::invalidate_area(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x0 >= x1 || y0 >= y1)
        return;
    add_damage(px_device_rect(x0, y0, x1, y1, scale));
}

void px_window::add_damage(const irect& r) {
    if (r.empty())
        return;
    bool first = damage.empty();
    // A rect inside one already collected adds nothing.
    for (const irect& d : damage)
        if (d.x0 <= r.x0 && d.y0 <= r.y0 && r.x1 <= d.x1 && r.y1 <= d.y1)
            return;
    damage.push_back(r);
    if (first && backend)
        backend->frame_requested();
}

std::vector<irect> px_window::take_damage() {
    std::vector<irect> out;
    out.swap(damage);
    return out;
}

void px_window_invalidate(px_window* window, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (window)
        window->invalidate_area(x0, y0, x1, y1);
}

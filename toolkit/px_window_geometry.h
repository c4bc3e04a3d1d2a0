#pragma once
// Window geometry without a window: the client size in device pixels and the monitor list with
// its lookup. The platform half (reading and moving a real window, listing the display's
// monitors) is built on these; everything here is pure.
//
// Logical positions reach device pixels through px_round_to_device (px_surface.h), the one
// rounding of the toolkit: nearest, an exact half toward zero, mirrored below zero, so that a
// whole logical value maps to the same device value on both sides of the origin and saving then
// restoring a position never drifts.

#include <cstdint>
#include <vector>

#include "geometry.h"
#include "vec2.h"

// Device pixels per logical unit of a monitor or window. 1.0 means no scaling.
using px_scale = double;

// The device size that holds a client area of w × h logical units: each side rounded up
// (ceil(w × scale)), at least 1 and at most the int32 range.
struct px_device_size {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const px_device_size&, const px_device_size&) = default;
};
px_device_size px_device_size_for_client(double width, double height, px_scale scale);

// One monitor: its rectangle in logical units of its own scale, and that scale.
struct px_monitor {
    rect bounds;
    px_scale scale = 1.0;
    friend bool operator==(const px_monitor&, const px_monitor&) = default;
};

// The monitor under a point. found is false only when there are no monitors (and the rest is
// zero then).
struct px_monitor_hit {
    bool found = false;
    rect bounds;
    px_scale scale = 0.0;
    friend bool operator==(const px_monitor_hit&, const px_monitor_hit&) = default;
};

// The first monitor whose rectangle holds the point (x0 <= x < x1, y0 <= y < y1), else the first
// monitor, else not found.
px_monitor_hit px_monitor_at(const std::vector<px_monitor>& monitors, vec2 point);

// The outer top edge (device pixels) a window moved with keep-visible gets: no higher than the top
// of the monitor under the point it was moved to (monitor top × window scale, truncated toward
// zero). Without a monitor the edge is kept.
int32_t px_keep_visible_top(int32_t outer_top, const px_monitor_hit& monitor, px_scale scale);

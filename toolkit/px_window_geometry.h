#pragma once
// Window geometry without a window: the conversions between logical units and device pixels that
// every window service shares, and the monitor list with its lookup. The platform half (reading
// and moving a real window, listing the display's monitors) is built on these; everything here is
// pure and UI-thread agnostic.
//
// One rounding rule everywhere, round_halves_toward_zero: v + (0.5 - 2^-52) floored, mirrored
// below zero (0.5 and 1.5 go toward zero; from 2.5 on the addition itself rounds up). Being
// mirrored, a whole logical value maps to the same device value on both sides of the origin, so
// saving then restoring a position never drifts.

#include <cstdint>
#include <vector>

#include "geometry.h"
#include "vec2.h"

// Device pixels per logical unit of a monitor or window. 1.0 means no scaling.
using px_scale = double;

// v × scale rounded by the rule above and clamped to the int32 range (NaN gives 0).
int32_t px_logical_to_device(double v, px_scale scale);
// The rectangle's four edges by px_logical_to_device.
irect px_logical_to_device(const rect& r, px_scale scale);
// Each edge divided by the scale and rounded by the same rule.
irect px_device_to_logical_rounded(const irect& r, px_scale scale);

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

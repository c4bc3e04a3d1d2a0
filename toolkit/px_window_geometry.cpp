/*
 * Turns logical sizes and positions into device pixels and picks the monitor for a point, keeping
 * no state. The hit that px_monitor_at returns is what px_keep_visible_top takes.
 */
#include "px_window_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int32_t clamp_to_int32(double v) {
    if (std::isnan(v))
        return 0;
    // Both bounds are tested before the cast, because casting a double outside the int32 range is
    // undefined behaviour.
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

} // namespace

px_device_size px_device_size_for_client(double width, double height, px_scale scale) {
    auto side = [scale](double v) {
        return std::max<int32_t>(1, clamp_to_int32(std::ceil(v * scale)));
    };
    return {side(width), side(height)};
}

px_monitor_hit px_monitor_at(const std::vector<px_monitor>& monitors, vec2 point) {
    if (monitors.empty())
        return {};
    auto it = std::find_if(monitors.begin(), monitors.end(),
                           [point](const px_monitor& m) { return m.bounds.contains(point); });
    const px_monitor& m = it != monitors.end() ? *it : monitors.front();
    return {true, m.bounds, m.scale};
}

int32_t px_keep_visible_top(int32_t outer_top, const px_monitor_hit& monitor, px_scale scale) {
    if (!monitor.found)
        return outer_top;
    // Y grows downward, so the larger value is the lower edge and a window already below the
    // monitor's top stays put.
    return std::max(outer_top, clamp_to_int32(std::trunc(monitor.bounds.y0 * scale)));
}

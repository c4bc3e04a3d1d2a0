/*
 * Pins the rounding, lookup and clamping rules with literal values, comparing whole structs
 * through their defaulted operator==.
 */
#include "px_window_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PxWindowGeometry, DeviceSizeForClientRoundsUp) {
    EXPECT_EQ(px_device_size_for_client(320, 200, 1.0), (px_device_size{320, 200}));
    // 100.2 × 1.5 = 150.3 and 33.4 × 1.5 = 50.1, so nearest rounding would fail here.
    EXPECT_EQ(px_device_size_for_client(100.2, 33.4, 1.5), (px_device_size{151, 51}));
    EXPECT_EQ(px_device_size_for_client(0, -5, 2.0), (px_device_size{1, 1}));
    EXPECT_EQ(px_device_size_for_client(1e12, 10, 1.0), (px_device_size{2147483647, 10}));
}

TEST(PxWindowGeometry, MonitorAtPoint) {
    std::vector<px_monitor> monitors = {{{0, 0, 1280, 800}, 1.5}, {{1280, 0, 3200, 1080}, 1.0}};
    // The right edge is exclusive: x = 1280 has left the first monitor and entered the second.
    EXPECT_EQ(px_monitor_at(monitors, {1280, 10}),
              (px_monitor_hit{true, {1280, 0, 3200, 1080}, 1.0}));
    EXPECT_EQ(px_monitor_at(monitors, {1279.9, 799.9}),
              (px_monitor_hit{true, {0, 0, 1280, 800}, 1.5}));
    // Outside every monitor: the first one.
    EXPECT_EQ(px_monitor_at(monitors, {-10, 5000}), (px_monitor_hit{true, {0, 0, 1280, 800}, 1.5}));
    EXPECT_EQ(px_monitor_at({}, {0, 0}), px_monitor_hit{});
}

TEST(PxWindowGeometry, KeepVisibleRaisesTopToMonitorTop) {
    px_monitor_hit upper{true, {0, -1080.5, 1920, 0}, 1.0};
    // -1080.5 truncates to -1080, where rounding down would give -1081.
    EXPECT_EQ(px_keep_visible_top(-2000, upper, 1.0), -1080);
    EXPECT_EQ(px_keep_visible_top(-100, upper, 1.0), -100);
    // 10 × 1.5 uses the window scale passed in, not the monitor's 1.0.
    EXPECT_EQ(px_keep_visible_top(-100, px_monitor_hit{true, {0, 10, 100, 100}, 1.0}, 1.5), 15);
    EXPECT_EQ(px_keep_visible_top(-100, px_monitor_hit{}, 1.0), -100);
}

} // namespace

#pragma once
// Window placement and its text form, kept with the session:
//
//   full_screen,flags,show_command,min_x,min_y,max_x,max_y,bottom,left,top,right
//
// eleven decimal numbers separated by commas. full_screen is 0 or 1; flags and show_command are
// unsigned (show command 1 normal, 2 minimised, 3 maximised); the minimised and maximised positions
// are device pixels as the system reported them (-1 for none); the last four are the normal
// (restored) rectangle in logical units, rounded, bottom edge first.
//
// Session files come from outside: parsing checks every conversion and accepts exactly eleven
// numbers, each in its range, and a normal rectangle that is not empty and fits in device pixels
// at the given scale. Anything else is refused as a whole, so a damaged session never moves a
// window half-way.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry.h"
#include "px_window_geometry.h"
#include "substring.h"

enum px_show_command : uint32_t {
    px_show_normal = 1,
    px_show_minimised = 2,
    px_show_maximised = 3,
};

struct px_placement {
    bool full_screen = false;
    uint32_t flags = 0;
    uint32_t show_command = px_show_normal;
    int32_t min_x = -1;
    int32_t min_y = -1;
    int32_t max_x = -1;
    int32_t max_y = -1;
    // The restored outer rectangle in device pixels: {left, top, right, bottom}.
    irect normal;
    friend bool operator==(const px_placement&, const px_placement&) = default;
};

// The text of a placement at the window's scale: the normal rectangle's edges divided by the scale
// and rounded by px_round_to_device's rule.
std::string px_format_placement(const px_placement& placement, px_scale scale);

// The placement a text describes at the window's scale (the logical edges through
// px_round_to_device), or nothing for anything but the eleven numbers above. Show commands 0 to 11
// (every command the system defines) are accepted; only 2 and 3 mean more than a normal window.
std::optional<px_placement> px_parse_placement(substring text, px_scale scale);

// A normal rectangle that overlaps none of the monitors (device rectangles, e.g. after a monitor
// was unplugged) moved onto the nearest one: shrunk to no more than that monitor's size and
// shifted inside it. A rectangle that overlaps a monitor, or an empty monitor list, is returned
// unchanged. Nearest: the least distance between the two rectangles; ties go to the earlier one.
irect px_clamp_onto_monitors(const irect& normal, const std::vector<irect>& monitors);

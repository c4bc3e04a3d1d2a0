#include "px_cursor.h"

#include <algorithm>

const char* px_cursor_name(int32_t id) {
    switch (id) {
    case px_cursor_arrow:
        return "default";
    case px_cursor_text:
    case px_cursor_text_on_dark:
        return "text";
    case px_cursor_hand:
        return "pointer";
    case px_cursor_resize_left:
    case px_cursor_resize_right:
    case px_cursor_resize_left | px_cursor_resize_right:
        return "ew-resize";
    case px_cursor_resize_up:
    case px_cursor_resize_down:
    case px_cursor_resize_up | px_cursor_resize_down:
        return "ns-resize";
    default:
        return "move";
    }
}

std::optional<int32_t> px_cursor_from_regions(const std::vector<px_cursor_region>& regions,
                                              vec2 point) {
    std::optional<int32_t> combined;
    for (const px_cursor_region& region : regions) {
        if (!region.area.contains(point))
            continue;
        if (!combined)
            combined = region.cursor;
        else if (*combined < 8 || region.cursor < 8)
            combined = std::max(*combined, region.cursor);
        else
            *combined |= region.cursor;
    }
    return combined;
}

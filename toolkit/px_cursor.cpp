/*
 * Maps cursor ids to theme names, merges the ids of overlapping regions into one id, and draws the
 * light I-beam pixel by pixel. The functions share no state. An id merged by
 * px_cursor_from_regions can be an OR of several directions, and px_cursor_name then folds it into
 * a single name, so the two must agree on how ids combine.
 */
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
    // ORed directions are ids of their own: 8 | 16 = 24 here, and 32 | 64 = 96 below.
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
        // The optional keeps "no region" apart from a region that shows px_cursor_arrow, whose id
        // is 0. With regions 3, 8 and 16 in turn, the result goes 3, then max 8, then 8 | 16 = 24.
        if (!combined)
            combined = region.cursor;
        else if (*combined < 8 || region.cursor < 8)
            combined = std::max(*combined, region.cursor);
        else
            *combined |= region.cursor;
    }
    return combined;
}

px_cursor_image px_light_ibeam_image(int32_t scale) {
    // The beam in units of the scale: a stem in column 4 from row 2 to row 16, serifs of five
    // columns at both ends, in a 9 x 19 box that leaves room for the outline.
    constexpr int32_t w = 9, h = 19, stem = 4, top = 2, bottom = 16;
    auto light = [](int32_t x, int32_t y) {
        if (y < top || y > bottom)
            return false;
        if (y == top || y == bottom)
            return x >= stem - 2 && x <= stem + 2;
        return x == stem;
    };
    const int32_t s = std::max(1, scale);
    px_cursor_image image;
    image.width = w * s;
    image.height = h * s;
    // Half a unit is added to land inside the stem: at scale 2 the image is 18 x 38 and the hot
    // spot is (9, 19).
    image.hot_x = stem * s + s / 2;
    image.hot_y = (top + bottom) / 2 * s + s / 2;
    // The zero fill leaves each pixel transparent black, so the outline only needs its alpha set.
    image.rgba.assign(size_t(image.width) * size_t(image.height) * 4, 0);
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            int32_t ux = x / s, uy = y / s;
            uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
            if (light(ux, uy)) {
                p[0] = p[1] = p[2] = p[3] = 255;
                continue;
            }
            // The outline: device pixels within one pixel of the beam.
            bool near = false;
            // Neighbours are tested in device pixels, not units, so the outline stays one pixel
            // thick at any scale. The sign test comes before the division because -1 / 2 truncates
            // to 0 and would pass for unit 0.
            for (int32_t dy = -1; dy <= 1 && !near; ++dy)
                for (int32_t dx = -1; dx <= 1 && !near; ++dx) {
                    int32_t nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < image.width && ny < image.height &&
                           light(nx / s, ny / s);
                }
            if (near)
                p[3] = 255; // black
        }
    }
    return image;
}

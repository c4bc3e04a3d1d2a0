#pragma once
// Cursor ids, the vocabulary controls and drag handlers return, and cursor regions. Ids below 8
// are shapes; 8 and above are resize directions that combine by OR (24 = left and right, 40 = left
// and up). The platform shows each id as one of six named cursors.

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry.h"
#include "vec2.h"

enum : int32_t {
    px_cursor_arrow = 0,
    px_cursor_text = 1,
    px_cursor_text_on_dark = 2, // the text cursor over a dark background
    px_cursor_hand = 3,
    px_cursor_resize_left = 8,
    px_cursor_resize_right = 16,
    px_cursor_resize_up = 32,
    px_cursor_resize_down = 64,
};

// The name of the system cursor that shows an id (names of the CSS cursor vocabulary, which GDK
// resolves in the cursor theme): 0 "default"; 1 and 2 "text" (the platform draws 2 itself from
// px_light_ibeam_image and uses the name only when that fails); 3 "pointer"; left, right or both
// "ew-resize"; up, down or both "ns-resize"; anything else (mixed directions, unknown ids) "move".
// The result is a static string.
const char* px_cursor_name(int32_t id);

// The light I-beam shown over dark backgrounds (id 2), drawn at a device scale of 1 or more: a
// white beam with a one-pixel black outline on a transparent ground, so that it stays visible over
// light spots too. Pixels are RGBA bytes in rows (4 per pixel, not premultiplied); the hot spot is
// the middle of the beam.
struct px_cursor_image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hot_x = 0;
    int32_t hot_y = 0;
    std::vector<uint8_t> rgba;
};
px_cursor_image px_light_ibeam_image(int32_t scale);

// A rectangle of the client area (logical units) with the cursor it shows.
struct px_cursor_region {
    rect area;
    int32_t cursor = px_cursor_arrow;
};

// The cursor the regions give at a point, or nothing when none holds it (x0 <= x < x1,
// y0 <= y < y1). Regions holding it combine in order: when either id is a shape the larger id
// wins, otherwise (two resize directions) they are ORed.
std::optional<int32_t> px_cursor_from_regions(const std::vector<px_cursor_region>& regions,
                                              vec2 point);

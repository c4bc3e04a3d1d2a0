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
// resolves in the cursor theme): 0 "default"; 1 and 2 "text"; 3 "pointer"; left, right or both
// "ew-resize"; up, down or both "ns-resize"; anything else (mixed directions, unknown ids) "move".
// The result is a static string.
const char* px_cursor_name(int32_t id);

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

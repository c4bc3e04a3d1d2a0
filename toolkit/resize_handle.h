#pragma once
// resize_handle: a strip of a control that the window offers for dragging (a splitter line, a
// panel edge). Controls append theirs in their own coordinates (control::collect_resize_handles);
// the window's collection translates them into window coordinates and clips them to what is
// visible. A left press on a handle asks its control for the drag that resizes
// (control::create_resizer with the handle id).

#include <cstdint>

#include "geometry.h"

class control;

struct resize_handle {
    rect area;
    // Resize directions (px_cursor.h): 8 left, 16 right, 32 up, 64 down, combined by OR.
    int32_t cursor = 0;
    // The control whose create_resizer makes the drag; null leaves the handle inert.
    control* owner = nullptr;
    int32_t id = 0;
};

#pragma once
// Text dragged out of a window to other windows and programs. The text is offered as
// UTF8_STRING, text/plain;charset=utf-8 and STRING, for copying or moving.
//
// UI thread only.

#include <cstdint>
#include <string_view>

struct px_window;

// Starts a drag of the text from the window, during the button press or pointer motion being
// handled, and runs a loop level until the drag ends. Returns the effect the target chose:
// px_drag_move (the caller removes the text), px_drag_copy, or px_drag_none when the drag was
// refused, cancelled (Escape) or could not start.
int32_t px_start_text_drag(px_window* window, std::string_view text);

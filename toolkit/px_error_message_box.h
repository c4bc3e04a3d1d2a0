#pragma once
// px_error_message_box: the error box of the platform layer. Every box is written as
// "<caption>: <message>" to standard error; then the installed hook sees it, or a dialog script
// answers it (px_dialogs.h), or, with a display, a GTK error dialog shows it. UI thread only.

#include <functional>

// The caption of every error box.
inline constexpr const char* px_app_name = "Lumarin Text";

// Shows the message (NUL-terminated UTF-8) with the error icon and the application's name as
// caption, modal to `owner_window` (a native window handle), or to the whole task when it is
// null, and returns when the box is closed. The count of open modal boxes is raised meanwhile.
void px_error_message_box(void* owner_window, const char* message);

// Boxes open right now (modal loops consult it).
int px_modal_box_count();

// Test seam: sees every box as it is shown (caption, message, owner); null removes the hook.
using px_error_box_hook =
    std::function<void(const char* caption, const char* message, void* owner)>;
void px_set_error_message_box_hook(px_error_box_hook hook);

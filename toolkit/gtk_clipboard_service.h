#pragma once
// The editing commands' clipboard service over the platform clipboard (px_clipboard.h): the
// system clipboard is X11's CLIPBOARD selection, with the text under GTK's text targets
// ("text/plain;charset=utf-8", UTF8_STRING, ...) and the private record under
// "application/x-lumarin-text-extra", its bytes as they are; the selection clipboard is PRIMARY,
// text only. Text goes out as given (LF line ends).
//
// UI thread only.

#include "clipboard_service.h"

class gtk_clipboard_service final : public clipboard_service {
public:
    void write(clipboard_kind kind, std::string_view text, std::string_view record) override;
    void read(clipboard_kind kind, std::string& text, std::string& record) override;
};

// Installs one process-wide gtk_clipboard_service as the editing commands' clipboard.
void install_gtk_clipboard_service();

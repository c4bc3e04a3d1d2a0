/*
 * Routes the editing commands' clipboard calls to the px clipboard functions, choosing by kind;
 * only the system clipboard carries the record beside the text.
 */
#include "gtk_clipboard_service.h"

#include "clipboard_record.h"
#include "px_clipboard.h"

void gtk_clipboard_service::write(clipboard_kind kind, std::string_view text,
                                  std::string_view record) {
    if (kind == clipboard_kind::selection)
        px_set_primary_selection(text);
    else
        px_set_clipboard_unframed(text, clipboard_record_format, record);
}

void gtk_clipboard_service::read(clipboard_kind kind, std::string& text, std::string& record) {
    // The primary selection has no record, so the caller must not be left with an old one.
    record.clear();
    // Both readers cut the text at a NUL and replace bad UTF-8 sequences.
    if (kind == clipboard_kind::selection)
        px_get_primary_selection(&text);
    else
        px_get_clipboard_unframed(&text, clipboard_record_format, &record);
}

void install_gtk_clipboard_service() {
    // Created once and never deleted; repeated calls install the same object.
    static gtk_clipboard_service* service = new gtk_clipboard_service;
    set_clipboard_service(service);
}

#include "clipboard_service.h"

#include "substring.h"
#include "utf8_iterator.h"

namespace {

clipboard_service* g_service = nullptr;

int slot(clipboard_kind kind) {
    return kind == clipboard_kind::selection ? 1 : 0;
}

} // namespace

std::string clipboard_text_from_bytes(std::string_view bytes) {
    size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    return utf8_with_replacements(substring(bytes));
}

void memory_clipboard::write(clipboard_kind kind, std::string_view t, std::string_view r) {
    int i = slot(kind);
    text[i].assign(t);
    record[i] = kind == clipboard_kind::selection ? std::string() : std::string(r);
}

void memory_clipboard::read(clipboard_kind kind, std::string& t, std::string& r) {
    int i = slot(kind);
    t = clipboard_text_from_bytes(text[i]);
    r = record[i];
}

memory_clipboard& default_memory_clipboard() {
    static memory_clipboard* clipboard = new memory_clipboard;
    return *clipboard;
}

clipboard_service& current_clipboard_service() {
    return g_service ? *g_service : default_memory_clipboard();
}

void set_clipboard_service(clipboard_service* service) {
    g_service = service;
}

/*
 * Holds the process-wide choice of clipboard and a service that keeps both clipboards in memory.
 * Bytes are stored unchanged; reading cuts the text at the first NUL and repairs it to valid
 * UTF-8, while the record comes back raw. Callers reach the installed service through one
 * unsynchronised pointer, or the memory clipboard when that is null.
 */
#include "clipboard_service.h"

#include "substring.h"
#include "utf8_iterator.h"

namespace {

clipboard_service* g_service = nullptr;

int slot(clipboard_kind kind) {
    return kind == clipboard_kind::selection ? 1 : 0;
}

} // namespace

namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        // These bounds apply to the second byte only. Narrowing them rejects overlong forms (E0
        // 80), surrogates (ED A0) and values past U+10FFFF (F4 90).
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        // A sequence needs n + 1 bytes: E2 82 at the end has two left with n = 2, so it fails.
        if (end - p <= n)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= n; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += n + 1;
    }
    return true;
}

} // namespace

std::string clipboard_text_from_bytes(std::string_view bytes) {
    size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    // Nearly all text is valid already: taken in one pass.
    if (valid_utf8(bytes))
        return std::string(bytes);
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
    // Never deleted, so the reference stays valid even during static destruction.
    static memory_clipboard* clipboard = new memory_clipboard;
    return *clipboard;
}

clipboard_service& current_clipboard_service() {
    return g_service ? *g_service : default_memory_clipboard();
}

void set_clipboard_service(clipboard_service* service) {
    g_service = service;
}

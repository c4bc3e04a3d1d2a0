// Clipboard and dropped text come from other programs: any bytes give valid UTF-8 without NUL,
// and valid text without NUL comes back as itself.
#include <cstdint>
#include <string>

#include <glib.h>

#include "fuzz_check.h"
#include "px_clipboard.h"
#include "utf8_iterator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const std::string& text :
         {px_clipboard_text_from_bytes(bytes), px_clipboard_text_from_latin1(bytes)}) {
        CHECK(g_utf8_validate(text.data(), gssize(text.size()), nullptr));
        CHECK(text.find('\0') == std::string::npos);
    }
    std::string_view head = bytes.substr(0, bytes.find('\0'));
    // The quick way for valid text and the character walk agree.
    CHECK(px_clipboard_text_from_bytes(bytes) == utf8_with_replacements(substring(head)));
    if (g_utf8_validate(head.data(), gssize(head.size()), nullptr))
        CHECK(px_clipboard_text_from_bytes(bytes) == head);
    return 0;
}

/*
 * Decodes the bytes by way of the clipboard helper that fits their target, then normalises line
 * ends in one pass over code points.
 */
#include "dropped_text.h"

#include <string>

#include "px_clipboard.h"

ustring dropped_text(std::string_view bytes, std::string_view target) {
    std::string utf8 = target == "STRING" ? px_clipboard_text_from_latin1(bytes)
                                          : px_clipboard_text_from_bytes(bytes);
    ustring decoded = string_to_ustring(utf8);
    ustring out;
    out.reserve(decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        char32_t c = decoded[i];
        if (c == U'\r') {
            out.push_back(U'\n');
            // Skipping the LF of a pair makes "a\r\nb" give one line break, not two.
            if (i + 1 < decoded.size() && decoded[i + 1] == U'\n')
                ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

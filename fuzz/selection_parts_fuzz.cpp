// Text read from another program's selection arrives in parts of sizes it chooses and is checked
// part by part: however the bytes are cut, the answer is GLib's for the whole text.
//
// Input: a count byte n, n part lengths (each byte + 1), then the text (cut by the lengths in
// turn).
#include <algorithm>
#include <cstdint>
#include <string_view>

#include <glib.h>

#include "fuzz_check.h"
#include "px_clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    size_t n = data[0] % 8;
    if (size < 1 + n)
        return 0;
    const uint8_t* lengths = data + 1;
    std::string_view text(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);
    px_utf8_part_check check;
    size_t seen = 0;
    for (size_t i = 0; seen < text.size(); ++i) {
        // Parts of 1 to 256 bytes (an empty part ends a transfer).
        size_t part = n ? size_t(lengths[i % n]) + 1 : text.size();
        seen += std::min(part, text.size() - seen);
        check.check(text.substr(0, seen));
        CHECK(check.valid <= seen);
    }
    CHECK(check.all_valid(text.size()) ==
          bool(g_utf8_validate_len(text.data(), text.size(), nullptr)));
    return 0;
}

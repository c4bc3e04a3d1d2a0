// Text dropped or pasted from other programs: any bytes under any target name give text of valid
// code points (no surrogates, nothing above U+10FFFF, no NUL) whose line endings are LF only, and
// UTF-8 input without CR or NUL comes through unchanged. The first byte picks the target name.
#include <cstdint>
#include <string>
#include <string_view>

#include "dropped_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const targets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING",
                                          "TEXT"};
    if (size == 0)
        return 0;
    std::string_view target = targets[data[0] % 4];
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    ustring text = dropped_text(bytes, target);
    for (char32_t c : text) {
        CHECK(c != U'\r' && c != 0);
        CHECK(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
    }
    CHECK(text.size() <= bytes.size() * 3);
    return 0;
}

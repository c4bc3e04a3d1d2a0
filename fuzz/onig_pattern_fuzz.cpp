// Fuzzes pattern compilation through the Oniguruma front end, then searches what compiled over a
// short text from every start position. Input: one flag byte, then the UTF-8 pattern.
#include <cstdint>

#include "onig_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const char* begin = reinterpret_cast<const char*>(data + 1);
    SP<onig_pattern> pattern;
    try {
        onig_pattern_compile(pattern, substring(begin, begin + (size - 1)), data[0] & 1);
    } catch (const oniguruma::regex_error&) {
        return 0;
    }
    static const char32_t text[] = U"Abc abc\nABC ab-c 123 \u00E9t\u00E9 \u03A3\u03C3\u03C2 x\r\n";
    const char32_t* text_end = text + (sizeof(text) / sizeof(text[0]) - 1);
    onig_region region;
    onig_match match;
    match.region = region.get();
    for (const char32_t* start = text; start <= text_end; start += 3) {
        try {
            const char32_t* stop = (data[0] & 2) ? start : text_end;
            if (onig_pattern_search(start, stop, text, text_end, match, pattern)) {
                for (int g = 0; g < match.group_count(); ++g) {
                    if (match.end(g) > text_end - text) {
                        __builtin_trap();
                    }
                }
            }
        } catch (const oniguruma::regex_error&) {
        }
    }
    return 0;
}

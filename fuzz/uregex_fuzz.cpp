// Fuzzes pattern compilation through the boost.regex front end, then runs what compiled over a
// short text: searching, replacing with a format taken from the input, and finding all matches.
// Input: one flag byte (compile flags and replace options), then UTF-8: the pattern, optionally
// followed by a NUL byte and the format.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "unicode.h"
#include "uregex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    uint8_t flags = data[0];
    const char* begin = reinterpret_cast<const char*>(data + 1);
    const char* end = begin + (size - 1);
    const char* nul = static_cast<const char*>(std::memchr(begin, 0, size - 1));
    ustring pattern = utf8_to_u32string(substring(begin, nul ? nul : end));
    ustring format = nul ? utf8_to_u32string(substring(nul + 1, end)) : ustring(U"<$&>");

    uregex re;
    try {
        uregex_compile(re, pattern, uregex_compile_flags(flags & 0x3));
    } catch (const std::runtime_error&) {
        return 0;
    }
    static const ustring text = U"Abc abc\nABC ab-c 123 \u00E9t\u00E9 \u03A3\u03C3\u03C2 x\r\n";
    try {
        uregex_search(text, re);
        uregex_match(text, re);
        std::vector<usubstring> groups;
        uregex_match_groups(text, groups, re);
        ustring out;
        uregex_replace(out, text, re, format, uregex_replace_options((flags & 0xF8u) << 2));
        std::vector<usubstring> matches;
        uregex_find_all(re, text, matches);
    } catch (const std::runtime_error&) {
        // Bounded matching gave up: reported to users as a bad pattern.
    }
    return 0;
}

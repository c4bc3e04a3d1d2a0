// Any bytes through utf8_iterator: every step consumes 1 to 4 bytes, the pieces tile the input,
// each code point is a Unicode scalar value, and a piece that is well-formed UTF-8 decodes to the
// code point the iterator gave (anything else gives U+FFFD).
#include <cstdint>
#include <cstdlib>

#include "fuzz_check.h"
#include "unicode.h"
#include "utf8_iterator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    const char* expected_start = begin;
    for (utf8_iterator it(begin, end); !it.done(); it.advance()) {
        CHECK(it.start() == expected_start);
        CHECK(it.position() > it.start() && it.position() - it.start() <= 4 &&
              it.position() <= end);
        char32_t cp = it.code_point();
        CHECK(cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF));
        char encoded[5];
        if (cp != utf8_iterator::replacement) {
            CHECK(utf8_encode_cstring(cp, encoded));
            size_t n = static_cast<size_t>(it.position() - it.start());
            for (size_t i = 0; i < n; ++i)
                CHECK(encoded[i] == it.start()[i]);
            CHECK(encoded[n] == 0);
        }
        expected_start = it.position();
    }
    CHECK(expected_start == end);
    return 0;
}

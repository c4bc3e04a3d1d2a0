// Feeds arbitrary bytes to every UTF-8 decoder and checks that they agree with each other: the
// whole-text conversions all succeed or all fail, round trips restore the bytes, and the
// streaming decoder stops exactly where the whole-text ones fail.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "fuzz_check.h"
#include "unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    substring text(bytes, bytes + size);

    ustring u32 = utf8_to_u32string(text);
    std::u16string u16 = utf8_to_wstring(text);
    size_t count = utf8_count_code_points(text);
    char_buffer b32, b16;
    usubstring r32 = utf8_to_utf32_buffer(text, b32);
    utf16_range r16 = utf8_to_utf16_buffer(text, b16);

    const bool ok = size == 0 || !u32.empty();
    CHECK(count == u32.size());
    CHECK(r32.to_ustring() == u32);
    CHECK(std::u16string(r16.begin, r16.end) == u16);
    CHECK(ok == (size == 0 || !u16.empty()));
    if (ok) {
        CHECK(utf32_to_string(u32) == std::string(bytes, size));
        CHECK(wstring_to_utf8(u16) == std::string(bytes, size));
        CHECK(utf32_utf8_length(u32) == size);
    }

    // The streaming decoder, with a small output window, resumed until it stops.
    ustring streamed;
    const char* in = bytes;
    int status;
    do {
        char32_t window[3];
        char32_t* out = window;
        status = utf8_decode_to_u32_buffer(in, bytes + size, out, window + 3);
        streamed.append(window, out);
    } while (status == utf_no_room);
    CHECK((status == utf_ok) == ok);
    if (ok)
        CHECK(streamed == u32);
    // What was decoded before a failure is exactly the valid text before the bad sequence, and
    // the cursor stands inside that sequence.
    std::string before = utf32_to_string(streamed);
    CHECK(before.size() <= static_cast<size_t>(in - bytes));
    CHECK(before == std::string(bytes, before.size()));
    CHECK(ok || in - bytes - static_cast<ptrdiff_t>(before.size()) < 4);

    // The same bytes read as code points: both encoders agree, and fail exactly on a surrogate
    // or a value above U+10FFFF.
    ustring raw(size / 4, 0);
    std::memcpy(raw.data(), data, raw.size() * 4);
    bool encodable = true;
    for (char32_t cp : raw)
        encodable &= cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    char_buffer b8;
    std::string encoded = utf32_to_string(raw);
    CHECK(utf32_to_char_buffer(raw, b8).to_string() == encoded);
    CHECK(encoded.empty() == (raw.empty() || !encodable));
    if (encodable)
        CHECK(utf8_to_u32string(encoded) == raw);

    std::vector<char16_t> units(size + 1);
    size_t n = utf8_to_utf16_into(bytes, size, units.data(), units.size());
    CHECK(n == u16.size());
    return 0;
}

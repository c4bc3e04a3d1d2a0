/*
 * Converts text between UTF-8 and UTF-32 by passing it to the decoder and encoder, and builds
 * number, case, trim, arena and replace operations on the UTF-32 form. Functions that return a
 * usubstring or substring hand out a view into the caller's buffer, an arena or the input itself,
 * so whatever owns those characters must outlive the result. Integers are written digit by digit
 * in UTF-32, but parsed through a temporary UTF-8 copy.
 */
#include "ustring.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "arena.h"
#include "char_buffer.h"
#include "unicode.h"

ustring substring_to_ustring(substring utf8) {
    return utf8_to_u32string(utf8);
}
ustring string_to_ustring(const std::string& utf8) {
    return utf8_to_u32string(utf8);
}
ustring cstring_to_ustring(const char* utf8) {
    return utf8_to_u32string(substring(utf8));
}

usubstring substring_to_usubstring(substring utf8, char_buffer& buffer) {
    return utf8_to_utf32_buffer(utf8, buffer);
}

std::string ustring_to_string(const ustring& text) {
    return utf32_to_string(text);
}
std::string usubstring_to_string(usubstring text) {
    return utf32_to_string(text);
}

substring usubstring_to_utf8_buffer(usubstring text, char_buffer& buffer) {
    return utf32_to_char_buffer(text, buffer);
}

std::ostream& ostream_write_ustring(std::ostream& out, const ustring& text) {
    return out << ustring_to_string(text);
}

int int_to_ucstring(int32_t value, char32_t buffer[32]) {
    // A 32-bit magnitude has at most ten digits.
    char32_t digits[16];
    int n = 0;
    // The magnitude as unsigned, so that INT32_MIN is written correctly.
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Digits come out lowest first, and the body runs once even for 0, so there is at least one
    // digit. For -17 this stores '7' then '1'; the loop below reverses them after the sign, and
    // the length is 3.
    do {
        digits[n++] = U'0' + magnitude % 10;
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (value < 0)
        buffer[length++] = U'-';
    while (n > 0)
        buffer[length++] = digits[--n];
    buffer[length] = 0;
    return length;
}

ustring int_to_ustring(int32_t value) {
    char32_t buffer[32];
    int n = int_to_ucstring(value, buffer);
    return ustring(buffer, static_cast<size_t>(n));
}

int32_t usubstring_to_int(usubstring text) {
    // Text that cannot be encoded becomes an empty string here and so reads as 0.
    std::string utf8 = usubstring_to_string(text);
    // strtol gives a long; out-of-range text saturates there, and is clamped again to 32 bits
    // rather than wrapping into an unrelated number.
    long v = std::strtol(utf8.c_str(), nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

ustring usubstring_to_lower(usubstring text) {
    ustring result(text.size(), 0);
    for (size_t i = 0; i < text.size(); ++i)
        result[i] = codepoint_to_lower(text[i]);
    return result;
}

usubstring usubstring_trim_blanks(usubstring text) {
    auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
    const char32_t* b = text.begin;
    const char32_t* e = text.end;
    // For text of blanks only, this loop stops at the beginning and the next one has nothing left
    // to do.
    while (e != b && blank(e[-1]))
        --e;
    while (b != e && blank(*b))
        ++b;
    return usubstring(b, e);
}

usubstring usubstring_copy_to_arena(usubstring text, arena& a) {
    // Returning early keeps a zero-sized request from the arena and a possibly null source from
    // memcpy.
    if (text.empty())
        return usubstring();
    size_t bytes = text.size() * sizeof(char32_t);
    auto* copy = static_cast<char32_t*>(a.alloc_aligned(alignof(char32_t), bytes));
    std::memcpy(copy, text.begin, bytes);
    return usubstring(copy, copy + text.size());
}

void ustring_replace_all(ustring& text, usubstring needle, usubstring replacement) {
    // An empty needle is found at every position, so the loop below would never end.
    if (needle.empty())
        return;
    // The needle or replacement may point into text itself; copy them before text changes.
    const ustring find = needle.to_ustring();
    const ustring with = replacement.to_ustring();
    size_t pos = 0;
    while ((pos = text.find(find, pos)) != ustring::npos) {
        text.replace(pos, find.size(), with);
        // Resuming behind the inserted text makes the loop finish: "aaa" with "a" to "aa" matches
        // at 0, 2 and 4 and ends as six letters.
        pos += with.size();
    }
}

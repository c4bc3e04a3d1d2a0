#pragma once
// Conversions between UTF-8 (inside the system), UTF-16 (wide strings) and UTF-32 (the text model
// and the regular-expression engines), all built on one table-driven UTF-8 decoder.
//
// Whole-text conversions are all-or-nothing: invalid input, including a sequence left open at the
// end, gives an empty result, never replacement characters. Callers treat an empty result from
// non-empty input as a failed conversion. Only the streaming converters at the bottom report a
// status and can resume; the file encoders use them.
//
// Rejected by the decoder: stray continuation bytes, C0, C1, F5-FF, overlong three- and four-byte
// forms, encoded surrogates (ED A0-BF ..) and values above U+10FFFF. Wide strings hold UTF-16
// units (char16_t); a code point above U+FFFF is always written as a surrogate pair.

#include <cstddef>
#include <cstdint>
#include <string>

#include "substring.h"
#include "usubstring.h"

class char_buffer;

// A range of UTF-16 units, valid while the buffer that holds them is unchanged.
struct utf16_range {
    const char16_t* begin = nullptr;
    const char16_t* end = nullptr;
    size_t size() const { return static_cast<size_t>(end - begin); }
    bool empty() const { return begin == end; }
};

// UTF-8 -> UTF-16 string; empty on any invalid or incomplete input.
std::u16string utf8_to_wstring_n(const char* bytes, size_t length);
std::u16string utf8_to_wstring(substring text);

// UTF-8 -> the caller's array of `capacity` units; returns the units written, adds no terminator.
// Invalid, incomplete or too long for the array: out[0] = 0 (when capacity > 0) and 0.
size_t utf8_to_utf16_into(const char* bytes, size_t length, char16_t* out, size_t capacity);

// UTF-8 -> UTF-16 units stored in `buffer` (its old contents are replaced); the range lives in the
// buffer. On failure the buffer's length is 0 and the range empty.
utf16_range utf8_to_utf16_buffer(substring text, char_buffer& buffer);

// UTF-8 -> code points stored in `buffer` (its old contents are replaced); the range lives in the
// buffer. On failure the buffer's length is 0 and the range empty.
usubstring utf8_to_utf32_buffer(substring text, char_buffer& buffer);

// UTF-8 -> owned code points; counted first, sized once. Empty on failure.
ustring utf8_to_u32string(substring text);

// Number of code points in the text; 0 when any byte is rejected or the text ends mid-sequence.
size_t utf8_count_code_points(substring text);

// UTF-16 -> UTF-8 bytes in `buffer` (replaced); lone or unpaired surrogates fail with an empty
// range and buffer length 0.
substring utf16_to_utf8_buffer(const char16_t* units, size_t count, char_buffer& buffer);
std::string utf16_to_utf8_string(const char16_t* units, size_t count);
std::string wstring_to_utf8(const std::u16string& text);

// Bytes the UTF-8 form of one code point takes: 1 below U+0080, 2 below U+0800, 4 from U+10000
// to U+10FFFF, 3 for everything else (surrogates and out-of-range values are written as 3 bytes).
inline size_t utf32_utf8_length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : (cp >= 0x10000 && cp <= 0x10FFFF) ? 4 : 3;
}
// Bytes the UTF-8 form of the whole range takes, by the rule above.
size_t utf32_utf8_length(usubstring text);

// Writes the 1-4 byte UTF-8 form of `cp` to out and returns the count. A surrogate is written in
// its three-byte form and sets `error`; a value above U+10FFFF writes EF BF BD (U+FFFD) and sets
// `error`. `error` is only ever set, never cleared.
int encode_utf8_code_point(char32_t cp, char* out, bool& error);

// Code points -> UTF-8 in `buffer` (replaced) / a string. Any surrogate or value above U+10FFFF
// makes the whole result empty.
substring utf32_to_char_buffer(usubstring text, char_buffer& buffer);
std::string utf32_to_string(usubstring text);

// One code point as a NUL-terminated UTF-8 string in out (5 bytes). False and out = "" for a
// surrogate or a value above U+10FFFF.
bool utf8_encode_cstring(char32_t cp, char out[5]);

// Streaming converters. Each moves the input and output cursors and returns a status:
//   0 all input consumed;
//   1 the input ends inside a sequence (input cursor on the sequence's first unit);
//   2 no room for the next code point (input cursor on its first unit);
//   3 invalid input (input cursor on the unit that starts the bad sequence);
//     utf32_to_utf8_buffer instead writes U+FFFD for a value above U+10FFFF, goes on, and
//     returns 3 at the end. It writes surrogates in their three-byte form without complaint.
enum utf_status : int {
    utf_ok = 0,
    utf_incomplete = 1,
    utf_no_room = 2,
    utf_invalid = 3,
};
int utf8_to_utf16_units(const char*& in, const char* in_end, char16_t*& out, char16_t* out_end);
int utf8_decode_to_u32_buffer(const char*& in, const char* in_end, char32_t*& out,
                              char32_t* out_end);
int utf16_to_utf8_units(const char16_t*& in, const char16_t* in_end, char*& out, char* out_end);
int utf32_to_utf8_buffer(const char32_t*& in, const char32_t* in_end, char*& out, char* out_end);

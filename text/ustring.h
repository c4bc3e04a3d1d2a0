#pragma once
// Operations on UTF-32 text shared by the text model and its users: conversions to and from
// UTF-8, numbers, case folding, trimming, copying into arenas and replacing.
//
// The types `ustring` and `usubstring` (with find, starts_with, == and <) live in the foundation
// (usubstring.h), which converts into them. UTF-8 input that the decoder rejects converts to an
// empty result; UTF-32 text holding a code point that UTF-8 cannot encode (a surrogate, or a
// value above U+10FFFF) converts to an empty UTF-8 result.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "case_folding.h"
#include "substring.h"
#include "usubstring.h"

class arena;
class char_buffer;

ustring substring_to_ustring(substring utf8);
ustring string_to_ustring(const std::string& utf8);
ustring cstring_to_ustring(const char* utf8);
// Decodes into the caller's buffer; the result lives as long as the buffer is unchanged.
usubstring substring_to_usubstring(substring utf8, char_buffer& buffer);

std::string ustring_to_string(const ustring& text);
std::string usubstring_to_string(usubstring text);
// Encodes into the caller's reusable buffer; the result lives as long as the buffer is unchanged.
substring usubstring_to_utf8_buffer(usubstring text, char_buffer& buffer);
std::ostream& ostream_write_ustring(std::ostream& out, const ustring& text);

// Writes an optional "-" and the decimal digits of value, then a code point 0, into buffer.
// Returns the number of code points before the terminator (at most 11).
int int_to_ucstring(int32_t value, char32_t buffer[32]);
ustring int_to_ustring(int32_t value);
// strtol rules with base 10: leading white space, an optional sign, digits; 0 without digits.
int32_t usubstring_to_int(usubstring text);

// codepoint_to_lower applied to every code point.
ustring usubstring_to_lower(usubstring text);
// The range without leading and trailing spaces and tabs.
usubstring usubstring_trim_blanks(usubstring text);
// A copy of the code points in the arena (4-byte aligned), living as long as the arena's blocks.
usubstring usubstring_copy_to_arena(usubstring text, arena& a);
// Replaces every occurrence of needle, left to right; text produced by a replacement is never
// searched again. An empty needle changes nothing.
void ustring_replace_all(ustring& text, usubstring needle, usubstring replacement);

#pragma once
// utf8_iterator: forward iteration over the code points of a UTF-8 byte range, for labels, key
// texts and file names that may hold any bytes.
//
// Malformed input never stops the walk: each maximal subpart of an ill-formed sequence (the
// longest prefix of a well-formed sequence, or one byte when none) yields one U+FFFD, and decoding
// goes on after it. That is the replacement rule of the Unicode standard, so the code points are
// those of Python's bytes.decode('utf-8', 'replace'). Surrogates, overlong forms and values above
// U+10FFFF are ill-formed.

#include <cstdint>
#include <string>

#include "substring.h"

class utf8_iterator {
public:
    static constexpr char32_t replacement = 0xFFFD;

    utf8_iterator(const char* begin, const char* end) : m_position(begin), m_end(end) { advance(); }
    explicit utf8_iterator(substring text) : utf8_iterator(text.begin, text.end) {}

    // True once every code point has been visited; code_point() and start() are then meaningless.
    bool done() const { return m_done; }
    char32_t code_point() const { return m_code_point; }
    // The bytes of the current code point: [start(), position()).
    const char* start() const { return m_start; }
    const char* position() const { return m_position; }

    // Moves to the next code point (or to done).
    void advance();

private:
    const char* m_start = nullptr;
    const char* m_position;
    const char* m_end;
    char32_t m_code_point = 0;
    bool m_done = false;
};

// The text with each maximal subpart of an ill-formed sequence replaced by U+FFFD (EF BF BD), as
// utf8_iterator walks it: always valid UTF-8, and the text itself when it already was. For names
// that reach an interface demanding UTF-8 (window titles) from sources that need not be (file
// names).
std::string utf8_with_replacements(substring text);

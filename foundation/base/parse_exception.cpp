/*
 * Packs a line and column into one 32-bit position and builds the exception's text in a fixed
 * buffer at construction, so what() has nothing left to do or allocate. Both constructors end in
 * format, which makes the position suffix first and then fits the message into the space that
 * remains.
 */
#include "parse_exception.h"

#include <cstdio>
#include <cstring>

source_position make_source_position(int64_t line, int64_t column) {
    // The value 0xFFFF itself is the marker, so 65534 is the largest line or column that can be
    // kept.
    auto half = [](int64_t v) -> uint32_t {
        return (v < 0 || v >= source_position_unknown) ? source_position_unknown
                                                       : static_cast<uint32_t>(v);
    };
    return static_cast<source_position>(half(line) | (half(column) << 16));
}

ParseException::ParseException(const char* message, source_position position)
    : m_position(position) {
    format(message ? message : "", message ? std::strlen(message) : 0);
}

ParseException::ParseException(const std::string& message, source_position position)
    : m_position(position) {
    format(message.data(), message.size());
}

void ParseException::format(const char* message, size_t length) {
    char suffix[64] = "";
    const uint16_t line = source_position_line(m_position);
    const uint16_t column = source_position_column(m_position);
    // Without a line the column is dropped as well, since no text has a column alone.
    if (line != source_position_unknown) {
        if (column == source_position_unknown)
            std::snprintf(suffix, sizeof suffix, " at line %u", line + 1u);
        else
            std::snprintf(suffix, sizeof suffix, " at line %u column %u", line + 1u, column + 1u);
    }
    const size_t suffix_length = std::strlen(suffix);
    // One byte is kept for the terminator: a 19-byte suffix leaves 256 - 1 - 19 = 236 bytes for
    // the message.
    const size_t room = text_capacity - 1 - suffix_length;
    if (length > room) {
        // message[length] is now the first byte dropped. While it is a continuation byte the cut
        // lies inside a character, so the loop steps back to that character's lead byte and drops
        // it whole.
        length = room;
        // Never end on half a UTF-8 sequence.
        while (length > 0 && (static_cast<unsigned char>(message[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(m_text, message, length);
    // The extra byte copies the suffix's terminator, which ends the text even when the suffix is
    // empty.
    std::memcpy(m_text + length, suffix, suffix_length + 1);
}

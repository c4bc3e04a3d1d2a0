#pragma once
// ParseException: the error of every reader of package files (property lists, syntax
// definitions, colour schemes, snippets). It carries a message and, optionally, the zero-based
// line and column where the reader stopped, and formats its text once, when it is built:
//
//   "message"                               no position
//   "message at line L"                     a line but no column (L = line + 1)
//   "message at line L column C"            both (C = column + 1)
//
// The text fits 256 bytes; a long message is cut so that the position suffix always survives.
// The loaders catch it at their own boundary and report its text.

#include <cstdint>
#include <exception>
#include <string>

// A packed source position: low 16 bits the zero-based line, high 16 bits the zero-based column,
// each an unsigned half where 0xFFFF means "not given"; all bits set is no position at all.
using source_position = int32_t;

constexpr uint16_t source_position_unknown = 0xFFFF;
constexpr source_position no_source_position = -1;

// Packs a line and column; a part that does not fit below 0xFFFF (or is negative) becomes "not
// given", so a far line never prints as a wrong one.
source_position make_source_position(int64_t line, int64_t column);
inline uint16_t source_position_line(source_position p) {
    return static_cast<uint16_t>(static_cast<uint32_t>(p) & 0xFFFF);
}
inline uint16_t source_position_column(source_position p) {
    return static_cast<uint16_t>(static_cast<uint32_t>(p) >> 16);
}

class ParseException : public std::exception {
public:
    static constexpr size_t text_capacity = 256;

    explicit ParseException(const char* message, source_position position = no_source_position);
    explicit ParseException(const std::string& message,
                            source_position position = no_source_position);

    const char* what() const noexcept override { return m_text; }
    source_position position() const { return m_position; }

private:
    void format(const char* message, size_t length);

    source_position m_position;
    char m_text[text_capacity];
};

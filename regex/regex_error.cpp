/*
 * Cuts exception text to fit a buffer held inside the object, and joins an engine message with its
 * pattern before cutting.
 */
#include "regex_error.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace regex_detail {

fixed_message_error::fixed_message_error(std::string_view message) noexcept {
    // One byte is kept back for the terminator: a 300-byte message gives n = 255, and the 0 lands
    // in m_message[255].
    size_t n = std::min(message.size(), capacity - 1);
    std::memcpy(m_message, message.data(), n);
    m_message[n] = 0;
    m_message[capacity - 1] = 0;
}

fixed_message_error::fixed_message_error(const fixed_message_error& other) noexcept
    : std::exception(other) {
    std::memcpy(m_message, other.m_message, capacity);
}

fixed_message_error& fixed_message_error::operator=(const fixed_message_error& other) noexcept {
    std::exception::operator=(other);
    std::memcpy(m_message, other.m_message, capacity);
    return *this;
}

fixed_message_error::~fixed_message_error() = default;

} // namespace regex_detail

RegexError RegexError::in_pattern(std::string_view message, std::string_view pattern_utf8) {
    std::string text;
    // The joining text is 23 bytes, so 24 leaves room and the appends need no regrowth.
    text.reserve(message.size() + 24 + pattern_utf8.size());
    text.append(message);
    text.append(" in regular expression ");
    text.append(pattern_utf8);
    return RegexError(text);
}

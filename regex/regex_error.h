#pragma once
// The exceptions of the regular-expression front ends. Both carry their message in a fixed buffer
// of 256 bytes, so that throwing, copying and catching them never allocates: a message is cut to
// its first 255 bytes.
//
// oniguruma::regex_error is thrown by the Oniguruma front end (onig_pattern.h); RegexError by the
// text model's searches over buffer text, which wrap the engine's message as
//   <engine's message> " in regular expression " <pattern in UTF-8>.
// Callers that catch std::exception see both alike.

#include <exception>
#include <string_view>

namespace regex_detail {

// The shared shape of both exceptions: std::exception and a 256-byte, always NUL-terminated text.
class fixed_message_error : public std::exception {
public:
    static constexpr size_t capacity = 256;

    explicit fixed_message_error(std::string_view message) noexcept;
    fixed_message_error(const fixed_message_error& other) noexcept;
    fixed_message_error& operator=(const fixed_message_error& other) noexcept;
    ~fixed_message_error() override;

    const char* what() const noexcept override { return m_message; }

private:
    char m_message[capacity];
};

} // namespace regex_detail

namespace oniguruma {

class regex_error : public regex_detail::fixed_message_error {
public:
    using fixed_message_error::fixed_message_error;
};

} // namespace oniguruma

class RegexError : public regex_detail::fixed_message_error {
public:
    using fixed_message_error::fixed_message_error;

    // "<message> in regular expression <pattern>", cut to 255 bytes.
    static RegexError in_pattern(std::string_view message, std::string_view pattern_utf8);
};

#pragma once
// char_buffer: a growable byte buffer whose first 512 bytes live inside the object, so that paths
// and short texts are built without touching the heap. It is not NUL-terminated by itself:
// `c_str()` makes room for and stores a terminator that is not counted in the length.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "substring.h"

class char_buffer {
public:
    static constexpr size_t inline_capacity = 512;

    char_buffer() = default;
    char_buffer(const char_buffer& other);
    char_buffer& operator=(const char_buffer& other);
    ~char_buffer();

    size_t size() const { return m_length; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_length == 0; }
    char* data() { return m_data; }
    const char* data() const { return m_data; }
    bool on_heap() const { return m_data != m_inline; }
    substring str() const { return substring(m_data, m_data + m_length); }
    std::string to_string() const { return std::string(m_data, m_length); }

    // Grows the capacity to exactly n; does nothing when n is not above the capacity.
    void reserve(size_t n);
    // Doubles the capacity until it holds at least m bytes.
    void make_room(size_t m);

    void append(substring s) { append_range(s.begin, s.end); }
    void append_range(const char* begin, const char* end);
    void push_back(char byte);
    void assign(substring s) {
        m_length = 0;
        append(s);
    }
    void clear() { m_length = 0; }
    // Cuts the length back to n (n <= size()).
    void truncate(size_t n) { m_length = n; }
    // Sets the length after the caller wrote up to capacity() bytes into data().
    void set_size(size_t n) { m_length = n; }
    // Makes the length n, with room for one byte more, and returns data() for the caller to fill
    // (a reader that learns the size first).
    char* resize_for_write(size_t n) {
        reserve(n + 1);
        m_length = n;
        return m_data;
    }

    // Appends printf-formatted text; one formatted piece is at most 511 bytes.
    void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A line feed followed by n tabs.
    void newline_indent(int n);
    // Appends d as printf's "%.12g" would in the C locale, with ".0" added when the text holds
    // none of '.', 'e', 'E' (so 1.0 gives "1.0", 1e20 "1e+20"); "inf", "-inf" or "nan" when d is
    // not finite.
    void append_real(double d);

    // Stores an uncounted NUL after the bytes and returns the C string.
    const char* c_str();

private:
    size_t m_length = 0;
    size_t m_capacity = inline_capacity;
    char* m_data = m_inline;
    char m_inline[inline_capacity];
};

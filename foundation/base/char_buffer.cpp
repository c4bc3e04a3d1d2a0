/*
 * Grows and fills the buffer. The data pointer starts at the inline array and moves to a malloc
 * block the first time more than 512 bytes are needed. Each appending method first calls
 * make_room, which may move the bytes, and only then writes at the current length. All allocation
 * goes through reserve.
 */
#include "char_buffer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The members start at their defaults, so the copy begins in its own inline array and takes over
// neither the heap block nor the capacity of the other.
char_buffer::char_buffer(const char_buffer& other) {
    append(other.str());
}

char_buffer& char_buffer::operator=(const char_buffer& other) {
    // Assigning to itself would make memcpy copy the bytes onto themselves.
    if (this != &other)
        assign(other.str());
    return *this;
}

char_buffer::~char_buffer() {
    if (on_heap())
        std::free(m_data);
}

void char_buffer::reserve(size_t n) {
    if (n <= m_capacity)
        return;
    // The inline array is part of the object and cannot be passed to realloc, so the first move
    // copies the used bytes by hand.
    if (!on_heap()) {
        char* p = static_cast<char*>(std::malloc(n));
        if (!p)
            throw std::bad_alloc();
        std::memcpy(p, m_inline, m_length);
        m_data = p;
    } else {
        // The result goes to a local first: when realloc fails, m_data still owns the old block
        // and the contents survive the exception.
        char* p = static_cast<char*>(std::realloc(m_data, n));
        if (!p)
            throw std::bad_alloc();
        m_data = p;
    }
    m_capacity = n;
}

void char_buffer::make_room(size_t m) {
    if (m_capacity >= m)
        return;
    size_t cap = m_capacity;
    // From 512, a request for 1100 bytes gives 1024 and then 2048.
    while (cap < m)
        cap *= 2;
    reserve(cap);
}

void char_buffer::append_range(const char* begin, const char* end) {
    size_t n = static_cast<size_t>(end - begin);
    // The extra byte lets a following c_str() store its terminator without growing. The source
    // range must lie outside this buffer, because growth may move the bytes before they are
    // copied.
    make_room(m_length + n + 1);
    if (n)
        std::memcpy(m_data + m_length, begin, n);
    m_length += n;
}

void char_buffer::push_back(char byte) {
    make_room(m_length + 1);
    m_data[m_length++] = byte;
}

void char_buffer::appendf(const char* format, ...) {
    char piece[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length the whole text would have had, so a 600-byte result is cut to
    // the 511 bytes really written.
    size_t len = static_cast<size_t>(n) < sizeof piece ? static_cast<size_t>(n) : sizeof piece - 1;
    append_range(piece, piece + len);
}

void char_buffer::newline_indent(int n) {
    // Room for the line feed, the tabs and a spare byte is made once, so the loop can store
    // directly. A negative n gives the line feed alone.
    make_room(m_length + 1 + static_cast<size_t>(n > 0 ? n : 0) + 1);
    m_data[m_length++] = '\n';
    for (int i = 0; i < n; ++i)
        m_data[m_length++] = '\t';
}

void char_buffer::append_real(double d) {
    // to_chars rather than snprintf: the decimal point must not follow the process locale.
    char piece[64];
    auto [ptr, ec] = std::to_chars(piece, piece + sizeof piece, d, std::chars_format::general, 12);
    if (ec != std::errc())
        return;
    append_range(piece, ptr);
    // "inf" and "nan" hold none of the characters looked for below and would otherwise gain ".0".
    if (!std::isfinite(d))
        return;
    for (const char* p = piece; p != ptr; ++p) {
        if (*p == '.' || *p == 'e' || *p == 'E')
            return;
    }
    static const char suffix[] = ".0";
    append_range(suffix, suffix + 2);
}

const char* char_buffer::c_str() {
    make_room(m_length + 1);
    // The length stays as it is, so the next append overwrites the terminator.
    m_data[m_length] = '\0';
    return m_data;
}

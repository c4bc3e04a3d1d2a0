/*
 * Implements a growable byte writer over three pointers: the start of the storage, the end of the
 * written bytes and the end of the storage. Every write claims its room through extend, which has
 * reserve provide a larger block when the bytes do not fit, and then fills the claimed bytes. The
 * ownership flag decides whether a block may be reallocated and freed or is merely lent.
 */
#include "byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "value.h"

// Clearing the source, its ownership flag included, leaves a single owner to free the block and
// turns the source into an empty buffer.
byte_buffer::byte_buffer(byte_buffer&& other) noexcept
    : m_begin(std::exchange(other.m_begin, nullptr)), m_end(std::exchange(other.m_end, nullptr)),
      m_limit(std::exchange(other.m_limit, nullptr)), m_owned(std::exchange(other.m_owned, false)) {
}

byte_buffer& byte_buffer::operator=(byte_buffer&& other) noexcept {
    // Without this test a self-assignment would free the block it is about to take over.
    if (this != &other) {
        if (m_owned)
            std::free(m_begin);
        m_begin = std::exchange(other.m_begin, nullptr);
        m_end = std::exchange(other.m_end, nullptr);
        m_limit = std::exchange(other.m_limit, nullptr);
        m_owned = std::exchange(other.m_owned, false);
    }
    return *this;
}

byte_buffer::~byte_buffer() {
    if (m_owned)
        std::free(m_begin);
}

void byte_buffer::reserve(size_t n) {
    if (capacity() >= n)
        return;
    // Taken before realloc, which may move the block and leave the old pointers dangling.
    size_t used = size();
    unsigned char* storage;
    if (m_owned) {
        // The result goes into a local first: a failed realloc keeps the old block, which the
        // members must still describe when the exception leaves.
        storage = static_cast<unsigned char*>(std::realloc(m_begin, n));
        if (!storage)
            throw std::bad_alloc();
    } else {
        storage = static_cast<unsigned char*>(std::malloc(n));
        if (!storage)
            throw std::bad_alloc();
        if (used)
            std::memcpy(storage, m_begin, used);
        m_owned = true;
    }
    m_begin = storage;
    m_end = storage + used;
    m_limit = storage + n;
}

unsigned char* byte_buffer::extend(size_t n) {
    if (static_cast<size_t>(m_limit - m_end) < n) {
        size_t needed = size() + n;
        // An unsigned sum that wraps around is smaller than either operand.
        if (needed < n)
            throw std::bad_alloc();
        // With 64 lent bytes, 40 of them used, 60 more need 100, so one doubling to 128 is enough.
        size_t grown = capacity() ? capacity() : 256;
        while (grown < needed) {
            // Doubling beyond this point would wrap around, and the loop might never reach the
            // needed size.
            if (grown > SIZE_MAX / 2)
                throw std::bad_alloc();
            grown *= 2;
        }
        reserve(grown);
    }
    unsigned char* at = m_end;
    m_end += n;
    return at;
}

void byte_buffer::append(const void* bytes, size_t n) {
    unsigned char* at = extend(n);
    if (n)
        std::memcpy(at, bytes, n);
}

// Shifting out the low byte first fixes the order whatever the host's own: 0x01020304 is stored as
// 04 03 02 01.
void byte_buffer::write_u32(uint32_t v) {
    unsigned char* p = extend(4);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void byte_buffer::write_u64(uint64_t v) {
    unsigned char* p = extend(8);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void byte_buffer::write_double(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    write_u64(bits);
}

void byte_buffer::write_substring(substring s) {
    write_u32(static_cast<uint32_t>(s.size()));
    append(s.begin, s.size());
}

void byte_buffer::write_string_list(const std::vector<std::string>& strings) {
    write_u32(static_cast<uint32_t>(strings.size()));
    for (const std::string& s : strings)
        write_string(s);
}

void byte_buffer::write_u64_list(const std::vector<uint64_t>& values) {
    write_u32(static_cast<uint32_t>(values.size()));
    for (uint64_t v : values)
        write_u64(v);
}

void byte_buffer::write_value(const value& v) {
    // The enumerator's number goes into the output, so renumbering value_kind would change the
    // format that byte_reader decodes.
    write_u8(static_cast<uint8_t>(v.kind()));
    switch (v.kind()) {
    case value_kind::null:
        break;
    case value_kind::integer:
        write_i64(v.as_int64());
        break;
    case value_kind::boolean:
        write_bool(v.as_bool());
        break;
    case value_kind::real:
        write_double(v.as_double());
        break;
    case value_kind::string:
        write_string(v.as_string());
        break;
    case value_kind::array:
        write_u32(static_cast<uint32_t>(v.as_array().size()));
        for (const value& element : v.as_array())
            write_value(element);
        break;
    case value_kind::object:
        write_u32(static_cast<uint32_t>(v.as_object().size()));
        for (const auto& [key, member] : v.as_object()) {
            write_string(key);
            write_value(member);
        }
        break;
    }
}

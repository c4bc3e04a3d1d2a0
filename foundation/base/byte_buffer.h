#pragma once
// byte_buffer: the writer of every binary form the system makes for itself (plugin-channel
// messages, cache files, index records, the command line handed to a running instance). It
// appends little-endian fields: u32/i32 as 4 bytes, u64/i64 and doubles (IEEE-754) as 8; a byte
// string is a u32 length and the bytes; a list is a u32 count and its items. byte_reader reads
// the same forms.
//
// The buffer may start over storage the caller lends (a stack array), so that small messages
// never touch the heap; it grows geometrically from 256 bytes into storage it owns. Allocation
// failure throws std::bad_alloc. Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "substring.h"

class value;

class byte_buffer {
public:
    byte_buffer() = default;
    // Starts over `storage` of `capacity` bytes, which the caller keeps alive until the buffer is
    // destroyed or has grown out of it (owned() true).
    byte_buffer(void* storage, size_t capacity)
        : m_begin(static_cast<unsigned char*>(storage)), m_end(m_begin),
          m_limit(m_begin + capacity) {}
    byte_buffer(const byte_buffer&) = delete;
    byte_buffer& operator=(const byte_buffer&) = delete;
    byte_buffer(byte_buffer&& other) noexcept;
    byte_buffer& operator=(byte_buffer&& other) noexcept;
    ~byte_buffer();

    // The written bytes; valid until the next write.
    const unsigned char* data() const { return m_begin; }
    size_t size() const { return static_cast<size_t>(m_end - m_begin); }
    size_t capacity() const { return static_cast<size_t>(m_limit - m_begin); }
    bool owned() const { return m_owned; }
    substring str() const {
        return substring(reinterpret_cast<const char*>(m_begin),
                         reinterpret_cast<const char*>(m_end));
    }
    // Forgets the written bytes and keeps the storage.
    void clear() { m_end = m_begin; }

    // Makes the capacity at least n: reallocates owned storage, or moves lent (or no) storage into
    // n bytes of its own. The written bytes are kept.
    void reserve(size_t n);
    // Appends n bytes and returns where they go, for the caller to fill. When they do not fit the
    // capacity doubles from its current value (256 when there is none) until they do.
    unsigned char* extend(size_t n);
    void append(const void* bytes, size_t n);

    void write_u8(uint8_t v) { *extend(1) = v; }
    void write_bool(bool v) { write_u8(v ? 1 : 0); }
    void write_u32(uint32_t v);
    void write_i32(int32_t v) { write_u32(static_cast<uint32_t>(v)); }
    void write_u64(uint64_t v);
    void write_i64(int64_t v) { write_u64(static_cast<uint64_t>(v)); }
    void write_double(double v);

    // u32 length, then the bytes.
    void write_substring(substring s);
    void write_string(const std::string& s) { write_substring(substring(s)); }
    // u32 count, then each string as write_string.
    void write_string_list(const std::vector<std::string>& strings);
    // u32 count, then each value as 8 bytes.
    void write_u64_list(const std::vector<uint64_t>& values);

    // The serialised value, recursively: a kind byte (value_kind's number), then for an integer
    // 8 bytes, a bool 1 byte (0 or 1), a real 8 bytes, a string its u32 length and bytes, an array
    // its u32 count and the elements, an object its u32 count and (u32 key length, key bytes,
    // value) per member in key order; null carries nothing more. Source positions are not written.
    void write_value(const value& v);

private:
    unsigned char* m_begin = nullptr;
    unsigned char* m_end = nullptr;
    unsigned char* m_limit = nullptr;
    bool m_owned = false;
};

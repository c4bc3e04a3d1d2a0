#pragma once
// byte_reader: reads the little-endian forms that byte_buffer writes, over bytes it does not own.
// The bytes come from other processes and from cache files, so the reader trusts nothing in them:
//
// - It never fails. A fixed-size field that runs past the end reads as 0 and moves the cursor to
//   the end, so a truncated input decodes to zero numbers, empty strings and nulls.
// - A length or count never makes it allocate more than the remaining bytes can hold. A string
//   length greater than the bytes that remain, a string-list count greater than the remaining
//   bytes / 4, or a u64-list count greater than the remaining bytes / 8 yields an empty string or
//   list and moves the cursor to the end. Inside a value, an array count greater than the bytes
//   that remain, or an object count greater than a fifth of them, yields an empty array or object
//   and moves the cursor to the end; here the bytes that remain are counted less one for each
//   array element and five for each object member that enclosing arrays and objects have yet to
//   read, so nested counts cannot multiply what the input pays for.
// - Values nest at most 512 levels (the top-level value is level 1): a non-empty array or object
//   at level 512 reads as an empty one and moves the cursor to the end, so its elements are never
//   read and what was read always writes and reads back whole.
//
// Callers that must tell a complete input from a damaged one check at_end() where they expect the
// end, and overran(). Not thread-safe; the bytes must outlive the reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "substring.h"

class value;

class byte_reader {
public:
    static constexpr int max_value_depth = 512;

    byte_reader(const void* bytes, size_t size)
        : m_begin(static_cast<const unsigned char*>(bytes)), m_cursor(m_begin),
          m_end(m_begin + size) {}
    explicit byte_reader(substring bytes) : byte_reader(bytes.begin, bytes.size()) {}

    size_t remaining() const { return static_cast<size_t>(m_end - m_cursor); }
    size_t offset() const { return static_cast<size_t>(m_cursor - m_begin); }
    bool at_end() const { return m_cursor == m_end; }
    // True once a read found fewer bytes than it needed, or met a length, count or nesting depth
    // beyond the limits above.
    bool overran() const { return m_overran; }

    // Copies min(n, remaining()) bytes to `out` and returns that number; the rest of `out` is
    // left as it was.
    size_t read(void* out, size_t n);
    // Moves the cursor by min(n, remaining()) bytes.
    void skip(size_t n);

    uint8_t read_u8();
    bool read_bool() { return read_u8() != 0; }
    uint32_t read_u32();
    int32_t read_i32() { return static_cast<int32_t>(read_u32()); }
    uint64_t read_u64();
    int64_t read_i64() { return static_cast<int64_t>(read_u64()); }
    double read_double();

    // u32 length, then that many bytes into `out` (replacing its contents).
    void read_string(std::string& out);
    // u32 count, then each string; `out` is replaced.
    void read_string_list(std::vector<std::string>& out);
    // u32 count, then that many 8-byte values; `out` is replaced.
    void read_u64_list(std::vector<uint64_t>& out);

    // Reads one serialised value (byte_buffer::write_value) into `out`. Kinds 0-6 replace `out`;
    // any other kind byte leaves it as it was and reads nothing more for it. Within an object the
    // first of two equal keys stays. Read values have no source position (0xFFFF).
    void read_value(value& out);

private:
    void run_out() {
        m_cursor = m_end;
        m_overran = true;
    }
    // A u32 length or count of items taking at least `item_bytes` each; 0, with the input run
    // out, when the remaining bytes cannot hold that many.
    uint32_t read_count(size_t item_bytes);
    void read_nested_value(value& out, int depth, size_t& promised);

    const unsigned char* m_begin;
    const unsigned char* m_cursor;
    const unsigned char* m_end;
    bool m_overran = false;
};

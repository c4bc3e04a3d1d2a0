#pragma once
// The 1-5 byte length prefix of the index records: an unsigned 32-bit value written big-endian,
// the high bits of the first byte telling the length.
//
//   below 0x80        1 byte   the value
//   below 0x4000      2 bytes  0x80 | value >> 8, then the low byte
//   below 0x200000    3 bytes  0xC0 | value >> 16, then two bytes
//   below 0x10000000  4 bytes  0xE0 | value >> 24, then three bytes
//   the rest          5 bytes  0xF0, then the four bytes of the value

#include <cstddef>
#include <cstdint>

constexpr size_t varint_max_size = 5;

// Writes `v` at `out` (room for varint_max_size bytes) and returns the position after it.
unsigned char* varint_write(unsigned char* out, uint32_t v);

// Reads one prefix from [p, end) into `out` and returns the position after it. Readers usually take
// a first byte below 0x80 as the value themselves; this accepts it too. Bytes missing before `end`
// read as zero and the result is then `end`, so a damaged record never reads past its bytes.
// With p == end, `out` is 0.
const unsigned char* varint_read(const unsigned char* p, const unsigned char* end, uint32_t& out);

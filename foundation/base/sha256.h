#pragma once
// SHA-256 (FIPS 180-4). It verifies downloaded and patched update files. Plain functions: no state
// is kept between calls and nothing is allocated.

#include <cstddef>
#include <cstdint>

constexpr size_t sha256_digest_size = 32;
// 64 hexadecimal characters and a NUL.
constexpr size_t sha256_hex_size = 65;

// Writes the 32-byte digest of `length` bytes at `data` to `out`.
void sha256_digest(const void* data, size_t length, unsigned char out[sha256_digest_size]);

// Writes the digest as 64 lower-case hexadecimal characters, high nibble first, and a NUL.
void sha256_hex(const void* data, size_t length, char out[sha256_hex_size]);

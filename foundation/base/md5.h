#pragma once
// MD5 (RFC 1321). It names cache files, the single-instance lock and an update-check parameter;
// it is not used where an attacker chooses the input. Plain functions: no state is kept between
// calls and nothing is allocated.

#include <cstddef>
#include <cstdint>

constexpr size_t md5_digest_size = 16;
// 22 base64url characters and a NUL.
constexpr size_t md5_base64url_size = 23;

// Writes the 16-byte digest of `length` bytes at `data` to `out`.
void md5_digest(const void* data, size_t length, unsigned char out[md5_digest_size]);

// The first 8 bytes of the digest read as a little-endian number: a compact content tag or
// change value.
uint64_t md5_le64(const void* data, size_t length);

// Writes the digest as 22 characters of unpadded base64url ("-" and "_" in place of "+" and "/")
// followed by a NUL at out[22].
void md5_base64url(const void* data, size_t length, char out[md5_base64url_size]);

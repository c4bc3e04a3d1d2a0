#pragma once
// MurmurHash2, the 32-bit function as published: the hash of every open-addressing table in the
// system. A plain function over a byte range; it keeps no state and allocates nothing.

#include <cstdint>

// The hash of `length` bytes at `key` under `seed`. The body is read as little-endian 32-bit words
// whatever the host's byte order, so stored hashes mean the same everywhere.
uint32_t murmur_hash2(const void* key, int32_t length, uint32_t seed);

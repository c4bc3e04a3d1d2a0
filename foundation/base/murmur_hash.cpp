/*
 * Mixes the input into a 32-bit hash four bytes at a time, then the tail, then a final scramble.
 */
#include "murmur_hash.h"

uint32_t murmur_hash2(const void* key, int32_t length, uint32_t seed) {
    constexpr uint32_t m = 0x5bd1e995;
    constexpr int r = 24;

    const unsigned char* data = static_cast<const unsigned char*>(key);
    uint32_t h = seed ^ static_cast<uint32_t>(length);
    int32_t remaining = length;

    while (remaining >= 4) {
        uint32_t k = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                     uint32_t(data[3]) << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        remaining -= 4;
    }

    // The cases fall through, so three left-over bytes use data[2], data[1] and data[0]; with none
    // left, the extra multiplication is skipped too.
    switch (remaining) {
    case 3:
        h ^= uint32_t(data[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint32_t(data[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= uint32_t(data[0]);
        h *= m;
    }

    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

/*
 * Computes MD5 digests and turns them into two shorter forms. md5_digest feeds the input block by
 * block through compress, which updates a local md5_state, and then writes out the four state
 * words. md5_le64 and md5_base64url both call md5_digest and re-encode its bytes. The whole input
 * must be in memory, since there is no way to continue a digest across calls.
 */
#include "md5.h"

// Straight RFC 1321: every full 64-byte block is compressed from the input in place; the tail,
// the 0x80 byte, the zeros and the 64-bit bit count go through one or two blocks of a local
// buffer. Words are little-endian whatever the host.

#include <cstring>

namespace {

// The starting values are fixed by the standard, and a to d is also the order in which the words
// are written to the digest.
struct md5_state {
    uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
};

inline uint32_t load_le32(const unsigned char* p) {
    // Each byte is widened before the shift; a plain unsigned char would promote to int, and a
    // high byte of 0x80 or more would shift into the sign bit. Reading bytes also lets p be
    // unaligned.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Lowest byte first: 0x67452301 is stored as 01 23 45 67.
inline void store_le32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// n must be 1 to 31, because a shift by 32 is undefined. The steps below use 4 to 23.
inline uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Updates w from the other three words, one message word plus constant, and a rotation. The calls
// pass the registers in the turning order a, d, c, b, so each step builds on the one before. Sums
// wrap modulo 2^32, as the algorithm requires.
#define MD5_STEP(f, w, x, y, z, k, s) w = x + rotl(w + f(x, y, z) + (k), s)
// Picks the bit of y where x is 1 and the bit of z where x is 0, without needing a NOT.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same selection with z as the selector: x where z is 1, y where it is 0.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Mixes one block into st; block must have 64 readable bytes.
void compress(md5_state& st, const unsigned char* block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = load_le32(block + 4 * i);
    // The steps work on copies because the old state is needed again for the sums at the end.
    uint32_t a = st.a, b = st.b, c = st.c, d = st.d;

    // Round 1 takes the message words in order, 0 to 15.
    MD5_STEP(MD5_F, a, b, c, d, m[0] + 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, m[1] + 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, m[2] + 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, m[3] + 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, m[4] + 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, m[5] + 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, m[6] + 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, m[7] + 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, m[8] + 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, m[9] + 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, m[10] + 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, m[11] + 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, m[12] + 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, m[13] + 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, m[14] + 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, m[15] + 0x49b40821, 22);

    // Round 2 starts at word 1 and moves on by 5 modulo 16: 1, 6, 11, 0 and so on.
    MD5_STEP(MD5_G, a, b, c, d, m[1] + 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, m[6] + 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, m[11] + 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, m[0] + 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, m[5] + 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, m[10] + 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, m[15] + 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, m[4] + 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, m[9] + 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, m[14] + 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, m[3] + 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, m[8] + 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, m[13] + 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, m[2] + 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, m[7] + 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, m[12] + 0x8d2a4c8a, 20);

    // Round 3 starts at word 5 and moves on by 3 modulo 16: 5, 8, 11, 14, 1.
    MD5_STEP(MD5_H, a, b, c, d, m[5] + 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, m[8] + 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, m[11] + 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, m[14] + 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, m[1] + 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, m[4] + 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, m[7] + 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, m[10] + 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, m[13] + 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, m[0] + 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, m[3] + 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, m[6] + 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, m[9] + 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, m[12] + 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, m[15] + 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, m[2] + 0xc4ac5665, 23);

    // Round 4 starts at word 0 and moves on by 7 modulo 16: 0, 7, 14, 5.
    MD5_STEP(MD5_I, a, b, c, d, m[0] + 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, m[7] + 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, m[14] + 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, m[5] + 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, m[12] + 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, m[3] + 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, m[10] + 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, m[1] + 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, m[8] + 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, m[15] + 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, m[6] + 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, m[13] + 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, m[4] + 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, m[11] + 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, m[2] + 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, m[9] + 0xeb86d391, 21);

    // Adding the result to the old state, instead of replacing it, carries the earlier blocks into
    // this one's outcome.
    st.a += a;
    st.b += b;
    st.c += c;
    st.d += d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

} // namespace

void md5_digest(const void* data, size_t length, unsigned char out[md5_digest_size]) {
    md5_state st;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Rounds down to whole blocks: 130 bytes give 128, leaving 2 for the tail.
    size_t full = length / 64 * 64;
    for (size_t i = 0; i < full; i += 64)
        compress(st, p + i);

    unsigned char tail[128] = {};
    size_t rest = length - full;
    // With no bytes left, data may be null, and memcpy must not be given a null pointer even for a
    // size of zero.
    if (rest)
        std::memcpy(tail, p + full, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8-byte bit count need 9 bytes. With rest 55 they end exactly at 64;
    // with rest 56 they would need 65, so a second block is used.
    size_t tail_size = rest < 56 ? 64 : 128;
    // Widened before multiplying, so the bit count does not overflow where size_t has 32 bits.
    uint64_t bits = static_cast<uint64_t>(length) * 8;
    store_le32(tail + tail_size - 8, static_cast<uint32_t>(bits));
    store_le32(tail + tail_size - 4, static_cast<uint32_t>(bits >> 32));
    compress(st, tail);
    if (tail_size == 128)
        compress(st, tail + 64);

    store_le32(out, st.a);
    store_le32(out + 4, st.b);
    store_le32(out + 8, st.c);
    store_le32(out + 12, st.d);
}

uint64_t md5_le64(const void* data, size_t length) {
    unsigned char d[md5_digest_size];
    md5_digest(data, length, d);
    uint64_t v = 0;
    // d[0] becomes the lowest byte: a digest starting d4 1d 8c d9 8f 00 b2 04 gives
    // 0x04b2008fd98c1dd4.
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(d[i]) << (8 * i);
    return v;
}

void md5_base64url(const void* data, size_t length, char out[md5_base64url_size]) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    unsigned char d[md5_digest_size];
    md5_digest(data, length, d);
    char* o = out;
    // Five groups of three bytes give 20 characters. The sixteenth byte gives the last two: its
    // top six bits, then its low two bits shifted up by four. For 0x7e these are 31 and 32, "f"
    // and "g".
    for (int i = 0; i < 15; i += 3) {
        uint32_t group = uint32_t(d[i]) << 16 | uint32_t(d[i + 1]) << 8 | d[i + 2];
        *o++ = alphabet[(group >> 18) & 63];
        *o++ = alphabet[(group >> 12) & 63];
        *o++ = alphabet[(group >> 6) & 63];
        *o++ = alphabet[group & 63];
    }
    *o++ = alphabet[d[15] >> 2];
    *o++ = alphabet[(d[15] & 3) << 4];
    *o = '\0';
}

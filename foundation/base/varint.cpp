/*
 * Packs a 32-bit number into one to five bytes and unpacks it. The writer takes the first limit
 * the value is below, so it uses the shortest form; the reader learns from the first byte how many
 * bytes follow.
 */
#include "varint.h"

unsigned char* varint_write(unsigned char* out, uint32_t v) {
    // Each limit keeps the shifted high bits clear of the length marker: below 0x4000, v >> 8 is
    // at most 0x3F.
    if (v < 0x80) {
        *out++ = static_cast<unsigned char>(v);
    } else if (v < 0x4000) {
        *out++ = static_cast<unsigned char>(0x80 | v >> 8);
        *out++ = static_cast<unsigned char>(v);
    } else if (v < 0x200000) {
        *out++ = static_cast<unsigned char>(0xC0 | v >> 16);
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v);
    } else if (v < 0x10000000) {
        *out++ = static_cast<unsigned char>(0xE0 | v >> 24);
        *out++ = static_cast<unsigned char>(v >> 16);
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v);
    } else {
        *out++ = 0xF0;
        *out++ = static_cast<unsigned char>(v >> 24);
        *out++ = static_cast<unsigned char>(v >> 16);
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v);
    }
    return out;
}

const unsigned char* varint_read(const unsigned char* p, const unsigned char* end, uint32_t& out) {
    if (p >= end) {
        out = 0;
        return end;
    }
    unsigned char first = *p++;
    int following;
    uint32_t v;
    if (first < 0x80) {
        out = first;
        return p;
    } else if (first < 0xC0) {
        following = 1;
        v = first & 0x3F;
    } else if (first < 0xE0) {
        following = 2;
        v = first & 0x1F;
    } else if (first < 0xF0) {
        following = 3;
        v = first & 0x0F;
    } else {
        following = 4;
        v = 0;
    }
    // Each byte shifts the earlier ones up: C0 40 00 starts with 0, then gives 0x40 and 0x4000. A
    // missing byte still shifts, so the bytes present keep their place.
    for (int i = 0; i < following; ++i) {
        unsigned char b = 0;
        if (p < end)
            b = *p++;
        v = v << 8 | b;
    }
    out = v;
    return p;
}

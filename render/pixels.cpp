/*
 * Blends, fills and composites rectangles of 32-bit pixels directly in the caller's memory. One
 * formula decides each blended pixel: rows apply it pixel by pixel or, with SSE2, eight pixels per
 * step, and both ways must give identical bits because only row width and overlap pick between
 * them. Compositing between two pixel buffers goes through pixman and its own arithmetic instead.
 * The blends and the fill don't clip, so the rectangle must already lie inside the buffers.
 */
#include "pixels.h"

#include <cstring>

#include <pixman.h>

#include "render_context.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint32_t blend_pixel_source_over(uint32_t d, uint32_t s) {
    uint32_t k = 255 - (s >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sc = (s >> shift) & 0xff;
        uint32_t dc = (d >> shift) & 0xff;
        // The added 257 makes the shift a division by 255, rounded down. For d = 128 and k = 255,
        // 32640 × 257 + 257 = 8388737 and the shift gives 128; without it the result would be 127,
        // and a fully clear source would darken what lies under it.
        uint32_t c = sc + ((dc * k * 257 + 257) >> 16);
        // A premultiplied source keeps c within 255. If a colour exceeds its alpha, the mask stops
        // the carry from spilling into the next channel.
        out |= (c & 0xff) << shift;
    }
    return out;
}

static void blend_row_scalar(uint32_t* d, const uint32_t* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        d[i] = blend_pixel_source_over(d[i], s[i]);
}

#if defined(__SSE2__)
// Eight pixels per step in 32-bit lanes: d × k × 257 + 257 reaches 2^24, beyond 16-bit lanes.
static void blend_row_vector(uint32_t* d, const uint32_t* s, int32_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i c257 = _mm_set1_epi32(257);
    const __m128i mask = _mm_set1_epi16(0xff);
    auto blend_half = [&](__m128i s16, __m128i d16) {
        // Each pixel's alpha in its four lanes; k = 255 - alpha.
        __m128i a16 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xff), 0xff);
        __m128i prod = _mm_mullo_epi16(d16, _mm_sub_epi16(c255, a16)); // <= 65025: exact
        __m128i lo = _mm_unpacklo_epi16(prod, zero);
        __m128i hi = _mm_unpackhi_epi16(prod, zero);
        // p × 257 + 257 = (p << 8) + p + 257, then >> 16.
        lo = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(lo, 8), lo), c257), 16);
        hi = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 8), hi), c257), 16);
        // The signed pack can't saturate, since its values are at most 255. The mask has to come
        // before the final byte pack, which clamps where the scalar code wraps: s = 200 with alpha
        // 0 over d = 100 sums to 300, and both paths must give 44.
        return _mm_and_si128(_mm_add_epi16(_mm_packs_epi32(lo, hi), s16), mask);
    };
    auto blend4 = [&](__m128i src, __m128i dst) {
        __m128i r0 = blend_half(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
        __m128i r1 = blend_half(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
        return _mm_packus_epi16(r0, r1);
    };
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 4));
        __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), blend4(s0, d0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 4), blend4(s1, d1));
    }
    // Fewer than eight pixels remain; n = 13 leaves five.
    blend_row_scalar(d + i, s + i, n - i);
}
#endif

void blend_argb_source_over_scalar(uint32_t* dst, int32_t dst_stride, int32_t x, int32_t y,
                                   const uint32_t* src, int32_t src_stride, int32_t width,
                                   int32_t height) {
    for (int32_t row = 0; row < height; ++row)
        blend_row_scalar(dst + int64_t(y + row) * dst_stride + x, src + int64_t(row) * src_stride,
                         width);
}

void blend_argb_source_over(uint32_t* dst, int32_t dst_stride, int32_t x, int32_t y,
                            const uint32_t* src, int32_t src_stride, int32_t width,
                            int32_t height) {
    for (int32_t row = 0; row < height; ++row) {
        uint32_t* d = dst + int64_t(y + row) * dst_stride + x;
        const uint32_t* s = src + int64_t(row) * src_stride;
#if defined(__SSE2__)
        // Overlapping rows need the scalar order. With d = s + 1, the scalar loop reads s[1] after
        // writing it as d[0], whereas a vector step loads eight pixels before storing any.
        bool overlap = d < s + width && s < d + width;
        if (width >= 8 && !overlap) {
            blend_row_vector(d, s, width);
            continue;
        }
#endif
        blend_row_scalar(d, s, width);
    }
}

void fill_pixels(uint32_t* dst, int32_t stride, int32_t x, int32_t y, uint32_t colour,
                 int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return;
    for (int32_t row = 0; row < height; ++row) {
        uint32_t* p = dst + int64_t(y + row) * stride + x;
        uint32_t* end = p + width;
        if (width < 4) {
            while (p < end)
                *p++ = colour;
            continue;
        }
        // At most three single pixels bring p to a 16-byte boundary. A width of 37 starting two
        // words past one takes 2 here, then 2 × 16, then 3 in the last loop.
        while ((reinterpret_cast<uintptr_t>(p) & 15) != 0 && p < end)
            *p++ = colour;
        while (end - p >= 16) {
            for (int i = 0; i < 16; ++i)
                p[i] = colour;
            p += 16;
        }
        while (end - p >= 4) {
            p[0] = p[1] = p[2] = p[3] = colour;
            p += 4;
        }
        while (p < end)
            *p++ = colour;
    }
}

void composite_argb(const pixel_buffer& dst, int32_t x, int32_t y, const pixel_buffer& src,
                    int32_t src_x, int32_t src_y, int32_t width, int32_t height, bool over) {
    if (width <= 0 || height <= 0 || !dst.pixels || !src.pixels || src.width <= 0 ||
        src.height <= 0)
        return;
    // The images wrap the buffers without copying them. Pixman counts strides in bytes, hence the
    // factor of 4.
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, dst.width, dst.height, dst.pixels,
                                                 dst.stride * 4);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, src.width, src.height, src.pixels,
                                                 src.stride * 4);
    if (d && s) {
        // Without padding, positions outside src would read as transparent, and a plain copy would
        // clear the pixels there.
        pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
        pixman_image_composite32(over ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, s, nullptr, d, src_x, src_y,
                                 0, 0, x, y, width, height);
    }
    // Either creation may have failed, so each image is released on its own; the pixels stay with
    // their buffers.
    if (s)
        pixman_image_unref(s);
    if (d)
        pixman_image_unref(d);
}

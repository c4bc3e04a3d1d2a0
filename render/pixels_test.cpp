/*
 * Checks the blends and the fill bit for bit: the two blend entry points against each other on
 * random rows, the formula on hand-computed pixels, and the fill against a surrounding pattern.
 * The random generator has a fixed seed, so a failure repeats.
 */
#include "pixels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

TEST(Pixels, VectorAndScalarBlendAgreeForEveryLengthAndAlignment) {
    std::mt19937 rng(36);
    for (int32_t len = 0; len <= 70; ++len) {
        for (int32_t align = 0; align < 4; ++align) {
            // The spare pixels leave room for the start offsets, and comparing the whole of a with
            // b also catches writes outside the row.
            std::vector<uint32_t> src(len + 4), a(len + 8), b;
            for (uint32_t& p : src) {
                // Premultiplied pixels, with the extremes of alpha well represented.
                uint32_t alpha = rng() % 4 == 0 ? (rng() % 2) * 255 : rng() % 256;
                uint32_t r = rng() % (alpha + 1), g = rng() % (alpha + 1), bl = rng() % (alpha + 1);
                p = alpha << 24 | r << 16 | g << 8 | bl;
            }
            for (uint32_t& p : a)
                p = rng();
            b = a;
            // One row makes the strides irrelevant, so 0 will do. Lengths below 8 run the scalar
            // code in both calls.
            blend_argb_source_over(a.data(), 0, align, 0, src.data() + (align & 1), 0, len, 1);
            blend_argb_source_over_scalar(b.data(), 0, align, 0, src.data() + (align & 1), 0, len,
                                          1);
            ASSERT_EQ(a, b) << "length " << len << " alignment " << align;
        }
    }
}

TEST(Pixels, BlendFormulaOnKnownPixels) {
    EXPECT_EQ(blend_pixel_source_over(0xff123456u, 0xffabcdefu), 0xffabcdefu); // opaque source wins
    EXPECT_EQ(blend_pixel_source_over(0x80402010u, 0u), 0x80402010u);          // clear source keeps
    // Half-transparent black over white: 255 × 127 × 257 + 257 >> 16 = 127.
    EXPECT_EQ(blend_pixel_source_over(0xffffffffu, 0x80000000u), 0xff7f7f7fu);
}

TEST(Pixels, FillWritesExactlyItsRectangle) {
    // Widths 1 and 3 take the short path; 4 at skew 1 writes three pixels up to the boundary and
    // one after it.
    for (int32_t width : {1, 3, 4, 5, 16, 17, 37, 64, 70}) {
        for (int32_t skew = 0; skew < 4; ++skew) {
            // A stride of 96 words is a multiple of 16 bytes, so every row starts with the same
            // skew.
            const int32_t stride = 96, rows = 6;
            alignas(16) static uint32_t buf[96 * 6 + 8];
            // The buffer is static and keeps the previous fill, so it is reset each time.
            std::fill(std::begin(buf), std::end(buf), 0x11111111u);
            // The rectangle starts `skew` words past a 16-byte boundary.
            fill_pixels(buf, stride, 4 + skew, 2, 0xdeadbeefu, width, 3);
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < stride; ++x) {
                    bool inside = y >= 2 && y < 5 && x >= 4 + skew && x < 4 + skew + width;
                    ASSERT_EQ(buf[y * stride + x], inside ? 0xdeadbeefu : 0x11111111u)
                        << "width " << width << " skew " << skew << " at " << x << "," << y;
                }
        }
    }
}

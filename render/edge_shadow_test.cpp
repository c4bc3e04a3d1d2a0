#include "edge_shadow.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "cairo_render_context.h"

namespace {
struct surface {
    std::vector<uint32_t> pixels;
    int32_t w, h;
    surface(int32_t width, int32_t height, uint32_t fill = 0xffffffffu)
        : pixels(size_t(width) * height, fill), w(width), h(height) {}
    pixel_buffer buffer() { return {pixels.data(), w, h, w}; }
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * w + x]; }
};
constexpr color half_black = 0x80000000u, clear_black = 0;
} // namespace

TEST(EdgeShadow, EightUnitsAtScaleTwoFadeOverSixteenPixels) {
    surface s(40, 4, 0);
    cairo_render_context ctx(s.buffer(), {0, 0, 40, 4}, 2);
    draw_edge_shadow(ctx, {0, 0, 8, 2}, half_black, clear_black, 8);
    EXPECT_EQ(s.at(0, 0), 0x80000000u); // the start colour
    EXPECT_LE(s.at(15, 3) >> 24, 2u);   // close to the end colour
    EXPECT_EQ(s.at(16, 0), 0u);
    for (int32_t x = 1; x < 16; ++x)
        EXPECT_LE(s.at(x, 0) >> 24, s.at(x - 1, 0) >> 24);
    // The smoothstep value at the middle: g = 0.5, t = 0.5 → alpha 64.
    EXPECT_EQ(s.at(8, 1) >> 24, 64u);
}

TEST(EdgeShadow, WidthLimitsAndEmptyWidths) {
    surface s(200, 2);
    cairo_render_context ctx(s.buffer(), {0, 0, 200, 2}, 3);
    draw_edge_shadow(ctx, {0, 0, 60, 1}, half_black, clear_black, 40);
    EXPECT_EQ(s.at(0, 0), 0xffffffffu);
    draw_edge_shadow(ctx, {0, 0, 60, 1}, half_black, clear_black, 0);
    draw_edge_shadow(ctx, {0, 0, 60, 1}, half_black, clear_black, -5);
    EXPECT_EQ(s.at(0, 0), 0xffffffffu);
    draw_edge_shadow(ctx, {0, 0, 60, 1}, half_black, clear_black, 32);
    int32_t changed = 0;
    for (int32_t x = 0; x < 200; ++x)
        changed += s.at(x, 0) != 0xffffffffu;
    EXPECT_LE(changed, 64);
    EXPECT_GT(changed, 40);
}

TEST(EdgeShadow, ClippedStripKeepsItsRampAnchoredAndDarkensTwice) {
    surface a(20, 1), b(20, 1);
    {
        cairo_render_context ctx(a.buffer(), {0, 0, 20, 1}, 1);
        draw_edge_shadow(ctx, {0, 0, 10, 1}, half_black, clear_black, 10);
    }
    {
        cairo_render_context ctx(b.buffer(), {4, 0, 20, 1}, 1);
        draw_edge_shadow(ctx, {0, 0, 10, 1}, half_black, clear_black, 10);
    }
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(b.at(x, 0), 0xffffffffu);
    for (int32_t x = 4; x < 10; ++x)
        EXPECT_EQ(b.at(x, 0), a.at(x, 0));
    uint32_t once = a.at(0, 0);
    {
        cairo_render_context ctx(a.buffer(), {0, 0, 20, 1}, 1);
        draw_edge_shadow(ctx, {0, 0, 10, 1}, half_black, clear_black, 10);
    }
    EXPECT_LT(a.at(0, 0) & 0xff, once & 0xff);
}

// Strips far wider than their ramp, or with edges at infinity, end at once and paint nothing
// (their ramp lies off the surface or has no left edge to start from).
TEST(EdgeShadow, HugeAndNonFiniteStripsEndAndPaintNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const rect cases[] = {
        {0, 0, 1e18, 1},    {-1e18, 0, 50, 1}, {-1e18, 0, 1e18, 1},
        {-inf, 0, inf, 1},  {0, 0, inf, 1},    {-inf, 0, 50, 1},
        {0, -inf, 50, inf}, {nan, 0, 50, 1},   {0, 0, 50, nan},
    };
    for (const rect& r : cases) {
        surface s(200, 2);
        cairo_render_context ctx(s.buffer(), {0, 0, 200, 2}, 1);
        draw_edge_shadow(ctx, r, half_black, clear_black, 16);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 200; ++x)
                ASSERT_EQ(s.at(x, y), 0xffffffffu) << r.x0 << ".." << r.x1 << " at " << x;
    }
}

// A strip wider than its ramp keeps the ramp at one edge: at its left edge when the clip reaches
// farther past its right edge than past its left one, else at its right edge.
TEST(EdgeShadow, WideStripKeepsTheRampOnTheFavouredSide) {
    struct {
        rect strip;
        double ramp_x0;
    } cases[] = {{{5, 0, 30, 1}, 5}, {{12, 0, 38, 1}, 28}, {{10, 0, 30, 1}, 20}};
    for (const auto& c : cases) {
        surface wide(40, 1), narrow(40, 1);
        {
            cairo_render_context ctx(wide.buffer(), {0, 0, 40, 1}, 1);
            draw_edge_shadow(ctx, c.strip, half_black, clear_black, 10);
        }
        {
            cairo_render_context ctx(narrow.buffer(), {0, 0, 40, 1}, 1);
            draw_edge_shadow(ctx, {c.ramp_x0, 0, c.ramp_x0 + 10, 1}, half_black, clear_black, 10);
        }
        EXPECT_EQ(wide.pixels, narrow.pixels) << c.strip.x0 << ".." << c.strip.x1;
    }
}

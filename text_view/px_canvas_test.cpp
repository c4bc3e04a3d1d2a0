// The canvas over a headless raster: dotted lines on even device pixels, clipped before they are
// walked (a ruler of a file of a hundred million lines must not overflow or hang), pixel-exact
// polylines that draw only straight and diagonal segments, and the minimap's rule that draws
// rectangles but no lines.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cairo_render_context.h"
#include "px_canvas.h"

namespace {

constexpr uint32_t white = 0xffffffffu;
// Opaque red as the canvas takes it (red in the lowest byte) and as the pixel memory holds it.
constexpr uint32_t red = 0xff0000ffu;
constexpr uint32_t red_pixel = 0xffff0000u;

struct raster {
    raster(int w, int h, double scale = 1.0, irect clip = {0, 0, 0, 0})
        : width(w), height(h), pixels(size_t(w) * h, white) {
        pixel_buffer buffer{pixels.data(), w, h, w};
        if (clip.empty())
            clip = {0, 0, w, h};
        context = std::make_unique<cairo_render_context>(buffer, clip, scale);
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    std::vector<int> set_in_column(int x) const {
        std::vector<int> ys;
        for (int y = 0; y < height; ++y)
            if (at(x, y) != white)
                ys.push_back(y);
        return ys;
    }
    std::vector<int> set_in_row(int y) const {
        std::vector<int> xs;
        for (int x = 0; x < width; ++x)
            if (at(x, y) != white)
                xs.push_back(x);
        return xs;
    }
    int count() const {
        int n = 0;
        for (uint32_t p : pixels)
            n += p != white ? 1 : 0;
        return n;
    }
    int width, height;
    std::vector<uint32_t> pixels;
    std::unique_ptr<cairo_render_context> context;
};

} // namespace

TEST(PxCanvas, DottedLinesSitOnEvenDevicePixels) {
    struct row {
        vec2 from, to;
        double scale;
        int column;
        std::vector<int> ys;
    } rows[] = {
        {{5, 3}, {5, 10}, 1, 5, {4, 6, 8}},
        {{5, 10}, {5, 3}, 1, 5, {4, 6, 8}},
        {{5.4, 0}, {5.4, 5}, 1, 5, {0, 2, 4}},
        // At scale 2 the pixel to the right is set too.
        {{2, 1}, {2, 4}, 2, 5, {2, 4, 6}},
    };
    for (const row& r : rows) {
        raster ras(16, 24, r.scale);
        px_canvas canvas(*ras.context, false);
        canvas.draw_dotted_line(r.from, r.to, red);
        EXPECT_EQ(ras.set_in_column(r.column), r.ys) << r.from.y << " " << r.scale;
        if (r.scale >= 2) {
            EXPECT_EQ(ras.set_in_column(r.column - 1), r.ys);
        }
        EXPECT_EQ(ras.at(r.column, r.ys[0]), red_pixel);
    }
    raster ras(16, 8);
    px_canvas canvas(*ras.context, false);
    canvas.draw_dotted_line({3, 2}, {10, 2}, red);
    EXPECT_EQ(ras.set_in_row(2), (std::vector<int>{4, 6, 8}));
    canvas.draw_dotted_line({1, 1}, {7, 6}, red);
    EXPECT_EQ(ras.count(), 3) << "a slanted dotted line draws nothing";
}

TEST(PxCanvas, AHugeDottedLineIsClippedBeforeItIsWalked) {
    // A ruler from the top of a 10^8-line file to its end, seen through a small clip far down.
    struct row {
        vec2 from, to;
        double translate_y;
    } rows[] = {
        {{4, 0}, {4, 1.7e9}, -1.6e9},
        {{4, -3e18}, {4, 3e18}, 0},
        {{-3e18, 5}, {3e18, 5}, 0},
        {{4, 0}, {4, 1e300}, -1e15 - 1},
    };
    for (const row& r : rows) {
        raster ras(12, 12);
        ras.context->translate(0, r.translate_y);
        px_canvas canvas(*ras.context, false);
        canvas.draw_dotted_line(r.from, r.to, red);
        // The dots keep their even phase inside the clip.
        std::vector<int> expect;
        for (int i = 0; i < 12; i += 2)
            expect.push_back(i);
        if (r.from.x == r.to.x) {
            EXPECT_EQ(ras.set_in_column(4), expect) << r.to.y;
        } else {
            EXPECT_EQ(ras.set_in_row(5), expect);
        }
    }
}

TEST(PxCanvas, PixelExactPolylinesDrawStraightAndDiagonalSegmentsOnly) {
    raster ras(40, 20);
    px_canvas canvas(*ras.context, false);
    // Horizontal, then 30 degrees, then horizontal again.
    vec2 points[] = {{0, 5}, {10, 5}, {20, 10.77}, {30, 10.77}};
    canvas.draw_polyline(points, 4, red, 1.0f, 0);
    EXPECT_EQ(ras.set_in_row(5).size(), 10u);
    EXPECT_EQ(ras.set_in_row(10).size(), 10u);
    EXPECT_EQ(ras.count(), 20);
    // A squiggle: diagonal steps of 2.
    raster squiggle(20, 10);
    px_canvas c2(*squiggle.context, false);
    vec2 zigzag[] = {{0, 4}, {2, 6}, {4, 4}, {6, 6}};
    c2.draw_polyline(zigzag, 4, red, 1.0f, 0);
    EXPECT_EQ(squiggle.count(), 6);
    // Far outside the raster: clipped in doubles, nothing drawn, no overflow.
    vec2 far[] = {{-1e18, 3}, {1e18, 3}};
    c2.draw_polyline(far, 2, red, 1.0f, 0);
    EXPECT_EQ(squiggle.set_in_row(3).size(), 20u);
}

TEST(PxCanvas, TheMinimapDrawsRectanglesButNoLines) {
    raster ras(20, 20);
    px_canvas canvas(*ras.context, true);
    canvas.draw_line({0, 2}, {19, 2}, red);
    canvas.draw_dotted_line({0, 4}, {19, 4}, red);
    vec2 points[] = {{0, 6}, {19, 6}};
    canvas.draw_polyline(points, 2, red, 1.0f, 0);
    EXPECT_EQ(ras.count(), 0);
    canvas.fill_rect({2, 2, 3, 3}, red);
    EXPECT_EQ(ras.count(), 4) << "fill_rect names its last pixel";
    canvas.fill_rect_exact({10, 10, 12, 11}, red);
    EXPECT_EQ(ras.count(), 6);
}

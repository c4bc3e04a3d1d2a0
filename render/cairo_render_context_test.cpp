/*
 * Draws small shapes into plain memory and compares the resulting pixels with exact expected
 * values, so edges, clipping, blending and joins are pinned down pixel by pixel. Each test fills a
 * canvas with one background colour, wraps its memory in a context, draws, then reads the same
 * memory back. The canvas owns the pixels and the context only points at them, so the canvas is
 * declared first and outlives the context. Most shapes are placed so that their edges fall on
 * pixel boundaries, which lets the expected counts be worked out by hand.
 */
#include "cairo_render_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// The same red in two layouts: a colour argument holds red in its low byte, a stored pixel holds
// it in bits 16 to 23. If the context failed to swap them, the fill would come out blue and the
// comparisons would fail.
constexpr color opaque_red = 0xff0000ffu; // RGBA, red lowest
constexpr uint32_t raster_red = 0xffff0000u;
constexpr uint32_t background = 0xff204060u;

// A canvas with packed rows: the stride passed to the context equals the width, and at() relies on
// that when it computes an index. at() checks no bounds, so callers must stay inside the canvas.
struct canvas_fixture {
    int32_t width, height;
    std::vector<uint32_t> pixels;
    canvas_fixture(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * h, background) {}
    pixel_buffer buffer() { return {pixels.data(), width, height, width}; }
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
    // Counts pixels that differ from the background, so a draw that happens to produce exactly
    // that colour goes unnoticed.
    int32_t changed() const {
        int32_t n = 0;
        for (uint32_t p : pixels)
            n += p != background;
        return n;
    }
};
} // namespace

// Rects are half-open: 1 to 10 paints pixels 1 to 9 on each axis.
TEST(CairoRenderContext, OpaqueWholePixelFillWritesExactlyTheRect) {
    canvas_fixture f(16, 16);
    cairo_render_context ctx(f.buffer(), {0, 0, 16, 16}, 1);
    ctx.draw_texture({1, 1, 10, 10}, texture_ref{opaque_red, 0, 0, {}});
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(f.at(x, y), (x >= 1 && x < 10 && y >= 1 && y < 10) ? raster_red : background)
                << x << "," << y;
}

TEST(CairoRenderContext, FractionalFillIsNotSmoothed) {
    canvas_fixture f(16, 16);
    cairo_render_context ctx(f.buffer(), {0, 0, 16, 16}, 1);
    ctx.draw_texture({0.5, 0.5, 10.5, 10.5}, texture_ref{opaque_red, 0, 0, {}});
    for (uint32_t p : f.pixels)
        ASSERT_TRUE(p == raster_red || p == background);
    // Half-covered edges must snap to whole pixels, giving 10 by 10. Which way the halves round is
    // left open.
    EXPECT_EQ(f.changed(), 100);
}

TEST(CairoRenderContext, FillFollowsOriginScaleAndClip) {
    canvas_fixture f(32, 32);
    cairo_render_context ctx(f.buffer(), {0, 0, 32, 32}, 2);
    ctx.translate(2, 3); // origin (4, 6) in device pixels
    ctx.save_state();
    ctx.clip_rect({0, 0, 3, 10}); // device x 4..10
    // 5 by 1 units at scale 2 cover device x 4 to 14 and y 6 to 8; the clip cuts x at 10, leaving
    // 6 by 2 pixels.
    ctx.draw_texture({0, 0, 5, 1}, texture_ref{opaque_red, 0, 0, {}});
    ctx.restore_state();
    EXPECT_EQ(f.changed(), 6 * 2);
    EXPECT_EQ(f.at(4, 6), raster_red);
    EXPECT_EQ(f.at(9, 7), raster_red);
    EXPECT_EQ(f.at(10, 6), background);
    EXPECT_EQ(ctx.get_clip(), (irect{0, 0, 32, 32}));
    // The translation came before save_state, so restoring brings back the full clip but keeps the
    // origin at 4.
    EXPECT_EQ(ctx.get_origin().x, 4);
}

TEST(CairoRenderContext, ClipOutsideTheClipLeavesEveryPixel) {
    canvas_fixture f(16, 16);
    cairo_render_context ctx(f.buffer(), {0, 0, 8, 8}, 1);
    // This rect shares nothing with the 8 by 8 clip. The empty result must block drawing, not be
    // taken as no clip at all.
    ctx.clip_rect({9, 9, 12, 12});
    EXPECT_TRUE(ctx.get_clip().empty());
    ctx.draw_texture({0, 0, 16, 16}, texture_ref{opaque_red, 0, 0, {}});
    ctx.draw_texture({0.5, 0, 16, 16}, texture_ref{0x800000ffu, 0, 0, {}});
    ctx.draw_line({0, 0}, {16, 16}, opaque_red, stroke_style{.antialias = true}, 3);
    ctx.draw_box({0, 0, 16, 16}, opaque_red, {}, {});
    EXPECT_EQ(f.changed(), 0);
}

TEST(CairoRenderContext, RestoreWithEmptyStackKeepsState) {
    canvas_fixture f(4, 4);
    cairo_render_context ctx(f.buffer(), {0, 0, 4, 4}, 1.5);
    ctx.translate(1, 1);
    // Nothing was saved, so this must leave the state alone rather than reset it: the origin stays
    // at 1 * 1.5.
    ctx.restore_state();
    EXPECT_EQ(ctx.get_origin().x, 1.5);
    EXPECT_EQ(ctx.get_scale().y, 1.5);
    EXPECT_EQ(ctx.device_scale(), 1.5);
    EXPECT_EQ(ctx.get_clip(), (irect{0, 0, 4, 4}));
}

TEST(CairoRenderContext, ZeroWidthLineIsAOnePixelHairline) {
    canvas_fixture f(16, 16);
    cairo_render_context ctx(f.buffer(), {0, 0, 16, 16}, 2);
    // y 4.25 at scale 2 is 8.5, the middle of device row 8, so a stroke one pixel wide covers that
    // row exactly.
    ctx.draw_line({1, 4.25}, {6, 4.25}, opaque_red, stroke_style{}, 0);
    // One device row, from x 2 to 12.
    EXPECT_EQ(f.changed(), 10);
    for (int32_t x = 2; x < 12; ++x)
        EXPECT_EQ(f.at(x, 8), raster_red) << x;
}

TEST(CairoRenderContext, HairlineBorderPaintsNoCornerTwice) {
    canvas_fixture f(12, 12);
    cairo_render_context ctx(f.buffer(), {0, 0, 12, 12}, 1);
    box_border b;
    for (int s = 0; s < 4; ++s) {
        b.widths[s] = 1;
        // Translucency makes overlap visible: a corner painted by two sides would blend twice and
        // differ from the edge pixels.
        b.colors[s] = 0x800000ffu; // translucent red
    }
    ctx.draw_box({1, 1, 11, 11}, 0, {}, b);
    uint32_t ring = f.at(1, 1);
    EXPECT_NE(ring, background);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            bool on_ring =
                x >= 1 && x <= 10 && y >= 1 && y <= 10 && (x == 1 || x == 10 || y == 1 || y == 10);
            ASSERT_EQ(f.at(x, y), on_ring ? ring : background) << x << "," << y;
        }
}

TEST(CairoRenderContext, BorderWithClearFillPaintsOnlyTheBorder) {
    canvas_fixture f(12, 12);
    cairo_render_context ctx(f.buffer(), {0, 0, 12, 12}, 1);
    box_border b;
    for (int s = 0; s < 4; ++s) {
        b.widths[s] = 2;
        b.colors[s] = opaque_red;
    }
    // The fill has zero alpha but full colour channels, which must not leak into the inner 8 by 8
    // pixels.
    ctx.draw_box({0, 0, 12, 12}, 0x00ffffffu, {}, b);
    EXPECT_EQ(f.at(0, 0), raster_red);
    EXPECT_EQ(f.at(1, 6), raster_red);
    EXPECT_EQ(f.at(2, 6), background);
    EXPECT_EQ(f.at(6, 6), background);
    EXPECT_EQ(f.changed(), 144 - 64);
}

TEST(CairoRenderContext, OversizedRadiiShrinkTogether) {
    // Radii 10 and 10 on a 10-wide top side become 5 and 5; the bottom corners stay square.
    canvas_fixture f(10, 10);
    cairo_render_context ctx(f.buffer(), {0, 0, 10, 10}, 1);
    corner_radii radii;
    // Together they ask for 20 on a side of 10, so both are halved.
    radii.radii[0] = radii.radii[1] = 10;
    ctx.draw_box({0, 0, 10, 10}, opaque_red, radii, {});
    EXPECT_EQ(f.at(0, 9), raster_red);
    EXPECT_EQ(f.at(9, 9), raster_red);
    EXPECT_EQ(f.at(0, 6), raster_red); // below the 5-unit corners
    EXPECT_EQ(f.at(0, 0), background);
    EXPECT_EQ(f.at(9, 0), background);
    // Mirror-symmetric, up to the rasteriser's rounding of edge coverage.
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 5; ++x)
            for (int shift = 0; shift < 32; shift += 8) {
                // The shift binds tighter than the mask, so this takes one channel of a pixel and
                // of its mirror image.
                int l = int(f.at(x, y) >> shift & 0xff), r = int(f.at(9 - x, y) >> shift & 0xff);
                ASSERT_NEAR(l, r, 8) << x << "," << y;
            }
}

TEST(CairoRenderContext, PolygonOutlineStaysInsideItsPoints) {
    canvas_fixture f(16, 16);
    cairo_render_context ctx(f.buffer(), {0, 0, 16, 16}, 1);
    const vec2 pts[] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}};
    ctx.draw_polygon(pts, 4, 0, opaque_red, 2, 0, stroke_style{});
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            bool inside = x >= 2 && x < 12 && y >= 2 && y < 12;
            // The outline lies wholly within the edge, covering x 2 to 4; centred on the edge it
            // would cover 1 to 3.
            bool ring = inside && (x < 4 || x >= 10 || y < 4 || y >= 10);
            ASSERT_EQ(f.at(x, y), ring ? raster_red : background) << x << "," << y;
        }
}

TEST(CairoRenderContext, DegenerateShapesDrawNothing) {
    canvas_fixture f(16, 16);
    cairo_render_context ctx(f.buffer(), {0, 0, 16, 16}, 1);
    const vec2 two[] = {{1, 1}, {10, 10}};
    ctx.draw_polygon(two, 2, opaque_red, opaque_red, 2, 0, stroke_style{});
    ctx.draw_polyline(two, 0, opaque_red, 2, 0, stroke_style{});
    EXPECT_EQ(f.changed(), 0);
}

TEST(CairoRenderContext, RoundedModeWithZeroRadiusIsSharp) {
    const vec2 pts[] = {{2, 2}, {12, 2}, {12, 12}};
    canvas_fixture a(16, 16), b(16, 16);
    {
        cairo_render_context ctx(a.buffer(), {0, 0, 16, 16}, 1);
        ctx.draw_polyline(pts, 3, opaque_red, 2, 0, stroke_style{.corners = corner_rounded});
    }
    {
        cairo_render_context ctx(b.buffer(), {0, 0, 16, 16}, 1);
        ctx.draw_polyline(pts, 3, opaque_red, 2, 0, stroke_style{});
    }
    EXPECT_EQ(a.pixels, b.pixels);
    canvas_fixture c(16, 16);
    {
        cairo_render_context ctx(c.buffer(), {0, 0, 16, 16}, 1);
        ctx.draw_polyline(pts, 3, opaque_red, 2, 4, stroke_style{.corners = corner_rounded});
    }
    EXPECT_NE(a.pixels, c.pixels);
    // The strokes meeting at (12, 2) reach one pixel to either side, so pixel (12, 1) lies outside
    // both and only the join fills it.
    EXPECT_EQ(a.at(12, 1), raster_red); // the sharp corner's miter
    EXPECT_EQ(c.at(12, 1), background); // cut off when rounded
}

// Shapes apart from one another (a two-point one among them, which draws nothing) come out the
// same drawn together as one by one, whatever their corners, outline and colours.
TEST(CairoRenderContext, PolygonsApartDrawnTogetherEqualEachDrawnAlone) {
    // The shapes must not overlap: a shared translucent pixel would blend once when drawn together
    // but twice when drawn one by one.
    const vec2 points[] = {{3, 3},  {17, 3},  {17, 9},  {11, 9},  {11, 15}, {3, 15},
                           {20, 1}, {30, 30}, {22, 20}, {37, 20}, {37, 35}, {22, 35},
                           {5, 24}, {14, 24}, {14, 38}, {5, 38}};
    const uint32_t counts[] = {6, 2, 4, 4};
    struct paint {
        color fill, stroke;
        float width, radius;
        corner_mode corners;
    } cases[] = {
        {0xfff6e3d5u, 0xffb85f1cu, 1, 3, corner_rounded},
        {0x80f6e3d5u, 0x60b85f1cu, 2, 4, corner_bevelled},
        {0xfff6e3d5u, 0, 0, 3, corner_rounded},
        {0, 0xffb85f1cu, 3, 0, corner_sharp},
        {0xffb85f1cu, 0xffb85f1cu, 2, 3, corner_rounded},
    };
    for (const paint& c : cases) {
        canvas_fixture together(40, 40), alone(40, 40);
        stroke_style style{.corners = c.corners};
        {
            cairo_render_context ctx(together.buffer(), {0, 0, 40, 40}, 1);
            ctx.draw_polygons(points, counts, 4, c.fill, c.stroke, c.width, c.radius, style);
        }
        {
            cairo_render_context ctx(alone.buffer(), {0, 0, 40, 40}, 1);
            const vec2* p = points;
            for (uint32_t n : counts) {
                ctx.draw_polygon(p, n, c.fill, c.stroke, c.width, c.radius, style);
                // The two-point shape draws nothing, yet its points still have to be skipped to
                // reach the next one.
                p += n;
            }
        }
        // Two blank canvases would also be equal, so first make sure that something was drawn.
        EXPECT_GT(together.changed(), 300) << int(c.corners);
        EXPECT_EQ(together.pixels, alone.pixels) << int(c.corners) << " width " << c.width;
    }
}

TEST(CairoRenderContext, CustomDrawingSeesAndKeepsDirectWrites) {
    canvas_fixture f(8, 8);
    cairo_render_context ctx(f.buffer(), {0, 0, 8, 8}, 1);
    ctx.draw_custom({0, 0, 8, 8}, nullptr, 0, nullptr, 0,
                    [](px_render_context& c, const void*, uint32_t, const void*, uint32_t) {
                        pixel_buffer px;
                        // A failed assertion here leaves only the callback; the test itself
                        // carries on.
                        ASSERT_TRUE(c.get_pixels(px));
                        px.pixels[0] = 0xff00ff00u;
                    });
    // Half-transparent black over the written green pixel.
    ctx.draw_texture({0, 0, 1, 1}, texture_ref{0x80000000u, 0, 0, {}});
    pixel_buffer px;
    ASSERT_TRUE(ctx.get_pixels(px));
    // Black at alpha 0x80 keeps 127/255 of what lies below, so green 0xff becomes 0x7f. Blending
    // over the old background would give about 0x20 instead. The mask compares alpha and green
    // only.
    EXPECT_EQ(px.pixels[0] & 0xff00ff00u, 0xff007f00u & 0xff00ff00u);
}

TEST(CairoRenderContext, NoMemoryNoPixels) {
    cairo_render_context ctx({nullptr, 10, 10, 10}, {0, 0, 10, 10}, 1);
    pixel_buffer px;
    EXPECT_FALSE(ctx.get_pixels(px));
    // The size is non-zero but the pointer is null; these draws pass simply by returning without
    // touching memory.
    ctx.draw_texture({0, 0, 10, 10}, texture_ref{opaque_red, 0, 0, {}});
    ctx.draw_box({0, 0, 10, 10}, opaque_red, {}, {});
}

#include "cairo_render_context.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "box_border.h"

namespace {
constexpr color opaque_red = 0xff0000ffu; // RGBA, red lowest
constexpr uint32_t raster_red = 0xffff0000u;
constexpr uint32_t background = 0xff204060u;

struct canvas_fixture {
    int32_t width, height;
    std::vector<uint32_t> pixels;
    canvas_fixture(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * h, background) {}
    pixel_buffer buffer() { return {pixels.data(), width, height, width}; }
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
    int32_t changed() const {
        int32_t n = 0;
        for (uint32_t p : pixels)
            n += p != background;
        return n;
    }
};
} // namespace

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
    EXPECT_EQ(f.changed(), 100);
}

TEST(CairoRenderContext, FillFollowsOriginScaleAndClip) {
    canvas_fixture f(32, 32);
    cairo_render_context ctx(f.buffer(), {0, 0, 32, 32}, 2);
    ctx.translate(2, 3); // origin (4, 6) in device pixels
    ctx.save_state();
    ctx.clip_rect({0, 0, 3, 10}); // device x 4..10
    ctx.draw_texture({0, 0, 5, 1}, texture_ref{opaque_red, 0, 0, {}});
    ctx.restore_state();
    EXPECT_EQ(f.changed(), 6 * 2);
    EXPECT_EQ(f.at(4, 6), raster_red);
    EXPECT_EQ(f.at(9, 7), raster_red);
    EXPECT_EQ(f.at(10, 6), background);
    EXPECT_EQ(ctx.get_clip(), (irect{0, 0, 32, 32}));
    EXPECT_EQ(ctx.get_origin().x, 4);
}

TEST(CairoRenderContext, ClipOutsideTheClipLeavesEveryPixel) {
    canvas_fixture f(16, 16);
    cairo_render_context ctx(f.buffer(), {0, 0, 8, 8}, 1);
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
    ctx.restore_state();
    EXPECT_EQ(ctx.get_origin().x, 1.5);
    EXPECT_EQ(ctx.get_scale().y, 1.5);
    EXPECT_EQ(ctx.device_scale(), 1.5);
    EXPECT_EQ(ctx.get_clip(), (irect{0, 0, 4, 4}));
}

TEST(CairoRenderContext, ZeroWidthLineIsAOnePixelHairline) {
    canvas_fixture f(16, 16);
    cairo_render_context ctx(f.buffer(), {0, 0, 16, 16}, 2);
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
    EXPECT_EQ(a.at(12, 1), raster_red); // the sharp corner's miter
    EXPECT_EQ(c.at(12, 1), background); // cut off when rounded
}

// Shapes apart from one another (a two-point one among them, which draws nothing) come out the
// same drawn together as one by one, whatever their corners, outline and colours.
TEST(CairoRenderContext, PolygonsApartDrawnTogetherEqualEachDrawnAlone) {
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
                p += n;
            }
        }
        EXPECT_GT(together.changed(), 300) << int(c.corners);
        EXPECT_EQ(together.pixels, alone.pixels) << int(c.corners) << " width " << c.width;
    }
}

namespace {

// What the drawing library itself makes of a polygon set drawn as one path: the outline moved
// half a stroke inward, the corners cut, then filled and (apart) stroked, as cairo would be asked
// without any shortcut.
void library_polygons(std::vector<uint32_t>& pixels, int32_t width, int32_t height, irect clip,
                      vec2 origin, double scale, const std::vector<std::vector<vec2>>& polygons,
                      color fill, color stroke, float stroke_width, float radius,
                      corner_mode corners) {
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                            CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0);
    cairo_clip(cr);
    double w = scale * stroke_width;
    cairo_new_path(cr);
    for (const std::vector<vec2>& points : polygons) {
        uint32_t count = uint32_t(points.size());
        render_path one;
        for (uint32_t i = 0; i < count; ++i)
            polygon_outline_vertex(points[(i + count - 1) % count], points[i],
                                   points[(i + 1) % count], i, origin, {scale, scale}, w / 2, one);
        if (one.empty())
            continue;
        one.close_path();
        if (corners != corner_sharp && radius != 0) {
            render_path cut;
            round_path_corners(cut, one, float(scale * radius), corners == corner_bevelled);
            one = cut;
        }
        size_t pi = 0;
        vec2 at{};
        for (render_path::verb v : one.verbs) {
            if (v == render_path::move || v == render_path::line) {
                at = one.points[pi++];
                if (v == render_path::move)
                    cairo_move_to(cr, at.x, at.y);
                else
                    cairo_line_to(cr, at.x, at.y);
            } else if (v == render_path::quad) {
                vec2 c = one.points[pi], e = one.points[pi + 1];
                pi += 2;
                cairo_curve_to(cr, at.x + 2.0 / 3.0 * (c.x - at.x), at.y + 2.0 / 3.0 * (c.y - at.y),
                               e.x + 2.0 / 3.0 * (c.x - e.x), e.y + 2.0 / 3.0 * (c.y - e.y), e.x,
                               e.y);
                at = e;
            } else {
                cairo_close_path(cr);
            }
        }
    }
    auto source = [&](color c) {
        cairo_set_source_rgba(cr, color_red(c) / 255.0, color_green(c) / 255.0,
                              color_blue(c) / 255.0, color_alpha(c) / 255.0);
    };
    source(fill);
    cairo_fill_preserve(cr);
    if (w > 0 && stroke != fill) {
        source(stroke);
        cairo_set_line_width(cr, w);
        cairo_stroke_preserve(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// A region-like shape: rows of [left, right) stacked `h` apart, outlined clockwise.
std::vector<vec2> stacked_rows(double x, double y, double h,
                               const std::vector<std::pair<int, int>>& rows) {
    std::vector<vec2> right, left;
    for (size_t i = 0; i < rows.size(); ++i) {
        double top = y + double(i) * h, bottom = top + h;
        right.push_back({x + rows[i].second, top});
        right.push_back({x + rows[i].second, bottom});
        left.push_back({x + rows[i].first, bottom});
        left.push_back({x + rows[i].first, top});
    }
    std::vector<vec2> out = {{x + rows[0].first, y}};
    for (vec2 p : right)
        out.push_back(p);
    for (size_t i = left.size(); i-- > 0;)
        out.push_back(left[i]);
    // Drop repeated and collinear points.
    std::vector<vec2> clean;
    for (vec2 p : out)
        if (clean.empty() || clean.back().x != p.x || clean.back().y != p.y)
            clean.push_back(p);
    while (clean.size() > 1 && clean.back().x == clean.front().x &&
           clean.back().y == clean.front().y)
        clean.pop_back();
    bool changed = true;
    while (changed && clean.size() > 3) {
        changed = false;
        for (size_t i = 0; i < clean.size(); ++i) {
            vec2 a = clean[(i + clean.size() - 1) % clean.size()], b = clean[i],
                 c = clean[(i + 1) % clean.size()];
            if ((a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y)) {
                clean.erase(clean.begin() + long(i));
                changed = true;
                break;
            }
        }
    }
    return clean;
}

} // namespace

// Region sets drawn as the view draws them (many alike, some sharing pixels, some cut by the
// clip, at whole and half pixel offsets and at scale 2) come out exactly as the library draws
// the same set as one path, on the first paint and on repaints that reuse the kept shapes.
TEST(CairoRenderContext, PolygonSetsEqualTheLibrarysOwnDrawingOfOnePath) {
    std::mt19937 random(51);
    const int32_t width = 160, height = 120;
    int64_t compared = 0, covered = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        double scale = round % 7 == 3 ? 2.0 : 1.0;
        vec2 origin = {double(int(random() % 9)) - 4, double(int(random() % 9)) - 4};
        if (round % 5 == 1)
            origin.x += 0.5;
        double h = double(10 + random() % 8);
        std::vector<std::vector<vec2>> polygons;
        std::vector<std::pair<int, int>> pattern;
        for (int i = 0, n = 1 + int(random() % 40); i < n; ++i) {
            std::vector<std::pair<int, int>> rows;
            // Half the shapes repeat one pattern (the same word at many carets).
            if (!pattern.empty() && random() % 2) {
                rows = pattern;
            } else {
                for (int r = 0, k = 1 + int(random() % 3); r < k; ++r) {
                    int a = int(random() % 30), b = a + 1 + int(random() % 30);
                    rows.push_back({r == 0 ? a : int(random() % 10), b});
                }
                pattern = rows;
            }
            double x = double(int(random() % uint32_t(width / scale))) - 10;
            double y = double(int(random() % uint32_t(height / scale))) - 10;
            polygons.push_back(stacked_rows(x, y, h, rows));
        }
        if (round % 11 == 5)
            polygons.push_back({{20, 20}, {50, 25}, {30, 60}}); // not rectilinear
        const color fills[] = {0xfff6e3d5u, 0xff2050c0u, 0, 0xff000000u};
        const color strokes[] = {0xffb85f1cu, 0xff0000ccu, 0xffffffffu};
        color fill = fills[random() % 4];
        color stroke = strokes[random() % 3];
        float stroke_width = float(random() % 5);
        float radius = float(random() % 11);
        corner_mode corners = corner_mode(random() % 3);
        irect clip = {0, 0, width, height};
        if (round % 3 == 0)
            clip = {int32_t(random() % 50), int32_t(random() % 40), 60 + int32_t(random() % 100),
                    50 + int32_t(random() % 70)};
        std::vector<vec2> points;
        std::vector<uint32_t> counts;
        for (const std::vector<vec2>& p : polygons) {
            points.insert(points.end(), p.begin(), p.end());
            counts.push_back(uint32_t(p.size()));
        }
        std::vector<uint32_t> expected(size_t(width) * height, background);
        std::vector<uint32_t> drawn = expected;
        // Twice: the second paint finds its shapes kept.
        for (int paint = 0; paint < 2; ++paint) {
            library_polygons(expected, width, height, clip, origin, scale, polygons, fill, stroke,
                             stroke_width, radius, corners);
            cairo_render_context ctx({drawn.data(), width, height, width}, clip, scale);
            ctx.translate(origin.x / scale, origin.y / scale);
            ctx.draw_polygons(points.data(), counts.data(), uint32_t(counts.size()), fill, stroke,
                              stroke_width, radius, stroke_style{.corners = corners});
        }
        size_t differing = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            covered += expected[i] != background;
            if (drawn[i] != expected[i] && differing++ < 3)
                ADD_FAILURE() << "at " << i % width << "," << i / width << ": " << std::hex
                              << drawn[i] << " against " << expected[i];
        }
        compared += int64_t(drawn.size());
        EXPECT_EQ(differing, 0u) << "fill " << std::hex << fill << " stroke " << stroke << std::dec
                                 << " width " << stroke_width << " radius " << radius << " corners "
                                 << int(corners) << " scale " << scale;
    }
    std::printf("pixels compared: %lld, painted: %lld\n", static_cast<long long>(compared),
                static_cast<long long>(covered));
    EXPECT_GT(covered, compared / 10);
}

TEST(CairoRenderContext, CustomDrawingSeesAndKeepsDirectWrites) {
    canvas_fixture f(8, 8);
    cairo_render_context ctx(f.buffer(), {0, 0, 8, 8}, 1);
    ctx.draw_custom({0, 0, 8, 8}, nullptr, 0, nullptr, 0,
                    [](px_render_context& c, const void*, uint32_t, const void*, uint32_t) {
                        pixel_buffer px;
                        ASSERT_TRUE(c.get_pixels(px));
                        px.pixels[0] = 0xff00ff00u;
                    });
    // Half-transparent black over the written green pixel.
    ctx.draw_texture({0, 0, 1, 1}, texture_ref{0x80000000u, 0, 0, {}});
    pixel_buffer px;
    ASSERT_TRUE(ctx.get_pixels(px));
    EXPECT_EQ(px.pixels[0] & 0xff00ff00u, 0xff007f00u & 0xff00ff00u);
}

TEST(CairoRenderContext, NoMemoryNoPixels) {
    cairo_render_context ctx({nullptr, 10, 10, 10}, {0, 0, 10, 10}, 1);
    pixel_buffer px;
    EXPECT_FALSE(ctx.get_pixels(px));
    ctx.draw_texture({0, 0, 10, 10}, texture_ref{opaque_red, 0, 0, {}});
    ctx.draw_box({0, 0, 10, 10}, opaque_red, {}, {});
}

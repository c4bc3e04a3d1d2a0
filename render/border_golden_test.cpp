// Borders and outlines against golden images, compared by ImageMagick (absolute error count 0).
// LUMARIN_UPDATE_GOLDENS=1 rewrites the goldens from what is drawn now (look at them before
// keeping them).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cairo_render_context.h"
#include "digest_test_support.h"
#include "png_test_support.h"

namespace {

constexpr int32_t width = 64, height = 48;

std::string golden_path(const char* name) {
    return std::string(LUMARIN_SOURCE_DIR) + "/render/testdata/" + name + ".png";
}

// Draws on opaque white and writes the pixels (all opaque) as an RGB PNG.
std::string render_png(void (*scene)(px_render_context&)) {
    // The scene paints over these pixels in place, so whatever it leaves untouched stays white in
    // the golden.
    std::vector<uint32_t> px(size_t(width) * height, 0xffffffffu);
    {
        // The inner scope ends the context before px is read, because its destructor flushes
        // Cairo's pending drawing into the buffer.
        cairo_render_context c(pixel_buffer{px.data(), width, height, width},
                               irect{0, 0, width, height}, 1);
        scene(c);
    }
    std::vector<uint8_t> rgb;
    for (uint32_t p : px) {
        // Alpha is dropped in the RGB output, so a pixel that is not opaque has to fail here or it
        // would go unnoticed.
        EXPECT_EQ(p >> 24, 0xffu);
        rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    }
    return png_test::encode(width, height, rgb, 3);
}

void expect_matches_golden(const char* name, void (*scene)(px_render_context&)) {
    std::string png = render_png(scene);
    ASSERT_FALSE(png.empty());
    std::string golden = golden_path(name);
    // Only the variable's presence counts, so a value of 0 also rewrites the golden. Nothing is
    // compared in that run.
    if (std::getenv("LUMARIN_UPDATE_GOLDENS")) {
        std::ofstream(golden, std::ios::binary) << png;
        return;
    }
    digest_test::temp_folder tmp;
    std::string drawn = (tmp.path() / (std::string(name) + ".png")).string();
    std::ofstream(drawn, std::ios::binary) << png;
    // compare prints the number of differing pixels on standard error.
    std::string ae = digest_test::output_of("compare-im6.q16 -metric AE '" + golden + "' '" +
                                            drawn + "' null: 2>&1");
    // The whole output must be the single character 0. An error message from the tool, such as one
    // for a golden that cannot be opened, therefore fails the test and is printed.
    EXPECT_EQ(ae, "0") << name << ": " << ae;
}

} // namespace

TEST(BorderGolden, UniformRoundedBorder) {
    expect_matches_golden("border_uniform_rounded", [](px_render_context& c) {
        box_border b;
        for (int s = 0; s < 4; ++s) {
            b.widths[s] = 3;
            b.colors[s] = make_color(30, 60, 200);
        }
        // Equal sides take the single-stroke route: the stroke's centre line runs 1.5 inside the
        // box with radii of 10 - 1.5 = 8.5.
        c.draw_box({8, 8, 56, 40}, make_color(250, 220, 120), corner_radii{{10, 10, 10, 10}}, b);
    });
}

TEST(BorderGolden, TwoColourGroupsMeetOnTheDiagonals) {
    expect_matches_golden("border_two_colour_groups", [](px_render_context& c) {
        box_border b;
        for (int s = 0; s < 4; ++s) {
            b.widths[s] = 5;
            // Top and left are red, right and bottom blue, which gives two groups of two sides
            // that meet at the top-right and bottom-left corners.
            b.colors[s] = s == 0 || s == 3 ? make_color(220, 30, 30) : make_color(30, 30, 220);
        }
        // A fill of 0 has no alpha, so this box shows its border alone over the white.
        c.draw_box({6, 6, 30, 42}, 0, {}, b);
        c.draw_box({34, 6, 58, 42}, make_color(200, 240, 200), corner_radii{{8, 2, 8, 2}}, b);
    });
}

TEST(BorderGolden, PolygonOutlineStaysInside) {
    expect_matches_golden("polygon_outline", [](px_render_context& c) {
        vec2 pts[5] = {{8, 8}, {40, 6}, {56, 24}, {36, 42}, {10, 36}};
        c.draw_polygon(pts, 5, make_color(120, 200, 250), make_color(20, 20, 20), 3, 0,
                       stroke_style{});
        vec2 square[4] = {{44, 4}, {60, 4}, {60, 20}, {44, 20}};
        // The radius of 4 takes effect only together with the rounded corner style. The five-sided
        // shape above passes 0 and stays sharp.
        c.draw_polygon(square, 4, make_color(250, 250, 250), make_color(200, 0, 120), 2, 4,
                       stroke_style{.corners = corner_rounded});
    });
}

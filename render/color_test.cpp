/*
 * Checks the colour functions in two ways. A large set of samples goes through a temporary file to
 * a Python script, whose answers are read back in the same order and compared within a small
 * tolerance. The remaining tests use fixed values for the cases where branches meet: equal
 * channels, hues on both sides of the wrap, and byte rounding.
 */
#include "color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "digest_test_support.h"

namespace {

struct sample {
    float r, g, b, factor;
};

// Measures round the circle, so that hues 0.9999999 and 0 count as neighbours and not as almost a
// full turn apart.
double hue_gap(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 1.0);
    return std::min(d, 1.0 - d);
}

TEST(Color, ConversionsAgreeWithPythonColorsys) {
    std::vector<sample> samples;
    // All 343 triples of these values are tried, which brings in black, greys and equal channels
    // that random samples would hardly hit.
    const float special[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.3f, 0.1f};
    for (float r : special)
        for (float g : special)
            for (float b : special)
                samples.push_back({r, g, b, 0.75f});
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), factor(0.0f, 2.0f);
    for (int i = 0; i < 10000; ++i)
        samples.push_back({unit(rng), unit(rng), unit(rng), factor(rng)});

    digest_test::temp_folder folder;
    auto input = folder.path() / "colors";
    {
        // The inner block closes the stream, so the whole file is written before the script reads
        // it.
        std::ofstream out(input);
        char line[128];
        for (const sample& s : samples) {
            // Nine significant digits are enough to identify a float exactly, so both sides work
            // from the same inputs.
            std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g\n", s.r, s.g, s.b, s.factor);
            out << line;
        }
    }
    std::istringstream answers(digest_test::output_of("/usr/bin/python3 " LUMARIN_SOURCE_DIR
                                                      "/render/testdata/colorsys_oracle.py " +
                                                      input.string()));
    for (const sample& s : samples) {
        // Twelve answers belong to each sample: HSV, then HSL with lightness before saturation,
        // then the sample read as HSL and turned into RGB, then the scaled colour.
        double e[12];
        for (double& x : e)
            ASSERT_TRUE(answers >> x) << "python3 oracle gave too few answers";
        SCOPED_TRACE(testing::Message() << s.r << ' ' << s.g << ' ' << s.b << " x" << s.factor);
        float_color rgb{s.r, s.g, s.b, 0.5f};
        float_color hsv = rgb_to_hsv(rgb);
        EXPECT_LT(hue_gap(hsv.r, e[0]), 1e-6);
        EXPECT_NEAR(hsv.g, e[1], 1e-6);
        EXPECT_NEAR(hsv.b, e[2], 1e-6);
        EXPECT_EQ(hsv.a, 0.5f);
        float_color hsl = rgb_to_hsl(rgb);
        EXPECT_LT(hue_gap(hsl.r, e[3]), 1e-6);
        EXPECT_NEAR(hsl.b, e[4], 1e-6);
        EXPECT_NEAR(hsl.g, e[5], 1e-6);
        float_color back = hsl_to_rgb({s.r, s.g, s.b, 0.5f});
        EXPECT_NEAR(back.r, e[6], 1e-6);
        EXPECT_NEAR(back.g, e[7], 1e-6);
        EXPECT_NEAR(back.b, e[8], 1e-6);
        float_color scaled = color_scale_value(rgb, s.factor);
        EXPECT_NEAR(scaled.r, e[9], 1e-6);
        EXPECT_NEAR(scaled.g, e[10], 1e-6);
        EXPECT_NEAR(scaled.b, e[11], 1e-6);
        EXPECT_EQ(scaled.a, 0.5f);
        // Stops at the first bad sample instead of reporting thousands of them.
        if (HasFailure())
            return;
    }
}

TEST(Color, HueOfTiesFollowsTheChannelOrder) {
    float_color yellow{1, 1, 0, 1};
    // The two conversions reach 1/6 by different branches: HSV takes green's, HSL takes red's.
    EXPECT_FLOAT_EQ(rgb_to_hsv(yellow).r, 1.0f / 6);
    EXPECT_FLOAT_EQ(rgb_to_hsl(yellow).r, 1.0f / 6);
    float_color grey{0.4f, 0.4f, 0.4f, 1};
    EXPECT_EQ(rgb_to_hsl(grey), (float_color{0, 0, 0.4f, 1}));
    EXPECT_EQ(hsl_to_rgb({0.7f, 0, 0.3f, 0.2f}), (float_color{0.3f, 0.3f, 0.3f, 0.2f}));
}

TEST(Color, HexForm) {
    char out[10];
    EXPECT_STREQ(color_to_hex({1, 0.5f, 0, 1}, out), "#ff7f00");
    EXPECT_STREQ(color_to_hex({1, 0.5f, 0, 0.5f}, out), "#ff7f007f");
    EXPECT_STREQ(color_to_hex({0, 0, 0, 0}, out), "#00000000");
}

TEST(Color, HueDistanceAndInterpolationTakeTheShortWay) {
    EXPECT_FLOAT_EQ(hue_distance(0.875f, 0.125f), 0.25f);
    EXPECT_FLOAT_EQ(hue_distance(0.2f, 0.3f), 0.1f);
    struct row {
        float t, ha, hb, expected;
    } rows[] = {
        {0.5f, 0.875f, 0.125f, 0.0f},   {0.5f, 0.125f, 0.875f, 0.0f},
        {0.5f, 0.75f, 0.25f, 0.5f},     {1.0f, 0.875f, 0.125f, 0.875f},
        {0.0f, 0.875f, 0.125f, 0.125f}, {1.0f, 0.125f, 0.875f, 0.125f},
        {0.0f, 0.125f, 0.875f, 0.875f}, {0.25f, 0.2f, 0.4f, 0.35f},
        {0.25f, 0.4f, 0.2f, 0.25f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.t << ' ' << r.ha << ' ' << r.hb);
        // Built anew for every row, because the call may change both hues.
        float_color a{r.ha, 0.2f, 0.4f, 1.0f}, b{r.hb, 0.6f, 0.8f, 0.0f};
        float_color mixed = hsl_interpolate(r.t, a, b);
        // Compared as a distance on the circle, since a result near 0 may also come out just below
        // 1.
        EXPECT_NEAR(hue_distance(mixed.r, r.expected), 0, 1e-6);
        // t is a's share in every channel.
        EXPECT_NEAR(mixed.g, r.t * 0.2f + (1 - r.t) * 0.6f, 1e-6);
        EXPECT_NEAR(mixed.b, r.t * 0.4f + (1 - r.t) * 0.8f, 1e-6);
        EXPECT_NEAR(mixed.a, r.t, 1e-6);
    }
}

TEST(Color, PackedFormAndBlend) {
    color c = make_color(0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(c, 0x44332211u);
    EXPECT_EQ(color_to_raster(c), 0x44112233u);
    EXPECT_TRUE(color_visible(0x01000000u));
    EXPECT_FALSE(color_visible(0x00ffffffu));
    EXPECT_EQ(color_from_float_color(float_color_from_color(c)), c);
    // Packing rounds 127.5 up to 128, whereas the hex form above cuts the same 0.5 down to 7f.
    EXPECT_EQ(color_from_float_color({0.5f, 0.2f, 1, 1}), make_color(128, 51, 255, 255));
    float_color blended = color_blend({1, 0, 0, 0.3f}, {0, 0, 1, 0.25f});
    EXPECT_EQ(blended, (float_color{0.75f, 0, 0.25f, 0.3f}));
}

} // namespace

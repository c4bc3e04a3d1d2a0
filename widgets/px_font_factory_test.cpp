#include "px_font_factory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string fc_match_family(const char* generic) {
    std::string command = std::string("fc-match -f '%{family[0]}' ") + generic;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(PxFontFactory, GenericFamiliesAreFontconfigs) {
    for (const char* generic : {"monospace", "sans-serif", "serif"})
        EXPECT_EQ(px_font_factory::generic_family(substring(generic)), fc_match_family(generic))
            << generic;
    EXPECT_EQ(px_font_factory::generic_family(substring("MONOSPACE")),
              fc_match_family("monospace"));
    EXPECT_EQ(px_font_factory::generic_family(substring("Some Face")), "Some Face");
}

TEST(PxFontFactory, FacesMeasureAndGoBack) {
    px_font_factory factory;
    EXPECT_TRUE(factory.has_font(substring("system")));
    EXPECT_TRUE(factory.has_font(substring("monospace")));
    EXPECT_FALSE(factory.has_font(substring("No Such Face Anywhere")));
    minihtml::font_face* mono = factory.get_font(substring("monospace"), 16, 0);
    minihtml::font_face* bold = factory.get_font(substring("monospace"), 16, 1);
    EXPECT_GT(mono->ascent(), 0);
    EXPECT_GT(mono->descent(), 0);
    EXPECT_EQ(mono->line_gap(), 0);
    // A fixed-pitch face: ten characters are ten times one.
    EXPECT_NEAR(mono->text_width(substring("iiiiiiiiii")), 10 * mono->text_width(substring("W")),
                0.01);
    EXPECT_EQ(mono->text_width(substring("")), 0);
    EXPECT_GT(bold->text_width(substring("abc")), 0);
    factory.release_font(mono);
    factory.release_font(bold);
}

} // namespace

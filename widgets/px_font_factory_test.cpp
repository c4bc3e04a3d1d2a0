/*
 * Checks the font factory against the system's fontconfig and the real font registry. Generic
 * names are compared with what the fc-match command prints, so the tests need that tool and
 * installed fonts. The rest covers measuring, the sharing of faces between equal requests, and
 * their survival between one release and the next request.
 */
#include "px_font_factory.h"

#include "font.h"
#include "font_registry.h"
#include "geometry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Asks for the first family name only, with no line break after it, so the output compares
// directly. The argument goes into a shell command unquoted, so pass plain words only. An empty
// result means the command could not be started.
std::string factory_fc_match_family(const char* generic) {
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
        EXPECT_EQ(px_font_factory::generic_family(substring(generic)),
                  factory_fc_match_family(generic))
            << generic;
    // Generic names match in any case, while the name below must come back with its capitals and
    // space intact.
    EXPECT_EQ(px_font_factory::generic_family(substring("MONOSPACE")),
              factory_fc_match_family("monospace"));
    EXPECT_EQ(px_font_factory::generic_family(substring("Some Face")), "Some Face");
}

TEST(PxFontFactory, FacesMeasureAndGoBack) {
    px_font_factory factory;
    EXPECT_TRUE(factory.has_font(substring("system")));
    EXPECT_TRUE(factory.has_font(substring("monospace")));
    EXPECT_FALSE(factory.has_font(substring("No Such Face Anywhere")));
    minihtml::font_face* mono =
        factory.get_font(substring("monospace"), 16, minihtml::face_regular);
    minihtml::font_face* bold = factory.get_font(substring("monospace"), 16, minihtml::face_bold);
    EXPECT_GT(mono->ascent(), 0);
    EXPECT_GT(mono->descent(), 0);
    EXPECT_EQ(mono->line_gap(), 0);
    // A fixed-pitch face: ten characters are ten times one.
    EXPECT_NEAR(mono->text_width(substring("iiiiiiiiii")), 10 * mono->text_width(substring("W")),
                0.01);
    // Empty text is answered before any shaping.
    EXPECT_EQ(mono->text_width(substring("")), 0);
    EXPECT_GT(bold->text_width(substring("abc")), 0);
    factory.release_font(mono);
    factory.release_font(bold);
}

// Equal requests must give the same pointer, while a different size or style must give another
// face. The loop at the end adds forty sizes to the three faces already idle; with a limit of 16,
// 27 of the 43 are freed along the way.
TEST(PxFontFactory, OneFacePerRequestKeptAcrossBuilds) {
    px_font_factory factory;
    minihtml::font_face* a = factory.get_font(substring("monospace"), 13, minihtml::face_regular);
    minihtml::font_face* b = factory.get_font(substring("monospace"), 13, minihtml::face_regular);
    minihtml::font_face* other_size =
        factory.get_font(substring("monospace"), 14, minihtml::face_regular);
    minihtml::font_face* italic =
        factory.get_font(substring("monospace"), 13, minihtml::face_italic);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other_size);
    EXPECT_NE(a, italic);
    // Measured twice (the second from the face's memory) and measured fresh: the same widths.
    double first = a->text_width(substring("definition"));
    EXPECT_EQ(a->text_width(substring("definition")), first);
    auto* px = static_cast<px_font_face*>(a);
    // Measures past the face's cache. The 10 is the byte length of "definition", and the run's
    // width is in device units, hence the division by the scale.
    glyph_run* run =
        measure_utf8(*px->font()->font(), reinterpret_cast<const uint8_t*>("definition"), 10);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(first, run->width / ui_scale());
    free_glyph_run(run);
    // `a` and `b` are one face with two references, so it turns idle only at the second release.
    factory.release_font(a);
    factory.release_font(b);
    factory.release_font(other_size);
    factory.release_font(italic);
    // The next document's request finds the face again.
    minihtml::font_face* again =
        factory.get_font(substring("monospace"), 13, minihtml::face_regular);
    // Only three faces are idle at this point, well under the limit, so this one can't have been
    // freed.
    EXPECT_EQ(again, a);
    factory.release_font(again);
    // Many one-off requests keep only a bounded number of idle faces and free the rest.
    for (int size = 20; size < 60; ++size)
        factory.release_font(
            factory.get_font(substring("monospace"), float(size), minihtml::face_regular));
}

} // namespace

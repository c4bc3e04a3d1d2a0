// The text view's fonts: the advance cache, NullFont's invented metrics, the bullet font, real
// faces measured against HarfBuzz's own shaper (hb-shape), the canvas font factory's keys and
// sizes, and the minimap's rule for leading blanks.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cairo_render_context.h"
#include "fixed_advance_font.h"
#include "font_option_words.h"
#include "font_registry.h"
#include "glyph_recording_test_support.h"
#include "px_canvas.h"
#include "px_canvas_font_factory.h"
#include "px_unicode_font.h"
#include "ustring.h"

namespace {

// A headless raster: white pixels and a canvas over them.
struct font_raster {
    // The buffer points into the pixel vector's own memory, so the vector must not be resized once
    // the context exists. The width is cast before the multiplication so that the product is
    // formed in size_t. Members are destroyed in reverse order of declaration, so the context goes
    // before the pixels it draws on.
    explicit font_raster(int w = 64, int h = 32) : pixels(size_t(w) * h, 0xffffffffu) {
        buffer = {pixels.data(), w, h, w};
        context = std::make_unique<cairo_render_context>(buffer, irect{0, 0, w, h}, 1.0);
    }
    // Compares each pixel with the opaque white the constructor filled in. Drawing in that same
    // white would go unnoticed, so the tests draw in other colours.
    bool untouched() const {
        for (uint32_t p : pixels)
            if (p != 0xffffffffu)
                return false;
        return true;
    }
    std::vector<uint32_t> pixels;
    pixel_buffer buffer;
    std::unique_ptr<cairo_render_context> context;
};

// Returns what the shell command prints on its standard output. A pipe that can't be opened gives
// the same empty string as a command that prints nothing, and the exit status is dropped, so
// callers have to check the text or the numbers they extract from it.
std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char chunk[4096];
    // fread returns 0 at the end of the output or on an error, and either ends the loop. The chunk
    // is not null-terminated, which is why it is appended with its length.
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
        out.append(chunk, n);
    pclose(pipe);
    return out;
}

// hb-shape's advance of `utf8` in the font file at `pixels`, summed, in pixels: shaped at ten
// thousand times the size, so that its whole-number advances keep four decimals.
double hb_shape_width(const std::string& file, double pixels, const std::string& utf8) {
    // 13 pixels are asked for as --font-size=130000. File name and text stand between single
    // quotes in the shell command, so neither may contain a single quote.
    std::string out =
        run_command("hb-shape --font-size=" + std::to_string(static_cast<long>(pixels * 10000)) +
                    " --no-glyph-names --no-clusters '" + file + "' '" + utf8 + "' 2>/dev/null");
    double total = 0;
    // In hb-shape's output an advance follows each plus sign, and atof stops at the separator
    // behind the number. For example, [68+78260|69+78260] adds up to 156520, which the division
    // below turns into 15.652 pixels. Output without a plus sign gives 0.
    for (size_t at = out.find('+'); at != std::string::npos; at = out.find('+', at + 1))
        total += std::atof(out.c_str() + at + 1);
    return total / 10000.0;
}

// hb-shape's glyph ids and clusters of `utf8` in the font file, with `features` ("" for the
// font's defaults).
std::vector<std::pair<uint32_t, uint32_t>>
hb_shape_glyphs(const std::string& file, const std::string& utf8, const std::string& features) {
    // Without positions the output is a list of id=cluster pairs such as [68=0|69=1]. hb-shape
    // counts clusters in characters rather than UTF-8 bytes by default, so a caller can use them
    // as indexes into the UTF-32 text.
    std::string out =
        run_command("hb-shape --font-size=13 --no-glyph-names --no-positions " +
                    (features.empty() ? std::string() : "--features=" + features + " ") + "'" +
                    file + "' '" + utf8 + "' 2>/dev/null");
    std::vector<std::pair<uint32_t, uint32_t>> glyphs;
    // The search starts at the opening bracket and then goes from bar to bar, so the scan begins
    // right at each glyph id. An entry that does not read as two numbers is left out.
    for (size_t at = out.find_first_of("[|"); at != std::string::npos; at = out.find('|', at + 1)) {
        unsigned id = 0, cluster = 0;
        if (std::sscanf(out.c_str() + at + 1, "%u=%u", &id, &cluster) == 2)
            glyphs.push_back({id, cluster});
    }
    return glyphs;
}

// fc-match answers with its closest match even when the wanted family is not installed, so callers
// that need a certain face check the file name. The format prints no newline, which lets the path
// go into another command as it is.
std::string font_file_for(const std::string& pattern) {
    std::string file = run_command("fc-match -f '%{file}' '" + pattern + "'");
    return file;
}

} // namespace

TEST(UnicodeFont, GivesEveryCodePointItsAdvanceAndMeasuresEachOnce) {
    fixed_advance_font font(7.5f, 15.0f);
    EXPECT_EQ(font.height(), 15.0f);
    // The letter, the blank and the tilde land in the ASCII table. The other five go to the map,
    // tab and newline among them because they lie below 32.
    const char32_t samples[] = {U'a', U' ', U'~', U'\t', U'\n', 0x00e9, 0x4e2d, 0x1f600};
    for (char32_t cp : samples)
        EXPECT_EQ(font.char_width(cp), 7.5f) << static_cast<uint32_t>(cp);
    // One measurement for each of the eight samples. The count is kept so that the second pass can
    // show that neither the table nor the map measures again.
    int measured = font.measured_count();
    EXPECT_EQ(measured, 8);
    for (char32_t cp : samples)
        font.char_width(cp);
    EXPECT_EQ(font.measured_count(), measured) << "widths are cached";
    // Three code points of 7.5 make 22.5, and an empty run must measure exactly 0.
    std::u32string run = U"ab\u4e2d";
    EXPECT_EQ(font.measure(usubstring(run)), 22.5f);
    EXPECT_EQ(font.measure(usubstring()), 0.0f);
}

// The letter m is code point 109, so its slot is 109 - 32 = 77. The first call finds -1 there and
// measures; the second returns the stored 9, and the count stays at 1.
TEST(UnicodeFont, TheSecondWidthOfALetterComesFromTheTable) {
    fixed_advance_font font(9, 16);
    EXPECT_EQ(font.char_width(U'm'), 9);
    EXPECT_EQ(font.measured_count(), 1);
    EXPECT_EQ(font.char_width(U'm'), 9);
    EXPECT_EQ(font.measured_count(), 1);
}

// Growing the map moves its entries, so the second pass looks for keys that were stored before
// many of the doublings. A key lost on the way would be measured again and push the count past
// 5000.
TEST(UnicodeFont, ThousandsOfCjkCodePointsGrowTheMapAndAreFoundAgain) {
    fixed_advance_font font(13, 16);
    for (char32_t cp = 0x4e00; cp < 0x4e00 + 5000; ++cp)
        EXPECT_EQ(font.char_width(cp), 13);
    EXPECT_EQ(font.measured_count(), 5000);
    for (char32_t cp = 0x4e00; cp < 0x4e00 + 5000; ++cp)
        font.char_width(cp);
    EXPECT_EQ(font.measured_count(), 5000);
    // Values no code point has are measured, never stored under the map's empty key.
    EXPECT_EQ(font.char_width(0xffffffffu), 13);
}

TEST(NullFont, HasFixedMetricsMeasuresRunsAsItsCharactersAndDrawsNothing) {
    NullFont font;
    EXPECT_EQ(font.ascent(), 7);
    EXPECT_EQ(font.descent(), 3);
    EXPECT_EQ(font.size(), 10);
    // The letter is cached in the table and the other four in the map, so both ways through
    // char_width are covered, up to the highest Unicode code point.
    for (char32_t cp : {U'a', U'\t', U'\n', char32_t(0x4e2d), char32_t(0x10ffff)})
        EXPECT_EQ(font.char_width(cp), 10);
    // Runs measure as their characters one by one, so that layout and hit tests agree.
    struct row {
        std::u32string text;
        float width;
    } rows[] = {{U"", 0}, {U"a", 10}, {U"abc", 30}, {U"\t\n x", 40}};
    // Control characters count like any others: tab, newline, blank and x make 4 × 10 = 40. The
    // widths are small whole numbers, so exact comparison is fine.
    for (const row& r : rows)
        EXPECT_EQ(font.text_width(usubstring(r.text)), r.width);
    EXPECT_EQ(font.glyph_bounds(U'x'), (glyph_box{0, 0.1, 10, 0.9}));
    font_raster r;
    px_canvas canvas(*r.context, false);
    // Text and blank colours both differ from the white background, so any ink at all would show
    // up in the raster.
    font.draw_text(&canvas, {2, 2}, usubstring(U"abc"), 0xff0000ffu, true, 0xff00ff00u);
    EXPECT_TRUE(r.untouched());
}

TEST(CanvasFontFactory, OneFontPerRequestNullFaceAndPixelSizes) {
    px_canvas_font_factory factory;
    // Fonts are compared by address: the same face, size and flags must give the same object,
    // while a different flag gives another one.
    MeasuringFont* a = factory.get_font("DejaVu Sans Mono", 10, 0);
    EXPECT_EQ(factory.get_font("DejaVu Sans Mono", 10, 0), a);
    EXPECT_NE(factory.get_font("DejaVu Sans Mono", 10, font_option_bold), a);
    // The requested size of 33 has no effect, because NullFont passes a fixed 10 to its base.
    auto* null_font = dynamic_cast<NullFont*>(factory.get_font("#Null", 33, 0));
    ASSERT_NE(null_font, nullptr);
    EXPECT_EQ(null_font->size(), 10);
    // Only the exact name selects the NullFont. A missing letter or a trailing blank makes it an
    // ordinary face name, which still yields a usable font.
    for (const char* near : {"#Nul", "#Null "})
        EXPECT_NE(dynamic_cast<px_unicode_font*>(factory.get_font(near, 10, 0)), nullptr) << near;
    // Both values agree with points × 4/3 rounded to the nearest whole number: 13.33 becomes 13
    // and 14.67 becomes 15.
    EXPECT_EQ(px_canvas_font_factory::pixel_size(10), 13);
    EXPECT_EQ(px_canvas_font_factory::pixel_size(11), 15);
    auto* font = dynamic_cast<px_unicode_font*>(factory.get_font("DejaVu Sans Mono", 11, 0));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->size(), std::ceil(font->font()->size()));
    EXPECT_EQ(font->font()->size(), 15);
    // A size that is no number does not break the map.
    EXPECT_NE(factory.get_font("DejaVu Sans Mono", NAN, 0), nullptr);
    // NaN is unequal even to itself, so as part of a lookup key it would upset the ordering or
    // never be found again. The request has to end at the very font that size 10 gives.
    EXPECT_EQ(factory.get_font("DejaVu Sans Mono", NAN, 0),
              factory.get_font("DejaVu Sans Mono", 10, 0));
}

TEST(PxUnicodeFont, AdvancesEqualHarfBuzzForDejaVuSansMonoAndTheCjkFallback) {
    const std::string mono = font_file_for("DejaVu Sans Mono");
    // Asks for a font that covers U+4E2D, the first character of the CJK row. The reference only
    // holds if the factory falls back to this same file.
    const std::string cjk = font_file_for(":charset=4e2d");
    ASSERT_NE(mono.find("DejaVuSansMono"), std::string::npos) << mono;
    px_canvas_font_factory factory;
    struct row {
        const char* name;
        std::u32string text;
        bool fallback;
    } rows[] = {
        {"ASCII", U"int main(void) { return 0; }", false},
        {"combining sequences", U"e\u0301a\u0308o\u0302", false},
        {"CJK", U"\u4e2d\u6587\u5b57", true},
    };
    for (float points : {10.0f, 11.25f}) {
        float pixels = px_canvas_font_factory::pixel_size(points);
        auto* font =
            dynamic_cast<px_unicode_font*>(factory.get_font("DejaVu Sans Mono", points, 0));
        ASSERT_NE(font, nullptr);
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(pixels));
            std::string utf8 = ustring_to_string(ustring(r.text.begin(), r.text.end()));
            // A fallback row lies wholly in the CJK font, so one file is enough to give the
            // reference for the whole run.
            double reference = hb_shape_width(r.fallback ? cjk : mono, pixels, utf8);
            // A failed hb-shape command adds up to 0, and this stops the test before a meaningless
            // comparison. The tolerance below grows with the length: the 28 characters of the
            // ASCII row may be off by 28/128, about 0.22 pixels.
            ASSERT_GT(reference, 0);
            // Our shaper keeps advances in 1/64 pixel: half of that per code point at most.
            EXPECT_NEAR(font->text_width(usubstring(r.text)), reference,
                        r.text.size() / 128.0 + 1e-6);
        }
    }
}

TEST(PxUnicodeFont, ANewlineMeasuresAsABlank) {
    px_canvas_font_factory factory;
    UnicodeFont* font = factory.unicode_font("DejaVu Sans Mono", 10, 0);
    // The newline is cached in the map and the blank in the table, so equal widths have to come
    // from the measuring itself.
    EXPECT_EQ(font->char_width(U'\n'), font->char_width(U' '));
}

TEST(PxPasswordFont, MeasuresEveryCharacterAsABullet) {
    px_canvas_font_factory factory;
    UnicodeFont* bullets = factory.unicode_font("DejaVu Sans Mono", 10, font_option_password);
    ASSERT_NE(dynamic_cast<px_password_font*>(bullets), nullptr);
    UnicodeFont* plain = factory.unicode_font("DejaVu Sans Mono", 10, 0);
    // U+2022 is the bullet. Its advance in the plain font of the same face and size is the
    // reference for every width below.
    float bullet = plain->char_width(0x2022);
    EXPECT_EQ(bullets->text_width(usubstring(U"abc")), bullets->text_width(usubstring(U"xyz")));
    EXPECT_FLOAT_EQ(bullets->text_width(usubstring(U"abc")), 3 * bullet);
    // Single code points must follow the same rule as runs, including a newline, which the plain
    // font measures as a blank.
    EXPECT_EQ(bullets->char_width(U'\n'), bullet);
    EXPECT_EQ(bullets->char_width(U'W'), bullet);
    // Longer than one piece of bullets.
    std::u32string long_run(700, U'q');
    // Adding up hundreds of float advances can accumulate rounding, so this allows 0.01 pixels
    // where the three-character run is held to a few units in the last place.
    EXPECT_NEAR(bullets->text_width(usubstring(long_run)), 700 * bullet, 0.01);
}

TEST(PxUnicodeFont, TheMinimapSkipsRunsThatBeginWithBlanks) {
    px_canvas_font_factory factory;
    // The password font is held to the same results, so the rule has to look at the blanks of the
    // text itself and not at the bullets that stand for them.
    for (uint32_t flags : {0u, font_option_password}) {
        UnicodeFont* font = factory.unicode_font("DejaVu Sans Mono", 10, flags);
        struct row {
            std::u32string text;
            bool minimap;
            bool draws;
        } rows[] = {
            {U"   x", true, false},
            {U"x   ", true, true},
            {U"   x", false, true},
        };
        // A run that begins with a blank leaves no ink on a minimap canvas, not even for the x
        // behind the blanks. Trailing blanks do not matter, and neither do leading ones on a
        // normal canvas. Each case gets a new raster, so ink from an earlier one can't count.
        for (const row& c : rows) {
            font_raster r(80, 20);
            px_canvas canvas(*r.context, c.minimap);
            font->draw_text(&canvas, {0, 0}, usubstring(c.text), 0xff000000u, false, 0);
            EXPECT_EQ(!r.untouched(), c.draws) << flags << " " << c.minimap;
        }
    }
}

TEST(PxUnicodeFont, RightToLeftWordsAreShapedWholeAndMeasuredAsDrawn) {
    px_canvas_font_factory factory;
    UnicodeFont* font = factory.unicode_font("DejaVu Sans", 10, 0);
    // Arabic joins: the shaped word is narrower than its isolated letters side by side.
    std::u32string arabic = U"\u0633\u0644\u0627\u0645";
    // char_width measures each letter on its own, so this sum is the width without any joining.
    float letters = 0;
    for (char32_t c : arabic)
        letters += font->char_width(c);
    EXPECT_LT(font->text_width(usubstring(arabic)), letters - 0.5f);
    // Inside a run the stretch keeps its width beside left-to-right text.
    std::u32string line = U"ab " + arabic + U" cd";
    // The parts must add up to the whole, so nothing may be kerned or joined across the border
    // between the two directions.
    EXPECT_FLOAT_EQ(font->text_width(usubstring(line)), font->text_width(usubstring(U"ab ")) +
                                                            font->text_width(usubstring(arabic)) +
                                                            font->text_width(usubstring(U" cd")));
    // begin and end are the expected bounds of the first right-to-left stretch. Without one both
    // lie at the end of the text, as in abc. The comma and blank between two Hebrew letters belong
    // to the stretch but the final full stop does not, giving 0 to 4. A digit ends it, and the
    // blank before the digit stays outside, giving 0 to 1.
    struct row {
        std::u32string text;
        size_t begin, end;
    } rows[] = {
        {U"abc", 3, 3},
        {U"a \u05e9\u05dc\u05d5\u05dd b", 2, 6},
        {U"\u05d0, \u05d1.", 0, 4},
        {U"\u05d0 1 \u05d1", 0, 1},
    };
    for (const row& r : rows) {
        rtl_stretch s = find_rtl_stretch(r.text.data(), r.text.data() + r.text.size());
        EXPECT_EQ(size_t(s.begin - r.text.data()), r.begin);
        EXPECT_EQ(size_t(s.end - r.text.data()), r.end);
    }
}

TEST(PxUnicodeFont, TokensOfALineAreShapedTogetherAndDrawnWhereTheLayoutPutsThem) {
    // Each row's text is drawn token by token (cut at `cuts`): the glyphs, taken together, are
    // HarfBuzz's for the whole line with the same features, each token's in its own colour, and
    // each cluster starts where the layout measures its first character to be.
    px_canvas_font_factory factory;
    // Only fonts whose glyphs change with their neighbours are shaped in stretches.
    struct joining {
        const char* face;
        const char* option;
        bool joins;
    } fonts[] = {{"DejaVu Sans Mono", "", false},
                 {"Fira Code", "", true},
                 {"Fira Code", "no_calt", false},
                 {"DejaVu Sans", "", true}};
    // The same face can go either way: Fira Code joins by default and stops joining once its
    // contextual alternates are turned off.
    for (const joining& f : fonts) {
        auto* font = dynamic_cast<px_unicode_font*>(
            factory.unicode_font(f.face, 10, font_option_flag(substring(f.option))));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->joins_characters(), f.joins) << f.face << " " << f.option;
    }
    struct row {
        const char* face;
        const char* option;
        std::u32string text;
        std::vector<size_t> cuts;
        const char* features;
    } rows[] = {
        // Fira Code's arrow is a contextual form whose halves lie in two tokens.
        {"Fira Code", "", U"a -> b", {2, 3, 4}, ""},
        {"Fira Code", "no_calt", U"a -> b", {2, 3, 4}, "-calt"},
        {"Fira Code", "", U"c != d == e", {2, 4, 5, 7}, ""},
        {"Fira Code", "no_liga", U"x != y", {2, 4}, "-liga"},
        // Kerning would move the V left of where carets stand; "fi" is one ligature glyph.
        {"DejaVu Sans", "", U"AVA fi", {}, ""},
        {"DejaVu Sans", "", U"xAV\u00e9Ae\u0301 fit", {2, 5, 8}, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.face) + " " + r.option + " " +
                     ustring_to_string(ustring(r.text.begin(), r.text.end())));
        std::string file = font_file_for(r.face);
        ASSERT_NE(file.find(std::string(r.face) == "Fira Code" ? "FiraCode" : "DejaVuSans"),
                  std::string::npos)
            << file;
        UnicodeFont* font = factory.unicode_font(r.face, 10, font_option_flag(substring(r.option)));
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        // Blanks leave no glyph in the recorder when show_spaces is false, so they are taken out
        // of the expected list too.
        for (auto [id, cluster] : hb_shape_glyphs(
                 file, ustring_to_string(ustring(r.text.begin(), r.text.end())), r.features))
            if (r.text[cluster] != U' ')
                expected.push_back({id, cluster});
        ASSERT_FALSE(expected.empty());
        usubstring line(r.text);
        std::vector<size_t> cuts = r.cuts;
        // With both ends added, neighbouring cuts bound one token each. For the arrow row, 0, 2,
        // 3, 4 and 6 give the tokens "a ", "-", ">" and " b". A row without cuts becomes one
        // token.
        cuts.insert(cuts.begin(), 0);
        cuts.push_back(r.text.size());
        // Runs on through all tokens of the line, so the glyphs drawn token by token must follow
        // the order of the expected list.
        size_t next = 0;
        for (size_t t = 0; t + 1 < cuts.size(); ++t) {
            glyph_recording_context recorder;
            px_canvas canvas(recorder, false);
            usubstring token(line.begin + cuts[t], line.begin + cuts[t + 1]);
            // Each token is moved 3 pixels further right, so the third starts at 106. Glyphs
            // therefore have to be placed relative to their own token's origin and not to that of
            // the line.
            const vec2 origin{100.0 + 3 * double(t), 5};
            font->draw_text_in_line(&canvas, origin, token, line, 0xff000000u | uint32_t(t), false,
                                    0);
            for (const auto& call : recorder.glyph_calls) {
                // The token's number sits in the lowest byte of the colour, for example 0xff000002
                // for the third. A glyph drawn in a neighbour's colour would fail here.
                EXPECT_EQ(call.c, 0xff000000u | uint32_t(t));
                for (const glyph_run_entry& e : call.glyphs) {
                    // Surplus glyphs stop the test here, before the list is read past its end.
                    ASSERT_LT(next, expected.size());
                    auto [id, cluster] = expected[next++];
                    EXPECT_EQ(e.glyph & 0xffff, id) << "glyph " << next - 1;
                    // A glyph belongs to the token that holds the first character of its cluster,
                    // even when the shape depends on characters in the next token.
                    ASSERT_GE(cluster, cuts[t]);
                    ASSERT_LT(cluster, cuts[t + 1]);
                    // The width of the token's text before the cluster, which is 0 for a cluster
                    // at the token's start. In the token fit, a glyph for the t must stand at the
                    // origin plus the width of fi.
                    float layout = font->text_width(usubstring(token.begin, line.begin + cluster));
                    EXPECT_NEAR(call.origin.x + e.x, origin.x + layout, 1e-3)
                        << "glyph " << next - 1;
                }
            }
        }
        // Catches glyphs that no token drew, which the checks inside the loop can't see.
        EXPECT_EQ(next, expected.size());
    }
}

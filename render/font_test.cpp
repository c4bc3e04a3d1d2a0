// Fonts against tools we did not write: advances against hb-shape over FreeType, faces against
// fc-list and fc-match, glyph pixels against cairo_show_glyphs; plus the registry, the glyph cache
// tables and the small-size text renderer.

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cairo_render_context.h"
#include "digest_test_support.h"
#include "direct_write_font.h"
#include "font.h"
#include "font_face_name.h"
#include "font_option_words.h"
#include "font_registry.h"
#include "font_test_support.h"
#include "gdi_font.h"
#include "glyph_cache.h"
#include "log.h"
#include "small_text_renderer.h"
#include "text_gamma.h"
#include "watch_test_support.h"

namespace {

using watch_test::log_capture;
using watch_test::shell;

// Initialised at namespace scope, so the fonts are pinned before main starts the tests. The comma
// expression only gives the call a value to store.
const bool font_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);

using run_ptr = glyph_run_ptr;

// Gives access to details that fx_font does not offer. Open the font with font_gdi first: without
// it open_font prefers the shaping font and this aborts.
gdi_font* gdi(cached_font* f) {
    auto* font = dynamic_cast<gdi_font*>(f->font());
    if (!font)
        std::abort(); // a test asked the shaping font for the FreeType one's details
    return font;
}

// The FreeType family name of either font.
std::string family_of(cached_font* f) {
    if (auto* shaping = dynamic_cast<direct_write_font*>(f->font()))
        return shaping->family_name();
    return gdi(f)->family_name();
}

// A canvas whose buffer points into its own vector, with a stride of one width counted in pixels.
// Don't copy one: the copy's buffer would still point at the first object's pixels.
struct pixels {
    std::vector<uint32_t> data;
    pixel_buffer buffer;
    pixels(int32_t w, int32_t h, uint32_t fill) : data(size_t(w) * h, fill) {
        buffer = {data.data(), w, h, w};
    }
    uint32_t at(int32_t x, int32_t y) const { return data[size_t(y) * buffer.stride + x]; }
    // The box of pixels that differ from `background`: {x0, y0, x1, y1} exclusive, or all -1.
    irect ink(uint32_t background) const {
        // Starts inverted so that the first differing pixel sets all four edges. Without ink, x0
        // and y0 keep the width and height while x1 and y1 stay -1, which is why the tests look at
        // x1.
        irect box{buffer.width, buffer.height, -1, -1};
        for (int32_t y = 0; y < buffer.height; ++y)
            for (int32_t x = 0; x < buffer.width; ++x)
                if (at(x, y) != background) {
                    box.x0 = std::min(box.x0, x);
                    box.y0 = std::min(box.y0, y);
                    // The right and bottom edges lie one past the last inked pixel, so x1 - x0 is
                    // the width.
                    box.x1 = std::max(box.x1, x + 1);
                    box.y1 = std::max(box.y1, y + 1);
                }
        return box;
    }
};

// 308 visible characters: 94 from ASCII, 94 from Latin-1, 56 Greek and 64 Cyrillic. The space is
// left out, so tests that look for ink need no exception for it.
std::vector<uint32_t> test_code_points() {
    std::vector<uint32_t> cps;
    for (uint32_t c = 0x21; c < 0x7f; ++c)
        cps.push_back(c);
    for (uint32_t c = 0xa1; c <= 0xff; ++c)
        if (c != 0xad)
            cps.push_back(c); // the soft hyphen is invisible by design
    for (uint32_t c = 0x391; c <= 0x3c9; ++c)
        if (c != 0x3a2)
            cps.push_back(c); // unassigned
    for (uint32_t c = 0x410; c <= 0x44f; ++c)
        cps.push_back(c);
    return cps;
}

} // namespace

// --- face names, flags and sizes ---------------------------------------------------------------

TEST(FontFaceName, StyleWordsInTableOrder) {
    struct row {
        const char* name;
        const char* family;
        const char* style;
        int32_t weight;
    } rows[] = {
        {"Source Code Pro Semibold", "Source Code Pro", "Semibold", 7},
        {"Foo Extra-Bold", "Foo", "Extra-Bold", 9},
        {"FooBold", "Foo", "Bold", 8},
        {"Bold", "Bold", "", 5},
        {"Fira Code", "Fira Code", "", 5},
        {"DejaVu Sans Book", "DejaVu Sans", "Book", 4},
        {"Foo UltraBlack", "Foo", "UltraBlack", 10},
        {"Foo semi-light", "Foo", "semi-light", 3},
        {"Foo Light", "Foo", "Light", 3},
        {"Foo-Hairline", "Foo", "Hairline", 1},
        {"Foo Ultra", "Foo", "Ultra", 10},
        {"Foo Demi Bold", "Foo", "Demi Bold", 7},
        {"", "", "", 5},
    };
    // The rows cover a blank, a hyphen and no separator before the style word, words that contain
    // a shorter one, such as "Extra-Bold", and names without a style, which must keep weight 5.
    for (const row& r : rows) {
        font_face_name n = parse_font_face_name(r.name);
        EXPECT_EQ(n.family, r.family) << r.name;
        EXPECT_EQ(n.style, r.style) << r.name;
        EXPECT_EQ(n.weight, r.weight) << r.name;
    }
    EXPECT_EQ(font_face_family("Source Code Pro Bold"), "Source Code Pro");
}

TEST(FontFlags, OptionWordsIgnoreAsciiCaseAndOpenWithTheRegistrysBits) {
    // word, option bit, open flag
    struct row {
        const char* word;
        uint32_t option;
        int32_t open;
    } rows[] = {
        {"bold", 0x1, font_bold},
        {"BOLD", 0x1, font_bold},
        {"Italic", 0x10, font_italic},
        {"no_antialias", 0x2, font_no_antialias},
        {"gray_antialias", 0x4, font_gray_antialias},
        {"Subpixel_AntiAlias", 0x8, font_subpixel_antialias},
        {"directwrite", 0x20, font_directwrite},
        {"gdi", 0x40, font_gdi},
        {"no_round", 0x80, font_no_round},
        {"dwrite_cleartype_classic", 0x200, font_dwrite_cleartype_classic},
        {"dwrite_cleartype_natural", 0x400, font_dwrite_cleartype_natural},
        {"no_liga", 0x800, font_no_liga},
        {"NO_CLIG", 0x1000, font_no_clig},
        {"no_calt", 0x2000, font_no_calt},
        {"dlig", 0x4000, font_dlig},
        {"ss00", 0, 0},
        {"ss11", 0, 0},
        {"bold ", 0, 0},
        {"bol", 0, 0},
        {"", 0, 0},
        // Only ASCII letters fold: a dotted capital I is not an "i".
        {"\xc4\xb0talic", 0, 0},
    };
    // Each word goes through both steps, from word to option bit and from there to open flag.
    // Italic shows why both are checked: its option bit is 0x10 but its open flag is 2. Words that
    // are not known give 0 in both.
    for (const row& r : rows) {
        SCOPED_TRACE(r.word);
        EXPECT_EQ(font_option_flag(r.word), r.option);
        EXPECT_EQ(open_font_flags(font_option_flag(r.word)), r.open);
    }
    // The stylistic sets are consecutive bits: n = 1 gives 0x8000 and n = 10 gives 0x8000 << 9 =
    // 0x1000000. Upper case is used here so that folding is tested along with the numbers.
    for (int n = 1; n <= 10; ++n) {
        char word[8];
        std::snprintf(word, sizeof word, "SS%02d", n);
        EXPECT_EQ(font_option_flag(word), 0x8000u << (n - 1)) << word;
        EXPECT_EQ(open_font_flags(0x8000u << (n - 1)), 0x8000 << (n - 1)) << word;
    }
    EXPECT_EQ(font_option_flag("ss10"), 0x1000000u);
    // The unused bit and the password bit never reach the registry.
    EXPECT_EQ(open_font_flags(0x100 | 0x2000000), 0);
}

TEST(FontSize, NotFiniteOrNotPositiveOpensAt11AndSizesAreCapped) {
    struct row {
        float in, out;
    } rows[] = {{0, 11},     {-3, 11},   {NAN, 11}, {INFINITY, 11}, {-INFINITY, 11},
                {1e6f, 500}, {500, 500}, {14, 14},  {0.5f, 0.5f}};
    for (const row& r : rows)
        EXPECT_EQ(sanitize_font_size(r.in), r.out) << r.in;
    // The cap has to reach the registry's key as well as the size at which the font itself was
    // opened, for both kinds of font.
    font_ref a(open_font("DejaVu Sans Mono", 1e6f, font_gdi));
    EXPECT_EQ(a->size(), 500);
    EXPECT_EQ(gdi(a.font)->pixel_size(), 500);
    font_ref shaping(open_font("DejaVu Sans Mono", 1e6f, 0));
    EXPECT_EQ(static_cast<direct_write_font*>(shaping->font())->em_size(), 500);
    font_ref b(open_font("DejaVu Sans Mono", NAN, 0));
    font_ref c(open_font("DejaVu Sans Mono", 0, 0));
    // NAN and 0 both become 11 before the lookup, so the two requests must share one object and
    // not merely have equal sizes.
    EXPECT_EQ(b.font, c.font);
    EXPECT_EQ(b->size(), 11);
}

// The entries are recomputed from the formula with rounding to the nearest integer. For 128 the
// exponent 1.8 gives 73.75, stored as 74, and its inverse gives 173.9, stored as 174.
TEST(TextGamma, TablesFollowTheirExponents) {
    const text_gamma_tables& t = text_gamma();
    for (int i : {0, 1, 64, 128, 200, 255}) {
        EXPECT_EQ(t.linear[i], std::min(255, int(std::pow(i / 255.0f, 1.8f) * 255 + 0.5f))) << i;
        EXPECT_EQ(t.encode[i], std::min(255, int(std::pow(i / 255.0f, 1 / 1.8f) * 255 + 0.5f)))
            << i;
    }
    // The first 256 bytes lead to linear light and the other 256 back. An exponent above 1
    // therefore darkens the middle in the first half and brightens it in the second, while 255
    // stays fixed in both.
    uint8_t g[512];
    make_text_gamma_table(1.4f, g);
    EXPECT_EQ(g[255], 255);
    EXPECT_EQ(g[256 + 255], 255);
    EXPECT_LT(g[128], 128);
    EXPECT_GT(g[256 + 128], 128);
}

// --- the FreeType font ---------------------------------------------------------------------------

// ours × 64 equals hb-shape's advances over FreeType with the same load flags, glyph for glyph.
static void expect_advances_like_hb_shape(const char* face, const std::vector<int>& sizes,
                                          int32_t flags, int32_t load_flags) {
    std::vector<uint32_t> cps = test_code_points();
    // Builds the list that hb-shape takes, "U+0021,U+0022,...", in the order of the code points,
    // so that positions in the list can serve as indexes later.
    std::string unicodes;
    for (uint32_t c : cps) {
        char u[16];
        std::snprintf(u, sizeof u, "%sU+%04X", unicodes.empty() ? "" : ",", c);
        unicodes += u;
    }
    for (int px : sizes) {
        font_ref f(open_font(face, float(px), flags | font_gdi));
        // Without this check a missing face would be replaced by a fallback, and the comparison
        // would run on a font that nobody asked for.
        ASSERT_EQ(gdi(f.font)->family_name(), face);
        ASSERT_EQ(gdi(f.font)->load_flags(), load_flags);
        run_ptr run(f->font()->measure(cps.data(), uint32_t(cps.size())));
        // A font size of 64 × px makes hb-shape report advances in 1/64 pixel. Kerning and
        // ligatures are switched off so that each character keeps its plain advance and its own
        // cluster.
        std::string json = shell("hb-shape --font-funcs=ft --font-ppem=" + std::to_string(px) +
                                 " --font-size=" + std::to_string(64 * px) +
                                 " --ft-load-flags=" + std::to_string(load_flags) +
                                 " --features=-kern,-liga,-clig,-calt --no-glyph-names -O json '" +
                                 gdi(f.font)->file() + "' --unicodes=" + unicodes);
        // A code point that is absent from the tool's output keeps -1 and shows up as a mismatch
        // below.
        std::vector<long> hb(cps.size(), -1);
        for (size_t at = json.find("\"cl\":"); at != std::string::npos;
             at = json.find("\"cl\":", at + 1)) {
            long cluster = -1, dx, dy, ax = -1;
            // Reads the fields in the fixed order in which they are expected after "cl". The
            // cluster number is the index of the code point, and it is range-checked before it is
            // used to write.
            if (std::sscanf(json.c_str() + at, "\"cl\":%ld,\"dx\":%ld,\"dy\":%ld,\"ax\":%ld",
                            &cluster, &dx, &dy, &ax) == 4 &&
                cluster >= 0 && size_t(cluster) < hb.size())
                hb[size_t(cluster)] = ax;
        }
        const glyph_run_entry* e = run->entries();
        for (size_t i = 0; i < cps.size(); ++i) {
            // A run stores positions, not advances, so an advance is the distance to the next
            // entry; the last glyph is measured against the run's width.
            float next = i + 1 < cps.size() ? e[i + 1].x : run->width;
            // Times 64 and rounded, to compare whole units of 1/64 pixel and not floats.
            ASSERT_EQ(long(std::lround((next - e[i].x) * 64)), hb[i])
                << face << " " << px << " px U+" << std::hex << cps[i];
        }
    }
}

// The 33 sizes from 8 to 40 are compared one by one, because hinted advances are rounded for each
// size and need not grow in proportion. Load flags 0 are FreeType's default.
TEST(GdiFont, AdvancesAgreeWithHbShapeSans) {
    std::vector<int> sizes;
    for (int px = 8; px <= 40; ++px)
        sizes.push_back(px);
    expect_advances_like_hb_shape("DejaVu Sans", sizes, 0, 0);
}

TEST(GdiFont, AdvancesAgreeWithHbShapeMono) {
    std::vector<int> sizes;
    for (int px = 8; px <= 40; ++px)
        sizes.push_back(px);
    expect_advances_like_hb_shape("DejaVu Sans Mono", sizes, 0, 0);
}

TEST(GdiFont, AdvancesAgreeWithHbShapeSerif) {
    std::vector<int> sizes;
    for (int px = 8; px <= 40; ++px)
        sizes.push_back(px);
    expect_advances_like_hb_shape("DejaVu Serif", sizes, 0, 0);
}

// FreeType keeps the load target in bits 16 to 19: 2 is the monochrome render mode and 3 the
// horizontal LCD one. The antialias flags of the request must select them, since hinting, and with
// it the advance, can depend on the target.
TEST(GdiFont, AdvancesAgreeWithHbShapeMonoAndLcdTargets) {
    expect_advances_like_hb_shape("DejaVu Sans", {9, 14, 23}, font_no_antialias, 2 << 16);
    expect_advances_like_hb_shape("DejaVu Serif", {9, 14, 23}, font_subpixel_antialias, 3 << 16);
}

// Fixed numbers that need no outside tool: 576 / 64 is 9 pixels for "a" and 896 / 64 is 14 for
// "W".
TEST(GdiFont, MeasuredAt14PxLikeFreeTypeDefault) {
    font_ref f(open_font("DejaVu Sans", 14, font_gdi));
    run_ptr run(f->font()->shape_utf8(reinterpret_cast<const uint8_t*>("aW"), 2));
    ASSERT_EQ(run->count, 2u);
    EXPECT_EQ(run->entries()[1].x * 64, 576);
    EXPECT_EQ((run->width - run->entries()[1].x) * 64, 896);
}

// This font's runs name glyphs by code point, so 0x61 is "a" itself. The second glyph starts
// exactly where "a" alone would end, which also shows that no kerning is applied between the two.
TEST(GdiFont, RunOfAbHasCodePointIdsAndSummedWidths) {
    font_ref f(open_font("DejaVu Sans", 14, font_gdi));
    run_ptr ab(f->font()->shape_utf8(reinterpret_cast<const uint8_t*>("ab"), 2));
    run_ptr a(f->font()->shape_utf8(reinterpret_cast<const uint8_t*>("a"), 1));
    run_ptr b(f->font()->shape_utf8(reinterpret_cast<const uint8_t*>("b"), 1));
    ASSERT_EQ(ab->count, 2u);
    EXPECT_EQ(ab->entries()[0].glyph, 0x61u);
    EXPECT_EQ(ab->entries()[1].glyph, 0x62u);
    EXPECT_EQ(ab->entries()[0].x, 0);
    EXPECT_EQ(ab->entries()[1].x, a->width);
    EXPECT_EQ(ab->entries()[1].extra, 1u);
    EXPECT_EQ(ab->width, a->width + b->width);
    font_metrics m = f->font()->metrics();
    // The run is as high as ascent and descent together. With a line gap of 0 the registry's line
    // height comes to the same value.
    EXPECT_EQ(ab->height, m.ascent + m.descent);
    EXPECT_EQ(m.line_gap, 0);
    EXPECT_EQ(f->line_height(), m.ascent + m.descent);
}

TEST(GdiFont, MalformedUtf8ShapesReplacementCharacters) {
    font_ref f(open_font("DejaVu Sans", 14, font_gdi));
    // "a", a stray continuation byte, a truncated three-byte sequence, "b": U+FFFD per maximal
    // subpart, as Python's decode('utf-8', 'replace') gives.
    const char text[] = "a\x80\xe2\x82"
                        "b";
    // The literal is split before the "b" because b is a hex digit and would otherwise be read as
    // part of the escape. The size is reduced by one to leave out the closing NUL.
    run_ptr run(f->font()->shape_utf8(reinterpret_cast<const uint8_t*>(text), sizeof text - 1));
    ASSERT_EQ(run->count, 4u);
    EXPECT_EQ(run->entries()[1].glyph, 0xfffdu);
    EXPECT_EQ(run->entries()[2].glyph, 0xfffdu);
    EXPECT_EQ(run->entries()[3].glyph, 0x62u);
    EXPECT_GT(run->width, 0);
}

// The character takes four bytes in UTF-8 and would take two units in UTF-16, yet it must come out
// as a single entry with its full code point.
TEST(GdiFont, CodePointAboveBmpIsOneGlyph) {
    font_ref f(open_font("Droid Sans Fallback", 14, font_gdi));
    const char text[] = "\xf0\x9f\x98\x80"; // U+1F600
    run_ptr run(f->font()->shape_utf8(reinterpret_cast<const uint8_t*>(text), 4));
    ASSERT_EQ(run->count, 1u);
    EXPECT_EQ(run->entries()[0].glyph, 0x1f600u);
}

// Three glyphs at scale 2 must share a single extra size. Going back to scale 1 uses the size the
// font was opened with, so the count stays at 1.
TEST(GdiFont, ScaleTwoMakesOneExtraSizeAndReusesIt) {
    font_ref f(open_font("DejaVu Sans Mono", 14, font_gdi));
    pixels tile(200, 100, 0xff000000u);
    for (uint32_t c : {'a', 'b', 'c'})
        f->font()->rasterize(c, 4, 4, 2, tile.buffer);
    EXPECT_EQ(gdi(f.font)->scaled_size_count(), 1u);
    f->font()->rasterize('d', 4, 4, 1, tile.buffer);
    EXPECT_EQ(gdi(f.font)->scaled_size_count(), 1u);
}

TEST(GdiFont, FitFontHeightTakesNearestLineHeightTiesToLarger) {
    // Line height grows by 1.25 px per pixel of size (rounded down), as a font's might.
    auto line = [](int32_t px) { return int32_t(px * 1.25); };
    // At scale 1 the starting size already has the wanted height.
    EXPECT_EQ(fit_font_height(10, 1.0, line), 10);
    EXPECT_EQ(fit_font_height(10, 0.5, line), 10); // the fit only grows
    // target 18.75: 15 → 18, 16 → 20: 15 is nearest.
    EXPECT_EQ(fit_font_height(10, 1.5, line), 15);
    // target 25: 20 → 25 exactly.
    EXPECT_EQ(fit_font_height(10, 2.0, line), 20);
    // Ties go to the larger size: heights 10, 10, 12 with target 11 → the last one at distance 1.
    // Heights 10, 10, 12, 12, 14 from size 1 with target 11: sizes 1 to 4 are all 1 away, 5 is
    // 3 away, so the search stops at 4.
    auto steps = [](int32_t px) { return px < 3 ? 10 : px < 5 ? 12 : 14; };
    EXPECT_EQ(fit_font_height(1, 1.1, steps), 4);
}

// --- faces, pinned to the test fonts -------------------------------------------------------------

TEST(FontFaces, ExistenceAgreesWithFcList) {
    for (const char* face : {"DejaVu Sans Mono", "DejaVu Sans Bold", "dejavu sans", "Foo",
                             "Consolas", "system", "DejaVu Serif"}) {
        // fc-list reads the name as a family pattern and prints full names, the same two
        // properties that the code under test combines.
        std::string listed = shell(std::string("fc-list '") + face + "' fullname");
        bool exists = false;
        std::string key = font_name_key(face);
        // Does the prefix comparison a second time, on the tool's text: 9 is the length of
        // "fullname=", and the name ends at the next comma or line end. A full name shorter than
        // the key compares unequal, so it cannot count as a match.
        for (size_t at = listed.find("fullname="); at != std::string::npos;
             at = listed.find("fullname=", at + 1)) {
            size_t end = listed.find_first_of(",\n", at);
            std::string full = listed.substr(at + 9, end - at - 9);
            if (font_name_key(full).compare(0, key.size(), key) == 0)
                exists = true;
        }
        EXPECT_EQ(font_face_exists(face), exists) << face;
    }
    // Fixed answers besides the comparison, so that the test cannot pass with both sides wrong
    // about the pinned fonts. "DejaVu Sans Bold" is no family, but it resolves to one because its
    // style word is bold.
    EXPECT_TRUE(font_face_exists("DejaVu Sans Mono"));
    EXPECT_TRUE(font_face_exists("dejavu sans"));
    EXPECT_FALSE(font_face_exists("DejaVu Sans Bold")); // a full name, not a family
    EXPECT_EQ(resolve_font_face("DejaVu Sans Mono"), "DejaVu Sans Mono");
    EXPECT_EQ(resolve_font_face("DejaVu Sans Bold"), "DejaVu Sans");
    EXPECT_EQ(resolve_font_face("dejavu sans"), "dejavu sans");
    EXPECT_EQ(resolve_font_face("Foo"), "");
    EXPECT_EQ(resolve_font_face("Consolas"), "");
    EXPECT_EQ(resolve_font_face("DejaVu Sans Light"), ""); // a style other than bold falls back
    EXPECT_FALSE(font_face_exists(std::string("\xff\xfe")));
}

// The expected families are asked from fc-match at run time, so the test follows whatever the
// pinned configuration names as its generic fonts. An empty answer stops the test, since nothing
// could be compared with it.
TEST(FontFaces, FallbacksAreFontconfigsGenericFamilies) {
    std::string mono = shell("fc-match -f '%{family[0]}' monospace");
    std::string sans = shell("fc-match -f '%{family[0]}' sans-serif");
    ASSERT_FALSE(mono.empty());
    // Both kinds of font are opened, as each creates its face in its own code and must reach the
    // same family.
    for (int32_t flags : {0, int32_t(font_gdi)}) {
        font_ref foo(open_font("Foo", 12, flags));
        EXPECT_EQ(family_of(foo.font), mono);
        font_ref consolas(open_font("Consolas", 12, flags));
        EXPECT_EQ(family_of(consolas.font), mono);
        font_ref system(open_font("system", 12, flags));
        EXPECT_EQ(family_of(system.font), sans);
        EXPECT_EQ(system->face(), "Segoe UI");
        font_ref bold(open_font("DejaVu Sans Bold", 12, flags));
        EXPECT_EQ(family_of(bold.font), "DejaVu Sans");
    }
    // The family name is "DejaVu Sans" for the regular face too, so only the file name shows that
    // the bold face was really opened.
    font_ref bold(open_font("DejaVu Sans Bold", 12, font_gdi));
    EXPECT_NE(gdi(bold.font)->file().find("Bold"), std::string::npos);
    font_ref shaping_bold(open_font("DejaVu Sans Bold", 12, 0));
    EXPECT_NE(static_cast<direct_write_font*>(shaping_bold->font())->face_file(0).find("Bold"),
              std::string::npos);
}

// --- the registry --------------------------------------------------------------------------------

TEST(FontRegistry, EqualRequestsShareOneFont) {
    // Counts are compared with this starting value, since fonts held elsewhere in the process may
    // already be listed.
    size_t before = font_registry_size();
    cached_font* a = open_font("system", 11, 0);
    cached_font* b = open_font("system", 11, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->ref_count(), 2);
    EXPECT_EQ(a->flags(), font_directwrite);
    cached_font* g = open_font("system", 11, font_gdi);
    EXPECT_NE(g, a);
    EXPECT_EQ(g->flags(), font_gdi);
    // Three requests add two entries: the shared one with two references and the separate one for
    // font_gdi.
    EXPECT_EQ(font_registry_size(), before + 2);
    uint64_t serial = a->serial();
    EXPECT_NE(serial, g->serial());
    release_font(a);
    EXPECT_EQ(font_registry_size(), before + 2);
    release_font(b);
    release_font(g);
    EXPECT_EQ(font_registry_size(), before);
    // The first font is gone by now, so this is a new object. It may land at the old address, but
    // its serial has to be higher.
    cached_font* again = open_font("system", 11, 0);
    EXPECT_GT(again->serial(), serial);
    release_font(again);
    release_font(nullptr);
}

// The loop changes size and flags with i, which makes three different keys for one name, yet a
// single line is expected. "CONSOLAS" shows that the fallback is chosen without regard to case, so
// a missing Consolas is not replaced by itself; the installed face must log nothing.
TEST(FontRegistry, MissingFaceLogsOncePerName) {
    log_capture log;
    // Names no other test opens, since the line is written once per process.
    for (int i = 0; i < 3; ++i)
        release_font(open_font("Foo Missing", float(10 + i), i));
    release_font(open_font("CONSOLAS", 10, 0));
    release_font(open_font("DejaVu Sans", 10, 0));
    // Must stop the test on a wrong count, because the next checks index the lines.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0],
              "font face \"Foo Missing\" could not be found, defaulting to \"Courier New\"");
    EXPECT_EQ(log.lines[1],
              "font face \"CONSOLAS\" could not be found, defaulting to \"Courier New\"");
}

TEST(FontRegistry, AnyBytesOpenAFont) {
    // Passed on as a C string, the first name ends at its NUL, so the font sees the single byte
    // 0xff, which is not valid UTF-8. The others are a name far beyond the 31 characters used for
    // lookups, and an empty one.
    for (std::string name : {std::string("\xff\x00zz", 4), std::string(300, 'x'), std::string()}) {
        cached_font* f = open_font(name.c_str(), 12, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_GT(f->line_height(), 0);
        release_font(f);
    }
    // A null face takes the same path as "system".
    release_font(open_font(nullptr, 12, 0));
}

// --- the glyph cache -----------------------------------------------------------------------------

TEST(GlyphCache, TileSizes) {
    struct row {
        float line_height, scale;
        int32_t c;
    } rows[] = {{15, 1, 32}, {15, 2, 64}, {12, 1, 32}, {11, 1, 16}, {5, 1, 8}, {17, 1.5f, 64}};
    // The tile depends on the line height in device pixels, so 15 at scale 2 needs a larger tile
    // than 15 at scale 1. The rows 11 and 12 sit on either side of a step from 16 to 32.
    for (const row& r : rows)
        EXPECT_EQ(glyph_tile_size(r.line_height, r.scale), r.c) << r.line_height << " " << r.scale;
}

// The fraction of x is split into sixths and rounded down: 0.17 × 6 = 1.02 gives 1, and 0.99 × 6 =
// 5.94 gives 5. A negative x counts from the pixel to its left, so -0.5 has the fraction 0.5 and
// gives 3.
TEST(GlyphCache, VariantsBySubPixelPosition) {
    struct row {
        double x;
        int variant;
    } rows[] = {{10.0, 0}, {10.5, 3}, {10.99, 5}, {10.17, 1}, {-0.5, 3}};
    for (const row& r : rows)
        EXPECT_EQ(glyph_cache::variant_for(r.x), r.variant) << r.x;
}

TEST(GlyphCache, BlankGlyphHasNoVariantsAndSixVariantsDiffer) {
    font_ref f(open_font("DejaVu Sans", 14, font_gdi));
    glyph_cache* cache = f->glyph_cache_for(100);
    const glyph_cache::glyph& blank = cache->lookup(' ');
    // Width 0 marks a variant with nothing to draw.
    for (const glyph_variant& v : blank.variants)
        EXPECT_EQ(v.width, 0);
    const glyph_cache::glyph& l = cache->lookup('l');
    // The comparison below needs pixels to compare; with empty variants it would say nothing about
    // the shift.
    ASSERT_GT(l.variants[0].width, 0);
    // Variants 0 and 3 are half a pixel apart, so the upright edges of "l" spread differently over
    // the pixels.
    EXPECT_NE(
        std::vector<uint32_t>(l.variants[0].pixels, l.variants[0].pixels + l.variants[0].width),
        std::vector<uint32_t>(l.variants[3].pixels, l.variants[3].pixels + l.variants[3].width));
}

// Grey-mode text through the glyph cache has cairo_show_glyphs' ink box, and, gamma undone, its
// coverage within 2 %.
TEST(GlyphCache, GreyGlyphsMatchCairoShowGlyphs) {
    for (const char* face : {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"})
        for (int px : {9, 14, 22}) {
            font_ref f(open_font(face, float(px), font_gdi | font_gray_antialias));
            const char* text = "Hamburgefonstiv 0123 \xce\xb1\xce\xb2\xd0\x96";
            run_ptr run(
                f->font()->shape_utf8(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
            const int32_t w = 400, h = 60, ox = 10, oy = 10;
            pixels ours(w, h, 0xff000000u);
            // White on opaque black makes each channel a direct reading of the coverage. The
            // origin given here is the top left of the line, not the baseline.
            f->glyph_cache_for(100)->draw(*run, 0xffffffffu, ox, oy, irect{0, 0, w, h},
                                          ours.buffer);

            FT_Library lib;
            ASSERT_EQ(FT_Init_FreeType(&lib), 0);
            // cairo gets the same file, face index and load flags as our font, so differences that
            // remain come from the drawing and not from the choice of face or hinting.
            FT_Face ft;
            ASSERT_EQ(FT_New_Face(lib, gdi(f.font)->file().c_str(), gdi(f.font)->face_index(), &ft),
                      0);
            pixels theirs(w, h, 0xff000000u);
            // cairo draws straight into the vector of this canvas. Its stride is in bytes, hence
            // four times the width, where pixel_buffer counts pixels.
            cairo_surface_t* s = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(theirs.data.data()), CAIRO_FORMAT_ARGB32, w, h,
                w * 4);
            cairo_t* cr = cairo_create(s);
            cairo_font_face_t* cf =
                cairo_ft_font_face_create_for_ft_face(ft, gdi(f.font)->load_flags());
            cairo_set_font_face(cr, cf);
            cairo_set_font_size(cr, px);
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
            cairo_set_font_options(cr, options);
            cairo_set_source_rgb(cr, 1, 1, 1);
            std::vector<cairo_glyph_t> glyphs;
            float ascent = f->font()->metrics().ascent;
            // Two conversions are needed: the run holds code points where cairo wants FreeType
            // glyph indexes, and cairo places glyphs on the baseline, so the ascent is added to
            // the top of the line.
            for (uint32_t i = 0; i < run->count; ++i)
                glyphs.push_back({FT_Get_Char_Index(ft, run->entries()[i].glyph),
                                  ox + run->entries()[i].x, oy + ascent});
            cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
            // Pending drawing must reach the memory before the pixels are read directly.
            cairo_surface_flush(s);
            cairo_font_options_destroy(options);
            cairo_destroy(cr);
            cairo_surface_destroy(s);
            cairo_font_face_destroy(cf);
            FT_Done_Face(ft);
            FT_Done_FreeType(lib);

            irect a = ours.ink(0xff000000u), b = theirs.ink(0xff000000u);
            EXPECT_EQ(a.x0, b.x0) << face << px;
            EXPECT_EQ(a.y0, b.y0) << face << px;
            EXPECT_EQ(a.x1, b.x1) << face << px;
            EXPECT_EQ(a.y1, b.y1) << face << px;
            // Both pictures are grey, so one channel is enough; the green byte is summed over the
            // whole canvas. The totals may differ by 2 %, while the ink boxes must agree to the
            // pixel.
            double sum_ours = 0, sum_theirs = 0;
            for (uint32_t p : ours.data)
                sum_ours += p >> 8 & 0xff;
            for (uint32_t p : theirs.data)
                sum_theirs += p >> 8 & 0xff;
            ASSERT_GT(sum_theirs, 0);
            EXPECT_NEAR(sum_ours / sum_theirs, 1.0, 0.02) << face << px;
        }
}

// The same "M" is drawn three times: whole, with a clip that ends in the middle of its ink, and
// with a clip to the right of it. Cutting must not change the pixels that remain, which the column
// next to the cut checks.
TEST(GlyphCache, ClipCutsAndHalfAlphaBlendsHalfAsStrongly) {
    font_ref f(open_font("DejaVu Sans Mono", 20, font_gdi));
    run_ptr run(f->font()->shape_utf8(reinterpret_cast<const uint8_t*>("M"), 1));
    glyph_cache* cache = f->glyph_cache_for(100);
    pixels whole(60, 40, 0xff000000u), cut(60, 40, 0xff000000u), outside(60, 40, 0xff000000u);
    cache->draw(*run, 0xffffffffu, 10, 5, irect{0, 0, 60, 40}, whole.buffer);
    irect ink = whole.ink(0xff000000u);
    int32_t middle = (ink.x0 + ink.x1) / 2;
    cache->draw(*run, 0xffffffffu, 10, 5, irect{0, 0, middle, 40}, cut.buffer);
    EXPECT_EQ(cut.ink(0xff000000u).x1, middle);
    EXPECT_EQ(cut.at(middle - 1, (ink.y0 + ink.y1) / 2),
              whole.at(middle - 1, (ink.y0 + ink.y1) / 2));
    cache->draw(*run, 0xffffffffu, 10, 5, irect{50, 0, 60, 40}, outside.buffer);
    EXPECT_EQ(outside.ink(0xff000000u).x1, -1);

    // On a white background black text at alpha 0x80 takes about half the linear light away.
    pixels full(60, 40, 0xffffffffu), half(60, 40, 0xffffffffu);
    cache->draw(*run, 0xff000000u, 10, 5, irect{0, 0, 60, 40}, full.buffer);
    cache->draw(*run, 0x80000000u, 10, 5, irect{0, 0, 60, 40}, half.buffer);
    // The light taken away is summed after conversion to linear, because that is where half an
    // alpha means half an effect; the stored bytes are not proportional to light. Alpha 0x80 is
    // 0.502 of full, well inside the tolerance.
    const uint8_t* gamma = f->font()->gamma_table();
    double removed_full = 0, removed_half = 0;
    for (size_t i = 0; i < full.data.size(); ++i) {
        removed_full += 255 - gamma[full.data[i] & 0xff];
        removed_half += 255 - gamma[half.data[i] & 0xff];
    }
    EXPECT_NEAR(removed_half / removed_full, 0.5, 0.03);
}

TEST(GlyphCache, ColourChannelsLandInPlace) {
    font_ref f(open_font("DejaVu Sans Mono", 20, font_gdi));
    run_ptr run(f->font()->shape_utf8(reinterpret_cast<const uint8_t*>("M"), 1));
    pixels p(60, 40, 0xff000000u);
    f->glyph_cache_for(100)->draw(*run, 0xff0000ffu /* opaque red */, 10, 5, irect{0, 0, 60, 40},
                                  p.buffer);
    // Alpha is 0xff in the expected pixels and red lies directly below it, so the largest word is
    // the one with the most red. Green or blue in that pixel would raise it above 0xffff0000.
    uint32_t brightest = 0;
    for (uint32_t px : p.data)
        brightest = std::max(brightest, px);
    EXPECT_EQ(brightest, 0xffff0000u); // red in bits 16-23, nothing in green or blue
}

// --- small-size text -----------------------------------------------------------------------------

TEST(SmallText, BlendCoverageRowEdges) {
    uint8_t full[2] = {255, 0};
    uint32_t row[2] = {0xff000000u, 0xff000000u};
    // Full coverage with white on black ends at 254, not 255, since 255 × 255 >> 8 = 254.
    blend_coverage_row(full, row, 1, 0, 0xffffffffu);
    EXPECT_EQ(row[0], 0xfffefefeu);
    // Only the first pixel needs a reset: the call above covered a single pixel at fraction 0 and
    // left the second one black.
    row[0] = 0xff000000u;
    blend_coverage_row(full, row, 2, 0.5, 0xffffffffu);
    EXPECT_EQ(row[0], 0xff7f7f7fu); // a = 128: 255 × 128 >> 8
    EXPECT_EQ(row[1], 0xff7e7e7eu); // the neighbour takes 127
}

// Takes the rasteriser as the judge of which characters have ink, then asks for their small
// bitmaps with 2 to 6 rows. Shrinking a thin mark such as a full stop must not make it vanish,
// even at a font size of 60.
TEST(SmallText, EveryInkedGlyphHasAWidthAtEveryRowCount) {
    for (int px : {6, 11, 14, 24, 60}) {
        font_ref f(open_font("DejaVu Sans Mono", float(px), font_gdi));
        small_text_renderer* s = f->small_text();
        pixels probe(200, 200, 0xff000000u);
        for (uint32_t cp : test_code_points()) {
            // The canvas is shared by all characters, so ink from the one before has to be cleared
            // first.
            std::fill(probe.data.begin(), probe.data.end(), 0xff000000u);
            f->font()->rasterize(cp, 0, 0, 1, probe.buffer);
            bool inked = probe.ink(0xff000000u).x1 >= 0;
            for (int32_t rows = 2; rows <= 6; ++rows) {
                small_text_renderer::bitmap b = s->glyph(cp, rows);
                if (inked) {
                    ASSERT_GE(b.width, 1) << px << " px U+" << std::hex << cp << " " << rows;
                }
            }
        }
        EXPECT_EQ(s->glyph(' ', 3).width, 0);
    }
}

// The row count is part of what identifies a bitmap: "W" at 3 and at 5 rows are separate and
// differ in width. Asking again for 3 rows must return the same pixels and not a new copy.
TEST(SmallText, RowCountsAreSeparateEntriesAndClippedRunsMakeNoBitmaps) {
    font_ref f(open_font("DejaVu Sans Mono", 14, font_gdi));
    small_text_renderer* s = f->small_text();
    small_text_renderer::bitmap three = s->glyph('W', 3), five = s->glyph('W', 5);
    EXPECT_NE(three.pixels, five.pixels);
    EXPECT_LT(three.width, five.width);
    EXPECT_EQ(s->glyph('W', 3).pixels, three.pixels);

    font_ref g(open_font("DejaVu Sans Mono", 15, font_gdi));
    run_ptr run(g->font()->shape_utf8(reinterpret_cast<const uint8_t*>("Qx"), 2));
    pixels p(100, 40, 0xffffffffu);
    // The text starts at y = 30 while the clip ends at 20, so nothing of it can show.
    g->small_text()->draw(*run, 0xff000000u, 5, 30, 0.25, irect{0, 0, 100, 20}, 3, p.buffer);
    EXPECT_EQ(p.ink(0xffffffffu).x1, -1);
    small_text_renderer::bitmap made = g->small_text()->glyph('Q', 3);
    // Made now, by this call: a fresh glyph is appended to the renderer's arena after 'x'.
    small_text_renderer::bitmap x = g->small_text()->glyph('x', 3);
    EXPECT_LT(static_cast<const void*>(made.pixels), static_cast<const void*>(x.pixels));
}

// --- the raster context --------------------------------------------------------------------------

// Text at scale 0.25 through the context equals the small-text renderer's drawing with `rows`.
static void expect_small_text_rows(float size, int32_t rows) {
    font_ref f(open_font("DejaVu Sans Mono", size, font_gdi));
    pixels through_context(400, 100, 0xffffffffu), direct(400, 100, 0xffffffffu);
    {
        cairo_render_context context(through_context.buffer, irect{0, 0, 400, 100}, 1);
        // The position is scaled too: (16, 16) × 0.25 = (4, 4), which is where the direct drawing
        // below starts.
        context.scale(0.25, 0.25);
        context.draw_text(f.font, {16, 16}, 0xff000000u, "MgMg");
    }
    run_ptr run(f->font()->shape_utf8(reinterpret_cast<const uint8_t*>("MgMg"), 4));
    f->small_text()->draw(*run, 0xff000000u, 4, 4, 0.25, irect{0, 0, 400, 100}, rows,
                          direct.buffer);
    // The pictures must be equal pixel for pixel, so a different row count chosen by the context
    // would show up here.
    EXPECT_EQ(through_context.data, direct.data) << size;
    irect ink = direct.ink(0xffffffffu);
    // The ink has to stay within the given number of rows below the top of the line at y = 4.
    EXPECT_GE(ink.y0, 4);
    EXPECT_LE(ink.y1, 4 + rows);
}

// At scale 0.25 a size of 12 comes to 3 rows. The other two sizes lie outside the range: 40 would
// give 10 and is held at 6, and 4 would give 1 and is raised to 2.
TEST(CairoRenderContextText, SmallScaleUsesRowsFromTheFontSize) {
    expect_small_text_rows(12, 3);
    expect_small_text_rows(40, 6);
    expect_small_text_rows(4, 2);
}

// Drawing a string through the context must equal shaping it and drawing the run through the
// cache. The translation (3, 2) and the position (7, 8) add up to the (10, 10) of the direct call.
TEST(CairoRenderContextText, DrawTextMatchesDrawingTheShapedRun) {
    font_ref f(open_font("DejaVu Sans", 16, font_gdi));
    pixels a(200, 60, 0xffffffffu), b(200, 60, 0xffffffffu);
    {
        cairo_render_context context(a.buffer, irect{0, 0, 200, 60}, 1);
        context.translate(3, 2);
        context.draw_text(f.font, {7, 8}, 0xff202020u, "Text");
    }
    run_ptr run(f->font()->shape_utf8(reinterpret_cast<const uint8_t*>("Text"), 4));
    f->glyph_cache_for(100)->draw(*run, 0xff202020u, 10, 10, irect{0, 0, 200, 60}, b.buffer);
    EXPECT_EQ(a.data, b.data);
    // Two blank canvases would be equal as well, so some ink is required.
    EXPECT_GE(a.ink(0xffffffffu).x1, 0);

    // Scale 2 draws through the font's cache for 200, about twice as large.
    pixels c(400, 120, 0xffffffffu);
    {
        cairo_render_context context(c.buffer, irect{0, 0, 400, 120}, 2);
        context.draw_text(f.font, {0, 0}, 0xff000000u, "Text");
    }
    irect small = a.ink(0xffffffffu), large = c.ink(0xffffffffu);
    // The widths are compared as a ratio with room of 0.2, because hinting and rounding to whole
    // pixels keep it from being exactly 2.
    EXPECT_NEAR(double(large.x1 - large.x0) / (small.x1 - small.x0), 2.0, 0.2);
}

// Three cases share one canvas that must stay white to the end: an empty clip, a transform with a
// huge and a NaN factor, and a null font. The last two also have to return without trouble, since
// neither can be turned into a drawing position.
TEST(CairoRenderContextText, ClipAndAbsurdScalesDrawNothing) {
    font_ref f(open_font("DejaVu Sans", 16, font_gdi));
    pixels p(100, 40, 0xffffffffu);
    {
        cairo_render_context context(p.buffer, irect{0, 0, 100, 40}, 1);
        context.clip_rect(rect{0, 0, 0, 0});
        context.draw_text(f.font, {2, 2}, 0xff000000u, "Text");
    }
    {
        cairo_render_context context(p.buffer, irect{0, 0, 100, 40}, 1);
        context.scale(1e12, NAN);
        context.draw_text(f.font, {2, 2}, 0xff000000u, "Text");
        context.draw_text(nullptr, {2, 2}, 0xff000000u, "Text");
    }
    EXPECT_EQ(p.ink(0xffffffffu).x1, -1);
}

namespace {

// The box of the pixels that are not white and their average red, green and blue.
struct ink_summary {
    // The edges start so far out that the first inked pixel replaces them; an x1 still at -1 means
    // that there was no ink.
    irect box{1 << 30, 1 << 30, -1, -1};
    double red = 0, green = 0, blue = 0;
};

// Expects four-byte pixels with red in bits 16 to 23 and a stride counted in pixels. The averages
// run over inked pixels only, so the amount of white around the glyph does not matter.
ink_summary summarize_ink(const uint32_t* data, int32_t width, int32_t height, int32_t stride) {
    ink_summary s;
    size_t n = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Alpha is masked off, so white counts as background whatever the top byte holds.
            uint32_t p = data[size_t(y) * size_t(stride) + size_t(x)] & 0xffffffu;
            if (p == 0xffffffu)
                continue;
            s.box = {std::min(s.box.x0, x), std::min(s.box.y0, y), std::max(s.box.x1, x + 1),
                     std::max(s.box.y1, y + 1)};
            s.red += p >> 16 & 0xff;
            s.green += p >> 8 & 0xff;
            s.blue += p & 0xff;
            ++n;
        }
    // A canvas without ink keeps averages of 0 instead of dividing by zero.
    if (n)
        s.red /= double(n), s.green /= double(n), s.blue /= double(n);
    return s;
}

} // namespace

// An emoji drawn through the raster context shows in its own colours whatever the text colour,
// as pango-view draws it over the same fonts: about the same ink box and average colour (the
// missing-glyph box would be a black outline).
TEST(CairoRenderContextText, EmojiDrawInTheirOwnColoursLikePango) {
    const std::string emoji = "\xf0\x9f\x91\x8d"; // thumbs up
    // The folder object has to outlive the PNG's use, so it stays in scope for the whole test.
    digest_test::temp_folder dir;
    std::string png = (dir.path() / "emoji.png").string();
    shell("pango-view -q --pixels --hinting=none --font='DejaVu Sans 20px' --margin=4 "
          "--background=white --foreground=black -t '" +
          emoji + "' -o '" + png + "'");
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    // cairo reports a missing or broken PNG through the status of the surface it returns and not
    // with a null pointer.
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(surface);
    // The pixels belong to the surface, so they are summarised before it is destroyed. cairo's
    // stride is in bytes, and dividing by 4 gives pixels.
    ink_summary expected = summarize_ink(
        reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)),
        cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
        cairo_image_surface_get_stride(surface) / 4);
    cairo_surface_destroy(surface);
    ASSERT_GT(expected.box.x1, 0);

    // Flags 0 select the shaping font, unlike the other drawing tests here, which ask for
    // font_gdi.
    font_ref f(open_font("DejaVu Sans", 20, 0));
    pixels drawn(60, 40, 0xffffffffu);
    {
        cairo_render_context context(drawn.buffer, irect{0, 0, 60, 40}, 1);
        context.draw_text(f.font, {4, 4}, 0xff000000u, substring(emoji));
    }
    ink_summary got = summarize_ink(drawn.data.data(), 60, 40, 60);
    // Sizes are compared and not positions, as the two programs place the text differently. Two
    // pixels and 20 of 255 levels leave room for different scaling of the colour bitmap, while
    // black text would miss the averages by far more.
    EXPECT_NEAR(got.box.x1 - got.box.x0, expected.box.x1 - expected.box.x0, 2);
    EXPECT_NEAR(got.box.y1 - got.box.y0, expected.box.y1 - expected.box.y0, 2);
    EXPECT_NEAR(got.red, expected.red, 20);
    EXPECT_NEAR(got.green, expected.green, 20);
    EXPECT_NEAR(got.blue, expected.blue, 20);
}

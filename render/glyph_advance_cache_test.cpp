// The advance cache: which code points group into clusters, how control characters, blanks and
// operator runs are measured and drawn, how glyphs are batched into draw calls, and widths
// against hb-shape's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "direct_write_font.h"
#include "font_registry.h"
#include "font_test_support.h"
#include "glyph_advance_cache.h"
#include "glyph_recording_test_support.h"
#include "unicode.h"
#include "watch_test_support.h"

namespace {

const bool glyph_advance_cache_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);

// A cache of its own over a fresh font reference, so that tests see empty maps.
struct cache_fixture {
    cached_font* font;
    glyph_advance_cache cache;
    cache_fixture(const char* face, float size, int32_t flags = 0)
        : font(open_font(face, size, flags)), cache(font) {}
    ~cache_fixture() { release_font(font); }
};

float width_of(glyph_advance_cache& cache, std::u32string_view pieces_alone) {
    float w = 0;
    for (char32_t c : pieces_alone)
        w += cache.char_advance(c)->width;
    return w;
}

} // namespace

TEST(GlyphAdvanceCache, ClustersOfMarksFlagsModifiersAndJoiners) {
    struct row {
        std::u32string text;
        std::vector<std::u32string> clusters; // the multi-code-point clusters, in order
        std::u32string alone;                 // the code points measured alone
    } rows[] = {
        {U"e\u0301x", {U"e\u0301"}, U"x"},
        {U"\U0001F1E9\U0001F1EA", {U"\U0001F1E9\U0001F1EA"}, U""},
        {U"\U0001F1E9\U0001F1EA\U0001F1EB", {U"\U0001F1E9\U0001F1EA"}, U"\U0001F1EB"},
        {U"\U0001F44D\U0001F3FB!", {U"\U0001F44D\U0001F3FB"}, U"!"},
        {U"\U0001F468\u200D\U0001F469\u0301\u200D\U0001F467\U0001F3FDz",
         {U"\U0001F468\u200D\U0001F469\u0301\u200D\U0001F467\U0001F3FD"},
         U"z"},
        // A joiner ending the text ends the cluster with it.
        {U"a\u200D", {U"a\u200D"}, U""},
        {U"\u0301a", {}, U"\u0301a"}, // a lone mark stands alone
        {U"\t\n", {}, U"\t "},        // tab is itself, line feed a blank
        // Marks of other scripts join their base: Hebrew points, Arabic harakat, a Devanagari
        // vowel sign (a spacing mark) with an anusvara.
        {U"\u05E9\u05B8\u05C1x", {U"\u05E9\u05B8\u05C1"}, U"x"},
        {U"\u0645\u064E\u0631\u0652", {U"\u0645\u064E", U"\u0631\u0652"}, U""},
        {U"\u0915\u093F\u0902a", {U"\u0915\u093F\u0902"}, U"a"},
    };
    for (const row& r : rows) {
        cache_fixture f("DejaVu Sans", 13);
        float width = f.cache.text_width(r.text);
        EXPECT_EQ(f.cache.cluster_count(), r.clusters.size());
        float expected = width_of(f.cache, r.alone);
        for (const std::u32string& c : r.clusters) {
            EXPECT_TRUE(f.cache.has_cluster(c));
            expected += f.cache.cluster_advance(c)->width;
        }
        EXPECT_FLOAT_EQ(width, expected);
        // Drawing groups the same way.
        glyph_recording_context context;
        cache_fixture g("DejaVu Sans", 13);
        g.cache.draw_text(context, 0, 0, 0xff000000u, r.text, false, 0);
        EXPECT_EQ(g.cache.cluster_count(), r.clusters.size());
    }
}

// ESC is measured and drawn as the text <0x1b>, at a quarter of the colour's alpha.
TEST(GlyphAdvanceCache, ControlCharactersShowTheirCode) {
    cache_fixture f("DejaVu Sans", 13);
    glyph_run* code = f.font->font()->shape_utf8(reinterpret_cast<const uint8_t*>("<0x1b>"), 6);
    EXPECT_EQ(f.cache.char_advance(0x1b)->width, code->width);
    EXPECT_EQ(f.cache.text_width(U"\x1b"), code->width);
    glyph_recording_context context;
    f.cache.draw_text(context, 5, 7, 0xf0102030u,
                      U"a\x1b"
                      U"b",
                      false, 0);
    ASSERT_EQ(context.glyph_calls.size(), 3u);
    EXPECT_EQ(context.glyph_calls[1].c, 0x3c102030u); // alpha 0xf0 / 4
    ASSERT_EQ(context.glyph_calls[1].glyphs.size(), 6u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(context.glyph_calls[1].glyphs[i].glyph, code->entries()[i].glyph);
    EXPECT_EQ(context.glyph_calls[0].c, 0xf0102030u);
    EXPECT_EQ(context.glyph_calls[2].c, 0xf0102030u);
    EXPECT_FLOAT_EQ(context.glyph_calls[1].origin.x, 5 + f.cache.char_advance('a')->width);
    EXPECT_FLOAT_EQ(context.glyph_calls[2].origin.x,
                    5 + f.cache.char_advance('a')->width + code->width);
    EXPECT_EQ(context.glyph_calls[2].origin.y, 7);
    free_glyph_run(code);
    EXPECT_FALSE(is_control_character('\t'));
    EXPECT_FALSE(is_control_character('\n'));
    EXPECT_TRUE(is_control_character(0x7f));
    EXPECT_TRUE(is_control_character(0x9f));
    EXPECT_FALSE(is_control_character(0xa0));
}

// In a monospace font an operator such as -> is shaped whole when drawn (so that ligatures can
// form) but measured as two characters.
TEST(GlyphAdvanceCache, OperatorRunsAreOneClusterWhenDrawnInMonospace) {
    cache_fixture mono("DejaVu Sans Mono", 13);
    cache_fixture sans("DejaVu Sans", 13);
    EXPECT_TRUE(mono.cache.monospace());
    EXPECT_FALSE(sans.cache.monospace());
    float width = mono.cache.text_width(U"a->b");
    EXPECT_EQ(mono.cache.cluster_count(), 0u);
    EXPECT_FLOAT_EQ(width, width_of(mono.cache, U"a->b"));
    glyph_recording_context context;
    mono.cache.draw_text(context, 0, 0, 0xff000000u, U"a->b", false, 0);
    EXPECT_TRUE(mono.cache.has_cluster(U"->"));
    EXPECT_EQ(mono.cache.cluster_count(), 1u);
    sans.cache.draw_text(context, 0, 0, 0xff000000u, U"a->b", false, 0);
    EXPECT_EQ(sans.cache.cluster_count(), 0u);
}

// Every distinct operator run of a file would otherwise stay for the life of the process: the
// kept runs are bounded in number and in code points, and runs dropped draw the same when met
// again.
TEST(GlyphAdvanceCache, OperatorRunsAreBounded) {
    cache_fixture mono("DejaVu Sans Mono", 13);
    glyph_recording_context first, again, sink;
    mono.cache.draw_text(first, 0, 0, 0xff000000u, U"a->b", false, 0);
    // 4096 distinct runs of twelve operator characters.
    for (uint32_t bits = 0; bits < 4096; ++bits) {
        std::u32string run = U"x";
        for (int i = 0; i < 12; ++i)
            run += (bits >> i & 1) ? U'+' : U'-';
        mono.cache.draw_text(sink, 0, 0, 0xff000000u, run, false, 0);
        ASSERT_LE(mono.cache.cluster_count(), glyph_advance_cache::max_operator_runs);
    }
    EXPECT_FALSE(mono.cache.has_cluster(U"->"));
    mono.cache.draw_text(again, 0, 0, 0xff000000u, U"a->b", false, 0);
    ASSERT_EQ(again.glyph_calls.size(), first.glyph_calls.size());
    for (size_t i = 0; i < first.glyph_calls.size(); ++i) {
        ASSERT_EQ(again.glyph_calls[i].glyphs.size(), first.glyph_calls[i].glyphs.size());
        for (size_t g = 0; g < first.glyph_calls[i].glyphs.size(); ++g) {
            EXPECT_EQ(again.glyph_calls[i].glyphs[g].glyph, first.glyph_calls[i].glyphs[g].glyph);
            EXPECT_FLOAT_EQ(again.glyph_calls[i].glyphs[g].x, first.glyph_calls[i].glyphs[g].x);
        }
    }
    // Long runs: their code points are bounded too.
    cache_fixture fresh("DejaVu Sans Mono", 13);
    const size_t length = 1000;
    for (uint32_t k = 0; k < 100; ++k) {
        std::u32string run(length, U'=');
        run[k] = U'!';
        fresh.cache.draw_text(sink, 0, 0, 0xff000000u, run, false, 0);
        ASSERT_LE(fresh.cache.cluster_count() * length,
                  glyph_advance_cache::max_operator_code_points);
    }
}

// 40 glyphs of one colour are drawn as 32 and 8; a colour change forces a call; a run of 32 or
// more is drawn on its own.
TEST(GlyphAdvanceCache, GlyphsAreBatchedByColourAndCount) {
    cache_fixture f("DejaVu Sans", 13);
    std::u32string forty(40, U'x');
    glyph_recording_context context;
    f.cache.draw_text(context, 10, 20, 0xff112233u, forty, false, 0);
    ASSERT_EQ(context.glyph_calls.size(), 2u);
    EXPECT_EQ(context.glyph_calls[0].glyphs.size(), 32u);
    EXPECT_EQ(context.glyph_calls[1].glyphs.size(), 8u);
    float x = f.cache.char_advance('x')->width;
    EXPECT_FLOAT_EQ(context.glyph_calls[1].origin.x, 10 + 32 * x);
    EXPECT_FLOAT_EQ(context.glyph_calls[0].width, 32 * x);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_FLOAT_EQ(context.glyph_calls[0].glyphs[i].x, i * x);
        EXPECT_EQ(context.glyph_calls[0].glyphs[i].extra, 0u);
    }

    glyph_recording_context blanks;
    f.cache.draw_text(blanks, 0, 0, 0xff000000u, U"a \x01 b", true, 0xff0000ffu);
    // a, dot, <0x01>, dot, b: every change of colour is a call of its own.
    ASSERT_EQ(blanks.glyph_calls.size(), 5u);
    std::vector<color> colours;
    for (auto& call : blanks.glyph_calls)
        colours.push_back(call.c);
    EXPECT_EQ(colours, (std::vector<color>{0xff000000u, 0xff0000ffu, 0x3f000000u, 0xff0000ffu,
                                           0xff000000u}));

    cache_fixture mono("DejaVu Sans Mono", 13);
    glyph_recording_context operators;
    std::u32string rule = U"ab" + std::u32string(40, U'=');
    mono.cache.draw_text(operators, 0, 0, 0xff000000u, rule, false, 0);
    ASSERT_EQ(operators.glyph_calls.size(), 2u);
    EXPECT_EQ(operators.glyph_calls[0].glyphs.size(), 2u);
    EXPECT_EQ(operators.glyph_calls[1].glyphs.size(), 40u);
    EXPECT_FLOAT_EQ(operators.glyph_calls[1].origin.x, width_of(mono.cache, U"ab"));
}

// With show_spaces a blank is drawn as U+00B7 in the space colour and still advances by the
// blank's width; without it nothing is drawn for it. A lone line feed draws nothing.
TEST(GlyphAdvanceCache, ShowSpacesDrawsMiddleDots) {
    cache_fixture f("DejaVu Sans", 13);
    glyph_recording_context shown, hidden, feed;
    f.cache.draw_text(shown, 0, 0, 0xff000000u, U"a b", true, 0xff808080u);
    f.cache.draw_text(hidden, 0, 0, 0xff000000u, U"a b", false, 0xff808080u);
    f.cache.draw_text(feed, 0, 0, 0xff000000u, U"\n", true, 0xff808080u);
    EXPECT_TRUE(feed.glyph_calls.empty());
    ASSERT_EQ(shown.glyph_calls.size(), 3u);
    ASSERT_EQ(shown.glyph_calls[1].glyphs.size(), 1u);
    EXPECT_EQ(shown.glyph_calls[1].glyphs[0].glyph, f.cache.char_advance(0xb7)->entries()[0].glyph);
    EXPECT_EQ(shown.glyph_calls[1].c, 0xff808080u);
    float a = f.cache.char_advance('a')->width, blank = f.cache.char_advance(' ')->width;
    EXPECT_FLOAT_EQ(shown.glyph_calls[1].width, blank);
    EXPECT_FLOAT_EQ(shown.glyph_calls[2].origin.x, a + blank);
    ASSERT_EQ(hidden.glyph_calls.size(), 1u);
    ASSERT_EQ(hidden.glyph_calls[0].glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(hidden.glyph_calls[0].glyphs[1].x, a + blank);
}

// The width of ASCII lines is the sum of hb-shape's advances without kerning and ligatures.
TEST(GlyphAdvanceCache, AsciiWidthsEqualHbShapeAdvances) {
    std::vector<std::string> lines;
    for (const char* path : {"/usr/include/stdlib.h", "/usr/share/common-licenses/GPL-2"}) {
        std::ifstream in(path);
        std::string line;
        while (lines.size() < 80 && std::getline(in, line))
            if (!line.empty() && line.size() < 160 && line.find('\t') == std::string::npos)
                lines.push_back(line);
        if (lines.size() < 40)
            continue;
    }
    std::string path = ::testing::TempDir() + "advance_cache_lines.txt";
    {
        std::ofstream out(path);
        for (const std::string& l : lines)
            out << l << '\n';
    }
    for (const char* face : {"DejaVu Sans", "DejaVu Sans Mono"}) {
        cache_fixture f(face, 15);
        auto* font = static_cast<direct_write_font*>(f.font->font());
        std::istringstream out(watch_test::shell(
            "hb-shape --font-funcs=ft --font-ppem=15 --font-size=960 --ft-load-flags=2 "
            "--no-glyph-names --features=-kern,-liga,-clig,-calt -O json '" +
            font->face_file(0) + "' --text-file='" + path + "'"));
        std::string json;
        for (const std::string& line : lines) {
            ASSERT_TRUE(std::getline(out, json));
            long sum = 0;
            for (size_t at = json.find("\"ax\":"); at != std::string::npos;
                 at = json.find("\"ax\":", at + 1))
                sum += std::atol(json.c_str() + at + 5);
            char_buffer buffer;
            EXPECT_EQ(std::lround(f.cache.text_width(utf8_to_utf32_buffer(line, buffer)) * 64), sum)
                << face << ": " << line;
        }
    }
    std::remove(path.c_str());
}

// Hostile text: a 10^5-code-point line and ten thousand marks on one base.
TEST(GlyphAdvanceCache, LongLinesAndManyMarks) {
    cache_fixture f("DejaVu Sans Mono", 12);
    std::u32string line;
    for (int i = 0; i < 20000; ++i)
        line += U"a\u0301-> ";
    glyph_recording_context context;
    EXPECT_GT(f.cache.text_width(line), 0);
    f.cache.draw_text(context, 0, 0, 0xff000000u, line, true, 0xff808080u);
    EXPECT_FALSE(context.glyph_calls.empty());
    std::u32string marks = U"e" + std::u32string(10000, U'\u0301');
    EXPECT_EQ(f.cache.text_width(marks), f.cache.cluster_advance(marks)->width);
    f.cache.draw_text(context, 0, 0, 0xff000000u, marks, false, 0);
}

TEST(GlyphAdvanceCache, OneCachePerFontKeptUntilExit) {
    cached_font* font = open_font("DejaVu Sans", 9.5f, 0);
    glyph_advance_cache* cache = glyph_advance_cache_for_font(font);
    EXPECT_EQ(glyph_advance_cache_for_font(font), cache);
    EXPECT_EQ(cache->font(), font);
    EXPECT_EQ(font->ref_count(), 2);
    EXPECT_EQ(cache->line_height(), int32_t(std::ceil(font->line_height())));
    release_font(font);
    EXPECT_EQ(font->ref_count(), 1); // the cache's own reference
}

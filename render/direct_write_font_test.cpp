// The shaping font against HarfBuzz's own command-line shaper over the same font files, and its
// fallback faces against fontconfig's command-line tools.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "digest_test_support.h"
#include "direct_write_font.h"
#include "font_registry.h"
#include "font_test_support.h"
#include "glyph_cache.h"
#include "log.h"
#include "unicode.h"
#include "watch_test_support.h"

namespace {

using watch_test::shell;

const bool direct_write_font_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);

using run_ptr = glyph_run_ptr;

// The shaping font behind a request (every request without "gdi" gets one here).
direct_write_font* shaping_font(const font_ref& f) {
    auto* font = dynamic_cast<direct_write_font*>(f->font());
    if (!font)
        std::abort();
    return font;
}

run_ptr shape(cached_font* f, const std::string& utf8) {
    return run_ptr(
        f->font()->shape_utf8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
}

struct hb_glyph {
    long g, cl, dx, dy, ax;
};

// One line of hb-shape's JSON output.
std::vector<hb_glyph> parse_hb_json(const std::string& line) {
    std::vector<hb_glyph> glyphs;
    for (size_t at = line.find("{\"g\":"); at != std::string::npos;
         at = line.find("{\"g\":", at + 1)) {
        hb_glyph g{};
        long ay = 0;
        if (std::sscanf(line.c_str() + at,
                        "{\"g\":%ld,\"cl\":%ld,\"dx\":%ld,\"dy\":%ld,\"ax\":%ld,\"ay\":%ld", &g.g,
                        &g.cl, &g.dx, &g.dy, &g.ax, &ay) == 6)
            glyphs.push_back(g);
    }
    return glyphs;
}

std::string hb_shape_command(const std::string& file, int px, const std::string& features,
                             const char* funcs = "ft") {
    return std::string("hb-shape --font-funcs=") + funcs + " --font-ppem=" + std::to_string(px) +
           " --font-size=" + std::to_string(64 * px) + " --ft-load-flags=2 --no-glyph-names" +
           (features.empty() ? "" : " --features=" + features) + " -O json '" + file + "'";
}

// Lines from real files and generated Greek, Cyrillic and combining-mark lines (fixed seed).
std::vector<std::string> sample_lines() {
    std::vector<std::string> lines;
    auto take = [&](const char* path, size_t count) {
        std::ifstream in(path);
        std::string line;
        size_t taken = 0;
        while (taken < count && std::getline(in, line)) {
            if (line.empty() || line.size() > 160 || line.find('\t') != std::string::npos)
                continue;
            lines.push_back(line);
            ++taken;
        }
    };
    take("/usr/include/stdio.h", 60);
    take("/usr/include/string.h", 30);
    take("/usr/share/common-licenses/GPL-3", 40);
    take("/usr/share/common-licenses/Apache-2.0", 20);
    std::mt19937 random(38);
    auto generated = [&](uint32_t first, uint32_t last, const std::vector<uint32_t>& marks) {
        for (int n = 0; n < 10; ++n) {
            ustring text;
            for (int i = 0; i < 48; ++i) {
                if (random() % 7 == 0) {
                    text.push_back(' ');
                    continue;
                }
                text.push_back(first + random() % (last - first + 1));
                if (!marks.empty() && random() % 2 == 0)
                    text.push_back(marks[random() % marks.size()]);
            }
            char_buffer buffer;
            lines.push_back(utf32_to_char_buffer(text, buffer).to_string());
        }
    };
    generated(0x3b1, 0x3c9, {}); // Greek small letters
    generated(0x410, 0x44f, {}); // Cyrillic
    generated('a', 'z',
              {0x300, 0x301, 0x302, 0x303, 0x304, 0x306, 0x307, 0x308, 0x30a, 0x30c, 0x323, 0x327,
               0x328});
    return lines;
}

} // namespace

// Glyph ids, positions, advances and cluster starts equal hb-shape's, line by line, for both faces,
// two sizes and the feature flag sets.
TEST(DirectWriteFont, PrimaryFaceShapesLikeHbShape) {
    std::vector<std::string> lines = sample_lines();
    digest_test::temp_folder dir;
    std::string path = (dir.path() / "lines.txt").string();
    {
        std::ofstream out(path);
        for (const std::string& l : lines)
            out << l << '\n';
    }
    struct feature_set {
        int32_t flags;
        const char* features;
    } sets[] = {{0, ""},
                {font_no_liga, "-liga"},
                {font_no_liga | font_no_clig | font_no_calt, "-liga,-clig,-calt"},
                {font_dlig, "+dlig"}};
    for (const char* face : {"DejaVu Sans", "DejaVu Sans Mono"})
        for (int px : {11, 17})
            for (const feature_set& set : sets) {
                font_ref f(open_font(face, float(px), set.flags));
                ASSERT_EQ(shaping_font(f)->family_name(), face);
                std::istringstream out(
                    shell(hb_shape_command(shaping_font(f)->face_file(0), px, set.features) +
                          " --text-file='" + path + "'"));
                std::string json;
                for (const std::string& line : lines) {
                    ASSERT_TRUE(std::getline(out, json)) << "hb-shape gave fewer lines";
                    std::vector<hb_glyph> hb = parse_hb_json(json);
                    run_ptr run = shape(f.font, line);
                    SCOPED_TRACE(std::string(face) + " " + std::to_string(px) + " " + set.features +
                                 ": " + line);
                    ASSERT_EQ(run->count, hb.size());
                    long pen = 0;
                    long previous_cluster = -1;
                    for (size_t i = 0; i < hb.size(); ++i) {
                        const glyph_run_entry& e = run->entries()[i];
                        EXPECT_EQ(long(e.glyph), hb[i].g) << i;
                        EXPECT_EQ(std::lround(e.x * 64), pen + hb[i].dx) << i;
                        EXPECT_EQ(std::lround(e.y * 64), -hb[i].dy) << i;
                        uint32_t source =
                            hb[i].cl != previous_cluster ? uint32_t(hb[i].cl) : 0xffffffffu;
                        EXPECT_EQ(e.extra, source) << i;
                        previous_cluster = hb[i].cl;
                        pen += hb[i].ax;
                    }
                    EXPECT_EQ(std::lround(run->width * 64), pen);
                    EXPECT_EQ(shaping_font(f)->face_count(), 1u);
                }
            }
}

TEST(DirectWriteFont, LigatureFollowsTheFlagAndMarksCompose) {
    font_ref with(open_font("DejaVu Sans", 14, 0));
    font_ref without(open_font("DejaVu Sans", 14, font_no_liga));
    run_ptr fi = shape(with.font, "fi");
    ASSERT_EQ(fi->count, 1u);
    EXPECT_EQ(fi->entries()[0].extra, 0u);
    run_ptr apart = shape(without.font, "fi");
    ASSERT_EQ(apart->count, 2u);
    EXPECT_EQ(apart->entries()[1].extra, 1u);

    run_ptr acute = shape(with.font, "e\xcc\x81"); // e + U+0301
    ASSERT_EQ(acute->count, 1u);
    EXPECT_EQ(acute->entries()[0].extra, 0u);
    EXPECT_EQ(acute->entries()[0].glyph, shape(with.font, "\xc3\xa9")->entries()[0].glyph);
}

// Han text with a Latin face: the glyphs come from a fallback face, which is the first font of
// fontconfig's sorted list that covers them, with that file's own glyph ids; the face stays and
// rasterises later.
TEST(DirectWriteFont, HanTextFallsBackToFontconfigsFirstCoveringFont) {
    std::istringstream sorted(shell("fc-match -s 'DejaVu Sans:charset=4e2d' file"));
    std::string covering = shell("fc-list ':charset=4e2d' file");
    std::string expected, line;
    while (expected.empty() && std::getline(sorted, line)) {
        std::string file = line.substr(line.find("file=") + 5);
        if (covering.find(file + ":") != std::string::npos)
            expected = file;
    }
    ASSERT_NE(expected.find("DroidSansFallback"), std::string::npos) << expected;

    font_ref f(open_font("DejaVu Sans", 15, 0));
    const std::string text = "a\xe4\xb8\xad\xe6\x96\x87z"; // a 中文 z
    run_ptr run = shape(f.font, text);
    ASSERT_EQ(run->count, 4u);
    const glyph_run_entry* e = run->entries();
    EXPECT_EQ(e[0].glyph >> 16, 0u);
    EXPECT_EQ(e[3].glyph >> 16, 0u);
    uint32_t face = e[1].glyph >> 16;
    ASSERT_GT(face, 0u);
    EXPECT_EQ(e[2].glyph >> 16, face);
    EXPECT_EQ(shaping_font(f)->face_file(face), expected);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(e[i].extra, i);
    EXPECT_LT(e[1].x, e[2].x);
    EXPECT_LT(e[2].x, e[3].x);

    std::vector<hb_glyph> hb =
        parse_hb_json(shell(hb_shape_command(expected, 15, "") + " '\xe4\xb8\xad\xe6\x96\x87'"));
    ASSERT_EQ(hb.size(), 2u);
    EXPECT_EQ(long(e[1].glyph & 0xffff), hb[0].g);
    EXPECT_EQ(long(e[2].glyph & 0xffff), hb[1].g);
    EXPECT_EQ(std::lround((e[2].x - e[1].x) * 64), hb[0].ax);

    // Later text reuses the face; its glyphs rasterise.
    run_ptr again = shape(f.font, "\xe4\xb8\xad");
    EXPECT_EQ(again->entries()[0].glyph, e[1].glyph);
    std::vector<uint32_t> pixels(60 * 30, 0xff000000u);
    pixel_buffer buffer{pixels.data(), 60, 30, 60};
    f->font()->rasterize(e[1].glyph, 2, 2, 1, buffer);
    size_t inked = 0;
    for (uint32_t p : pixels)
        inked += p != 0xff000000u;
    EXPECT_GT(inked, 20u);
}

TEST(DirectWriteFont, SourceIndicesCountCodePoints) {
    font_ref f(open_font("DejaVu Sans", 14, 0));
    std::vector<uint32_t> text = {0x1d400, 'b'}; // a code point above 0xFFFF, then b
    run_ptr run(f->font()->measure(text.data(), 2));
    ASSERT_EQ(run->count, 2u);
    EXPECT_EQ(run->entries()[0].extra, 0u);
    EXPECT_EQ(run->entries()[1].extra, 1u);
}

// Invalid UTF-8 shapes as U+FFFD per maximal subpart, never as an empty text.
TEST(DirectWriteFont, InvalidUtf8ShapesReplacementCharacters) {
    font_ref f(open_font("DejaVu Sans", 14, 0));
    const std::string text = "a\x80\xe2\x82"
                             "b";
    run_ptr run = shape(f.font, text);
    run_ptr expected = shape(f.font, "a\xef\xbf\xbd\xef\xbf\xbd"
                                     "b");
    ASSERT_EQ(run->count, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(run->entries()[i].glyph, expected->entries()[i].glyph) << i;
        EXPECT_EQ(run->entries()[i].extra, i);
    }
    EXPECT_EQ(run->width, expected->width);
    run_ptr latin1 = shape(f.font, "caf\xe9"); // a Latin-1 file name
    EXPECT_EQ(latin1->count, 4u);
    EXPECT_GT(latin1->width, shape(f.font, "caf")->width);
}

TEST(DirectWriteFont, MetricsDesignOrHintedAsTheFlagsSay) {
    // DejaVu Sans: 2048 units per em, ascender 1901, descender -483, line height 2384. At 14 px:
    // ceil(12.995) = 13, ceil(3.30) = 4, ceil(16.297) = 17.
    font_ref design(open_font("DejaVu Sans", 14, 0));
    font_metrics m = design->font()->metrics();
    EXPECT_EQ(m.ascent, 13);
    EXPECT_EQ(m.descent, 4);
    EXPECT_EQ(m.ascent + m.descent + m.line_gap, 17);
    EXPECT_EQ(design->line_height(), 17);
    // GDI-compatible measuring: the hinted metrics of the FreeType font.
    for (int32_t flag :
         {int32_t(font_dwrite_cleartype_classic), int32_t(font_dwrite_cleartype_natural)}) {
        font_ref hinted(open_font("DejaVu Sans", 14, flag));
        font_ref gdi(open_font("DejaVu Sans", 14, font_gdi));
        EXPECT_EQ(hinted->line_height(), gdi->line_height());
        EXPECT_EQ(hinted->font()->metrics().ascent, gdi->font()->metrics().ascent);
        // Advances one by one (shaping kerns pairs, which the FreeType font does not).
        for (char c : std::string("Hamburgefonstiv")) {
            run_ptr a = shape(hinted.font, std::string(1, c)),
                    b = shape(gdi.font, std::string(1, c));
            EXPECT_EQ(a->width, b->width) << c;
        }
    }
}

// No anti-aliasing gives only full or empty pixels; grey gives equal channels; the default gives
// LCD coverage with channels that differ at edges.
TEST(DirectWriteFont, RasterModesFollowTheFlags) {
    struct row {
        int32_t flags;
        bool only_full_or_empty, equal_channels;
    } rows[] = {
        {font_no_antialias, true, true}, {font_gray_antialias, false, true}, {0, false, false}};
    for (const row& r : rows) {
        font_ref f(open_font("DejaVu Sans", 16, r.flags));
        run_ptr run = shape(f.font, "Ag");
        std::vector<uint32_t> pixels(80 * 40, 0xff000000u);
        pixel_buffer buffer{pixels.data(), 80, 40, 80};
        for (uint32_t i = 0; i < run->count; ++i)
            f->font()->rasterize(run->entries()[i].glyph, 4 + run->entries()[i].x, 4, 1, buffer);
        bool full_or_empty = true, equal = true;
        size_t inked = 0;
        for (uint32_t p : pixels) {
            uint32_t red = p >> 16 & 0xff, green = p >> 8 & 0xff, blue = p & 0xff;
            if (p != 0xff000000u)
                ++inked;
            if ((red != 0 && red != 255) || (green != 0 && green != 255))
                full_or_empty = false;
            if (red != green || green != blue)
                equal = false;
        }
        EXPECT_GT(inked, 30u) << r.flags;
        EXPECT_EQ(full_or_empty, r.only_full_or_empty) << r.flags;
        EXPECT_EQ(equal, r.equal_channels) << r.flags;
    }
}

// Hostile text: long lines and a base with ten thousand marks shape without failing.
TEST(DirectWriteFont, LongLinesAndManyMarksShape) {
    font_ref f(open_font("DejaVu Sans Mono", 12, 0));
    std::vector<uint32_t> line(100000);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = "ab\xce\xb1 +"[i % 5] & 0x7f;
    run_ptr long_line(f->font()->measure(line.data(), uint32_t(line.size())));
    EXPECT_EQ(long_line->count, line.size());
    std::vector<uint32_t> marks(10001, 0x301);
    marks[0] = 'e';
    run_ptr stacked(f->font()->measure(marks.data(), uint32_t(marks.size())));
    ASSERT_GT(stacked->count, 0u);
    EXPECT_EQ(stacked->entries()[0].extra, 0u);
    for (uint32_t i = 1; i < stacked->count; ++i)
        EXPECT_EQ(stacked->entries()[i].extra, 0xffffffffu);
}

// A face has no glyph for a tab; it shows as a blank rather than as the missing-glyph box.
TEST(DirectWriteFont, TabShapesAsABlank) {
    font_ref f(open_font("DejaVu Sans", 14, 0));
    run_ptr tab = shape(f.font, "a\tb"), blank = shape(f.font, "a b");
    ASSERT_EQ(tab->count, 3u);
    EXPECT_EQ(tab->entries()[1].glyph, blank->entries()[1].glyph);
    EXPECT_EQ(tab->entries()[1].extra, 1u);
    EXPECT_EQ(tab->width, blank->width);
    EXPECT_EQ(shaping_font(f)->face_count(), 1u);
}

namespace {

// One glyph of pango-view's serialized layout, in display order: its id, advance, offsets (in
// pixels, y downwards) and, at a cluster start, the code-point position of the cluster.
struct pango_glyph {
    long id;
    double width, dx, dy;
    long source; // -1 inside a cluster
};

// Lays each line out with pango-view (a left-to-right paragraph, unhinted, pixel sizes) and reads
// its runs back.
std::vector<std::vector<pango_glyph>> pango_layouts(const std::string& face, int px,
                                                    const std::vector<std::string>& lines,
                                                    const digest_test::temp_folder& dir) {
    std::string script_path = (dir.path() / "flatten.py").string();
    {
        std::ofstream py(script_path);
        py << "import json, sys\n"
              "for path in sys.argv[1:]:\n"
              "    d = json.load(open(path))\n"
              "    text = d['text'].encode('utf-8')\n"
              "    for line in d['output']['lines']:\n"
              "        for run in line['runs']:\n"
              "            for g in run['glyphs']:\n"
              "                at = len(text[:run['offset'] + g['log-cluster']].decode('utf-8'))\n"
              "                start = g.get('is-cluster-start')\n"
              "                print(g['glyph'], g['width'], g.get('x-offset', 0),\n"
              "                      g.get('y-offset', 0), at if start else -1)\n"
              "    print('end 0 0 0 0')\n";
    }
    std::string command, jsons;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string text_path = (dir.path() / ("line" + std::to_string(i) + ".txt")).string();
        std::string json_path = (dir.path() / ("line" + std::to_string(i) + ".json")).string();
        std::ofstream(text_path, std::ios::binary) << lines[i];
        command += "pango-view -q --no-auto-dir --pixels --subpixel-positions --hinting=none "
                   "--hint-metrics=off --font='" +
                   face + " " + std::to_string(px) + "px' --serialize-to='" + json_path + "' '" +
                   text_path + "' && ";
        jsons += " '" + json_path + "'";
    }
    std::istringstream out(shell(command + "python3 '" + script_path + "'" + jsons));
    std::vector<std::vector<pango_glyph>> layouts(1);
    std::string id;
    pango_glyph g{};
    while (out >> id >> g.width >> g.dx >> g.dy >> g.source) {
        if (id == "end") {
            layouts.emplace_back();
            continue;
        }
        g.id = std::stol(id);
        g.width /= 1024;
        g.dx /= 1024;
        g.dy /= 1024;
        layouts.back().push_back(g);
    }
    layouts.pop_back();
    return layouts;
}

} // namespace

// Lines mixing scripts and directions come out in the order, with the glyphs and positions, of
// pango's layout over the same font: each script shaped as itself (Arabic joined, Hebrew points
// placed) and right-to-left text reversed as a whole, numbers in it left to right.
TEST(DirectWriteFont, MixedScriptsAndDirectionsLayOutLikePango) {
    const std::vector<std::string> lines = {
        "abc \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 def", // abc مرحبا def
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.abc",             // שלום.abc
        "abc \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 123 \xd8\xb9\xd8\xa7\xd9\x84\xd9\x85",
        "Hi (\xd7\xa9\xd6\xb8\xd7\x81\xd7\x9c\xd7\x95\xd6\xb9\xd7\x9d) you!", // with points
        "a \xd9\x85\xd9\x8e\xd8\xb1\xd9\x92\xd8\xad\xd9\x8e\xd8\xa8\xd9\x8b\xd8\xa7 b", // harakat
        "\xd7\x90\xd7\x91\xd7\x92 def \xd7\x92\xd7\x93\xd7\x94", // אבג def גדה
        "abc \xce\xb1\xce\xb2\xce\xb3 \xd0\xb3\xd0\xb4\xd0\xb5", // Latin, Greek, Cyrillic
        // Brackets around right-to-left text inside it are mirrored.
        "\xd7\x90\xd7\x91 (\xd7\x92\xd7\x93) \xd7\x94\xd7\x95 ok",
        "x\xe2\x80\xae"
        "abc\xe2\x80\xac"
        "y", // a right-to-left override
    };
    digest_test::temp_folder dir;
    const int px = 20;
    font_ref f(open_font("DejaVu Sans", float(px), 0));
    const long blank = long(shape(f.font, " ")->entries()[0].glyph);
    std::vector<std::vector<pango_glyph>> layouts = pango_layouts("DejaVu Sans", px, lines, dir);
    ASSERT_EQ(layouts.size(), lines.size());
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::vector<pango_glyph>& expected = layouts[n];
        SCOPED_TRACE(line);
        ASSERT_FALSE(expected.empty());
        run_ptr run = shape(f.font, line);
        ASSERT_EQ(run->count, expected.size());
        EXPECT_EQ(shaping_font(f)->face_count(), 1u);
        double pen = 0;
        long cluster = -1;
        for (size_t i = 0; i < expected.size(); ++i) {
            const glyph_run_entry& e = run->entries()[i];
            const pango_glyph& p = expected[i];
            // Our advances are whole 64ths of a pixel, pango's 1024ths.
            double slack = 0.02 + 0.01 * double(i);
            // Pango draws bidi controls as its empty glyph, HarfBuzz as a blank of no width.
            EXPECT_EQ(long(e.glyph), p.id == 0x0fffffff ? blank : p.id) << i;
            EXPECT_NEAR(e.x, pen + p.dx, slack) << i;
            EXPECT_NEAR(e.y, p.dy, 0.02) << i;
            // Pango gives a mark a cluster of its own; here it stays in its letter's cluster
            // (which a right-to-left mark may open, being drawn before its letter). Every spacing
            // glyph is in the cluster of the character pango says it shows.
            if (e.extra != 0xffffffffu)
                cluster = long(e.extra);
            if (p.width > 0) {
                EXPECT_EQ(cluster, p.source) << i;
            }
            pen += p.width;
        }
        EXPECT_NEAR(run->width, pen, 0.02 + 0.01 * double(expected.size()));
    }
}

// Emoji that only the colour bitmap face holds come from that face, shaped with its design
// advances as hb-shape shapes them, and rasterise as colour (premultiplied, on transparent
// pixels) rather than as the missing-glyph box.
TEST(DirectWriteFont, EmojiComeFromTheColourFaceInColour) {
    std::string file = shell("fc-list ':charset=1f44d' file");
    ASSERT_NE(file.find("NotoColorEmoji"), std::string::npos) << file;
    file = file.substr(0, file.find(':'));

    const int px = 20;
    font_ref f(open_font("DejaVu Sans", float(px), 0));
    run_ptr run = shape(f.font, "a\xf0\x9f\x91\x8d"
                                "b"); // a, thumbs up, b
    ASSERT_EQ(run->count, 3u);
    const glyph_run_entry* e = run->entries();
    uint32_t face = e[1].glyph >> 16;
    ASSERT_GT(face, 0u);
    EXPECT_EQ(shaping_font(f)->face_file(face), file);
    std::vector<hb_glyph> hb =
        parse_hb_json(shell(hb_shape_command(file, px, "", "ot") + " '\xf0\x9f\x91\x8d'"));
    ASSERT_EQ(hb.size(), 1u);
    EXPECT_EQ(long(e[1].glyph & 0xffff), hb[0].g);
    EXPECT_EQ(std::lround((e[2].x - e[1].x) * 64), hb[0].ax);
    EXPECT_TRUE(f->font()->has_color_glyph(e[1].glyph));
    EXPECT_FALSE(f->font()->has_color_glyph(e[0].glyph));

    for (double scale : {1.0, 2.0}) {
        const int32_t w = int32_t(60 * scale), h = int32_t(40 * scale);
        std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0);
        pixel_buffer buffer{pixels.data(), w, h, w};
        f->font()->rasterize(e[1].glyph, 4, 4, scale, buffer);
        int32_t x0 = w, x1 = -1, y0 = h, y1 = -1;
        bool yellow = false;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint32_t p = pixels[size_t(y) * size_t(w) + size_t(x)];
                if (!(p >> 24))
                    continue;
                // Premultiplied: no channel above the alpha.
                EXPECT_LE(std::max({p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff}), p >> 24);
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y),
                y1 = std::max(y1, y);
                if ((p >> 16 & 0xff) > (p & 0xff) + 100)
                    yellow = true;
            }
        SCOPED_TRACE(scale);
        EXPECT_TRUE(yellow);
        // The strike is scaled to the em: the ink fills most of the advance and stays in it.
        double advance = (e[2].x - e[1].x) * scale;
        EXPECT_GE(x0, 4 * scale - 1);
        EXPECT_LE(x1, 4 * scale + advance + 1);
        EXPECT_GT(x1 - x0 + 1, 0.7 * advance);
        EXPECT_GT(y1 - y0 + 1, 0.7 * px * scale);
        EXPECT_LT(y1 - y0 + 1, 1.2 * px * scale);
    }
}

// The drawing pass in pixels: a C file in DejaVu Sans Mono 10 pt with the "Lumarin Dawn" colours,
// painted headless, against an independent reference painter (HarfBuzz and cairo through
// tools/text_paint_reference, sharing no code with the view) as ink masks: every ink pixel of one
// must lie within a pixel of ink of the other. Our image, the reference and their difference are
// written to $TMPDIR/lumarin_text_pixels/ for a person to look at. Then a 1080p paint equals the
// same view painted as 16-row clips.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cairo_render_context.h"
#include "font_option_words.h"
#include "layout_token_renderer.h"
#include "png_test_support.h"
#include "px_canvas.h"
#include "px_canvas_font_factory.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "scheme_globals.h"
#include "settings.h"
#include "styler.h"
#include "styler_manager.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "token_storage.h"
#include "ustring.h"
#include "value.h"
#include "view_draw_settings.h"

namespace {

// Returns the folder that gets the images and case files, and creates it on the way. An unset or
// an empty TMPDIR both fall back to /tmp. create_directories accepts a folder that already exists,
// so a repeated run writes over the files of the last one.
std::filesystem::path output_folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path p =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "lumarin_text_pixels";
    std::filesystem::create_directories(p);
    return p;
}

// Only standard output is collected, and the exit status is dropped. If the pipe can't be opened
// the result is empty; json_number then gives -1 for each key, which fails the expectations below,
// so a tool that never ran can't pass as a match.
std::string run_pixels_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char chunk[4096];
    // A short read just goes round again; the loop ends when fread returns 0.
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
        out.append(chunk, n);
    pclose(pipe);
    return out;
}

std::string json_string(const std::u32string& text) {
    std::string out = "\"";
    for (char32_t c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c > 0x7e) {
            char buf[16];
            if (c > 0xffff) {
                char32_t v = c - 0x10000;
                std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", unsigned(0xd800 + (v >> 10)),
                              unsigned(0xdc00 + (v & 0x3ff)));
            } else {
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            }
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// A plain text search, not a parser: the colon must follow the key's closing quote directly, and
// the first match counts. The opening quote in the search string keeps "ours_only" from matching
// inside "pango_ours_only". The 3 skips two quotes and the colon. A missing key gives -1, which
// satisfies neither the "more than 50" nor the "equals 0" checks.
long json_number(const std::string& json, const std::string& key) {
    size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atol(json.c_str() + at + key.size() + 3);
}

// The shipped C syntax and colour scheme, from the source tree's packages.
struct ShippedStyles : ::testing::Test {
    void SetUp() override {
        tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
        buffer_test::run_due_ui_work();
        syntax = loader.get_syntax("Packages/C/C.tmLanguage");
        // Held until SetUp returns, so the check and the compile both run under the guard.
        lexing_guard guard(syntax.get());
        if (!syntax->is_compiled())
            syntax->compile();
        styler =
            stylers.get_styler(substring("Packages/Default/Lumarin Dawn.lumarin-color-scheme"));
    }
    // Runs while the fixture's members still exist; they are destroyed only after TearDown.
    void TearDown() override { buffer_test::run_due_ui_work(); }

    // A view's renderer over `text`, with the appearance the settings JSON gives.
    struct painted_view {
        // Declared before the renderer, and so destroyed after it: the renderer is given a bare
        // pointer to this buffer's token storage.
        SP<TextBuffer> buffer;
        ViewDrawSettings appearance;
        SP<LayoutTokenRenderer> renderer;
    };
    // Builds buffer, appearance and renderer in that order, since each is needed by the next. The
    // fixture's syntax, styler and factory are used, so SetUp must have run. Each pair in folds is
    // a start and an end offset in the text.
    painted_view make_view(const std::u32string& text, const char* settings_json,
                           const std::vector<std::pair<int64_t, int64_t>>& folds) {
        painted_view v;
        v.buffer = make_sp<TextBuffer>(loader.plain_text_syntax(), styler);
        // The buffer is created with the plain text syntax and switched before the insert, so the
        // text arrives with the C syntax already in place.
        v.buffer->storage().set_syntax(syntax);
        v.buffer->insert(0, usubstring(text), true);
        value json;
        EXPECT_TRUE(parse_json(substring(settings_json), json));
        SP<settings> layer = make_sp<settings>();
        // Only keys present in the JSON are set on the layer; for the rest read_settings decides,
        // as with tab_size in most cases below.
        for (auto& [key, member] : json.as_object())
            layer->set(substring(key), member);
        v.appearance.read_settings(*layer, &factory);
        token_renderer_params p;
        p.storage = &v.buffer->storage();
        p.folds = make_sp<FoldData>();
        for (auto [a, b] : folds)
            p.folds->regions.add(SelectionRegion(a, b));
        // The layout values are copied from the same appearance that paint later hands to draw, so
        // measuring and drawing use the same fonts and paddings. p.fonts must have room for as
        // many entries as the appearance holds.
        std::copy(std::begin(v.appearance.fonts), std::end(v.appearance.fonts), p.fonts);
        p.tab_width = v.appearance.tab_width;
        p.word_wrap = v.appearance.word_wrap;
        p.wrap_width = v.appearance.wrap_width;
        p.line_padding_top = v.appearance.line_padding_top;
        p.line_padding_bottom = v.appearance.line_padding_bottom;
        p.indent_subsequent_lines = v.appearance.indent_subsequent_lines;
        v.renderer = make_sp<LayoutTokenRenderer>(p);
        return v;
    }

    // Premultiplied BGRA pixels of the view painted in `clips` (layout rectangles) on the
    // scheme's background.
    std::vector<uint32_t> paint(painted_view& v, int w, int h,
                                const std::vector<layout_rect>& clips) {
        // The channels run from 0 to 1; adding 0.5 before the cut to an integer rounds to nearest,
        // so 0.5 becomes 128. Alpha is full, which makes premultiplied and plain colour values the
        // same here.
        float_color bg = styler->scheme()->globals().background;
        uint32_t background = 0xff000000u | uint32_t(bg.r * 255 + 0.5f) << 16 |
                              uint32_t(bg.g * 255 + 0.5f) << 8 | uint32_t(bg.b * 255 + 0.5f);
        std::vector<uint32_t> pixels(size_t(w) * h, background);
        // Every clip gets its own context and canvas over the same pixels, and nothing is cleared
        // in between, so the results add up to one image. What no clip covers keeps the
        // background.
        for (const layout_rect& clip : clips) {
            pixel_buffer buffer{pixels.data(), w, h, w};
            // The casts drop fractions, so clips should have whole-number edges, as those of both
            // tests do.
            cairo_render_context context(
                buffer, {int(clip.x0), int(clip.y0), int(clip.x1), int(clip.y1)}, 1.0);
            px_canvas canvas(context, false);
            RegionSet none;
            // The size passed is that of the whole image for every clip; only the clip itself
            // varies between calls.
            v.renderer->draw(&canvas, draw_active, clip, {double(w), double(h)}, none, {}, {}, {},
                             {}, v.appearance, nullptr);
        }
        return pixels;
    }

    static void write_png(const std::filesystem::path& path, const std::vector<uint32_t>& px, int w,
                          int h) {
        // Reorders each 0xAARRGGBB word into R, G, B, A bytes. Alpha is written as 255 whatever
        // the pixel holds, as the image starts from an opaque background.
        std::vector<uint8_t> rgba;
        rgba.reserve(px.size() * 4);
        for (uint32_t p : px) {
            rgba.push_back(uint8_t(p >> 16));
            rgba.push_back(uint8_t(p >> 8));
            rgba.push_back(uint8_t(p));
            rgba.push_back(255);
        }
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the reference tool is started on it.
        std::ofstream(path, std::ios::binary) << png_test::encode(w, h, rgba);
    }

    // Must stay ahead of loader and stylers, which are built from it and have to be destroyed
    // before it.
    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
    SyntaxLoader loader{&tree};
    StylerManager stylers{tree};
    SP<Syntax> syntax;
    SP<Styler> styler;
    px_canvas_font_factory factory;
};

} // namespace

// Each case is painted and saved as PNG, then described in a JSON file from which the reference
// tool paints the same text. The tool prints ink counts, and those are what is checked.
TEST_F(ShippedStyles, ACFilePaintsAsTheReferencePainterPaintsIt) {
    // The scheme's bold and italic are turned off ("no_bold", "no_italic"): the reference knows
    // nothing of scopes and draws every run in the regular face.
    struct pixel_case {
        // Also the stem of the case's files in the output folder, so it must be unique.
        const char* name;
        std::u32string text;
        const char* settings;
        // Tab size, family and features tell the reference what the settings string tells our
        // view. The two must be changed together: "-calt" here goes with "no_calt" there, and 4 is
        // given even where the settings leave tab_size out.
        int tab_size;
        const char* family;
        std::vector<const char*> features;
        // Offsets into text: 20 to 31 in the fold case spans "alpha, beta" between the
        // parentheses.
        std::vector<std::pair<int64_t, int64_t>> folds;
        // Also drawn by pango-view (its own shaping, bidi and features): 1 to look at, 2 to
        // compare as well. pango-view takes other faces for Hebrew and Arabic than fontconfig
        // gives per character, so those lines are looked at, not compared.
        int pango = 0;
    } cases[] = {
        {"tabs_at_4",
         U"\tint a;\t// x\n\t\tb = 1;\tc++;",
         R"({"font_face": "DejaVu Sans Mono", "tab_size": 4, "font_options": ["no_bold", "no_italic"]})",
         4,
         "DejaVu Sans Mono",
         {},
         {}},
        {"tabs_at_8",
         U"\tint a;\t// x\n\t\tb = 1;\tc++;",
         R"({"font_face": "DejaVu Sans Mono", "tab_size": 8, "font_options": ["no_bold", "no_italic"]})",
         8,
         "DejaVu Sans Mono",
         {},
         {}},
        {"fold_in_mid_line",
         U"int value = compute(alpha, beta);",
         R"({"font_face": "DejaVu Sans Mono", "font_options": ["no_bold", "no_italic"]})",
         4,
         "DejaVu Sans Mono",
         {},
         {{20, 31}}},
        {"cjk",
         U"// \u4e2d\u6587\u5b57\u7b26 and text",
         R"({"font_face": "DejaVu Sans Mono", "font_options": ["no_bold", "no_italic"]})",
         4,
         "DejaVu Sans Mono",
         {},
         {}},
        {"combining_and_devanagari",
         U"// e\u0301 and \u0915\u094d\u0937\u093f x",
         R"({"font_face": "DejaVu Sans Mono", "font_options": ["no_bold", "no_italic"]})",
         4,
         "DejaVu Sans Mono",
         {},
         {}},
        {"zwj_emoji",
         U"// a \U0001F468\u200D\U0001F469\u200D\U0001F467 b",
         R"({"font_face": "DejaVu Sans Mono", "font_options": ["no_bold", "no_italic"]})",
         4,
         "DejaVu Sans Mono",
         {},
         {}},
        {"hebrew",
         U"// hello \u05e9\u05dc\u05d5\u05dd end",
         R"({"font_face": "DejaVu Sans Mono", "font_options": ["no_bold", "no_italic"]})",
         4,
         "DejaVu Sans Mono",
         {},
         {},
         1},
        {"hebrew_and_arabic",
         U"// hello \u05e9\u05dc\u05d5\u05dd and \u0633\u0644\u0627\u0645 end",
         R"({"font_face": "DejaVu Sans Mono", "font_options": ["no_bold", "no_italic"]})",
         4,
         "DejaVu Sans Mono",
         {},
         {}},
        {"fira_ligatures",
         U"a -> b == c != d",
         R"({"font_face": "Fira Code", "font_options": ["no_bold", "no_italic"]})",
         4,
         "Fira Code",
         {},
         {},
         2},
        {"fira_no_calt",
         U"a -> b == c != d",
         R"({"font_face": "Fira Code", "font_options": ["no_calt", "no_bold", "no_italic"]})",
         4,
         "Fira Code",
         {"-calt"},
         {},
         2},
        {"fira_no_liga",
         U"a -> b == c != d",
         R"({"font_face": "Fira Code", "font_options": ["no_liga", "no_bold", "no_italic"]})",
         4,
         "Fira Code",
         {"-liga"},
         {},
         2},
    };
    std::filesystem::path out = output_folder();
    const std::string script =
        std::string(LUMARIN_SOURCE_DIR) + "/tools/text_paint_reference/text_paint_reference.py";
    for (const pixel_case& c : cases) {
        // The expectations don't stop the loop, so this tells which case a failure belongs to.
        SCOPED_TRACE(c.name);
        painted_view v = make_view(c.text, c.settings, c.folds);
        // Room for three rows of 13 pixels plus 8 spare, 47 in all; the cases have one or two
        // lines.
        const int w = 420, h = 3 * 13 + 8;
        std::vector<uint32_t> px = paint(v, w, h, {{0, 0, double(w), double(h)}});
        std::filesystem::path ours = out / (std::string(c.name) + "_ours.png");
        write_png(ours, px, w, h);
        // Rounded exactly as in paint, so the tool is told the very background bytes that were
        // painted. They go into the JSON as blue, green, red.
        float_color bg = styler->scheme()->globals().background;
        // The inside of a JSON list, with a comma before every element but the first; no features
        // leave it empty and the list becomes []. The names are quoted but not escaped.
        std::string features;
        for (const char* f : c.features)
            features += std::string(features.empty() ? "" : ",") + "\"" + f + "\"";
        std::string folds;
        for (auto [a, b] : c.folds)
            folds += std::string(folds.empty() ? "" : ",") + "[" + std::to_string(a) + "," +
                     std::to_string(b) + "]";
        std::filesystem::path case_file = out / (std::string(c.name) + ".json");
        // The 13s here belong with the one in the image height above.
        std::ofstream(case_file) << "{\"text\": " << json_string(c.text) << ", \"family\": \""
                                 << c.family
                                 << "\", \"pixel_size\": 13, \"line_height\": 13, \"tab_size\": "
                                 << c.tab_size << ", \"marker_width\": 22, \"features\": ["
                                 << features << "], \"folds\": [" << folds
                                 << "], \"pango\": " << (c.pango ? "true" : "false")
                                 << ", \"background\": [" << int(bg.b * 255 + 0.5f) << ", "
                                 << int(bg.g * 255 + 0.5f) << ", " << int(bg.r * 255 + 0.5f)
                                 << "]}";
        std::string verdict =
            run_pixels_command("/usr/bin/python3 '" + script + "' '" + case_file.string() + "' '" +
                               ours.string() + "' '" + (out / c.name).string() + "'");
        // Puts the tool's whole output into the message of any failure below.
        SCOPED_TRACE(verdict);
        // Two blank images would agree perfectly, so both must hold a fair amount of ink before
        // the zeros below mean anything.
        EXPECT_GT(json_number(verdict, "ink_ours"), 50);
        EXPECT_GT(json_number(verdict, "ink_reference"), 50);
        EXPECT_EQ(json_number(verdict, "ours_only"), 0);
        EXPECT_EQ(json_number(verdict, "reference_only"), 0);
        if (c.pango == 2) {
            // The smaller count covers both painters in one check; a missing pango_ink gives -1
            // and fails it.
            long pango_ink =
                std::min(json_number(verdict, "ink_ours"), json_number(verdict, "pango_ink"));
            EXPECT_GT(pango_ink, 50);
            EXPECT_EQ(json_number(verdict, "pango_ours_only"), 0);
            EXPECT_EQ(json_number(verdict, "pango_only"), 0);
        }
    }
}

// No reference painter here: the view is compared with itself, bit for bit, so bold and italic can
// stay on.
TEST_F(ShippedStyles, APaintInSixteenRowClipsEqualsOneWholePaint) {
    std::u32string text;
    const std::u32string lines[] = {U"#include <stdio.h>",
                                    U"/* a comment block that is fairly long */",
                                    U"int main(int argc, char **argv) {",
                                    U"\tfor (int i = 0; i < argc; ++i)",
                                    U"\t\tprintf(\"%s\\n\", argv[i]); // \u4e2d\u6587",
                                    U"\treturn 0;",
                                    U"}",
                                    U""};
    // Fifteen rounds of the eight lines. At 13 pixels a row that is 1560 pixels, more than the
    // image is high, so the text runs past the bottom edge.
    for (int i = 0; i < 120; ++i)
        text += lines[i % std::size(lines)] + U"\n";
    painted_view v = make_view(text, R"({"font_face": "DejaVu Sans Mono", "tab_size": 4})", {});
    const int w = 1920, h = 1080;
    std::vector<uint32_t> whole = paint(v, w, h, {{0, 0, double(w), double(h)}});
    // In two columns too, cut through the text: runs far outside a clip are not drawn, and none
    // of their ink may be lost.
    std::vector<layout_rect> tiles;
    // Bands of 208 pixels start at 0, 208 and so on to 1040, the last cut to 40 pixels by the min.
    // With two columns that makes 12 tiles, which meet without gap or overlap; a gap would show as
    // bare background.
    for (int y = 0; y < h; y += 16 * 13)
        for (auto [x0, x1] : {std::pair{0, 150}, std::pair{150, w}})
            tiles.push_back({double(x0), double(y), double(x1), double(std::min(h, y + 16 * 13))});
    std::vector<uint32_t> tiled = paint(v, w, h, tiles);
    // Fatal on purpose, as the loop below indexes both images by the size of the first.
    ASSERT_EQ(whole.size(), tiled.size());
    // Counted rather than expected pixel by pixel, so a mismatch gives one failure with its
    // extent.
    size_t differing = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        differing += whole[i] != tiled[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    // Two empty paints would be equal too. The top left pixel serves as the background colour for
    // this count.
    size_t ink = 0;
    for (uint32_t p : whole)
        ink += p != whole[0] ? 1 : 0;
    EXPECT_GT(ink, 10000u) << "the text was drawn";
}

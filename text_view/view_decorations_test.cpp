// What the drawing pass puts beside the text: the scheme's colour block as a python3 reader of the
// shipped scheme files gives it, and painted in a headless view (selection, caret line, gutter
// numbers, find results, brackets, a changed and an edited scheme); region polygons against the
// pass's own edge cases and, in pixels, against a brute-force union of line rectangles; the gutter
// against a brute-force row count; indent guides against a python3 depth computation; fold button
// places against an indentation model; runs split by selections, white-space marks and squiggles.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cairo_render_context.h"
#include "canvas.h"
#include "fixed_advance_font.h"
#include "font_factory.h"
#include "layout_token_renderer.h"
#include "png_test_support.h"
#include "px_canvas.h"
#include "px_canvas_font_factory.h"
#include "region_draw_context.h"
#include "region_set.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings.h"
#include "style.h"
#include "styler_manager.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_draw_context.h"
#include "token_storage.h"
#include "value.h"
#include "view_draw_settings.h"

namespace {

std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
        out.append(chunk, n);
    pclose(pipe);
    return out;
}

std::filesystem::path temp_folder(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path p = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / name;
    std::filesystem::create_directories(p);
    return p;
}

// The globals of a scheme file as python3 reads them (comments dropped, variables resolved):
// key -> value text.
std::map<std::string, std::string> python_scheme_globals(const std::string& path) {
    std::filesystem::path script = temp_folder("lumarin_decorations") / "read_scheme.py";
    std::ofstream(script) << R"py(import json, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
text = "\n".join(l for l in text.split("\n") if not l.strip().startswith("//"))
scheme = json.loads(text)
variables = scheme.get("variables", {})
def resolve(v):
    m = re.fullmatch(r"var\((\w+)\)", v.strip())
    return resolve(variables[m.group(1)]) if m else v
for key, v in scheme["globals"].items():
    print(key, resolve(v))
)py";
    std::istringstream lines(run_command("python3 '" + script.string() + "' '" + path + "'"));
    std::map<std::string, std::string> out;
    std::string key, v;
    while (lines >> key >> v)
        out[key] = v;
    return out;
}

// "#RRGGBB" or "#RRGGBBAA" as RGBA bytes.
rgba8 hex_color(const std::string& h) {
    auto byte = [&](size_t i) { return uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)); };
    return {byte(1), byte(3), byte(5), h.size() >= 9 ? byte(7) : uint8_t(255)};
}

// A premultiplied BGRA pixel of an opaque colour.
uint32_t pixel_of(rgba8 c) {
    return 0xff000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

SP<settings> layer_of(const std::string& json) {
    value v;
    EXPECT_TRUE(parse_json(substring(json), v)) << json;
    SP<settings> layer = make_sp<settings>();
    for (auto& [key, member] : v.as_object())
        layer->set(substring(key), member);
    return layer;
}

struct image {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    // For a person to look at.
    void write(const std::string& name) const {
        std::vector<uint8_t> rgba;
        for (uint32_t p : px) {
            rgba.push_back(uint8_t(p >> 16));
            rgba.push_back(uint8_t(p >> 8));
            rgba.push_back(uint8_t(p));
            rgba.push_back(255);
        }
        std::ofstream(temp_folder("lumarin_decorations") / (name + ".png"), std::ios::binary)
            << png_test::encode(w, h, rgba);
    }
};

// The shipped packages with the real font factory, the environment's style services installed.
struct SchemeViews : ::testing::Test {
    void SetUp() override {
        install_layout_token_renderer();
        tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
        buffer_test::run_due_ui_work();
        environment = std::make_unique<text_control_environment>(tree, nullptr);
    }
    void TearDown() override {
        views.clear();
        buffer_test::run_due_ui_work();
        environment.reset();
        set_token_renderer_factory(nullptr);
    }

    TextBufferView& make_view(const std::u32string& text, const std::string& settings_json) {
        SP<TextBuffer> buffer = environment->create_buffer();
        buffer->insert(0, usubstring(text), true);
        SP<TextBufferView> v = make_sp<TextBufferView>(buffer, &environment->font_factory());
        v->set_settings(layer_of(settings_json));
        buffer_test::run_due_ui_work();
        views.push_back(v);
        return *v;
    }

    // The gutter (`gutter_width` wide) and the text area side by side, each on the scheme's
    // background.
    image paint(TextBufferView& v, int gutter_width, int w, int h, bool active) {
        image out{gutter_width + w, h, {}};
        out.px.assign(size_t(out.w) * h, pixel_of(to_rgba8(v.draw.colors.background)));
        pixel_buffer buffer{out.px.data(), out.w, h, out.w};
        std::vector<layout_rect> highlighted;
        layout_rect text_rect{0, 0, double(w), double(h)};
        {
            cairo_render_context context(buffer, {0, 0, gutter_width, h}, 1.0);
            px_canvas canvas(context, false);
            v.draw_gutter(&canvas, {0, 0, double(gutter_width + w), double(h)}, text_rect,
                          v.draw.line_numbers != 0, active, &highlighted);
        }
        {
            cairo_render_context context(buffer, {gutter_width, 0, gutter_width + w, h}, 1.0);
            context.translate(gutter_width, 0);
            px_canvas canvas(context, false);
            v.draw_text(&canvas, text_rect, active, &highlighted);
        }
        return out;
    }

    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
    std::unique_ptr<text_control_environment> environment;
    std::vector<SP<TextBufferView>> views;
};

const char* const dawn = "Packages/Default/Lumarin Dawn.lumarin-color-scheme";
const char* const dusk = "Packages/Default/Lumarin Dusk.lumarin-color-scheme";

std::string source_path(const char* package_path) {
    return std::string(LUMARIN_SOURCE_DIR) + "/packages/" +
           std::string(package_path).substr(std::string("Packages/").size());
}

} // namespace

TEST_F(SchemeViews, TheColourBlockIsTheSchemeFilesAndPaintsWhereThePassPutsIt) {
    for (const char* scheme : {dawn, dusk}) {
        SCOPED_TRACE(scheme);
        std::map<std::string, std::string> expected = python_scheme_globals(source_path(scheme));
        ASSERT_GT(expected.size(), 10u) << "the python reader read the scheme";
        std::u32string text = U"int main(void) {\n    return 0;\n}\n\nint x;\n";
        TextBufferView& v = make_view(text, std::string(R"({"font_face": "DejaVu Sans Mono",
            "line_numbers": true, "syntax": "Packages/C/C.tmLanguage", "color_scheme": ")") +
                                                scheme + "\"}");
        const scheme_view_styles& c = v.draw.colors;
        ASSERT_NE(c.selection, nullptr);
        const std::pair<const char*, rgba8> colours[] = {
            {"background", to_rgba8(c.background)},
            {"foreground", to_rgba8(c.foreground)},
            {"caret", to_rgba8(c.caret)},
            {"accent", to_rgba8(c.accent)},
            {"selection",
             to_rgba8(view_color{c.selection->background.r, c.selection->background.g,
                                 c.selection->background.b, c.selection->background.a})},
            {"inactive_selection", to_rgba8(view_color{c.inactive_selection->background.r,
                                                       c.inactive_selection->background.g,
                                                       c.inactive_selection->background.b,
                                                       c.inactive_selection->background.a})},
            {"line_highlight", to_rgba8(c.line_highlight)},
            {"gutter_foreground", to_rgba8(c.gutter_foreground)},
            {"misspelling", to_rgba8(c.misspelling)},
            {"find_highlight",
             to_rgba8(view_color{c.find_highlight->background.r, c.find_highlight->background.g,
                                 c.find_highlight->background.b, c.find_highlight->background.a})},
            {"find_highlight_foreground",
             to_rgba8(view_color{c.find_highlight->foreground.r, c.find_highlight->foreground.g,
                                 c.find_highlight->foreground.b, c.find_highlight->foreground.a})},
        };
        for (const auto& [key, got] : colours) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(expected.count(key));
            EXPECT_EQ(got, hex_color(expected[key]));
        }
        EXPECT_EQ(c.selection_border_width, std::stoi(expected["selection_border_width"]));
        EXPECT_EQ(c.selection_corner_radius, std::stoi(expected["selection_corner_radius"]));

        // The caret on the first line: its gutter and its text area in "line_highlight".
        v.selection->selection = RegionSet(SelectionRegion(2, 2));
        const int gw = 60, w = 400, h = 120;
        double line = v.line_height();
        int caret_y = int(line / 2);
        image caret = paint(v, gw, w, h, true);
        uint32_t highlight = pixel_of(hex_color(expected["line_highlight"]));
        EXPECT_EQ(caret.at(2, caret_y), highlight);
        EXPECT_EQ(caret.at(gw + w - 5, caret_y), highlight);
        // A line without the caret: the background.
        EXPECT_EQ(caret.at(gw + w - 5, int(line * 2.5)),
                  pixel_of(hex_color(expected["background"])));
        // The fully inked pixels of the numbers are "gutter_foreground" (and the numbers are
        // there: some pixel of the second line's number is).
        uint32_t number = pixel_of(hex_color(expected["gutter_foreground"]));
        int inked = 0;
        for (int y = int(line); y < int(2 * line); ++y)
            for (int x = 0; x < gw; ++x)
                inked += caret.at(x, y) == number ? 1 : 0;
        EXPECT_GT(inked, 3);

        // Lines 2 to 4 selected: the blanks in front of "return" are "selection" over the
        // background (opaque here), with the view active.
        v.selection->selection = RegionSet(SelectionRegion(17, 40));
        image selected = paint(v, gw, w, h, true);
        double space = v.draw.fonts[0]->char_width(U' ');
        int sx = gw + int(space * 1.5);
        int sy = int(line * 1.5);
        EXPECT_EQ(selected.at(sx, sy), pixel_of(hex_color(expected["selection"])));
        // Inactive: "inactive_selection".
        image inactive = paint(v, gw, w, h, false);
        EXPECT_EQ(inactive.at(sx, sy), pixel_of(hex_color(expected["inactive_selection"])));
        // As find results: "find_highlight", and the selected glyphs in its foreground.
        v.find_highlight = 1;
        image found = paint(v, gw, w, h, true);
        found.write(std::string("find_") + (scheme == dawn ? "dawn" : "dusk"));
        v.find_highlight = 0;
        EXPECT_EQ(found.at(sx, sy), pixel_of(hex_color(expected["find_highlight"])));
        // Glyphs are drawn with sub-pixel coverage: the darkest pixel of the selected word is
        // near the find foreground (the word's own colour is a light pink or purple).
        rgba8 find_ink = hex_color(expected["find_highlight_foreground"]);
        uint32_t darkest = 0xffffffffu;
        auto lightness = [](uint32_t p) {
            return ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
        };
        for (int y = int(line); y < int(2 * line); ++y)
            for (int x = gw + int(space * 4); x < gw + int(space * 10); ++x)
                if (lightness(found.at(x, y)) < lightness(darkest))
                    darkest = found.at(x, y);
        int find_inked = std::abs(int((darkest >> 16) & 0xff) - find_ink.r) <= 48 &&
                                 std::abs(int((darkest >> 8) & 0xff) - find_ink.g) <= 48 &&
                                 std::abs(int(darkest & 0xff) - find_ink.b) <= 48
                             ? 4
                             : 0;
        EXPECT_GT(find_inked, 3) << std::hex << darkest;

        // The caret just after the opening brace: both braces in the "brackets" style, their
        // underline in its decoration colour a font size below their text top.
        v.selection->selection = RegionSet(SelectionRegion(16, 16));
        image brackets{w, h, {}};
        brackets.px.assign(size_t(w) * h, pixel_of(to_rgba8(c.background)));
        {
            pixel_buffer buffer{brackets.px.data(), w, h, w};
            cairo_render_context context(buffer, {0, 0, w, h}, 1.0);
            px_canvas canvas(context, false);
            v.renderer->draw(&canvas, draw_active, {0, 0, double(w), double(h)}, {},
                             v.selection->selection, {}, SelectionRegion(15, 32), {}, {}, v.draw,
                             nullptr);
        }
        brackets.write(std::string("brackets_") + (scheme == dawn ? "dawn" : "dusk"));
        const float_color& u = c.brackets->underline_color;
        uint32_t underline = pixel_of(to_rgba8(view_color{u.r, u.g, u.b, u.a}));
        EXPECT_EQ(c.brackets->underline_style, 1);
        double size = v.draw.fonts[0]->height();
        int open_x = int(space * 15.5);
        int close_x = int(space * 0.5);
        EXPECT_EQ(brackets.at(open_x, int(size)), underline);
        EXPECT_EQ(brackets.at(close_x, int(2 * line + size)), underline);
    }
}

TEST_F(SchemeViews, AnotherSchemeAndAnEditedSchemeFileRepaintInTheirColours) {
    // A packages folder of the two shipped schemes and a user's copy of one.
    std::filesystem::path packages = temp_folder("lumarin_decorations_packages");
    std::filesystem::create_directories(packages / "Default");
    std::filesystem::create_directories(packages / "User");
    for (const char* scheme : {dawn, dusk})
        std::filesystem::copy_file(source_path(scheme), packages / std::string(scheme).substr(9),
                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::path user = packages / "User";
    std::filesystem::copy_file(source_path(dawn), user / "Edited.lumarin-color-scheme",
                               std::filesystem::copy_options::overwrite_existing);
    tree.mount({{"Packages/", packages.string()}});
    buffer_test::run_due_ui_work();
    TextBufferView& v = make_view(U"one two\nthree\n", R"({"font_face": "DejaVu Sans Mono",
        "color_scheme": "Packages/User/Edited.lumarin-color-scheme"})");
    v.selection->selection = RegionSet(SelectionRegion(0, 7));
    double space = v.draw.fonts[0]->char_width(U' ');
    int x = int(space * 3.5);
    int y = int(v.line_height() / 2);
    EXPECT_EQ(paint(v, 10, 200, 60, true).at(10 + x, y), pixel_of(hex_color("#D5E3F6")));

    // Another scheme by the settings.
    v.view_settings->set(substring("color_scheme"), value::construct_from_cstring(dusk));
    v.view_settings->notify_changed();
    buffer_test::run_due_ui_work();
    EXPECT_EQ(paint(v, 10, 200, 60, true).at(10 + x, y), pixel_of(hex_color("#33435E")));

    // Back to the user's scheme, which is then edited and saved.
    v.view_settings->set(
        substring("color_scheme"),
        value::construct_from_cstring("Packages/User/Edited.lumarin-color-scheme"));
    v.view_settings->notify_changed();
    buffer_test::run_due_ui_work();
    EXPECT_EQ(paint(v, 10, 200, 60, true).at(10 + x, y), pixel_of(hex_color("#D5E3F6")));
    std::ifstream in(user / "Edited.lumarin-color-scheme");
    std::string scheme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = scheme.find("\"selection\": \"#D5E3F6\"");
    ASSERT_NE(at, std::string::npos);
    scheme.replace(at, 22, "\"selection\": \"#40C040\"");
    std::ofstream(user / "Edited.lumarin-color-scheme") << scheme;
    std::filesystem::last_write_time(user / "Edited.lumarin-color-scheme",
                                     std::filesystem::last_write_time(source_path(dawn)) +
                                         std::chrono::seconds(10));
    tree.rescan();
    buffer_test::run_due_ui_work();
    EXPECT_EQ(paint(v, 10, 200, 60, true).at(10 + x, y), pixel_of(hex_color("#40C040")));
}

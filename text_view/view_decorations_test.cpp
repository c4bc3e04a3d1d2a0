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
#include "glyph_recording_test_support.h"
#include "hunspell_checker.h"
#include "layout_token_renderer.h"
#include "murmur_hash.h"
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
#include "text_scope_selectors.h"
#include "texture_table.h"
#include "token_storage.h"
#include "url_protocol.h"
#include "value.h"
#include "view_draw_settings.h"

namespace {

std::string run_decorations_command(const std::string& command) {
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

std::filesystem::path decorations_folder(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path p = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / name;
    std::filesystem::create_directories(p);
    return p;
}

// The globals of a scheme file as python3 reads them (comments dropped, variables resolved):
// key -> value text.
std::map<std::string, std::string> python_scheme_globals(const std::string& path) {
    std::filesystem::path script = decorations_folder("lumarin_decorations") / "read_scheme.py";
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
    std::istringstream lines(
        run_decorations_command("python3 '" + script.string() + "' '" + path + "'"));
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
        std::ofstream(decorations_folder("lumarin_decorations") / (name + ".png"), std::ios::binary)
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
        // The gutter gives the highlighted lines in the control's coordinates; the text area
        // starts at `gutter_width`.
        for (layout_rect& r : highlighted) {
            r.x0 = std::max(0.0, r.x0 - gutter_width);
            r.x1 -= gutter_width;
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

namespace {

// "res://Packages/..." read from the source tree's packages, delivered at once.
class source_packages_protocol final : public url_protocol {
public:
    const char* scheme() const override { return "res://"; }
    bool read(substring, char_buffer&, uint64_t) override { return false; }
    void read_async(substring url, std::unique_ptr<read_file_callback> callback,
                    uint64_t) override {
        std::string path(url.begin + 6, url.size() - 6);
        std::string file = std::string(LUMARIN_SOURCE_DIR) + "/packages/" + path.substr(9);
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const char* data = in ? bytes.data() : nullptr;
        callback->on_read_async(substring(path), data, bytes.size());
        callback->on_read(substring(path), data, bytes.size());
    }
    bool resolve(substring, char_buffer&) override { return false; }
};

} // namespace

namespace {

// Golden pictures of a C file with everything on, in Dawn and Dusk (run inside the colour test,
// which has the C syntax compiled already).
void golden_pictures(SchemeViews& f) {
    register_url_protocol(std::make_unique<source_packages_protocol>());
    const std::u32string text = U"#include <stdio.h>\n"
                                U"\n"
                                U"/* Count the arguments. */\n"
                                U"int main(int argc, char **argv) {\n"
                                U"    int n = 0;\n"
                                U"    for (int i = 0; i < argc; ++i) {\n"
                                U"        if (argv[i][0] != '-')\n"
                                U"            ++n;\n"
                                U"    }\n"
                                U"    printf(\"%d\\n\", n);\n"
                                U"    return 0;\n"
                                U"}\n"
                                U"static void unused(void) {\n"
                                U"    puts(\"folded away\");\n"
                                U"}\n";
    for (const char* scheme : {dawn, dusk}) {
        std::string name = scheme == dawn ? "dawn" : "dusk";
        SCOPED_TRACE(name);
        TextBufferView& v =
            f.make_view(text, std::string(R"({"font_face": "DejaVu Sans Mono", "font_size": 9,
                "line_numbers": true, "syntax": "Packages/C/C.tmLanguage", "rulers": [44],
                "indent_guide_options": ["draw_normal", "draw_active"],
                "draw_white_space": "selection", "color_scheme": ")") +
                                  scheme + "\"}");
        // The body of the last function folded; the caret inside the loop; a selection over two
        // lines as a second region.
        int64_t body = int64_t(text.find(U"{\n    puts")) + 1;
        SelectionRegion fold(body, int64_t(text.rfind(U"}")));
        v.fold(fold);
        int64_t caret = int64_t(text.find(U"++n"));
        int64_t from = int64_t(text.find(U"n = 0"));
        int64_t to = int64_t(text.find(U"i < argc"));
        RegionSet selection;
        selection.add(SelectionRegion(caret, caret));
        selection.add(SelectionRegion(from, to));
        v.selection->selection = selection;
        buffer_test::run_due_ui_work();
        const int gw = int(std::ceil(v.text_x_offset()));
        image shot = f.paint(v, gw, 320, 196, true);
        // Once more now that the fold marker's image is loaded.
        buffer_test::run_due_ui_work();
        shot = f.paint(v, gw, 320, 196, true);
        std::filesystem::path out = decorations_folder("lumarin_decorations") / ("golden_" + name);
        shot.write("golden_" + name);
        std::filesystem::path golden = std::filesystem::path(LUMARIN_SOURCE_DIR) /
                                       "text_view/testdata" / ("decorations_" + name + ".png");
        if (std::getenv("LUMARIN_UPDATE_GOLDEN"))
            std::filesystem::copy_file(out.string() + ".png", golden,
                                       std::filesystem::copy_options::overwrite_existing);
        std::string differing = run_decorations_command(
            "compare -metric AE '" + out.string() + ".png' '" + golden.string() + "' null: 2>&1");
        EXPECT_EQ(differing, "0") << "see " << out << ".png against " << golden;

        // The fold marker is an image in the fold's cell, drawn in the view and not in a scaled
        // pass (whose run backgrounds are images too, elsewhere).
        struct texture_recorder final : glyph_recording_context {
            std::vector<rect> textures;
            void draw_texture(rect r, texture_ref) override { textures.push_back(r); }
        };
        double marker_x = v.renderer->text_to_layout(fold.begin()).x;
        double marker_end = v.renderer->text_to_layout(fold.end()).x;
        for (draw_flags flags : {draw_active, draw_flags(draw_active | draw_scaled)}) {
            SCOPED_TRACE(flags);
            texture_recorder recorder;
            px_canvas canvas(recorder, false);
            v.renderer->draw(&canvas, flags, {0, 0, 320, 196}, {}, v.selection->selection, {}, {},
                             {}, {}, v.draw, nullptr);
            size_t in_cell = 0;
            for (const rect& r : recorder.textures)
                in_cell += r.x0 >= marker_x && r.x1 <= marker_end ? 1 : 0;
            EXPECT_EQ(in_cell, (flags & draw_scaled) ? 0u : 1u);
        }
    }
    clear_url_protocols();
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

        // A tag and its partner ("int" on the first and on the last line): "tags_foreground",
        // stippled ("tags_options") under their text, nothing under the word between.
        v.selection->selection = RegionSet(SelectionRegion(1, 1));
        image tags{w, h, {}};
        tags.px.assign(size_t(w) * h, pixel_of(to_rgba8(c.background)));
        {
            pixel_buffer buffer{tags.px.data(), w, h, w};
            cairo_render_context context(buffer, {0, 0, w, h}, 1.0);
            px_canvas canvas(context, false);
            v.renderer->draw(&canvas, draw_active, {0, 0, double(w), double(h)}, {},
                             v.selection->selection, {}, {}, SelectionRegion(0, 3),
                             SelectionRegion(34, 37), v.draw, nullptr);
        }
        tags.write(std::string("tags_") + (scheme == dawn ? "dawn" : "dusk"));
        ASSERT_NE(c.tags, nullptr);
        EXPECT_EQ(c.tags->underline_style, 3);
        const float_color& t = c.tags->underline_color;
        EXPECT_EQ(to_rgba8(view_color{t.r, t.g, t.b, t.a}), hex_color(expected["tags_foreground"]));
        uint32_t stipple = pixel_of(hex_color(expected["tags_foreground"]));
        auto inked_under = [&](double row, double from, double to) {
            int n = 0;
            for (int x = int(space * from); x < int(space * to); ++x)
                n += tags.at(x, int(row * line + size)) == stipple ? 1 : 0;
            return n;
        };
        for (double row : {0.0, 4.0}) {
            SCOPED_TRACE(row);
            int n = inked_under(row, 0, 3);
            EXPECT_GE(n, int(space * 3) / 2 - 2);
            EXPECT_LT(n, int(space * 3) - 2) << "stippled, not solid";
        }
        EXPECT_EQ(inked_under(0, 4, 8), 0);
    }
    golden_pictures(*this);
}

TEST_F(SchemeViews, AnotherSchemeAndAnEditedSchemeFileRepaintInTheirColours) {
    // A packages folder of the two shipped schemes and a user's copy of one.
    std::filesystem::path packages = decorations_folder("lumarin_decorations_packages");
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

    // A scope with a background on a wrapped line: the background goes on from the end of a
    // visual line to the right edge, and the next visual line takes it from its start.
    std::ofstream(user / "Wrapped.lumarin-color-scheme") << R"({"globals": {
        "background": "#FFFFFF", "foreground": "#000000"},
        "rules": [{"scope": "text.plain", "background": "#C04040"}]})";
    tree.rescan();
    buffer_test::run_due_ui_work();
    TextBufferView& w = make_view(U"aaaa bbbb cccc dddd eeee\n\nx\n",
                                  R"({"font_face": "DejaVu Sans Mono", "word_wrap": true,
        "wrap_width": 12, "color_scheme": "Packages/User/Wrapped.lumarin-color-scheme"})");
    w.selection->selection = RegionSet(SelectionRegion(27, 27));
    const int width = 300;
    image wrapped = paint(w, 10, width, 120, true);
    wrapped.write("wrapped_background");
    uint32_t red = pixel_of(hex_color("#C04040"));
    double row = w.line_height();
    // The first row ends before x 100 (12 characters at most); the third row is the empty line.
    vec2 second = w.renderer->text_to_layout(12);
    ASSERT_GT(second.y, 0) << "the line wraps";
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        int y = int(row * (r + 0.5));
        EXPECT_EQ(wrapped.at(10 + 150, y), red);
        EXPECT_EQ(wrapped.at(10 + width - 1, y), red);
    }
}

namespace {

// What a recording canvas was asked to draw.
struct drawing {
    struct polygon {
        std::vector<vec2> points;
        uint32_t fill;
        uint32_t stroke;
        float width;
        float radius;
        uint32_t flags;
    };
    struct line {
        vec2 from;
        vec2 to;
        uint32_t color;
        bool dotted;
    };
    std::vector<std::pair<canvas_rect, uint32_t>> rects;
    std::vector<line> lines;
    std::vector<std::vector<vec2>> polylines;
    std::vector<polygon> polygons;
};

class recording_canvas final : public Canvas {
public:
    explicit recording_canvas(drawing& out) : d(out) {}
    void fill_rect(const canvas_rect& r, uint32_t rgba) override { d.rects.push_back({r, rgba}); }
    void fill_rect_exact(const canvas_rect& r, uint32_t rgba) override { fill_rect(r, rgba); }
    void draw_line(vec2 from, vec2 to, uint32_t rgba) override {
        d.lines.push_back({from, to, rgba, false});
    }
    void draw_dotted_line(vec2 from, vec2 to, uint32_t rgba) override {
        d.lines.push_back({from, to, rgba, true});
    }
    void draw_polyline(const vec2* points, uint32_t count, uint32_t, float, float) override {
        d.polylines.emplace_back(points, points + count);
    }
    void draw_polygon(const vec2* points, uint32_t count, uint32_t fill, uint32_t stroke,
                      float width, float radius, uint32_t flags) override {
        d.polygons.push_back({{points, points + count}, fill, stroke, width, radius, flags});
    }
    double device_scale() override { return 1; }

private:
    drawing& d;
};

// A renderer over `text` in a font of advance 10 and size 14 (rows 14 high), tab width 40.
struct fixed_view {
    explicit fixed_view(const std::u32string& text, float wrap = 0,
                        MeasuringFont* measuring = nullptr) {
        buffer = buffer_test::make_buffer();
        buffer->insert(0, usubstring(text), true);
        token_renderer_params p;
        p.storage = &buffer->storage();
        p.folds = make_sp<FoldData>();
        std::fill(std::begin(p.fonts), std::end(p.fonts), measuring ? measuring : &font);
        p.tab_width = 40;
        p.word_wrap = wrap > 0;
        p.wrap_width = wrap;
        renderer = make_sp<LayoutTokenRenderer>(p);
        settings.colors.selection = &selection_style;
        settings.colors.inactive_selection = &selection_style;
        selection_style.background = {0, 0, 1, 1};
    }
    drawing draw(const RegionSet& selection, const std::vector<region_draw_entry>& e,
                 draw_flags flags = draw_active, layout_rect clip = {0, 0, 800, 600}) {
        drawing out;
        recording_canvas canvas(out);
        renderer->draw(&canvas, flags, clip, {}, selection, e, {}, {}, {}, settings, nullptr);
        return out;
    }
    fixed_advance_font font{10, 14};
    SP<TextBuffer> buffer;
    SP<LayoutTokenRenderer> renderer;
    ViewDrawSettings settings;
    Style selection_style;
};

} // namespace

TEST(RegionShapes, EdgeCasesAndPolygonPoints) {
    struct shape_case {
        const char* name;
        int32_t border;
        int32_t radius;
        SelectionRegion region;
        std::vector<vec2> points;
        float stroke;
        float drawn_radius;
    };
    const shape_case cases[] = {
        // a = 1, b = 2.
        {"border 3", 3, 3, {1, 4}, {{9, -1}, {41, -1}, {41, 16}, {9, 16}}, 3, 3},
        // a = b = 1.
        {"border 2", 2, 3, {1, 4}, {{9, -1}, {41, -1}, {41, 15}, {9, 15}}, 2, 3},
        // Half the line height at most.
        {"radius 10 at h 14", 0, 10, {1, 4}, {{10, 0}, {40, 0}, {40, 15}, {10, 15}}, 0, 7},
        // From a line start: the left edge at -1.
        {"line start", 0, 3, {0, 3}, {{-1, 0}, {30, 0}, {30, 15}, {-1, 15}}, 0, 3},
        // A user's scheme out of range: width within 0..4, radius within 0..10.
        {"width 400", 400, -5, {1, 4}, {{8, -2}, {42, -2}, {42, 16}, {8, 16}}, 4, 0},
        // Middle of one line to the middle of the next: steps on both sides.
        {"two lines",
         0,
         0,
         {3, 10},
         {{30, 0}, {70, 0}, {70, 15}, {30, 15}, {30, 29}, {-1, 29}, {-1, 14}, {30, 14}},
         0,
         0},
        // Three full lines of equal ends merge into one right edge.
        {"equal lines", 0, 0, {0, 21}, {{-1, 0}, {70, 0}, {70, 43}, {-1, 43}}, 0, 0},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixed_view v(U"abcdef\nghijkl\nmnopqr\nstu");
        v.settings.colors.selection_border_width = c.border;
        v.settings.colors.selection_corner_radius = c.radius;
        drawing canvas = v.draw(RegionSet(c.region), {});
        ASSERT_EQ(canvas.polygons.size(), 1u);
        const drawing::polygon& p = canvas.polygons[0];
        ASSERT_EQ(p.points.size(), c.points.size());
        for (size_t i = 0; i < p.points.size(); ++i) {
            EXPECT_EQ(p.points[i].x, c.points[i].x) << i;
            EXPECT_EQ(p.points[i].y, c.points[i].y) << i;
        }
        EXPECT_EQ(p.width, c.stroke);
        EXPECT_EQ(p.radius, c.drawn_radius);
    }

    // A set drawn with an outline and no fill keeps a pixel-wide outline at border width 0.
    fixed_view v(U"abcdef\n");
    v.settings.colors.selection_border_width = 0;
    RegionSet marked(SelectionRegion(1, 3));
    region_draw_entry outline_only;
    outline_only.outline = 1;
    outline_only.fill_color = {255, 0, 0, 255};
    outline_only.regions = &marked;
    drawing canvas = v.draw(RegionSet(), {outline_only});
    ASSERT_EQ(canvas.polygons.size(), 1u);
    EXPECT_EQ(canvas.polygons[0].width, 1.0f);
    EXPECT_EQ(canvas.polygons[0].fill, 0u);
    EXPECT_EQ(canvas.polygons[0].stroke, 0xff0000ffu);

    // Empty regions: a bar left of the position; at the text's end in overwrite form a blank's
    // width two pixels high under the line.
    RegionSet empties;
    empties.add(SelectionRegion(2, 2));
    empties.add(SelectionRegion(7, 7));
    region_draw_entry marks;
    marks.draw_empty = 1;
    marks.line_color = {0, 255, 0, 255};
    marks.regions = &empties;
    canvas = v.draw(RegionSet(), {marks});
    ASSERT_EQ(canvas.lines.size(), 4u);
    EXPECT_EQ(canvas.lines[0].from.x, 20);
    EXPECT_EQ(canvas.lines[1].from.x, 19);
    EXPECT_EQ(canvas.lines[1].to.y - canvas.lines[1].from.y, 14);
    marks.empty_as_overwrite = 1;
    empties = RegionSet(SelectionRegion(7, 7));
    canvas = v.draw(RegionSet(), {marks});
    ASSERT_EQ(canvas.lines.size(), 2u);
    EXPECT_EQ(canvas.lines[0].to.x - canvas.lines[0].from.x, 10);
    EXPECT_EQ(canvas.lines[1].from.y - canvas.lines[0].from.y, 1);
}

TEST(IndentGuides, DepthsEqualAPythonCountAndDeepLinesDrawOnlyWhatTheClipShows) {
    // Lines of random indentation (blanks and TABs), blank lines among them.
    std::mt19937 random(51);
    std::u32string text;
    std::string python_lines;
    for (int i = 0; i < 40; ++i) {
        std::u32string indent;
        int n = int(random() % 14);
        for (int j = 0; j < n; ++j)
            indent += random() % 4 == 0 ? U'\t' : U' ';
        bool blank = random() % 6 == 0;
        text += indent + (blank ? U"" : U"x = 1;") + U"\n";
    }
    fixed_view v(text);
    v.settings.indent_guide_flags = indent_guide_draw_normal;
    drawing canvas = v.draw(RegionSet(), {});
    // The depth of each line is the number of guides drawn on its rows.
    std::map<int, int> guides;
    for (const drawing::line& l : canvas.lines)
        ++guides[int(l.to.y) / 14 - 1];
    std::filesystem::path file = decorations_folder("lumarin_decorations") / "indent.txt";
    std::ofstream(file, std::ios::binary) << std::string(text.begin(), text.end());
    // Depth: ceil((indent width - 1) / tab width) with blanks of 10 and TABs to the next stop of
    // 40; a blank line takes the depth of the next line with text.
    std::string out = run_decorations_command(R"(python3 -c "
import math, sys
lines = open(sys.argv[1]).read().split('\n')[:-1]
depths = []
for line in lines:
    x = 0
    for c in line:
        if c == ' ': x += 10
        elif c == '\t': x = (math.floor((x + 0.001) / 40) + 1) * 40
        else: break
    depths.append(None if line.strip() == '' else max(0, math.ceil((x - 1) / 40)))
below = 0
for i in reversed(range(len(depths))):
    if depths[i] is None: depths[i] = below
    else: below = depths[i]
print(' '.join(map(str, depths)))
" ')" + file.string() + "'");
    std::istringstream expected(out);
    int row = 0;
    int depth = 0;
    while (expected >> depth) {
        SCOPED_TRACE(row);
        EXPECT_EQ(guides[row], depth);
        ++row;
    }
    EXPECT_EQ(row, 40);

    // The table: 8, 7 and 4 blanks; a blank line between two lines of depth 2; the first line of
    // a block starts its new level 2 pixels down.
    fixed_view t(U"a\n        b\n       c\n\n        d\n    e\n");
    t.settings.indent_guide_flags = indent_guide_draw_normal;
    canvas = t.draw(RegionSet(), {});
    std::vector<std::tuple<int, double, double>> drawn;
    for (const drawing::line& l : canvas.lines)
        drawn.push_back({int(l.from.y) / 14, l.from.x, l.from.y - (int(l.from.y) / 14) * 14});
    const std::vector<std::tuple<int, double, double>> table = {{1, 0, 2},  {1, 40, 2}, {2, 0, 0},
                                                                {2, 40, 0}, {3, 0, 0},  {3, 40, 0},
                                                                {4, 0, 0},  {4, 40, 0}, {5, 0, 0}};
    EXPECT_EQ(drawn, table);

    // 300,000 blanks: the depth saturates and only the levels the clip shows are drawn.
    std::u32string deep(300000, U' ');
    fixed_view d(U"a\n" + deep + U"b\n");
    d.settings.indent_guide_flags = indent_guide_draw_normal;
    canvas = d.draw(RegionSet(), {}, draw_active, {0, 0, 400, 100});
    EXPECT_GE(canvas.lines.size(), 10u);
    EXPECT_LE(canvas.lines.size(), 13u);
    canvas = d.draw(RegionSet(), {}, draw_active, {2621000, 0, 2621600, 100});
    // Levels up to 65,535 at 40 pixels: the last guide stands at 2,621,360.
    double rightmost = 0;
    for (const drawing::line& l : canvas.lines)
        rightmost = std::max(rightmost, l.from.x);
    EXPECT_EQ(rightmost, 65534 * 40.0);
}

namespace {

// A gutter renderer that keeps the lines it is handed.
class recording_gutter final : public gutter_renderer {
public:
    struct line {
        double text_top;
        double top;
        double bottom;
        int32_t row;
        bool full;
        bool number;
        int64_t start;
    };
    void draw_line(Canvas*, double text_top, double top, double bottom, int32_t row, bool full,
                   bool number, int64_t start) override {
        lines.push_back({text_top, top, bottom, row, full, number, start});
    }
    float margin_width() const override { return 5; }
    float column_right() const override { return 40; }
    std::vector<line> lines;
};

} // namespace

TEST(Gutter, OneNumberPerLogicalLineAtItsFirstRowAndFoldButtonsAboveDeeperBlocks) {
    std::mt19937 random(7);
    const char32_t* words[] = {
        U"alpha ", U"be ", U"\t", U"  ", U"gamma_delta ", U"x", U"wwwwwwwwwwwwwwwwwwwwwwwww"};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::u32string text;
        int lines = 5 + int(random() % 150);
        for (int i = 0; i < lines; ++i) {
            int n = int(random() % 8);
            for (int j = 0; j < n; ++j)
                text += words[random() % std::size(words)];
            text += U"\n";
        }
        fixed_view v(text, round % 2 ? 90.0f : 0.0f);
        TokenStorage& s = v.buffer->storage();
        if (round % 3 == 2 && s.size() > 20) {
            int64_t a = int64_t(random() % (s.size() - 10));
            v.renderer->params().folds->regions.add(SelectionRegion(a, a + 9));
        }
        uint32_t k = v.renderer->layout_index();
        int32_t rows = 0;
        s.row_of(s.size(), rows);
        // The brute force: every logical line's first row from the layout point of its start;
        // lines folded away entirely are not shown.
        struct expected_line {
            int32_t row;
            double top;
            int64_t start;
        };
        std::vector<expected_line> all;
        for (int32_t r = 0; r <= rows; ++r) {
            int64_t start = s.find_row_start(r);
            const FoldData* folds = v.renderer->fold_data();
            bool hidden = false;
            for (const SelectionRegion& f : folds->regions)
                hidden = hidden || (f.begin() < start && start <= f.end() - 0);
            if (hidden)
                continue;
            all.push_back({r, s.layout_point(k, start).y, start});
        }
        double height = v.renderer->content_size().y;
        // Bands of random height, starting anywhere (also inside a wrapped line).
        for (double y0 = -3; y0 < height; y0 += 5 + double(random() % 40)) {
            layout_rect clip{0, y0, 300, y0 + 7 + double(random() % 50)};
            SCOPED_TRACE(y0);
            recording_gutter gutter;
            std::vector<int64_t> carets;
            std::vector<layout_rect> rects;
            for (const expected_line& e : all)
                if (e.row % 3 == 0)
                    carets.push_back(e.start);
            std::reverse(carets.begin(), carets.end());
            v.renderer->draw_gutter(nullptr, gutter, clip, carets, {}, &rects);
            std::vector<expected_line> want;
            for (size_t i = 0; i < all.size(); ++i) {
                double bottom = i + 1 < all.size() ? all[i + 1].top : height - 1;
                if (all[i].top < clip.y1 && !(bottom < clip.y0))
                    want.push_back(all[i]);
            }
            ASSERT_EQ(gutter.lines.size(), want.size());
            size_t highlighted = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(gutter.lines[i].row, want[i].row);
                EXPECT_EQ(gutter.lines[i].top, want[i].top);
                EXPECT_EQ(gutter.lines[i].start, want[i].start);
                EXPECT_EQ(gutter.lines[i].full, want[i].row % 3 == 0);
                highlighted += gutter.lines[i].full ? 1 : 0;
            }
            EXPECT_EQ(rects.size(), highlighted);
        }
    }

    // Fold buttons: above a deeper block, none for a one-line block, and where text is folded.
    fixed_view f(U"a\n    b\n    c\nd\n    e\nf\n    g\n        h\n        i\nj\n");
    std::vector<fold_button_place> places;
    f.renderer->fold_button_lines({0, 0, 300, 400}, places);
    std::vector<std::tuple<double, int64_t, int>> got;
    for (const fold_button_place& p : places)
        got.push_back({p.y, p.position, p.folded});
    // Line starts: a 0, b 2, c 8, d 14, e 16, f 22, g 24, h 30, i 40, j 50.
    const std::vector<std::tuple<double, int64_t, int>> want = {
        {0, 2, 0}, {70, 24, 0}, {84, 30, 0}};
    EXPECT_EQ(got, want);
    f.renderer->params().folds->regions.add(SelectionRegion(29, 49));
    fixed_view folded(U"a\n    b\n    c\nd\n    e\nf\n    g\n        h\n        i\nj\n");
    folded.renderer->params().folds->regions.add(SelectionRegion(29, 49));
    places.clear();
    folded.renderer->fold_button_lines({0, 0, 300, 400}, places);
    bool marked = false;
    for (const fold_button_place& p : places)
        marked = marked || (p.folded && p.y == 84);
    EXPECT_TRUE(marked);
}

namespace {

// A font of advance 10 and size 14 that keeps the runs it is asked to draw.
class recording_font final : public UnicodeFont {
public:
    recording_font() : UnicodeFont(14) {}
    struct call {
        std::u32string text;
        vec2 at;
        uint32_t color;
        bool spaces;
    };
    float ascent() override { return 11; }
    float descent() override { return 3; }
    float text_width(usubstring run) override { return 10.0f * float(run.size()); }
    glyph_box glyph_bounds(char32_t) override { return {0, 2, 10, 12}; }
    void draw_text(Canvas*, vec2 at, usubstring run, uint32_t rgba, bool spaces,
                   uint32_t) override {
        calls.push_back({std::u32string(run.view()), at, rgba, spaces});
    }
    std::vector<call> calls;

protected:
    float measure_char(char32_t) override { return 10; }
};

} // namespace

TEST(TextRuns, SelectionsWhiteSpaceSquigglesAndMisspellings) {
    // "draw_white_space": "selection" marks blanks only in selected runs, "all" everywhere; a TAB
    // shows a line through the middle of its cell.
    struct white_space_case {
        const char* name;
        uint8_t all;
        uint8_t selection;
        std::vector<bool> spaces; // per drawn run
        size_t tab_marks;
    };
    const white_space_case cases[] = {
        {"none", 0, 0, {false, false, false}, 0},
        {"selection", 0, 1, {false, true, false}, 1},
        {"all", 1, 1, {true, true, true}, 2},
    };
    for (const white_space_case& c : cases) {
        SCOPED_TRACE(c.name);
        recording_font font;
        // Tokens of plain text: "a b" then TAB then "cd" then TAB, with the selection [2, 5).
        fixed_view v(U"a b\tcd\tef", 0, &font);
        v.settings.draw_white_space_all = c.all;
        v.settings.draw_white_space_selection = c.selection;
        drawing d = v.draw(RegionSet(SelectionRegion(2, 5)), {});
        std::vector<bool> spaces;
        for (const recording_font::call& call : font.calls)
            spaces.push_back(call.spaces);
        size_t tab_marks = 0;
        for (const drawing::line& l : d.lines) {
            if (l.from.y == l.to.y && l.from.y == std::floor(7.0)) {
                ++tab_marks;
                // From a pixel inside the TAB's cell to a pixel before its end.
                EXPECT_TRUE((l.from.x == 31 && l.to.x == 39) || (l.from.x == 61 && l.to.x == 79))
                    << l.from.x << " " << l.to.x;
            }
        }
        EXPECT_EQ(tab_marks, c.tab_marks);
        ASSERT_EQ(font.calls.size(), 5u) << "a b, cd split at the selection end, ef";
        EXPECT_EQ(font.calls[0].spaces, c.all != 0);
        EXPECT_EQ(font.calls[2].spaces, c.all || c.selection) << "the selected part of cd";
        EXPECT_EQ(font.calls[3].spaces, c.all != 0);
    }

    // A token partly selected is drawn twice, whole, each time clipped to its own part (the
    // selected part in the selection foreground): in pixels with a real font.
    {
        px_canvas_font_factory factory;
        MeasuringFont* dejavu = factory.get_font("DejaVu Sans Mono", 10, 0);
        fixed_view v(U"abcdefghij\n", 0, dejavu);
        Style red;
        red.foreground = {1, 0, 0, 1};
        RegionSet part(SelectionRegion(3, 6));
        region_draw_entry restyle;
        restyle.style = &red;
        restyle.style_text = 1;
        restyle.regions = &part;
        const int w = 120, h = 20;
        auto paint = [&](const RegionSet& restyled) {
            std::vector<uint32_t> px(size_t(w) * h, 0xffffffffu);
            pixel_buffer buffer{px.data(), w, h, w};
            cairo_render_context context(buffer, {0, 0, w, h}, 1.0);
            px_canvas canvas(context, false);
            restyle.regions = &restyled;
            v.renderer->draw(&canvas, draw_active, {0, 0, double(w), double(h)}, {}, RegionSet(),
                             {restyle}, {}, {}, {}, v.settings, nullptr);
            return px;
        };
        std::vector<uint32_t> partial = paint(part);
        std::vector<uint32_t> plain = paint(RegionSet());
        std::vector<uint32_t> all_red = paint(RegionSet(SelectionRegion(0, 10)));
        double advance = dejavu->char_width(U'a');
        int inside_differs = 0, inside_not_red = 0, outside_not_plain = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                size_t i = size_t(y) * w + x;
                bool inside = x >= std::floor(3 * advance) && x < std::ceil(6 * advance);
                bool edge = std::fabs(x - 3 * advance) < 1 || std::fabs(x - 6 * advance) < 1;
                if (edge)
                    continue;
                if (inside) {
                    inside_differs += partial[i] != plain[i];
                    inside_not_red += partial[i] != all_red[i];
                } else {
                    outside_not_plain += partial[i] != plain[i];
                }
            }
        EXPECT_GT(inside_differs, 10);
        EXPECT_EQ(inside_not_red, 0);
        EXPECT_EQ(outside_not_plain, 0);
    }

    // A squiggle longer than 2,046 pixels ends flat at its right end; in a scaled pass the
    // underline is solid.
    {
        fixed_view v(std::u32string(250, U'q'));
        RegionSet all(SelectionRegion(0, 250));
        region_draw_entry squiggly;
        squiggly.underline = 2;
        squiggly.line_color = {255, 0, 0, 255};
        squiggly.regions = &all;
        drawing d = v.draw(RegionSet(), {squiggly}, draw_active, {0, 0, 4000, 100});
        ASSERT_EQ(d.polylines.size(), 1u);
        const std::vector<vec2>& p = d.polylines[0];
        ASSERT_EQ(p.size(), 1024u);
        EXPECT_EQ(p[1022].x, 2044);
        EXPECT_EQ(p[1023].x, 2500);
        EXPECT_EQ(p[1023].y, p[1022].y);
        EXPECT_EQ(p[0].y, 14 - 2);
        EXPECT_EQ(p[1].y, 14);
        d = v.draw(RegionSet(), {squiggly}, draw_active | draw_scaled, {0, 0, 4000, 100});
        EXPECT_TRUE(d.polylines.empty());
        ASSERT_EQ(d.lines.size(), 1u);
        EXPECT_EQ(d.lines[0].to.x, 2500);
    }

    // A word Hunspell's en_US does not know: squiggly under its own colour in the view, solid and
    // in the misspelling colour when scaled.
    {
        recording_font font;
        fixed_view v(U"the quick browwn fox\n", 0, &font);
        auto checker = make_sp<HunspellChecker>();
        checker->load(substring("/usr/share/hunspell/en_US.dic"), {});
        ASSERT_TRUE(checker->has_dictionary());
        install_text_scope_selectors();
        v.buffer->storage().tokenize_up_to(v.buffer->storage().size());
        v.buffer->storage().set_spelling(checker,
                                         substring(TokenStorage::default_spelling_selector));
        ASSERT_EQ(v.buffer->storage().misspelled_count(), 1);
        v.settings.colors.misspelling = {0, 1, 0, 1};
        drawing d = v.draw(RegionSet(), {});
        ASSERT_EQ(d.polylines.size(), 1u);
        EXPECT_EQ(d.polylines[0].front().x, 100);
        EXPECT_EQ(d.polylines[0].back().x, 160 - 2);
        font.calls.clear();
        d = v.draw(RegionSet(), {}, draw_active | draw_scaled);
        EXPECT_TRUE(d.polylines.empty());
        ASSERT_EQ(d.lines.size(), 1u);
        EXPECT_EQ(d.lines[0].from.x, 100);
        EXPECT_EQ(d.lines[0].color, 0xff00ff00u);
        bool green_word = false;
        for (const recording_font::call& call : font.calls)
            green_word = green_word || (call.text.find(U"browwn") != std::u32string::npos &&
                                        call.color == 0xff00ff00u);
        EXPECT_TRUE(green_word);
    }
}

namespace {
struct model_point {
    double x = 0;
    double y = 0;
};
} // namespace

TEST(RegionShapes, FilledPixelsAreTheUnionOfLineRectanglesOfEveryCharacter) {
    // Border width 0 and radius 0: a region fills its visual lines from the left of its first
    // character to the right of its last, each a line high plus the pixel of the (absent) bottom
    // border. Continuation rows start at x 0, as plain text wraps without indentation. The rounds
    // from 16 on fold text away: a folded stretch shows as its marker, one cell as wide as the
    // marker standing for the fold's first position, and its other characters have no cell.
    std::mt19937 random(1234);
    const char32_t* words[] = {U"ab ", U"cdefg ", U"h ", U"\n", U"ijklmnopq ", U"rs"};
    size_t filled = 0, bridged = 0, folded_rounds = 0, markers_in_line = 0, selected_markers = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::u32string text;
        for (int i = 0, n = 20 + int(random() % 60); i < n; ++i)
            text += words[random() % std::size(words)];
        fixed_view v(text, 100);
        v.settings.colors.selection_border_width = 0;
        v.settings.colors.selection_corner_radius = 0;
        v.settings.colors.selection_corner_style = 0;
        TokenStorage& s = v.buffer->storage();
        RegionSet selection;
        for (int i = 0, n = 1 + int(random() % 4); i < n; ++i) {
            int64_t a = int64_t(random() % (s.size() + 1));
            int64_t b = std::min<int64_t>(s.size(), a + int64_t(random() % 40));
            selection.add(SelectionRegion(a, b));
        }
        // Folds apart from each other (two characters at least between them), 2 to 30 long.
        std::vector<SelectionRegion> folds;
        if (round >= 16) {
            for (int64_t from = int64_t(random() % 20); from + 2 < s.size();
                 from += 3 + int64_t(random() % 50)) {
                int64_t end = std::min<int64_t>(s.size(), from + 2 + int64_t(random() % 29));
                folds.push_back(SelectionRegion(from, end));
                v.renderer->params().folds->regions.add(folds.back());
                from = end;
            }
            folded_rounds += !folds.empty();
        }
        std::vector<int64_t> fold_end(size_t(s.size()) + 1, -1);
        std::vector<bool> hidden(size_t(s.size()) + 1, false);
        for (const SelectionRegion& f : folds) {
            fold_end[size_t(f.begin())] = f.end();
            for (int64_t p = f.begin() + 1; p < f.end(); ++p)
                hidden[size_t(p)] = true;
        }
        const int w = 140, h = 400;
        std::vector<uint32_t> px(size_t(w) * h, 0xffffffffu);
        {
            pixel_buffer buffer{px.data(), w, h, w};
            cairo_render_context context(buffer, {0, 0, w, h}, 1.0);
            px_canvas canvas(context, false);
            v.renderer->draw(&canvas, draw_active, {0, 0, double(w), double(h)}, {}, selection, {},
                             {}, {}, {}, v.settings, nullptr);
        }
        // The brute force: each character's cell. The layout point of a position is where the
        // character before it ends (the end of the row above when a wrap comes between, the next
        // row after a LF), so a cell is found from its end where that is a plain character,
        // from its start before a LF, and a LF's from the cell before it.
        // A fold's marker ends where the position after the fold lies; a fold at the end of a
        // line takes its line feed's place.
        const double marker = fold_marker_image_for(14).reserved;
        // The folds are in the layout: a fold whose marker stands on one row with the text after
        // it spans the marker's width.
        for (const SelectionRegion& f : folds) {
            vec2 a = v.renderer->text_to_layout(f.begin()), b = v.renderer->text_to_layout(f.end());
            if (a.y == b.y && b.x > a.x) {
                EXPECT_EQ(b.x - a.x, marker) << f.begin() << "-" << f.end();
                ++markers_in_line;
            }
        }
        std::vector<model_point> cells(size_t(s.size()));
        std::vector<double> widths(size_t(s.size()), 10);
        // The last cell before p, and whether it is a line feed's.
        int64_t last = -1;
        for (int64_t p = 0; p < s.size(); ++p) {
            if (hidden[size_t(p)])
                continue;
            model_point c;
            bool line_feed = s.char_at(p) == U'\n' && fold_end[size_t(p)] < 0;
            if (fold_end[size_t(p)] >= 0) {
                vec2 e = v.renderer->text_to_layout(fold_end[size_t(p)]);
                c = {e.x - marker, e.y};
                widths[size_t(p)] = marker;
            } else if (!line_feed) {
                bool plain_next = p + 1 < s.size() && !hidden[size_t(p + 1)] &&
                                  (s.char_at(p + 1) != U'\n' || fold_end[size_t(p + 1)] >= 0);
                if (plain_next) {
                    vec2 e = v.renderer->text_to_layout(p + 1);
                    c = {e.x - 10, e.y};
                } else {
                    vec2 a = v.renderer->text_to_layout(p);
                    c = a.x + 10 >= 100 ? model_point{0, a.y + 14} : model_point{a.x, a.y};
                }
            } else if (last >= 0) {
                const model_point& before = cells[size_t(last)];
                bool after_line_feed = s.char_at(last) == U'\n' && fold_end[size_t(last)] < 0;
                c = after_line_feed ? model_point{0, before.y + 14}
                                    : model_point{before.x + widths[size_t(last)], before.y};
            }
            cells[size_t(p)] = c;
            last = p;
        }
        std::vector<uint8_t> model(size_t(w) * h, 0);
        const double line = 14;
        for (const SelectionRegion& r : selection) {
            std::map<double, std::pair<double, double>> rows;
            for (int64_t p = r.begin(); p < r.end(); ++p) {
                if (hidden[size_t(p)])
                    continue;
                selected_markers += fold_end[size_t(p)] >= 0;
                model_point at = cells[size_t(p)];
                double right = at.x + widths[size_t(p)];
                auto [it, fresh] = rows.try_emplace(at.y, at.x, right);
                if (!fresh) {
                    it->second.first = std::min(it->second.first, at.x);
                    it->second.second = std::max(it->second.second, right);
                }
            }
            const std::pair<const double, std::pair<double, double>>* above = nullptr;
            for (auto& row : rows) {
                auto& [top, span] = row;
                double left = std::floor(span.first) == 0 ? -1 : std::floor(span.first);
                for (int y = int(top); y < int(top + line + 1) && y < h; ++y)
                    for (int x = std::max(0, int(left)); x < int(std::ceil(span.second)) && x < w;
                         ++x)
                        model[size_t(y) * w + x] = 1;
                // The one class of difference: where a visual line ends left of where the line
                // above it starts, the outline's bottom-border row bridges the gap between them.
                if (above && above->first + line == top && span.second <= above->second.first)
                    for (int x = int(std::ceil(span.second)); x < int(above->second.first); ++x)
                        if (model[size_t(top) * w + x] == 0)
                            model[size_t(top) * w + x] = 2;
                above = &row;
            }
        }
        int differing = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            bool painted = px[i] == 0xff0000ffu;
            filled += painted;
            if (model[i] == 2) {
                bridged += painted;
                continue;
            }
            if (painted != (model[i] == 1) && differing++ < 3)
                ADD_FAILURE() << "at " << i % w << "," << i / w << " painted " << painted;
        }
        EXPECT_EQ(differing, 0);
    }
    double share = double(bridged) / double(std::max<size_t>(filled, 1));
    std::printf("selection pixels: %zu, bridging rows between lines that do not overlap: %zu "
                "(%.2f%%)\n",
                filled, bridged, 100 * share);
    EXPECT_GT(filled, 10000u);
    EXPECT_LT(share, 0.01);
    std::printf("rounds with folds: %zu, markers beside their text: %zu, selected: %zu\n",
                folded_rounds, markers_in_line, selected_markers);
    EXPECT_GT(folded_rounds, 20u);
    EXPECT_GT(selected_markers, 10u);
}

TEST(IndentGuides, ActiveGuidesAndFoldMarkerSizes) {
    // "draw_active": the caret's block shows its stack in "stack_guide" and its innermost level
    // in "active_guide"; a caret at depth 0 shows none.
    const std::u32string text = U"a\n    b\n        c\n        d\n    e\nf\n    g\n";
    struct active_case {
        const char* name;
        int64_t caret;
        size_t stack;
        size_t active;
    };
    const active_case cases[] = {
        // The caret in the blanks of c: its line's depth 2 (the first text after them).
        {"caret in c", 12, 6, 2},
        {"caret in f", 34, 0, 0},
        // A later block at the same depth as b: only its own guides.
        {"caret in g", 40, 1, 1},
    };
    for (const active_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixed_view v(text);
        v.settings.indent_guide_flags = indent_guide_draw_active | indent_guide_draw_active_stack;
        v.settings.colors.stack_guide = {0, 0, 1, 1};
        v.settings.colors.active_guide = {1, 0, 0, 1};
        drawing d = v.draw(RegionSet(SelectionRegion(c.caret, c.caret)), {});
        size_t stack = 0, active = 0;
        for (const drawing::line& l : d.lines) {
            stack += l.color == 0xffff0000u;
            active += l.color == 0xff0000ffu;
        }
        EXPECT_EQ(active, c.active);
        EXPECT_EQ(stack, c.stack);
        // Two carets: no active guides.
        RegionSet two;
        two.add(SelectionRegion(c.caret, c.caret));
        two.add(SelectionRegion(0, 0));
        d = v.draw(two, {});
        EXPECT_TRUE(d.lines.empty());
    }
    // Fold markers: reserved width and image by the font size.
    EXPECT_EQ(fold_marker_image_for(27).reserved, 22);
    EXPECT_EQ(fold_marker_image_for(27).width, 17);
    EXPECT_EQ(fold_marker_image_for(27).height, 7);
    EXPECT_EQ(fold_marker_image_for(28).reserved, 30);
    EXPECT_EQ(fold_marker_image_for(28).width, 24);
    EXPECT_EQ(fold_marker_image_for(28).height, 10);
    EXPECT_TRUE(fold_marker_image_for(44).large);
    EXPECT_EQ(fold_marker_image_for(70).reserved, 58);
    // The layout reserves the same width.
    for (float size : {27.0f, 28.0f}) {
        fixed_advance_font font(10, size);
        fixed_view v(U"abc\ndef\n", 0, &font);
        v.renderer->params().folds->regions.add(SelectionRegion(1, 2));
        double after = v.renderer->text_to_layout(2).x;
        EXPECT_EQ(after - 10, fold_marker_image_for(size).reserved) << size;
    }
}

TEST(IndentGuides, TilesPaintedOneByOneJoinAsTheWholeFrame) {
    // A view painted as bands of tiles (heights that cut rows through the middle, as a tiled
    // layer does) gives the pixels of the whole frame painted at once: guides, their 2-pixel
    // starts, active guides and selections join across the tile edges.
    // Long enough that the shown rows lie deep inside the storage, far from its first lines.
    const std::u32string block = U"a\n    b\n        c\n\n        d\n            e\n    f\n"
                                 U"g\n    hhhhhhhhhhhhhhhhhhhhhhhhhhhh\n        i\n\n    j\nk\n";
    std::u32string text;
    for (int i = 0; i < 400; ++i)
        text += block;
    struct band_case {
        const char* name;
        int height;
        float wrap;
    };
    const band_case cases[] = {
        {"one row", 14, 0}, {"cut rows", 9, 0}, {"uneven", 23, 0}, {"wrapped", 11, 120}};
    for (const band_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixed_view v(text, c.wrap);
        v.settings.indent_guide_flags =
            indent_guide_draw_normal | indent_guide_draw_active | indent_guide_draw_active_stack;
        v.settings.colors.guide = {0.5f, 0.5f, 0.5f, 1};
        v.settings.colors.stack_guide = {0, 0, 1, 1};
        v.settings.colors.active_guide = {1, 0, 0, 1};
        const int w = 200, h = 260;
        int64_t caret = int64_t(block.size() * 300 + block.find(U"e"));
        // The frame shows the rows around the caret.
        const double y = std::floor(v.renderer->text_to_layout(caret).y) - 100;
        auto paint = [&](std::vector<uint32_t>& px, int band) {
            for (int top = 0; top < h; top += band) {
                int bottom = std::min(h, top + band);
                pixel_buffer buffer{px.data(), w, h, w};
                cairo_render_context context(buffer, {0, top, w, bottom}, 1.0);
                context.translate(0, -y);
                px_canvas canvas(context, false);
                v.renderer->draw(&canvas, draw_active, {0, y + top, double(w), y + bottom}, {},
                                 RegionSet(SelectionRegion(caret, caret)), {}, {}, {}, {},
                                 v.settings, nullptr);
            }
        };
        std::vector<uint32_t> whole(size_t(w) * h, 0xffffffffu), tiled = whole;
        paint(whole, h);
        paint(tiled, c.height);
        size_t inked = 0, differing = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            inked += whole[i] != 0xffffffffu;
            if (whole[i] != tiled[i] && differing++ < 3)
                ADD_FAILURE() << "at " << i % w << "," << i / w;
        }
        EXPECT_EQ(differing, 0u);
        // Guides of the three colours were drawn.
        EXPECT_GT(inked, 100u);
        EXPECT_NE(std::find(whole.begin(), whole.end(), 0xffff0000u), whole.end());
        EXPECT_NE(std::find(whole.begin(), whole.end(), 0xff0000ffu), whole.end());
    }
}

TEST(TextRuns, TheDebugPassColoursTokensAndNodesApart) {
    // The debug pass draws neighbouring tokens in two alternating blues, and the tokens of every
    // other storage node in two orange tones; an ordinary pass uses none of them. (Plain text is
    // one token per node, so the nodes are what alternates here.)
    std::u32string text;
    for (int i = 0; i < 4000; ++i)
        text += U"alpha beta gamma\n";
    const uint32_t blue[2] = {style_rgba(0.392f, 0.584f, 0.929f, 1),
                              style_rgba(0.0f, 0.749f, 1.0f, 1)};
    const uint32_t orange[2] = {style_rgba(0.824f, 0.412f, 0.118f, 1),
                                style_rgba(1.0f, 0.498f, 0.314f, 1)};
    for (int debug : {1, 0}) {
        SCOPED_TRACE(debug);
        recording_font font;
        fixed_view v(text, 0, &font);
        v.settings.draw_debug = uint8_t(debug);
        v.draw(RegionSet(), {}, draw_active, {0, 0, 800, 14.0 * 4000});
        ASSERT_GT(font.calls.size(), 3000u);
        size_t blues = 0, oranges = 0, switches = 0, same_family = 0;
        for (size_t i = 0; i < font.calls.size(); ++i) {
            uint32_t c = font.calls[i].color;
            bool is_blue = c == blue[0] || c == blue[1];
            blues += is_blue;
            oranges += c == orange[0] || c == orange[1];
            if (i > 0 && c != font.calls[i - 1].color) {
                uint32_t p = font.calls[i - 1].color;
                bool was_blue = p == blue[0] || p == blue[1];
                // A new node changes the family; a new token inside a node keeps it.
                switches += is_blue != was_blue;
                same_family += is_blue == was_blue;
            }
        }
        if (debug) {
            EXPECT_EQ(blues + oranges, font.calls.size());
            EXPECT_EQ(font.calls[0].color, blue[0]);
            EXPECT_GT(oranges, 0u);
            EXPECT_GT(switches, 3u);
            EXPECT_EQ(same_family, 0u);
        } else {
            EXPECT_EQ(blues + oranges, 0u);
        }
    }
}

TEST(TextRuns, AColourTableGivesAWordOneEntryWhateverBlanksFollowIt) {
    // A style with a colour table colours a run by the hash of its text: the same word takes the
    // same entry wherever it stands, and trailing blanks do not count.
    recording_font font;
    const std::u32string text = U"foo\nbar\nfoo  \nbaz\n  foo\nfoo\n";
    fixed_view v(text, 0, &font);
    auto table = std::make_shared<color_gradient>();
    for (uint32_t i = 0; i < 256; ++i)
        table->colors[i] = 0xff000000u | i;
    Style hashed;
    hashed.foreground_gradient = table;
    RegionSet everything(SelectionRegion(0, int64_t(text.size())));
    region_draw_entry e;
    e.style = &hashed;
    e.style_text = 1;
    e.regions = &everything;
    v.draw(RegionSet(), {e});
    std::map<std::u32string, std::set<uint32_t>> entries;
    for (const recording_font::call& call : font.calls) {
        std::u32string word = call.text;
        while (!word.empty() && word.back() == U' ')
            word.pop_back();
        entries[word].insert(call.color & 0xff);
    }
    auto entry_of = [](const std::u32string& word) {
        uint32_t h = murmur_hash2(word.data(), int32_t(word.size() * sizeof(char32_t)), 7);
        return (1 + (h & 0xff)) & 0xff;
    };
    ASSERT_EQ(entries[U"foo"].size(), 1u) << "foo and \"foo  \" share one entry";
    EXPECT_EQ(*entries[U"foo"].begin(), entry_of(U"foo"));
    EXPECT_EQ(*entries[U"bar"].begin(), entry_of(U"bar"));
    EXPECT_EQ(*entries[U"baz"].begin(), entry_of(U"baz"));
    EXPECT_NE(entry_of(U"foo"), entry_of(U"bar"));
    // Leading blanks are part of the run: "  foo" is another word.
    EXPECT_EQ(entries.count(U"  foo"), 1u);
}

TEST(Gutter, IconPixelsStandAtTheirLinesOnly) {
    // A white 16-pixel icon tinted red is painted at the top left of the gutter rows of the lines
    // that start where the icons say; an icon inside a line (here at the start of its wrapped
    // second row) paints nothing.
    const std::u32string text = U"one\ntwo\nthree three three three\nfour\nfive\n";
    fixed_view v(text, 120);
    std::vector<uint32_t> white(16 * 16, 0xffffffffu);
    int32_t id = texture_table::global().add_pixels(16, 16, 16, white.data());
    ASSERT_GT(id, 0);
    const int64_t two = int64_t(text.find(U"two")), four = int64_t(text.find(U"four"));
    // The first character of the wrapped line's second row: it ends 10 pixels into a row below
    // the line's first.
    const int64_t three = int64_t(text.find(U"three three"));
    int64_t inside = -1;
    for (int64_t p = three; p < int64_t(text.find(U"four")) && inside < 0; ++p) {
        vec2 end = v.renderer->text_to_layout(p + 1);
        if (end.x == 10 && end.y > v.renderer->text_to_layout(three + 1).y)
            inside = p;
    }
    ASSERT_GT(inside, three) << "the line wraps";
    std::vector<gutter_icon> icons = {
        {two, id, {255, 0, 0, 255}}, {inside, id, {255, 0, 0, 255}}, {four, id, {255, 0, 0, 255}}};
    default_gutter_params params;
    params.gutter_width = 40;
    params.settings = &v.settings;
    params.font = &v.font;
    params.icons = &icons;
    std::unique_ptr<gutter_renderer> lines = v.renderer->make_gutter_renderer(params);
    const int w = 40, h = 160;
    std::vector<uint32_t> px(size_t(w) * h, 0xff808080u);
    {
        pixel_buffer buffer{px.data(), w, h, w};
        cairo_render_context context(buffer, {0, 0, w, h}, 1.0);
        px_canvas canvas(context, false);
        v.renderer->draw_gutter(&canvas, *lines, {0, 0, double(w), double(h)}, {}, {}, nullptr);
    }
    std::set<int> expected_tops;
    for (int64_t line : {two, four})
        expected_tops.insert(int(v.renderer->text_to_layout(line).y));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool in_icon = false;
            for (int top : expected_tops)
                in_icon = in_icon || (x < 16 && y >= top && y < top + 16);
            uint32_t p = px[size_t(y) * w + x];
            if (in_icon)
                EXPECT_EQ(p, 0xffff0000u) << x << "," << y;
            else
                EXPECT_NE(p, 0xffff0000u) << x << "," << y;
        }
    texture_table::global().release(id);
}

// A view's appearance settings: the edge cases of every key group, numbers that are not finite or
// out of range (the JSON reader makes 1e400 infinity), and the font decisions that keep a
// monospaced layout from reflowing, on real faces.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fixed_advance_font.h"
#include "font_factory.h"
#include "hunspell_checker.h"
#include "json.h"
#include "log.h"
#include "px_canvas_font_factory.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "text_control_environment.h"
#include "token_storage.h"
#include "value.h"
#include "view_draw_settings.h"

namespace {

// Every face is one font of advance 7.5 (or 0 for "#Zero": a blank without advance).
class appearance_fixed_fonts final : public FontFactory {
public:
    // Size and flags are ignored, so bold and italic requests return the same font as the regular
    // one. The returned pointers refer to members, so the factory has to outlive the settings read
    // with it.
    MeasuringFont* get_font(substring face, float, uint32_t) override {
        return face == substring("#Zero") ? &m_zero : &m_font;
    }
    double dpi_scale_round(double length) const override { return std::round(length); }

private:
    fixed_advance_font m_font{7.5f, 16};
    fixed_advance_font m_zero{0, 16};
};

// Turns a JSON object into a settings layer, one setting per top-level key. Text that does not
// parse is reported without ending the test.
SP<settings> appearance_layer(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(substring(json), v)) << json;
    SP<settings> layer = make_sp<settings>();
    if (!v.is_object())
        return layer;
    for (auto& [key, member] : v.as_object())
        layer->set(substring(key), member);
    return layer;
}

class log_lines final : public log_listener {
public:
    // Registers its own address, so the object must stay where it is until the destructor removes
    // it. Only lines logged during its lifetime are collected.
    log_lines() { add_log_listener(this); }
    ~log_lines() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override { lines.emplace_back(text); }
    // Counts lines and not occurrences: a line that contains the part twice still adds 1.
    int count(const std::string& part) const {
        int n = 0;
        for (const std::string& line : lines)
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> lines;
};

} // namespace

TEST(ViewAppearance, NumbersAreClampedAndNonFiniteNumbersKeepTheirField) {
    appearance_fixed_fonts fonts;
    // With an advance of 7.5, a tab of 4 blanks is 30 wide and a wrap width of 80 gives 600.
    // Fractions are cut off, so 4.7 counts as 4 and a margin of 7.9 as 7. A tab size of 0 is
    // raised to one blank, and 5000 ends at 1024 blanks, which is 7680.
    struct row {
        const char* json;
        double font_size;
        float tab_width;
        float wrap_width;
        int32_t margin;
    } rows[] = {
        {"{}", 10, 30, 0, 9},
        {R"({"font_size": 200})", 128, 30, 0, 9},
        {R"({"font_size": 1})", 2, 30, 0, 9},
        {R"({"font_size": "big"})", 10, 30, 0, 9},
        {R"({"tab_size": 0})", 10, 7.5f, 0, 9},
        {R"({"tab_size": 4.7})", 10, 30, 0, 9},
        {R"({"tab_size": 5000})", 10, 7680, 0, 9},
        {R"({"tab_size": "wide"})", 10, 30, 0, 9},
        {R"({"wrap_width": -5})", 10, 30, 0, 9},
        {R"({"wrap_width": 80})", 10, 30, 600, 9},
        {R"({"margin": 7.9})", 10, 30, 0, 7},
        {R"({"margin": 1e300})", 10, 30, 0, 1000000},
        // Infinity: every field stays as the reading before left it.
        {R"({"font_size": 1e400, "tab_size": 1e400, "wrap_width": 1e400, "margin": 1e400})", 20,
         22.5f, 75, 9},
        {R"({"font_size": -1e400, "tab_size": -1e400, "wrap_width": -1e400, "margin": -1e400})", 20,
         22.5f, 75, 9},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.json);
        ViewDrawSettings s;
        // The first reading sets values that mostly differ from the defaults: size 20, a tab of 3
        // × 7.5 = 22.5 and a wrap width of 10 × 7.5 = 75.
        s.read_settings(*appearance_layer(R"({"font_size": 20, "tab_size": 3, "wrap_width": 10,
                                      "margin": 9})"),
                        &fonts);
        // Reading into the same object tells two cases apart. A missing key or a wrong type goes
        // back to the default, as the empty layer does with size 10 and tab width 30, while an
        // infinite number keeps what the first reading left.
        s.read_settings(*appearance_layer(r.json), &fonts);
        EXPECT_EQ(s.font_size, r.font_size);
        EXPECT_EQ(s.tab_width, r.tab_width);
        EXPECT_EQ(s.wrap_width, r.wrap_width);
        EXPECT_EQ(s.margin, r.margin);
    }
}

TEST(ViewAppearance, TabStopsPaddingsAndRowsNeverCollapse) {
    appearance_fixed_fonts fonts;
    ViewDrawSettings s;
    // A face whose blank has no advance still has tab stops a pixel apart.
    s.read_settings(*appearance_layer(R"({"font_face": "#Zero", "tab_size": 4})"), &fonts);
    // Four blanks of width 0 would put all tab stops in one place, so the width is raised to 1.
    EXPECT_EQ(s.tab_width, 1.0f);
    s.read_settings(
        *appearance_layer(R"({"line_padding_top": 5e9, "line_padding_bottom": -1e400})"), &fonts);
    // Paddings are limited to 1000 in either direction, and the infinite one comes out as 0 here.
    EXPECT_EQ(s.line_padding_top, 1000.0f);
    EXPECT_EQ(s.line_padding_bottom, 0.0f);
    s.read_settings(*appearance_layer(R"({"line_padding_top": -5000, "line_padding_bottom": 2.7})"),
                    &fonts);
    // The negative limit is -1000, and a fraction is cut off, so 2.7 becomes 2.
    EXPECT_EQ(s.line_padding_top, -1000.0f);
    EXPECT_EQ(s.line_padding_bottom, 2.0f);
    // Negative paddings beyond the font's height leave rows a pixel high.
    layout_record record;
    fixed_advance_font font(8, 16);
    record.measuring_font = &font;
    record.line_padding_top = -1000;
    record.line_padding_bottom = -3;
    // The sum would be 16 - 1000 - 3 = -987; the row is held at 1 so that it keeps a positive
    // height.
    EXPECT_EQ(record.line_height(), 1.0);
}

TEST(ViewAppearance, OptionsGuidesRulersCaretsAndWhiteSpace) {
    appearance_fixed_fonts fonts;
    // Rulers are given in blanks and stored in whole pixels: 80 × 7.5 = 600, and 100.5 × 7.5 =
    // 753.75 is cut to 753. One infinite entry empties the whole list. The wide caret is a solid
    // one with an extra width of 1 unless the layer gives its own, and a negative extra width
    // becomes 0. White space drawn everywhere also counts as drawn in the selection.
    struct row {
        const char* json;
        uint8_t guides;
        std::vector<float> rulers;
        int32_t extra_width;
        caret_style_kind caret;
        uint8_t ws_all, ws_selection;
    } rows[] = {
        {"{}", 0x38, {}, 0, caret_style_kind::blink, 0, 0},
        {R"({"indent_guide_options": ["draw_normal", "solid"]})",
         0x01,
         {},
         0,
         caret_style_kind::blink,
         0,
         0},
        {R"({"indent_guide_options": ["draw_active"]})",
         0x3e,
         {},
         0,
         caret_style_kind::blink,
         0,
         0},
        {R"({"indent_guide_options": ["draw_active"], "draw_indent_guides": false})",
         0,
         {},
         0,
         caret_style_kind::blink,
         0,
         0},
        {R"({"rulers": [80, 100.5]})", 0x38, {600, 753}, 0, caret_style_kind::blink, 0, 0},
        {R"({"rulers": [80, 1e400]})", 0x38, {}, 0, caret_style_kind::blink, 0, 0},
        {R"({"caret_style": "wide", "caret_extra_width": 10})",
         0x38,
         {},
         10,
         caret_style_kind::solid,
         0,
         0},
        {R"({"caret_style": "wide"})", 0x38, {}, 1, caret_style_kind::solid, 0, 0},
        {R"({"caret_style": "wide", "wide_caret": false, "caret_extra_width": 1e400})",
         0x38,
         {},
         0,
         caret_style_kind::solid,
         0,
         0},
        {R"({"caret_style": "phase", "caret_extra_width": -7})",
         0x38,
         {},
         0,
         caret_style_kind::phase,
         0,
         0},
        {R"({"draw_white_space": "all"})", 0x38, {}, 0, caret_style_kind::blink, 1, 1},
        {R"({"draw_white_space": "selection"})", 0x38, {}, 0, caret_style_kind::blink, 0, 1},
        {R"({"draw_white_space": "none"})", 0x38, {}, 0, caret_style_kind::blink, 0, 0},
    };
    log_lines log;
    for (const row& r : rows) {
        SCOPED_TRACE(r.json);
        // New settings for each row, so keys the row leaves out show their defaults and nothing
        // carries over from the row before.
        ViewDrawSettings s;
        s.read_settings(*appearance_layer(r.json), &fonts);
        EXPECT_EQ(s.indent_guide_flags, r.guides);
        EXPECT_EQ(s.rulers, r.rulers);
        EXPECT_EQ(s.caret_extra_width, r.extra_width);
        EXPECT_EQ(s.caret_style, r.caret);
        EXPECT_EQ(s.draw_white_space_all, r.ws_all);
        EXPECT_EQ(s.draw_white_space_selection, r.ws_selection);
    }
    ViewDrawSettings s;
    s.read_settings(*appearance_layer(R"({"indent_guide_options": ["draw_normal", "sparkle"]})"),
                    &fonts);
    // The unknown word is logged and skipped while the known one still counts: 0x39 is the 0x38 of
    // an empty layer together with the 0x01 of draw_normal.
    EXPECT_EQ(s.indent_guide_flags, 0x39);
    EXPECT_EQ(log.count("Unknown indent guide option: sparkle"), 1);
}

TEST(ViewAppearance, WordWrapWordsAndAutoBySyntax) {
    appearance_fixed_fonts fonts;
    // A string works like a boolean when it says true or false, and an unknown word such as maybe
    // turns wrapping on. With auto, source.c does not wrap but text.plain does. The name sourcery
    // wraps as well, so sharing the first letters with source is not enough.
    struct row {
        const char* json;
        const char* scope;
        uint8_t wrap;
    } rows[] = {
        {R"({"word_wrap": false})", "", 0},          {R"({"word_wrap": "true"})", "", 1},
        {R"({"word_wrap": "false"})", "", 0},        {R"({"word_wrap": "maybe"})", "", 1},
        {R"({"word_wrap": "auto"})", "source.c", 0}, {R"({"word_wrap": "auto"})", "text.plain", 1},
        {R"({"word_wrap": "auto"})", "sourcery", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.json) + " " + r.scope);
        ViewDrawSettings s;
        s.read_settings(*appearance_layer(r.json), &fonts);
        // Comes after read_settings because auto can only be decided once the scope is known. A
        // setting that is already on or off must pass through unchanged.
        s.wrap_for_syntax(substring(r.scope));
        EXPECT_EQ(s.word_wrap, r.wrap);
    }
}

TEST(ViewAppearance, MonospaceFacesKeepTheirStylesAndProportionalOnesWarnOnce) {
    px_canvas_font_factory factory;
    log_lines log;
    ViewDrawSettings mono;
    mono.read_settings(*appearance_layer(R"({"font_face": "DejaVu Sans Mono"})"), &factory);
    // A style gets a font of its own only if it does not change the advance, since a wider bold
    // would shift the columns of a monospaced layout.
    EXPECT_NE(mono.fonts[1], mono.fonts[0]) << "its bold is as wide as its regular";
    EXPECT_EQ(mono.fonts[4], mono.fonts[0]);
    EXPECT_EQ(log.count("DejaVu Sans Mono"), 0);

    // Each reading starts with new settings, so the single warning expected below shows that the
    // face is remembered outside ViewDrawSettings.
    for (int reading = 0; reading < 2; ++reading) {
        ViewDrawSettings s;
        s.read_settings(*appearance_layer(R"({"font_face": "DejaVu Sans"})"), &factory);
        for (MeasuringFont* f : s.fonts)
            EXPECT_EQ(f, s.fonts[0]);
    }
    EXPECT_EQ(log.count("font face \"DejaVu Sans\" is not monospace, disabling bold and italic "
                        "to prevent text reflow"),
              1);
    // These two names are exempt from the warning, whatever the widths of their fonts.
    for (const char* face : {"system", "#Null"}) {
        ViewDrawSettings s;
        // The temporary string behind c_str() lives until the end of the whole statement, long
        // enough for the layer to be built from it.
        s.read_settings(
            *appearance_layer((std::string(R"({"font_face": ")") + face + "\"}").c_str()),
            &factory);
        EXPECT_FALSE(font_face_warned(face)) << face;
    }

    ViewDrawSettings plain;
    plain.read_settings(
        *appearance_layer(
            R"({"font_face": "DejaVu Sans Mono", "font_options": ["no_bold", "no_italic"]})"),
        &factory);
    // With both styles turned off, every slot falls back to the regular font even though the face
    // is monospaced.
    for (MeasuringFont* f : plain.fonts)
        EXPECT_EQ(f, plain.fonts[0]);
    ViewDrawSettings upper;
    upper.read_settings(
        *appearance_layer(
            R"({"font_face": "DejaVu Sans Mono", "font_options": ["GRAY_ANTIALIAS", "x"]})"),
        &factory);
    // Option words match in any letter case, and the unknown x adds no flag, so the value is
    // exactly the one option.
    EXPECT_EQ(upper.font_flags, font_option_gray_antialias);
    // Covers all the readings above. The warning about the proportional face does not count, as
    // its text has a quotation mark where this name goes on with Mono.
    EXPECT_EQ(log.count("DejaVu Sans Mono"), 0);
}

TEST(TextControlEnvironment, BuffersComeInPlainTextWithTheDefaultColoursAndFontsAreShared) {
    // The loader is declared before the environment that is built on it, so it is also destroyed
    // after it.
    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
    tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
    text_control_environment environment(tree, nullptr);
    SP<TextBuffer> a = environment.create_buffer();
    SP<TextBuffer> b = environment.create_buffer();
    // Two separate buffers, so text put into one can't appear in the other.
    EXPECT_NE(a, b);
    // Compares addresses: the buffer uses the very syntax object the loader hands out, not an
    // equal copy.
    EXPECT_EQ(a->storage().syntax(), environment.syntax_loader().plain_text_syntax().get());
    EXPECT_NE(a->storage().styler(), nullptr);
    MeasuringFont* font = environment.font_factory().get_font("DejaVu Sans Mono", 10, 0);
    // The environment keeps one factory, so views that ask for the same font get the same object.
    EXPECT_EQ(environment.font_factory().get_font("DejaVu Sans Mono", 10, 0), font);
    EXPECT_FALSE(environment.spelling().has_dictionary());
}

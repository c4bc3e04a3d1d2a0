/*
 * Follows the phantom code from its inputs outward: settings become pixel sizes and CSS text, then
 * html_phantom objects are asked for sizes and a control. The phantoms get their style from a
 * lambda, so a test can change what the view would supply, and measured() tells a cached answer
 * from a new layout. The padding test also changes the global UI scale and has to put it back.
 */
#include "html_phantom.h"

#include <gtest/gtest.h>

#include <string>

#include "geometry.h"
#include "html/css.h"
#include "value.h"

namespace {

TEST(HtmlPhantom, FontSizeAndFace) {
    // Points turn into pixels at 96/72, rounded after the clamp: 1 is raised to 2 points, 2.67 px,
    // so 3; 200 is lowered to 128 points, 170.67 px, so 171; 12.5 gives 16.67, so 17. A string or
    // a default value falls back to 10 points, 13 px.
    const std::pair<value, int32_t> sizes[] = {
        {value::construct_int(1), 3},
        {value::construct_int(200), 171},
        {value::construct_int(10), 13},
        {value::construct_double(12.5), 17},
        {value::construct_from_cstring("big"), 13},
        {value(), 13},
    };
    for (const auto& [setting, px] : sizes)
        EXPECT_EQ(text_control_html_font_size(&setting), px);
    EXPECT_EQ(text_control_html_font_size(nullptr), 13);
    value not_a_string = value::construct_int(3);
    EXPECT_EQ(text_control_html_font_face(&not_a_string), "Consolas");
    value face = value::construct_from_cstring("DejaVu Sans Mono");
    EXPECT_EQ(text_control_html_font_face(&face), "DejaVu Sans Mono");
}

TEST(HtmlPhantom, BaseCssIsWholeAndQuotesTheFace) {
    // Longer than the 256 bytes a fixed buffer would keep.
    value face = value::construct_from_string("Odd \"Quoted\" \\ Face " + std::string(300, 'x'));
    value size = value::construct_int(10);
    std::string extra(400, ' ');
    extra += ".tail { color: red }";
    std::string css = text_control_html_css(&face, &size, substring(extra));
    EXPECT_EQ(css.substr(css.size() - 20), ".tail { color: red }");
    // The sheet still reads as its rules: the quote in the face does not end the string.
    css_parser parser{substring(css)};
    std::vector<css_rule> rules;
    parser.parse_stylesheet(rules);
    // The rules are html, body and .tail. ASSERT ends the test on a wrong count, because the lines
    // below index into them.
    ASSERT_EQ(rules.size(), 3u);
    ASSERT_EQ(rules[0].declarations->size(), 2u);
    EXPECT_EQ((*rules[0].declarations)[1].values[0].number, 13);
    // The 300 x's come after the quotes and the backslash, so a string ended early by either would
    // fall short of this.
    EXPECT_GT((*rules[0].declarations)[0].values[0].text.size(), 300u);
    EXPECT_EQ(rules[2].selector[0].classes[0], "tail");
}

TEST(HtmlPhantom, FontOptionWords) {
    EXPECT_EQ(font_options_size_flag(substring("bold")), 0);
    EXPECT_EQ(font_options_size_flag(substring("italic")), 0);
    EXPECT_EQ(font_options_size_flag(substring("nonsense")), 0);
    EXPECT_EQ(font_options_size_flag(substring("gray_antialias")), 8);
    EXPECT_EQ(font_options_size_flag(substring("ss10")), 0x1000000);
}

html_control_style_info style_of(const std::string& css, int32_t flags = 0) {
    html_control_style_info s;
    s.css = css;
    s.font_flags = flags;
    return s;
}

TEST(HtmlPhantom, FourWidthsAreCachedRoundRobin) {
    html_phantom phantom(
        "<p>some words to wrap</p>", 0, [] { return style_of(""); }, nullptr);
    for (double w : {100.0, 200.0, 300.0, 400.0, 500.0})
        phantom.size_for_width(w);
    EXPECT_EQ(phantom.measured(), 5);
    // Measured at the width asked: the narrow one wraps.
    html_phantom other(
        "<p>some words to wrap</p>", 0, [] { return style_of(""); }, nullptr);
    // A second phantom, so that these two layouts don't add to the first one's count.
    EXPECT_GT(other.size_for_width(60).height, other.size_for_width(500).height);
    // The four entries now hold 500, 200, 300 and 400, so 500 and 200 are answered without a
    // layout.
    phantom.size_for_width(500);
    phantom.size_for_width(200);
    EXPECT_EQ(phantom.measured(), 5);
    phantom.size_for_width(100); // overwritten by the fifth
    EXPECT_EQ(phantom.measured(), 6);
}

TEST(HtmlPhantom, RefreshStyleIgnoresFontOptionsAlone) {
    html_control_style_info current = style_of("p { color: red }", 0);
    // Captured by reference: the changes to current below are what refresh_style sees.
    html_phantom phantom(
        "<p>x</p>", 0, [&] { return current; }, nullptr);
    phantom.size_for_width(100);
    current.font_flags = 8;
    EXPECT_FALSE(phantom.refresh_style());
    EXPECT_EQ(phantom.style().font_flags, 0);
    current.css = "p { color: blue }";
    EXPECT_TRUE(phantom.refresh_style());
    // The flags ignored before arrive together with the changed CSS.
    EXPECT_EQ(phantom.style().font_flags, 8);
    phantom.size_for_width(100); // the cache was emptied
    EXPECT_EQ(phantom.measured(), 2);
}

TEST(HtmlPhantom, PaddingIsScaledAndAddedToTheSize) {
    double old_scale = ui_scale();
    set_ui_scale(1.5);
    html_phantom phantom(
        "<b>x</b>", 0, [] { return style_of("html { background-color: transparent }"); }, nullptr);
    phantom_size bare = phantom.size_for_width(300);
    // Set after the bare measurement and before create_control, which scales them: 4 × 1.5 = 6 on
    // each side.
    for (double& p : phantom.padding)
        p = 4;
    SP<control> c(phantom.create_control());
    auto* container = static_cast<html_phantom_container_control*>(c.get());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(container->padding()[i], 6);
    // The two side paddings take 12, which leaves the HTML the 300 that bare was measured at.
    c->set_frame({0, 0, 300 + 12, 0});
    c->run_pending_layout();
    size_constraints sc = c->get_size_constraints();
    EXPECT_EQ(sc.preferred.x, bare.width + 12);
    EXPECT_EQ(sc.preferred.y, bare.height + 12);
    set_ui_scale(old_scale);
}

} // namespace

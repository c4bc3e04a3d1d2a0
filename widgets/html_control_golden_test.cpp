// A popup drawn headless at device scales 1 and 2 against golden images, compared by ImageMagick
// (absolute error count 0). LUMARIN_UPDATE_GOLDENS=1 rewrites the goldens from what is drawn now
// (look at them before keeping them).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cairo_render_context.h"
#include "digest_test_support.h"
#include "font_test_support.h"
#include "geometry.h"
#include "golden_test_support.h"
#include "html/html_document.h"
#include "html_control.h"
#include "html_popup_test_support.h"
#include "png_test_support.h"
#include "px_font_factory.h"

namespace {

// Draws the shared popup into a plain pixel buffer through Cairo, hands it to the golden
// comparison, then probes the same pixels and the layout directly. draw_popup returns the control
// together with its pixels, so the test can look up placed items in logical coordinates and
// multiply by the scale to reach the drawn pixels. The fonts are pinned by this initializer, which
// stands ahead of the test registration, so no text is measured before it. The comma expression
// drops the call's result and leaves true.
const bool html_control_golden_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);

constexpr int32_t popup_width = html_popup_test::width, popup_height = html_popup_test::height;

// The control stays with the pixels because the placed items the test looks up live in its layout.
// Width and height are device pixels.
struct drawn_popup {
    SP<html_control> control;
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
};

drawn_popup draw_popup(double scale) {
    drawn_popup out;
    // At scale 2 the 260 by 200 popup needs a 520 by 400 buffer; draw below still gets logical
    // sizes and the context does the scaling.
    out.width = int32_t(popup_width * scale);
    out.height = int32_t(popup_height * scale);
    out.control = html_popup_test::make_control();
    out.pixels.assign(size_t(out.width) * out.height, 0xffffffffu);
    {
        // The last buffer argument is the row length in pixels. The inner block ends the context
        // before the pixels are returned.
        cairo_render_context c(pixel_buffer{out.pixels.data(), out.width, out.height, out.width},
                               irect{0, 0, out.width, out.height}, scale);
        out.control->draw(c, {0, 0, double(popup_width), double(popup_height)}, {0, 0});
    }
    return out;
}

void expect_matches_golden(const drawn_popup& p, const std::string& name) {
    golden_test::expect_matches_golden(golden_test::rgb_png(p.pixels, p.width, p.height), name);
}

using html_popup_test::find_item;

TEST(HtmlControlGolden, PopupAtScaleOneAndTwo) {
    for (double scale : {1.0, 2.0}) {
        drawn_popup p = draw_popup(scale);
        expect_matches_golden(p, scale == 1 ? "html_popup_scale1" : "html_popup_scale2");

        // Inside the link the pixel farthest from the background is the link colour (give or take
        // the glyph edge's blending).
        const minihtml::placed_item* link = find_item(*p.control, "symbol");
        ASSERT_NE(link, nullptr);
        const uint32_t link_color = html_popup_test::link_color,
                       background = html_popup_test::background;
        auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xff); };
        // The largest difference of a single colour channel, alpha ignored. Background fdf6e3
        // against link 1060c0 differs by 237, 150 and 35, so the distance is 237.
        auto distance = [&](uint32_t a, uint32_t b) {
            int d = 0;
            for (int shift : {0, 8, 16})
                d = std::max(d, std::abs(channel(a, shift) - channel(b, shift)));
            return d;
        };
        // Starting from the background means that a link with no visible text leaves a distance of
        // 237 to the link colour, and the check below fails.
        uint32_t farthest = background;
        for (int32_t y = int32_t(link->content.y0 * scale); y < int32_t(link->content.y1 * scale);
             ++y)
            for (int32_t x = int32_t(link->content.x0 * scale);
                 x < int32_t(link->content.x1 * scale); ++x) {
                uint32_t px = p.pixels[size_t(y) * p.width + x];
                if (distance(px, background) > distance(farthest, background))
                    farthest = px;
            }
        EXPECT_LE(distance(farthest, link_color), 24) << std::hex << farthest << " " << scale;
        // The code span is measured (and so drawn) in the monospace face: every character one
        // advance wide.
        const minihtml::placed_item* code = find_item(*p.control, "call()");
        ASSERT_NE(code, nullptr);
        px_font_factory fonts;
        minihtml::font_face* mono =
            fonts.get_font(substring("DejaVu Sans Mono"), 13, minihtml::face_regular);
        minihtml::font_face* sans =
            fonts.get_font(substring("DejaVu Sans"), 13, minihtml::face_regular);
        EXPECT_NEAR(code->content.x1 - code->content.x0, 6 * mono->text_width(substring("M")),
                    0.01);
        // Without a clear difference between the two faces, the width check above could not tell
        // which one measured the span.
        EXPECT_GT(
            std::abs(sans->text_width(substring("call()")) - mono->text_width(substring("call()"))),
            1);
        fonts.release_font(mono);
        fonts.release_font(sans);
    }
}

} // namespace

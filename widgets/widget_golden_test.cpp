// Widgets in their states against reviewed golden images at scales 1, 1.5 and 2, compared by
// ImageMagick (absolute error count 0). The look comes from a fixture theme of plain colour
// layers. LUMARIN_UPDATE_GOLDENS=1 rewrites the goldens from what is drawn now (look at them
// before keeping them).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "button_control.h"
#include "cairo_render_context.h"
#include "digest_test_support.h"
#include "font_test_support.h"
#include "golden_test_support.h"
#include "icon_button_panel.h"
#include "label_control.h"
#include "png_test_support.h"
#include "progress_bar_control.h"
#include "scroll_bar_control.h"
#include "scroll_test_support.h"
#include "theme_rule.h"

namespace {

// Draws a table of small widget scenes and checks each picture against a stored image. A fixture
// theme gives plain tints, a scene builds its widget in one state, and the test sizes it, lays it
// out, paints it over white and hands the PNG to the comparison under a name made of scene and
// scale. Theme, options and scroll source live in the test body and outlast the widgets that point
// at them. The comma expression here pins the fonts during static initialisation, before a test
// body can measure or draw text.
const bool widget_golden_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);

// Base rules carry the opacity and margins; the rules with attributes restate only what differs,
// mostly a tint. A widget in some state therefore needs its base rule as well as the attribute
// rule to be drawn as expected.
SP<theme> fixture_theme() {
    SP<theme> t = make_sp<theme>();
    t->parse_rules(theme_test::rules_of(R"([
        {"class": "button_control", "layer0.opacity": 1.0, "layer0.tint": [200, 200, 200],
         "content_margin": [6, 3]},
        {"class": "button_control", "attributes": ["hover"], "layer0.tint": [170, 190, 230]},
        {"class": "button_control", "attributes": ["pressed"], "layer0.tint": [90, 120, 200]},
        {"class": "button_control", "attributes": ["clicked"], "layer0.tint": [250, 120, 60]},
        {"class": "icon_button_control", "layer0.opacity": 1.0, "layer0.tint": [180, 180, 180],
         "content_margin": [8, 6]},
        {"class": "icon_button_control", "attributes": ["left"], "layer1.opacity": 0.4,
         "layer1.tint": [40, 140, 40], "layer1.inner_margin": 0},
        {"class": "icon_button_control", "attributes": ["selected"], "layer0.tint": [90, 160, 250]},
        {"class": "progress_bar_control", "layer0.opacity": 1.0, "layer0.tint": [64, 64, 64],
         "content_margin": [2, 2, 4, 2]},
        {"class": "progress_gauge_control", "layer0.opacity": 1.0, "layer0.tint": [40, 110, 230]},
        {"class": "scroll_track_control", "layer0.opacity": 1.0, "layer0.tint": [235, 235, 235]},
        {"class": "scroll_track_control", "attributes": ["dark"], "layer0.tint": [50, 50, 50]},
        {"class": "puck_control", "layer0.opacity": 1.0, "layer0.tint": [150, 150, 150],
         "content_margin": [4, 8]},
        {"class": "puck_control", "attributes": ["dark"], "layer0.tint": [120, 120, 120]}
    ])"),
                   nullptr);
    return t;
}

// Fixed scroll state for the bars. Vertically the position 150 is half of the range 400 - 100 =
// 300; horizontally content and viewport are both 100, so there is nothing to scroll. The values
// never change, which is why subscribers can be ignored.
struct golden_fake_source : scroll_data_source {
    void add_subscriber(subscriber*) override {}
    void remove_subscriber(subscriber*) override {}
    void request_scroll(vec2, bool) override {}
    vec2 scroll_position(bool) const override { return {0, 150}; }
    vec2 content_size() const override { return {100, 400}; }
    vec2 viewport_size() const override { return {100, 100}; }
    vec2 line_step() const override { return {10, 10}; }
};

// Paints the tree on opaque white at the scale and writes the pixels as an RGB PNG.
std::string render_png(control* root, double scale) {
    // Rounding up keeps a partly covered last column or row in the image. An 80 by 20 label at
    // scale 1.5 gives 120 by 30 pixels.
    int32_t w = int32_t(std::ceil(root->width() * scale));
    int32_t h = int32_t(std::ceil(root->height() * scale));
    // White and opaque from the start, so translucent layers blend with a known background instead
    // of with leftover memory.
    std::vector<uint32_t> px(size_t(w) * size_t(h), 0xffffffffu);
    {
        // The context gets the size in device pixels plus the scale, while the rectangle below
        // stays in the root's own units. The block ends the context's life before the pixels are
        // read.
        cairo_render_context c(pixel_buffer{px.data(), w, h, w}, irect{0, 0, w, h}, scale);
        rect all{0, 0, root->width(), root->height()};
        control::paint_tree(c, root, all, {0, 0}, &all, 1);
    }
    return golden_test::rgb_png(px, w, h);
}

void expect_matches_golden(const std::string& name, control* root, double scale) {
    golden_test::expect_matches_golden(render_png(root, scale), name);
}

// A recipe, not a widget: make runs again for each scale, so no layout or state carries over from
// one image to the next. The size is applied by the test after make returns.
struct scene {
    const char* name;
    vec2 size;
    std::function<SP<control>(theme*)> make;
};

// Takes no theme: face, size and colours are set here directly, so the theme's rules have no part
// in these images.
SP<control> label_scene(bool shadow) {
    SP<label_control> l = make_sp<label_control>("Label Ag");
    l->font()->set_face("DejaVu Sans");
    l->font()->set_size(13);
    l->set_color(make_color(20, 20, 20));
    if (shadow) {
        l->set_shadow_color(make_color(160, 160, 220));
        l->set_shadow_offset({2, 2});
    }
    return l;
}

SP<control> button_scene(theme* t, uint64_t state) {
    SP<button_control> b = make_sp<button_control>();
    b->set_theme(t);
    b->set_text("OK");
    // The cast is unchecked and holds only while the button's first child is its label. The face
    // is named so that the text does not depend on a default font.
    static_cast<label_control*>(b->first_child())->font()->set_face("DejaVu Sans");
    b->add_attributes(state, false);
    b->layout();
    return b;
}

} // namespace

TEST(WidgetGolden, StatesAtThreeScales) {
    SP<theme> t = fixture_theme();
    // Sized once and never grown, because the panel is given pointers to the elements. One true
    // and one false value put both toggle states into a single image.
    std::vector<observable<bool>> options(2);
    options[0].set(true);
    golden_fake_source source;
    // button_pressed carries the hover attribute too, so two tint rules match it and its image
    // also records which of them wins.
    const scene scenes[] = {
        {"label", {80, 20}, [](theme*) { return label_scene(false); }},
        {"label_shadow", {80, 20}, [](theme*) { return label_scene(true); }},
        {"button_idle", {48, 24}, [](theme* th) { return button_scene(th, 0); }},
        {"button_hover", {48, 24}, [](theme* th) { return button_scene(th, attribute_hover); }},
        {"button_pressed",
         {48, 24},
         [](theme* th) { return button_scene(th, attribute_pressed | attribute_hover); }},
        {"button_clicked", {48, 24}, [](theme* th) { return button_scene(th, attribute_clicked); }},
        {"progress_0",
         {60, 10},
         [](theme* th) {
             // No progress is set, so this image shows the value a new bar starts with.
             SP<progress_bar_control> p = make_sp<progress_bar_control>();
             p->set_theme(th);
             return SP<control>(p);
         }},
        {"progress_half",
         {60, 10},
         [](theme* th) {
             SP<progress_bar_control> p = make_sp<progress_bar_control>();
             p->set_theme(th);
             p->set_progress(0.5f);
             return SP<control>(p);
         }},
        {"progress_full",
         {60, 10},
         [](theme* th) {
             SP<progress_bar_control> p = make_sp<progress_bar_control>();
             p->set_theme(th);
             p->set_progress(1);
             return SP<control>(p);
         }},
        {"toggle_group",
         {40, 16},
         [&options](theme* th) {
             SP<icon_button_panel> panel = make_sp<icon_button_panel>();
             panel->set_theme(th);
             panel->add_toggle_button("icon", &options[0], "A", "");
             panel->add_toggle_button("icon", &options[1], "B", "");
             return SP<control>(panel);
         }},
        {"bar_light",
         {12, 80},
         [&source](theme* th) {
             SP<scroll_bar_control> b = make_sp<scroll_bar_control>(&source, 0);
             b->set_theme(th);
             return SP<control>(b);
         }},
        {"bar_dark",
         {12, 80},
         [&source](theme* th) {
             SP<scroll_bar_control> b = make_sp<scroll_bar_control>(&source, 0);
             b->set_theme(th);
             b->add_dark();
             return SP<control>(b);
         }},
        {"bar_overlay_half",
         {12, 80},
         [&source](theme* th) {
             SP<scroll_bar_control> b = make_sp<scroll_bar_control>(&source, 0);
             b->set_theme(th);
             // The bar's opacity and the puck's are set separately; the white background shows
             // through both.
             b->set_bar_opacity(0.5f);
             b->puck()->set_opacity(0.5f);
             return SP<control>(b);
         }},
    };
    for (const scene& s : scenes) {
        for (double scale : {1.0, 1.5, 2.0}) {
            // A scale other than 1 or 2 is named 1.5x, so adding one to the loop needs a branch
            // here, or two scales would share a golden.
            std::string name = std::string(s.name) + "_" +
                               (scale == 1   ? "1x"
                                : scale == 2 ? "2x"
                                             : "1.5x");
            SCOPED_TRACE(name);
            SP<control> c = s.make(t.get());
            c->set_frame({0, 0, s.size.x, s.size.y});
            // button_scene() laid its button out before it had a frame, so layout has to run again
            // now that the final size is known.
            c->run_pending_layout();
            c->layout();
            expect_matches_golden(name, c.get(), scale);
        }
    }
}

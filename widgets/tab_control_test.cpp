#include "tab_control.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cairo_render_context.h"
#include "command.h"
#include "drag_data_source.h"
#include "geometry.h"
#include "pixels.h"
#include "table_test_support.h"
#include "tabset_control.h"
#include "texture_table.h"
#include "value.h"
#include "window_test_support.h"

namespace {

class tab_source : public vector_source {
public:
    SP<control> drag_preview(drag_data* d) override {
        auto* p = dynamic_cast<drag_payload_for_test*>(d);
        return p ? make_sp<id_control>(p->id, 10, 40) : nullptr;
    }
};

SP<tab_source> tab_source_of(int32_t n, int32_t first_id = 0) {
    SP<tab_source> s = make_sp<tab_source>();
    for (int32_t i = 0; i < n; ++i)
        s->ids.push_back(first_id + i);
    return s;
}

class handler_log : public tabset_control_handler {
public:
    void on_tab_selected(int32_t i) override { log.push_back("selected " + std::to_string(i)); }
    void on_tab_close(int32_t i) override { log.push_back("close " + std::to_string(i)); }
    void on_tab_context_menu(vec2 p, int32_t i) override {
        log.push_back("menu " + std::to_string(i) + " at " + std::to_string(int(p.x)) + "," +
                      std::to_string(int(p.y)));
    }
    void on_tab_dropped_outside(vec2 p, drag_data* d) override {
        log.push_back("outside " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) +
                      " id " + std::to_string(static_cast<drag_payload_for_test*>(d)->id));
    }
    void on_double_click() override { log.push_back("double"); }
    std::vector<std::string> log;
};

TEST(TabControl, LayoutTrimsMarginsAndHidesTheCloseButton) {
    struct row {
        double content_width;
        double button;
        double trim;
        double width;
        rect content;
        double button_x;
    };
    const row rows[] = {
        // 30 narrower than its 140, trim 10: 10 off each margin; content 2 past the margin.
        {100, 0, 10, 110, {10, 13, 102, 23}, 111},
        // 5 narrower: half of it off each side, the left rounded up (3), the right 2.5; the
        // content's end rounded up.
        {100, 0, 10, 135, {17, 13, 118, 23}, 136},
        // Room for content, gap and button: the button at the right margin, the content 5 past
        // the gap.
        {60, 16, 0, 102, {20, 13, 65, 23}, 66},
        // No room: the button waits just outside, the content reaches the right margin + 2.
        {60, 16, 0, 40, {20, 13, 22, 23}, 41},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(&r - rows);
        SP<id_control> content = make_sp<id_control>(1, 10, r.content_width);
        SP<tab_control> tab = make_sp<tab_control>(nullptr, content.get());
        tab->set_content_margin({20, 0, 20, 0});
        tab->set_max_margin_trim(r.trim);
        tab->close_button()->set_min_size({r.button, r.button});
        tab->set_frame({0, 0, r.width, 35});
        tab->layout();
        EXPECT_EQ(content->frame(), r.content);
        EXPECT_EQ(tab->close_button()->frame().x0, r.button_x);
    }
}

// A content whose size changes after the tab was laid out (a label measured again once its font
// is known) is centred again, as a tab laid out afresh places it.
TEST(TabControl, AContentThatChangesSizeIsPlacedAgain) {
    struct row {
        vec2 first;
        vec2 then;
    };
    const row rows[] = {
        {{60, 14}, {60, 13}}, // one unit shorter: the rounding puts it a whole unit lower
        {{60, 13}, {60, 14}},
        {{60, 13}, {90, 13}}, // wider only: no move
        {{60, 9}, {120, 17}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(&r - rows);
        headless_windows hw;
        SP<vector_source> src = make_sp<vector_source>();
        src->ids = {0};
        SP<tabset_control> strip = make_sp<tabset_control>(hw.factory, src);
        strip->set_frame({0, 0, 600, 28});
        strip->set_tab_height(28);
        hw.make(strip, 600, 28);
        strip->run_pending_layout();
        tab_control* tab = strip->tab_at(0);
        ASSERT_NE(tab, nullptr);
        auto* content = dynamic_cast<id_control*>(tab->content());
        ASSERT_NE(content, nullptr);
        tab->set_content_margin({10, 6, 10, 6});
        content->preferred = r.first;
        tab->on_child_changed(*content);
        strip->run_pending_layout();
        double width = tab->frame().width();

        // As a label does when it is measured again.
        content->preferred = r.then;
        tab->on_child_changed(*content);
        strip->run_pending_layout();
        rect placed = content->frame();
        EXPECT_EQ(tab->frame().width(), width) << "a fixed tab width";
        tab->layout();
        EXPECT_EQ(placed, content->frame()) << "as a fresh layout places it";
        EXPECT_EQ(placed.height(), r.then.y);
    }
}

// A tab moved by fractional amounts (a slide) keeps its height only to rounding: the content sits
// where it sits in a tab of the exact height, whatever the tops the slide passed through.
TEST(TabControl, ContentPlaceDoesNotFollowTheRoundingOfASlide) {
    const double heights[] = {28, 35, 27, 30};
    for (double h : heights) {
        SCOPED_TRACE(h);
        SP<id_control> content = make_sp<id_control>(1, 13, 60);
        SP<tab_control> tab = make_sp<tab_control>(nullptr, content.get());
        tab->set_content_margin({10, 6, 10, 6});
        tab->set_frame({0, 0, 160, h});
        tab->layout();
        const rect exact = content->frame();
        // Tops a slide passes through; with some of them the height reads a hair under h.
        int32_t noisy = 0;
        for (int32_t i = 1; i < 400; ++i) {
            double top = i * 0.0731;
            tab->set_frame({0, top, 160, top + h});
            noisy += tab->frame().height() != h;
            tab->layout();
            ASSERT_EQ(content->frame(), exact)
                << "top " << top << " height " << tab->frame().height();
        }
        // The slide's end as the strip sets it: the top back on a whole unit, the height read
        // from the moved frame.
        double kept = tab->frame().height();
        tab->set_frame({0, 0, 160, kept});
        tab->layout();
        EXPECT_EQ(content->frame(), exact);
        EXPECT_GT(noisy, 0) << "no top gave a height off by rounding: the rows test nothing";
    }
}

struct TabInWindow : testing::Test {
    headless_windows hw;
    SP<tab_source> src = tab_source_of(3);
    SP<tabset_control> strip;
    handler_log h;
    window_impl* w = nullptr;

    void SetUp() override {
        strip = make_sp<tabset_control>(hw.factory, src);
        strip->set_handler(&h);
        strip->set_frame({0, 0, 600, 35});
        w = hw.make(strip, 600, 35);
        strip->run_pending_layout();
    }
    vec2 centre(int32_t i) {
        rect r = strip->tab_rect(i, strip->tab_count(), nullptr);
        return {(r.x0 + r.x1) / 2, 17};
    }
    px_event press(vec2 at, int32_t button, int32_t modifiers = 0) {
        px_event e = headless_windows::button(at, button, 1);
        e.modifiers |= modifiers;
        return e;
    }
};

TEST_F(TabInWindow, CtrlClickDoesNothingAMiddleClickClosesOnRelease) {
    hw.send(w, press(centre(2), 1, px_mod_ctrl));
    EXPECT_TRUE(h.log.empty());
    EXPECT_FALSE(w->is_dragging());
    hw.send(w, headless_windows::button(centre(2), 1, 0));

    hw.send(w, press(centre(1), 3));
    EXPECT_TRUE(h.log.empty()) << "not on the press";
    hw.send(w, headless_windows::button(centre(1), 3, 0));
    EXPECT_EQ(h.log, (std::vector<std::string>{"close 1"}));

    h.log.clear();
    hw.send(w, press(centre(2), 1));
    EXPECT_EQ(h.log, (std::vector<std::string>{"selected 2"}));
    EXPECT_TRUE(w->is_dragging());
    hw.send(w, headless_windows::button(centre(2), 1, 0));
    EXPECT_FALSE(w->is_dragging());
    // Pressing the selected tab again still tells the handler.
    hw.send(w, press(centre(2), 1));
    EXPECT_EQ(h.log.back(), "selected 2");
    hw.send(w, headless_windows::button(centre(2), 1, 0));
}

TEST_F(TabInWindow, ThreeUnitsDoNotStartADragThreePointOneDoEscapeBringsItBack) {
    vec2 p = centre(1);
    hw.send(w, press(p, 1));
    hw.send(w, headless_windows::pointer(px_event_move, p + vec2{3, 0}));
    EXPECT_EQ(strip->tab_count(), 3);
    EXPECT_EQ(strip->drag_tabs(), nullptr);
    hw.send(w, headless_windows::pointer(px_event_move, p + vec2{3.1, 0}));
    EXPECT_EQ(src->log, (std::vector<std::string>{"create 1"}));
    // The row leaves at once; over its own strip a placeholder shows where it would land.
    ASSERT_NE(strip->drag_tabs(), nullptr);
    EXPECT_EQ(strip->drag_tabs()->hidden_row(), 1);
    EXPECT_EQ(strip->drag_tabs()->placeholder_row(), strip->current_drop_index());
    EXPECT_EQ(strip->tab_count(), 3);
    px_event esc;
    esc.type = px_event_key;
    esc.down = true;
    esc.key = px_key_escape;
    hw.send(w, esc);
    EXPECT_FALSE(w->is_dragging());
    EXPECT_EQ(strip->tab_count(), 3);
    EXPECT_EQ(strip->selected(), 1);
    EXPECT_EQ(id_of(strip->tab_at(1)->content()), 1);
    EXPECT_EQ(src->ids, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(TabInWindow, ContextMenuAsksAtTheScaledEventPoint) {
    set_ui_scale(1.5);
    command* c = strip->tab_at(2)->find_command("context_menu");
    ASSERT_NE(c, nullptr);
    value_object event;
    event["x"] = value::construct_int(10);
    event["y"] = value::construct_int(5);
    value_object args;
    args["event"] = value::construct_object_copy(event);
    c->run(value::construct_object_copy(args));
    set_ui_scale(1);
    EXPECT_EQ(h.log, (std::vector<std::string>{"menu 2 at 15,7"}));
    c->run(value());
    EXPECT_EQ(h.log.back(), "menu 2 at 0,0");
}

uint32_t solid_texture() {
    std::vector<uint32_t> white(16, 0xffffffffu);
    return static_cast<uint32_t>(texture_table::global().add_pixels(4, 4, 4, white.data()));
}

void paint_solid(themed_control* c, int32_t texture, color tint) {
    c->layer0()->set_texture(texture);
    c->layer0()->set_tint(tint);
    c->layer0()->set_opacity(1);
}

// The fade band: each device column is the tab drawn over the background, with a copy of the
// background faded in by the smoothstep ramp blended back over it.
TEST_F(TabInWindow, FadeBandBlendsTheTabOverWhatLayBehind) {
    int32_t tex = static_cast<int32_t>(solid_texture());
    tab_control* t0 = strip->tab_at(0);
    tab_control* t1 = strip->tab_at(1);
    tab_control* t2 = strip->tab_at(2);
    strip->select_tab(1, tab_select_quiet);
    t0->set_frame({0, 0, 100, 35});
    t1->set_frame({50, 0, 150, 35});
    t2->set_frame({120, 0, 220, 35});
    paint_solid(t2, tex, 0xff0080ffu); // opaque orange-ish (ABGR)
    ASSERT_EQ(strip->neighbour_overlaps(t2), (std::pair<double, double>{13, 0}));

    const int32_t W = 300, H = 35;
    const uint32_t bg = 0xff204060u;
    std::vector<uint32_t> px(size_t(W) * H, bg);
    {
        cairo_render_context context({px.data(), W, H, W}, {0, 0, W, H}, 1);
        context.translate(120, 0);
        t2->draw(context, {0, 0, 100, 35}, {120, 0});
    }
    // The tab's own colour where nothing fades.
    uint32_t tab = px[size_t(20) * W + 200];
    // Band: tab x 7..13 → device 127..133 over the top fifth (7 rows), cut to the clip that
    // starts one unit in (128), so five columns fade.
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 120; x < 140; ++x) {
            uint32_t under = x >= 128 ? tab : bg;
            uint32_t expected = under;
            if (y < 7 && x >= 128 && x < 133) {
                double u = double(x - 128) / 5;
                uint32_t a = uint8_t(255 - 255 * (3 - 2 * u) * u * u);
                uint32_t copy = a << 24 | (((bg >> 16) & 0xff) * a / 255) << 16 |
                                (((bg >> 8) & 0xff) * a / 255) << 8 | ((bg & 0xff) * a / 255);
                expected = blend_pixel_source_over(under, copy);
            }
            ASSERT_EQ(px[size_t(y) * W + x], expected) << x << "," << y;
        }
    }
    texture_table::global().release(tex);
}

TEST_F(TabInWindow, ATabCoveredOnBothSidesDrawsNothing) {
    int32_t tex = static_cast<int32_t>(solid_texture());
    tab_control* t0 = strip->tab_at(0);
    tab_control* t1 = strip->tab_at(1);
    tab_control* t2 = strip->tab_at(2);
    t0->set_frame({0, 0, 100, 35});
    t1->set_frame({50, 0, 200, 35});
    t2->set_frame({170, 0, 270, 35});
    t0->set_z_order(0);
    t1->set_z_order(1);
    t2->set_z_order(-1);
    paint_solid(t1, tex, 0xffffffffu);
    ASSERT_EQ(strip->neighbour_overlaps(t1), (std::pair<double, double>{33, 13}));
    std::vector<uint32_t> px(150 * 35, 0xff000000u);
    cairo_render_context context({px.data(), 150, 35, 150}, {0, 0, 150, 35}, 1);
    t1->draw(context, {0, 0, 150, 35}, {});
    for (uint32_t p : px)
        ASSERT_EQ(p, 0xff000000u);
    texture_table::global().release(tex);
}

} // namespace

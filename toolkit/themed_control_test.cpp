#include "themed_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recording_render_context_test_support.h"
#include "recording_window_test_support.h"
#include "texture_table.h"
#include "theme.h"
#include "theme_test_support.h"

namespace {

// Sets the global UI scale for one test.
class ui_scale_scope {
public:
    explicit ui_scale_scope(double s) : m_old(ui_scale()) { set_ui_scale(s); }
    ~ui_scale_scope() { set_ui_scale(m_old); }

private:
    double m_old;
};

// A texture of the given size, released at the end of the test.
class blank_texture {
public:
    blank_texture(int32_t w, int32_t h) : id(texture_table::global().create_blank(w, h)) {}
    ~blank_texture() { texture_table::global().release(id); }
    uint32_t count() const { return texture_table::global().entry(id)->ref_count; }
    int32_t id;
};

struct piece {
    rect dst;
    rect src;
};

TEST(NinePatch, DrawsTheExactPiecesAtEachScale) {
    blank_texture tex(30, 30);
    const rect margins{10, 10, 10, 10};
    const rect d{5, 7, 25, 47};  // 20 wide, 40 high
    const double a = 19.0 / 1.5;  // 10 × 1.25 = 12.5 device-snapped at 1.5: 18.75 → 19 pixels
    struct row {
        double ui;
        double device;
        bool draw_center;
        bool repeat;
        std::vector<double> xs;  // destination grid lines
        std::vector<double> ys;
    };
    const row rows[] = {
        {1.0, 1.0, true, false, {5, 15, 15, 25}, {7, 17, 37, 47}},
        {1.0, 1.0, false, true, {5, 15, 15, 25}, {7, 17, 37, 47}},
        {1.25, 1.5, true, true, {5, 5 + a, 25 - a, 25}, {7, 7 + a, 47 - a, 47}},
        {1.25, 1.5, false, false, {5, 5 + a, 25 - a, 25}, {7, 7 + a, 47 - a, 47}},
    };
    const double s[4] = {0, 10, 20, 30};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.ui) + " " + std::to_string(r.device) + " " +
                     std::to_string(r.draw_center) + std::to_string(r.repeat));
        ui_scale_scope scope(r.ui);
        recording_render_context ctx;
        ctx.device = r.device;
        draw_nine_patch(ctx, d, tex.id, margins, make_color(10, 20, 30, 255), 0.5f, r.draw_center,
                        r.repeat);
        std::vector<piece> expected;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (r.draw_center || i != 1 || j != 1)
                    expected.push_back({{r.xs[j], r.ys[i], r.xs[j + 1], r.ys[i + 1]},
                                        {s[j], s[i], s[j + 1], s[i + 1]}});
        ASSERT_EQ(ctx.textures.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(ctx.textures[k].dst, expected[k].dst);
            EXPECT_EQ(ctx.textures[k].tex.source, expected[k].src);
            EXPECT_EQ(ctx.textures[k].tex.tile, r.repeat ? 1 : 0);
            EXPECT_EQ(ctx.textures[k].tex.texture_id, tex.id);
            EXPECT_EQ(ctx.textures[k].tex.tint, make_color(10, 20, 30, 127));  // 255 × 0.5
        }
    }
}

TEST(NinePatch, MarginsWiderThanTheDestinationDrawNothing) {
    blank_texture tex(30, 30);
    for (double ui : {1.0, 1.25}) {
        ui_scale_scope scope(ui);
        recording_render_context ctx;
        ctx.device = 1.5;
        draw_nine_patch(ctx, {0, 0, 15, 40}, tex.id, {10, 10, 10, 10}, 0xffffffffu, 1, true, false);
        draw_nine_patch(ctx, {0, 0, 40, 15}, tex.id, {10, 10, 10, 10}, 0xffffffffu, 1, true, false);
        EXPECT_EQ(ctx.calls, "");
    }
}

TEST(NinePatch, ZeroMarginsDrawTheWholeTextureOnce) {
    blank_texture tex(30, 20);
    recording_render_context ctx;
    draw_nine_patch(ctx, {1, 2, 3, 4}, tex.id, {}, 0xffffffffu, 1, false, true);
    ASSERT_EQ(ctx.textures.size(), 1u);
    EXPECT_EQ(ctx.textures[0].dst, (rect{1, 2, 3, 4}));
    EXPECT_EQ(ctx.textures[0].tex.source, (rect{0, 0, 30, 20}));
    EXPECT_EQ(ctx.textures[0].tex.tile, 1);
}

// A theme may give margins outside the texture and opacities outside 0..1.
TEST(NinePatch, ClampsMarginsIntoTheTextureAndAlphaIntoAByte) {
    blank_texture tex(30, 30);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        rect margins;
        size_t pieces;
    };
    const row rows[] = {{{-5, -5, -5, -5}, 1}, {{nan, 0, nan, 0}, 1}, {{50, 0, 50, 0}, 9},
                        {{20, 20, 20, 20}, 9}};
    for (const row& r : rows) {
        recording_render_context ctx;
        draw_nine_patch(ctx, {0, 0, 100, 100}, tex.id, r.margins, 0xffffffffu, 1, true, false);
        ASSERT_EQ(ctx.textures.size(), r.pieces);
        for (const auto& call : ctx.textures) {
            const rect& s = call.tex.source;
            EXPECT_TRUE(s.x0 >= 0 && s.x0 <= s.x1 && s.x1 <= 30) << s.x0 << " " << s.x1;
            EXPECT_TRUE(s.y0 >= 0 && s.y0 <= s.y1 && s.y1 <= 30) << s.y0 << " " << s.y1;
        }
    }
    struct alpha_row {
        color tint;
        float opacity;
        uint8_t alpha;
    };
    const alpha_row alphas[] = {{0xffffffffu, 2.0f, 255},
                                {0xffffffffu, -1.0f, 0},
                                {0xffffffffu, std::numeric_limits<float>::quiet_NaN(), 0},
                                {make_color(1, 2, 3, 200), 0.5f, 100},
                                {0xffffffffu, 0.5f, 127}};
    for (const alpha_row& r : alphas) {
        recording_render_context ctx;
        draw_nine_patch(ctx, {0, 0, 10, 10}, tex.id, {}, r.tint, r.opacity, true, false);
        ASSERT_EQ(ctx.textures.size(), 1u);
        EXPECT_EQ(color_alpha(ctx.textures[0].tex.tint), r.alpha) << r.opacity;
        EXPECT_EQ(ctx.textures[0].tex.tint & 0xffffffu, r.tint & 0xffffffu);
    }
}

// ---- texture boxes ----

TEST(TextureBox, HoldsOneReferenceToItsTexture) {
    blank_texture a(4, 4);
    blank_texture b(4, 4);
    {
        texture_box box;
        box.set_texture(a.id);
        EXPECT_EQ(a.count(), 2u);
        box.set_texture(b.id);
        EXPECT_EQ(a.count(), 1u);
        EXPECT_EQ(b.count(), 2u);
        box.set_texture(b.id);
        EXPECT_EQ(b.count(), 2u);
        box.set_texture(0);
        EXPECT_EQ(b.count(), 1u);
        box.set_texture(12345);  // not a texture: nothing held, nothing released later
        box.set_texture(a.id);
    }
    EXPECT_EQ(a.count(), 1u);
    EXPECT_EQ(b.count(), 1u);
}

TEST(TextureBox, SettersInvalidateTheOwnerOnlyOnChange) {
    recording_window w;
    SP<themed_control> c = make_sp<themed_control>();
    c->set_frame({0, 0, 10, 10});
    w.set_root(c);
    texture_box* box = c->layer(2);
    box->set_opacity(0);
    box->set_draw_center(true);
    box->set_repeat(false);
    box->set_tint(0xffffffffu);
    box->set_inner_margin({});
    EXPECT_TRUE(w.invalidated.empty());
    box->set_opacity(0.5f);
    box->set_repeat(true);
    box->set_inner_margin({1, 1, 1, 1});
    EXPECT_EQ(w.invalidated.size(), 3u);
}

// ---- themed controls ----

class opaque_control : public control {
public:
    bool is_opaque() const override { return true; }
};

TEST(ThemedControl, ControlOpacityScalesEachLayerWhileDrawingOnly) {
    recording_window w;
    SP<themed_control> c = make_sp<themed_control>();
    c->set_frame({0, 0, 50, 20});
    w.set_root(c);
    c->layer(0)->set_opacity(0.8f);
    c->layer(2)->set_opacity(1.0f);
    c->layer(2)->set_tint(make_color(9, 9, 9, 100));
    c->set_opacity(0.5f);
    w.invalidated.clear();
    recording_render_context ctx;
    c->draw(ctx, {0, 0, 50, 20}, {});
    EXPECT_EQ(ctx.calls, "scttr");
    ASSERT_EQ(ctx.textures.size(), 2u);
    EXPECT_EQ(color_alpha(ctx.textures[0].tex.tint), 102);  // 255 × 0.4
    EXPECT_EQ(color_alpha(ctx.textures[1].tex.tint), 50);   // 100 × 0.5
    EXPECT_EQ(ctx.textures[0].dst, (rect{0, 0, 50, 20}));
    EXPECT_EQ(c->layer(0)->opacity(), 0.8f);
    EXPECT_EQ(c->layer(0)->owner(), c.get());
    EXPECT_TRUE(w.invalidated.empty());

    c->set_opacity(0);
    recording_render_context none;
    c->draw(none, {0, 0, 50, 20}, {});
    EXPECT_EQ(none.textures.size(), 0u);
}

TEST(ThemedControl, OpaqueChildrenCutTheirRectsOutOfTheDirtyArea) {
    SP<themed_control> c = make_sp<themed_control>();
    c->set_frame({0, 0, 100, 100});
    c->layer(0)->set_opacity(1);
    SP<opaque_control> child = make_sp<opaque_control>();
    child->set_frame({-10, -10, 110, 110});
    c->add_child(child.get());
    recording_render_context covered;
    c->draw(covered, {20, 20, 60, 60}, {});
    EXPECT_EQ(covered.calls, "");

    child->set_frame({0, 0, 100, 50});
    recording_render_context half;
    c->draw(half, {0, 0, 100, 100}, {});
    EXPECT_EQ(half.calls, "sctr");
    EXPECT_EQ(half.clips, std::vector<rect>{(rect{0, 50, 100, 100})});

    // A transparent child is searched for opaque descendants, offset by its origin.
    child->set_visible(false);
    SP<control> holder = make_sp<control>();
    holder->set_frame({50, 0, 100, 100});
    SP<opaque_control> grandchild = make_sp<opaque_control>();
    grandchild->set_frame({0, 0, 50, 100});
    holder->add_child(grandchild.get());
    c->add_child(holder.get());
    recording_render_context nested;
    c->draw(nested, {0, 0, 100, 100}, {});
    EXPECT_EQ(nested.clips, std::vector<rect>{(rect{0, 0, 50, 100})});
}

TEST(ThemedControl, TintBlendsTheModifierIntoTheIndexedLayer) {
    SP<themed_control> c = make_sp<themed_control>();
    c->set_tint_index(1);
    c->set_tint(make_color(255, 0, 0, 255));
    c->set_tint_modifier(make_color(0, 0, 255, 128));
    EXPECT_EQ(c->layer(1)->tint(), make_color(127, 0, 128, 255));
    EXPECT_EQ(c->layer(0)->tint(), 0xffffffffu);

    c->set_tint_index(2);
    EXPECT_EQ(c->layer(2)->tint(), make_color(127, 0, 128, 255));
    c->set_tint(make_color(0, 255, 0, 255));
    c->set_tint_index(-1);
    c->set_tint(make_color(1, 1, 1, 255));
    EXPECT_EQ(c->layer(2)->tint(), make_color(0, 127, 128, 255));  // a negative index tints nothing
}

TEST(ThemedControl, TintSetsExactlyOneFileTone) {
    struct row {
        color tint;
        uint64_t tone;
    };
    const row rows[] = {{make_color(20, 0, 0), attribute_file_dark},
                        {make_color(0, 40, 0), attribute_file_medium_dark},
                        {make_color(0, 0, 120), attribute_file_medium},
                        {make_color(200, 200, 200), attribute_file_light}};
    SP<themed_control> c = make_sp<themed_control>();
    const uint64_t tones = attribute_file_dark | attribute_file_medium_dark |
                           attribute_file_medium | attribute_file_light;
    for (const row& r : rows) {
        c->set_tint(r.tint);
        EXPECT_EQ(c->attributes() & tones, r.tone);
    }
}

TEST(ThemedControl, ContentMarginIsRoundedByTheUiScaleAndTellsTheParent) {
    class parent_control : public control {
    public:
        void on_child_changed(control&) override { ++changes; }
        int changes = 0;
    };
    ui_scale_scope scope(1.5);
    SP<parent_control> p = make_sp<parent_control>();
    SP<themed_control> c = make_sp<themed_control>();
    p->add_child(c.get());
    c->set_content_margin({1, 2, 3, 4});
    EXPECT_EQ(c->content_margin(), (rect{1, 3, 5, 6}));  // 1.5 rounds toward zero
    EXPECT_EQ(p->changes, 1);
    c->set_content_margin({1, 2, 3, 4});
    EXPECT_EQ(p->changes, 1);
    size_constraints s = c->get_size_constraints();
    EXPECT_EQ(s.min, (vec2{6, 9}));
    EXPECT_EQ(s.preferred, (vec2{6, 9}));
    EXPECT_TRUE(std::isinf(s.max.x) && std::isinf(s.max.y));
}

TEST(ThemedControl, ThemeStylesLayersByClassAndHover) {
    SP<theme> t = make_sp<theme>();
    t->parse_rules(theme_test::rules_of(R"([
        {"class": "themed_control", "layer0.opacity": 0.5, "layer0.tint": [1, 2, 3],
         "content_margin": [4, 2], "tint_index": 3},
        {"class": "themed_control", "attributes": ["hover"], "layer0.opacity": 1.0},
        {"class": "other", "layer1.opacity": 1.0, "layer1.inner_margin": 3}
    ])"),
                   nullptr);
    recording_window w;
    SP<themed_control> c = make_sp<themed_control>();
    w.set_root(c);
    c->set_theme(t.get());
    EXPECT_EQ(c->layer(0)->opacity(), 0.5f);
    EXPECT_EQ(c->layer(0)->tint(), make_color(1, 2, 3));
    EXPECT_EQ(c->content_margin(), (rect{4, 2, 4, 2}));
    EXPECT_EQ(c->tint_index(), 3);
    c->on_pointer_enter();
    EXPECT_EQ(c->layer(0)->opacity(), 1.0f);
    c->on_pointer_leave();
    EXPECT_EQ(c->layer(0)->opacity(), 0.5f);

    // A new class first resets what the theme set.
    c->set_class("other");
    EXPECT_EQ(c->layer(0)->opacity(), 0.0f);
    EXPECT_EQ(c->layer(0)->tint(), 0xffffffffu);
    EXPECT_EQ(c->tint_index(), -1);
    EXPECT_EQ(c->content_margin(), rect{});
    EXPECT_EQ(c->layer(1)->opacity(), 1.0f);
    EXPECT_EQ(c->layer(1)->inner_margin(), (rect{3, 3, 3, 3}));
}

}  // namespace

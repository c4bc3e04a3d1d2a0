#include "themed_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cairo_render_context.h"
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
    const double a = 19.0 / 1.5; // 10 × 1.25 = 12.5 device-snapped at 1.5: 18.75 → 19 pixels
    struct row {
        double ui;
        double device;
        bool draw_center;
        bool repeat;
        std::vector<double> xs; // destination grid lines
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
            EXPECT_EQ(ctx.textures[k].tex.tint, make_color(10, 20, 30, 127)); // 255 × 0.5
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
    const row rows[] = {
        {{-5, -5, -5, -5}, 1}, {{nan, 0, nan, 0}, 1}, {{50, 0, 50, 0}, 9}, {{20, 20, 20, 20}, 9}};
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
        box.set_texture(12345); // not a texture: nothing held, nothing released later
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
    EXPECT_EQ(color_alpha(ctx.textures[0].tex.tint), 102); // 255 × 0.4
    EXPECT_EQ(color_alpha(ctx.textures[1].tex.tint), 50);  // 100 × 0.5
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
    EXPECT_EQ(c->layer(2)->tint(), make_color(0, 127, 128, 255)); // a negative index tints nothing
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
    EXPECT_EQ(c->content_margin(), (rect{1, 3, 5, 6})); // 1.5 rounds toward zero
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

} // namespace

namespace {

// A texture made from premultiplied pixels, released at the end of the test.
class pixel_texture {
public:
    pixel_texture(int32_t w, int32_t h, const std::vector<uint32_t>& pixels)
        : id(texture_table::global().add_pixels(w, h, w, pixels.data())) {}
    ~pixel_texture() { texture_table::global().release(id); }
    int32_t id;
};

// A themed control showing one texture stretched over its whole frame, hit tested at level.
SP<themed_control> masked_control(int32_t texture, rect frame, float level) {
    SP<themed_control> c = make_sp<themed_control>();
    c->set_frame(frame);
    c->layer(0)->set_texture(texture);
    c->layer(0)->set_opacity(1);
    c->set_hit_test_level(level);
    return c;
}

} // namespace

TEST(ThemedControlHitTest, HitsOnlyWhereTheDrawingIsOpaqueEnough) {
    ui_scale_scope scope(1.0);
    // 8 × 4: the left half opaque, alpha 127 at (5, 1) and 128 at (6, 1), the rest clear.
    std::vector<uint32_t> px(32, 0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            px[size_t(y * 8 + x)] = 0xff336699u;
    px[1 * 8 + 5] = 0x7f000000u;
    px[1 * 8 + 6] = 0x80000000u;
    pixel_texture tex(8, 4, px);
    SP<themed_control> c = masked_control(tex.id, {20, 30, 28, 34}, 0.5f);
    struct point_case {
        vec2 p;
        bool hit;
    };
    const point_case cases[] = {
        {{0, 0}, true},
        {{3.9, 3.9}, true},
        {{2, 1}, true},
        {{4, 0}, false},
        {{7.9, 3.9}, false},
        {{5.5, 1.5}, false}, // alpha 127 < 127.5
        {{6.2, 1.9}, true},  // alpha 128
        {{-0.1, 1}, false},
        {{8, 1}, false},
        {{1, 4}, false},
        {{1, -0.01}, false},
        {{std::numeric_limits<double>::quiet_NaN(), 1}, false},
    };
    for (const point_case& k : cases)
        EXPECT_EQ(c->hit_test(k.p), k.hit) << k.p.x << ", " << k.p.y;

    // The offscreen target went back to the table.
    EXPECT_EQ(texture_table::global().entry(tex.id)->ref_count, 2u);

    // Level 0 (the default) hits everywhere, even over clear pixels.
    c->set_hit_test_level(0);
    EXPECT_TRUE(c->hit_test({7, 3}));
    // Level 1 needs full alpha.
    c->set_hit_test_level(1);
    EXPECT_TRUE(c->hit_test({1, 1}));
    EXPECT_FALSE(c->hit_test({6.2, 1.9}));
}

TEST(ThemedControlHitTest, FractionalFramesKeepTheDeviceGrid) {
    ui_scale_scope scope(1.0);
    std::vector<uint32_t> px(32, 0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            px[size_t(y * 8 + x)] = 0xffffffffu;
    pixel_texture tex(8, 4, px);
    // Extent 10.5..18.5 → 9 device pixels wide; points move by the 0.5 fraction.
    // Drawn half a pixel right, the opaque half covers half of device column 4 (point 3.5 .. 4.5).
    SP<themed_control> c = masked_control(tex.id, {10.5, 0, 18.5, 4}, 0.25f);
    EXPECT_TRUE(c->hit_test({1.5, 1}));
    EXPECT_TRUE(c->hit_test({3.7, 2}));   // column 4, about half covered
    EXPECT_FALSE(c->hit_test({4.6, 1}));  // column 5, clear
    EXPECT_TRUE(c->hit_test({-0.5, 1}));  // column 0, about half covered
    EXPECT_FALSE(c->hit_test({-0.6, 1})); // before the extent
    EXPECT_FALSE(c->hit_test({8.4, 1}));  // the extent's last column, clear
    EXPECT_FALSE(c->hit_test({8.5, 1}));  // past the extent
}

TEST(ThemedControlHitTest, MaskIsRedrawnAfterLayoutAndSizeChanges) {
    ui_scale_scope scope(1.0);
    // 2 × 1: left opaque, right clear.
    pixel_texture half(2, 1, {0xff000000u, 0});
    pixel_texture clear(2, 1, {0, 0});
    SP<themed_control> c = masked_control(half.id, {0, 0, 2, 2}, 0.5f);
    EXPECT_TRUE(c->hit_test({0.5, 0.5}));
    EXPECT_FALSE(c->hit_test({1.5, 0.5}));

    // A new size redraws the mask at once: the stretched left half now reaches x = 10.
    c->set_frame({0, 0, 20, 2});
    EXPECT_TRUE(c->hit_test({5, 1}));
    EXPECT_FALSE(c->hit_test({15, 1}));

    // Same size, new look: the kept mask still answers until layout empties it.
    c->layer(0)->set_texture(clear.id);
    EXPECT_TRUE(c->hit_test({5, 1}));
    c->layout();
    EXPECT_FALSE(c->hit_test({5, 1}));
    EXPECT_FALSE(c->hit_test({0.5, 0.5}));

    // The window's layout pass does the same after a resize.
    recording_window w;
    w.set_root(c);
    c->layer(0)->set_texture(half.id);
    c->set_frame({0, 0, 4, 2});
    c->run_pending_layout();
    EXPECT_TRUE(c->hit_test({1, 1}));
    EXPECT_FALSE(c->hit_test({3, 1}));
}

TEST(ThemedControlHitTest, UnknownTexturesMissAndUnmaskableSizesHitTheirExtent) {
    ui_scale_scope scope(1.0);
    // An id that names no texture draws nothing: every point misses.
    SP<themed_control> unknown = masked_control(987654, {0, 0, 4, 4}, 0.5f);
    EXPECT_FALSE(unknown->hit_test({1, 1}));
    // No layer shown: the same.
    SP<themed_control> bare = masked_control(0, {0, 0, 4, 4}, 0.01f);
    bare->layer(0)->set_opacity(0);
    EXPECT_FALSE(bare->hit_test({1, 1}));
    // A layer without a texture is a fill of its tint: its alpha decides.
    bare->layer(0)->set_opacity(1);
    bare->layer(0)->set_tint(make_color(0, 0, 0, 100));
    bare->layout();
    EXPECT_TRUE(bare->hit_test({1, 1}));
    bare->set_hit_test_level(0.5f);
    EXPECT_FALSE(bare->hit_test({1, 1}));

    // Wider than any offscreen target: no mask can be drawn, so the extent alone decides rather
    // than leaving the control unreachable.
    pixel_texture opaque(1, 1, {0xff000000u});
    SP<themed_control> wide = masked_control(opaque.id, {0, 0, 20000, 2}, 0.5f);
    EXPECT_TRUE(wide->hit_test({19999, 1}));
    EXPECT_FALSE(wide->hit_test({20000, 1}));
    EXPECT_FALSE(wide->hit_test({5, 2}));

    // An empty frame has no pixel to hit.
    SP<themed_control> empty = masked_control(opaque.id, {3, 3, 3, 3}, 0.5f);
    EXPECT_FALSE(empty->hit_test({0, 0}));
}

namespace {

// Opaque, a different red per column and green per row of the source.
uint32_t source_pixel(int32_t x, int32_t y) {
    return 0xff000000u | uint32_t(x * 40) << 16 | uint32_t(y * 40) << 8 | 0x22u;
}

// Which source line a destination pixel falls in, for a 6-pixel source cut at 2 and 4 and a
// destination run of length n cut at 2 and n - 2: (piece, offset into that piece).
std::pair<int32_t, int32_t> nine_patch_piece(int32_t d, int32_t n) {
    if (d < 2)
        return {0, d};
    if (d < n - 2)
        return {1, d - 2};
    return {2, d - (n - 2)};
}

// draw_nine_patch of a 6 × 6 source with margins 2 into (1, 1, 1 + dw, 1 + dh) of a clear
// (dw + 2) × (dh + 2) raster at scale 1.
std::vector<uint32_t> raster_nine_patch(const std::vector<uint32_t>& source, int32_t dw, int32_t dh,
                                        bool draw_center, bool repeat) {
    pixel_texture tex(6, 6, source);
    std::vector<uint32_t> out(size_t((dw + 2) * (dh + 2)), 0);
    cairo_render_context ctx({out.data(), dw + 2, dh + 2, dw + 2}, {0, 0, dw + 2, dh + 2}, 1);
    draw_nine_patch(ctx, {1, 1, 1.0 + dw, 1.0 + dh}, tex.id, {2, 2, 2, 2}, 0xffffffffu, 1,
                    draw_center, repeat);
    return out;
}

// The (dw + 2) × (dh + 2) image with a clear border and, inside, pixel(row piece, column piece,
// x offset in the piece, y offset in the piece) at each destination pixel.
template <typename Fn> std::vector<uint32_t> expected_nine_patch(int32_t dw, int32_t dh, Fn pixel) {
    std::vector<uint32_t> want(size_t((dw + 2) * (dh + 2)), 0);
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) {
            auto [j, ox] = nine_patch_piece(x, dw);
            auto [i, oy] = nine_patch_piece(y, dh);
            want[size_t((y + 1) * (dw + 2) + x + 1)] = pixel(i, j, ox, oy);
        }
    return want;
}

void expect_same_image(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                       int32_t w) {
    ASSERT_EQ(got.size(), want.size());
    int32_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && ++wrong <= 8)
            ADD_FAILURE() << "pixel (" << i % size_t(w) << ", " << i / size_t(w) << "): got "
                          << std::hex << got[i] << ", want " << want[i];
    EXPECT_EQ(wrong, 0);
}

} // namespace

// Tiling repeats the whole texture at its own size, anchored at each piece's source corner, so
// a long piece runs on into the texture's next pixels and wraps: every pixel is a plain copy
// (no filtering), and the comparison is exact.
TEST(NinePatchPixels, TiledPiecesCopySourcePixelsExactly) {
    ui_scale_scope scope(1.0);
    std::vector<uint32_t> source;
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x)
            source.push_back(source_pixel(x, y));
    for (bool draw_center : {true, false}) {
        const int32_t dw = 11, dh = 9;
        std::vector<uint32_t> want =
            expected_nine_patch(dw, dh, [&](int32_t i, int32_t j, int32_t ox, int32_t oy) {
                if (i == 1 && j == 1 && !draw_center)
                    return 0u;
                return source_pixel((2 * j + ox) % 6, (2 * i + oy) % 6);
            });
        SCOPED_TRACE(draw_center ? "with centre" : "without centre");
        expect_same_image(raster_nine_patch(source, dw, dh, draw_center, true), want, dw + 2);
    }
}

// Stretched pieces are filtered. The source is made so that filtering cannot change a value:
// corners are copied 1:1 (exact), and each edge and the centre is uniform along the axis it is
// stretched on, so every filter tap reads the same colour. Any blending across pieces or any
// off-by-one in the grid shows as a wrong pixel; no tolerance is needed.
TEST(NinePatchPixels, StretchedPiecesKeepCornersAndEdgeColoursExactly) {
    ui_scale_scope scope(1.0);
    auto collapse = [](int32_t v) { return v == 3 ? 2 : v; }; // middle source lines alike
    std::vector<uint32_t> source;
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x)
            source.push_back(source_pixel(collapse(x), collapse(y)));
    const int32_t dw = 13, dh = 8;
    std::vector<uint32_t> want =
        expected_nine_patch(dw, dh, [](int32_t i, int32_t j, int32_t ox, int32_t oy) {
            return source_pixel(j == 1 ? 2 : 2 * j + ox, i == 1 ? 2 : 2 * i + oy);
        });
    expect_same_image(raster_nine_patch(source, dw, dh, true, false), want, dw + 2);
}

#include "window_composition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "cairo_render_context.h"
#include "control.h"
#include "headless_window.h"
#include "layer.h"
#include "recording_render_context_test_support.h"
#include "recording_window_test_support.h"

namespace {

// A control that fills its frame with one colour; it can ask for a layer of its own even under a
// parent layer (a nested basic layer).
class box : public control {
public:
    explicit box(color fill, bool opaque = false) : fill(fill), opaque(opaque) {}
    void draw(px_render_context& context, const rect&, vec2) override {
        ++draws;
        context.draw_box({0, 0, width(), height()}, fill, {}, {});
    }
    bool is_opaque() const override { return opaque; }
    bool wants_child_layers() const override { return child_layers; }
    std::unique_ptr<layer> create_layer(layer* parent_layer) override {
        if (!nested || !parent_layer || !get_window())
            return control::create_layer(parent_layer);
        return std::make_unique<basic_layer>(get_window()->native_window(), frame().size(),
                                             z_order(), opaque);
    }
    color fill;
    bool opaque;
    bool nested = false;
    bool child_layers = false;
    int draws = 0;
};

// Tall content in a tiled layer: rows of 10 units, each with its own colour, behind an opaque
// background.
class rows_content : public control {
public:
    rows_content(int32_t tile_w, int32_t tile_h, int rows) : tw(tile_w), th(tile_h), colors(rows) {
        for (size_t i = 0; i < colors.size(); ++i)
            colors[i] = 0xff000000u | uint32_t(i * 0x9e3779b1u) >> 8;
    }
    void draw(px_render_context& context, const rect& dirty, vec2) override {
        context.draw_box({0, 0, width(), height()}, 0xff202020u, {}, {});
        int first = std::max(0, int(dirty.y0 / 10) - 1);
        int last = std::min(int(colors.size()), int(dirty.y1 / 10) + 1);
        for (int i = first; i < last; ++i)
            context.draw_box({2, i * 10.0 + 1, width() - 2, i * 10.0 + 9}, colors[size_t(i)], {},
                             {});
    }
    bool is_opaque() const override { return true; }
    std::unique_ptr<layer> create_layer(layer*) override {
        if (!get_window())
            return nullptr;
        rect v = visible_frame_in_window();
        int32_t cols = std::max(1, int32_t(std::ceil(std::max(1.0, width()) / tw)));
        int32_t rows = int32_t(std::ceil(std::max(1.0, v.height()) / th)) + 1;
        return std::make_unique<tiled_layer>(get_window()->native_window(), tw, th, cols, rows,
                                             z_order());
    }
    int32_t tw, th;
    std::vector<color> colors;
};

SP<box> add_box(control& parent, rect frame, color fill, bool opaque = false) {
    SP<box> b(new box(fill, opaque));
    b->set_frame(frame);
    parent.add_child(b.get());
    return b;
}

// Gives a recording window a native window of the given logical size and scale.
void use_native(recording_window& w, double width, double height, double scale) {
    w.native_storage = make_headless_window(width, height, scale);
    w.native = w.native_storage.get();
    w.scale = scale;
}

// The frame a paint of the tree without layers gives, into `pixels` (width × height, reused from
// step to step: filling a fresh buffer every step is slow in sanitised builds).
void layer_free_paint(control* root, int32_t width, int32_t height, double scale,
                      std::vector<uint32_t>& pixels) {
    pixels.resize(size_t(width) * size_t(height));
    std::memset(pixels.data(), 0, pixels.size() * 4);
    cairo_render_context context({pixels.data(), width, height, width}, {0, 0, width, height},
                                 scale);
    rect all{0, 0, width / scale, height / scale};
    vec2 origin = root->frame().origin();
    context.translate(origin.x, origin.y);
    rect dirty = all.translated(vec2{0, 0} - origin);
    control::paint_tree(context, root, dirty, {0, 0}, &dirty, 1);
}

// Empty when the two frames agree within ±1 per channel (two-step blending of translucent
// layers); else where they first differ.
std::string compare_frames(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                           int32_t width) {
    const uint32_t* g = got.data();
    const uint32_t* w = want.data();
    for (size_t i = 0, n = got.size(); i < n; ++i) {
        uint32_t a = g[i], b = w[i];
        if (a == b)
            continue;
        for (int shift = 0; shift < 32; shift += 8) {
            int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
            if (d > 1 || d < -1) {
                std::ostringstream out;
                out << "pixel (" << i % size_t(width) << ", " << i / size_t(width)
                    << "): " << std::hex << a << " composed, " << b << " painted";
                return out.str();
            }
        }
    }
    return {};
}

TEST(WindowComposition, RootLayerComposesItsPixels) {
    recording_window w;
    SP<box> root(new box(0xff0000ffu, true)); // opaque red
    root->set_frame({0, 0, 40, 30});
    w.set_root(root);
    add_box(*root, {10, 10, 20, 20}, 0xff00ff00u, true); // green
    std::vector<irect> damage = compose_window_frame(*w.native, root.get());
    ASSERT_FALSE(damage.empty());
    ASSERT_NE(root->get_layer(), nullptr);
    headless_window_backend& b = headless_backend(*w.native);
    EXPECT_EQ(b.pixel(0, 0), 0xffff0000u); // red, as a BGRA word
    EXPECT_EQ(b.pixel(15, 15), 0xff00ff00u);
    EXPECT_EQ(b.pixel(50, 50), 0u); // outside the root

    // Nothing changed: nothing is recomposed and nothing redrawn.
    int draws = root->draws;
    EXPECT_TRUE(compose_window_frame(*w.native, root.get()).empty());
    EXPECT_EQ(root->draws, draws);
}

// ---- the model test -------------------------------------------------------------------------

// Two copies of one fixture tree: the first is composed incrementally from layers, the second only
// ever painted without layers.
struct fixture_tree {
    SP<box> root;
    std::vector<SP<box>> movable; // the controls the random steps act on
    SP<box> scroller;
    SP<rows_content> content;

    fixture_tree(bool root_layer) {
        root = SP<box>(new box(0xffe0e0e0u, true));
        root->child_layers = !root_layer;
        root->set_frame({0, 0, 160, 120});
        // Equal-z siblings that overlap, one translucent, one behind at z 1.
        movable.push_back(add_box(*root, {10, 10, 60, 50}, 0xff0000c0u, true));
        movable.push_back(add_box(*root, {40, 30, 90, 70}, 0xff00c000u, true));
        movable.push_back(add_box(*root, {20, 40, 80, 90}, 0x80c00000u));
        SP<box> back = add_box(*root, {0, 60, 150, 115}, 0xff808000u, true);
        back->set_z_order(1);
        movable.push_back(back);
        // Nested basic layers: a translucent layered box holding an opaque layered box holding a
        // plain one.
        // Layered controls stand in front of their layer-less siblings: a layer-less control in
        // front of a layered one would be composed beneath it (its pixels are in the parent's
        // layer), so such a control needs a layer of its own.
        SP<box> outer = add_box(*root, {90, 5, 150, 60}, 0xa0a000a0u);
        outer->nested = true;
        outer->set_z_order(-2);
        SP<box> inner = add_box(*outer, {5, 5, 40, 35}, 0xff00a0a0u, true);
        inner->nested = true;
        SP<box> plain = add_box(*inner, {10, 10, 50, 20}, 0xc0ffffffu);
        movable.push_back(outer);
        movable.push_back(inner);
        movable.push_back(plain);
        // A tiled layer over scrolled content.
        scroller = add_box(*root, {100, 65, 155, 118}, 0xff404040u, true);
        scroller->set_z_order(-1);
        content = SP<rows_content>(new rows_content(25, 30, 40));
        content->set_frame({0, 0, 50, 400});
        scroller->add_child(content.get());
        movable.push_back(scroller);
    }
};

// One random step, applied the same way to both trees.
struct step_runner {
    std::mt19937 rng;
    explicit step_runner(uint32_t seed) : rng(seed) {}
    int pick(int n) { return int(rng() % uint32_t(n)); }

    std::string run(fixture_tree& a, fixture_tree& b) {
        int kind = pick(8);
        size_t i = size_t(pick(int(a.movable.size())));
        box& ca = *a.movable[i];
        box& cb = *b.movable[i];
        std::ostringstream what;
        switch (kind) {
        case 0: { // scroll, by whole tile rows or not
            double y = pick(2) ? -30.0 * pick(12) : -double(pick(350));
            a.content->set_position({0, y});
            b.content->set_position({0, y});
            what << "scroll " << y;
            break;
        }
        case 1: { // move
            vec2 p{double(pick(170) - 20), double(pick(130) - 20)};
            ca.set_position(p);
            cb.set_position(p);
            what << "move " << i;
            break;
        }
        case 2: { // resize
            rect f = ca.frame();
            rect r{f.x0, f.y0, f.x0 + 1 + pick(80), f.y0 + 1 + pick(60)};
            ca.set_frame(r);
            cb.set_frame(r);
            what << "resize " << i;
            break;
        }
        case 3: { // z, among the layer-less group (see the fixture)
            i = size_t(pick(4));
            box& ca = *a.movable[i];
            box& cb = *b.movable[i];
            int32_t z = pick(3);
            ca.set_z_order(z);
            cb.set_z_order(z);
            what << "z " << i << " " << z;
            break;
        }
        case 4: { // visibility
            ca.set_visible(!ca.visible());
            cb.set_visible(!cb.visible());
            what << "visible " << i;
            break;
        }
        case 5: { // a new colour, invalidated
            color c = rng() | (pick(2) || ca.opaque ? 0xff000000u : 0);
            if ((c >> 24) == 0)
                c |= 0x40000000u;
            ca.fill = cb.fill = c;
            ca.invalidate_all();
            cb.invalidate_all();
            what << "colour " << i;
            break;
        }
        case 6: { // content rows change and only they are invalidated
            int first = pick(40), n = 1 + pick(4);
            for (int r = first; r < std::min(40, first + n); ++r)
                a.content->colors[size_t(r)] = b.content->colors[size_t(r)] = 0xff000000u | rng();
            rect d{0, first * 10.0, 50, (first + n) * 10.0};
            a.content->invalidate(d);
            b.content->invalidate(d);
            what << "rows " << first;
            break;
        }
        case 7: // discard
            a.root->discard_layer_contents();
            what << "discard";
            break;
        }
        return what.str();
    }
};

void run_model(bool root_layer, double scale, uint32_t seed, int steps) {
    recording_window wa, wb;
    use_native(wa, 160, 120, scale);
    fixture_tree a(root_layer), b(root_layer);
    wa.set_root(a.root);
    wb.set_root(b.root);
    headless_window_backend& frame = headless_backend(*wa.native);
    step_runner steps_rng(seed);
    std::string last = "first frame";
    std::vector<uint32_t> want;
    for (int step = 0; step <= steps; ++step) {
        if (step > 0)
            last = steps_rng.run(a, b);
        compose_window_frame(*wa.native, a.root.get());
        b.root->run_pending_updates();
        b.root->run_pending_layout();
        layer_free_paint(b.root.get(), frame.width(), frame.height(), scale, want);
        std::string diff = compare_frames(frame.pixels(), want, frame.width());
        ASSERT_EQ(diff, "") << "step " << step << " (" << last << "), scale " << scale
                            << (root_layer ? ", root layer" : ", child layers");
    }
    EXPECT_EQ(a.root->get_layer() != nullptr, root_layer);
}

TEST(WindowCompositionModel, RootLayerScale1) {
    run_model(true, 1, 1234, 1000);
}
TEST(WindowCompositionModel, RootLayerScale2) {
    run_model(true, 2, 5678, 1000);
}
TEST(WindowCompositionModel, ChildLayersScale1) {
    run_model(false, 1, 91011, 1000);
}
TEST(WindowCompositionModel, ChildLayersScale2) {
    run_model(false, 2, 121314, 1000);
}

// At fractional scales surfaces snap to whole pixels; opaque solid layers that tile the window
// leave no pixel uncovered or mixed. At 1.5 every surface edge falls on a whole or half pixel; at
// 1.25 edges fall inside pixels, so surfaces have partly painted edge pixels that must not show.
class FractionalScale : public testing::TestWithParam<double> {};

TEST_P(FractionalScale, OpaqueSolidLayersComposeWithoutSeams) {
    recording_window w;
    use_native(w, 61, 41, GetParam());
    SP<box> root(new box(0)); // draws nothing: a gap would stay transparent
    root->child_layers = true;
    root->set_frame({0, 0, 61, 41});
    w.set_root(root);
    // Columns of odd widths, each an opaque layer, and on the right a tiled layer whose tiles have
    // odd sizes.
    const std::vector<color> colors{0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xff00ffffu};
    std::vector<SP<box>> columns;
    for (size_t i = 0; i < colors.size(); ++i)
        columns.push_back(add_box(*root, {}, colors[i], true));
    SP<rows_content> content(new rows_content(13, 7, 0));
    content->set_frame({0, 0, 20, 300});
    SP<box> scroller = add_box(*root, {41, 0, 61, 41}, 0xff000000u, true);
    scroller->add_child(content.get());
    std::set<uint32_t> allowed{0xff202020u}; // the content's background
    for (color c : colors)
        allowed.insert(0xff000000u | (c & 0xff00u) | (c & 0xff) << 16 | (c >> 16 & 0xff));
    std::mt19937 rng(77);
    headless_window_backend& frame = headless_backend(*w.native);
    for (int step = 0; step < 200; ++step) {
        // New odd column edges between 0 and 41.
        std::vector<int> edges{0, 41};
        for (int k = 0; k < 3; ++k)
            edges.push_back(1 + int(rng() % 40));
        std::sort(edges.begin(), edges.end());
        for (size_t i = 0; i < columns.size(); ++i)
            columns[i]->set_frame({double(edges[i]), 0, double(edges[i + 1]), 41});
        content->set_position({0, -double(rng() % 250)});
        compose_window_frame(*w.native, root.get());
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                ASSERT_TRUE(allowed.count(frame.pixel(x, y)))
                    << "step " << step << " pixel (" << x << ", " << y << ") " << std::hex
                    << frame.pixel(x, y);
    }
}

TEST(WindowCompositionModel, ScaleChangeRemakesLayers) {
    recording_window wa, wb;
    use_native(wa, 160, 120, 1);
    fixture_tree a(true), b(true);
    wa.set_root(a.root);
    wb.set_root(b.root);
    compose_window_frame(*wa.native, a.root.get());
    // The window moves to a monitor at scale 2: the backend resizes its frame.
    wa.native->scale = wa.scale = 2;
    headless_window_backend& frame = headless_backend(*wa.native);
    frame.resize(320, 240);
    compose_window_frame(*wa.native, a.root.get());
    std::vector<uint32_t> want;
    layer_free_paint(b.root.get(), 320, 240, 2, want);
    EXPECT_EQ(compare_frames(frame.pixels(), want, 320), "");
}

INSTANTIATE_TEST_SUITE_P(WindowCompositionModel, FractionalScale, testing::Values(1.5, 1.25));

// ---- damage -------------------------------------------------------------------------------

TEST(WindowComposition, PixelsOutsideTheDamageStayAsThePreviousFrameLeftThem) {
    for (bool root_layer : {true, false}) {
        recording_window w;
        use_native(w, 160, 120, 2);
        fixture_tree t(root_layer);
        w.set_root(t.root);
        compose_window_frame(*w.native, t.root.get());
        headless_window_backend& frame = headless_backend(*w.native);
        const uint32_t sentinel = 0x12345678u;
        std::fill(frame.pixels().begin(), frame.pixels().end(), sentinel);
        t.movable[1]->set_position({42, 31}); // one unit right and down
        std::vector<irect> damage = compose_window_frame(*w.native, t.root.get());
        ASSERT_FALSE(damage.empty());
        int64_t inside = 0;
        for (int32_t y = 0; y < frame.height(); ++y) {
            for (int32_t x = 0; x < frame.width(); ++x) {
                bool in = std::any_of(damage.begin(), damage.end(), [&](const irect& d) {
                    return x >= d.x0 && x < d.x1 && y >= d.y0 && y < d.y1;
                });
                if (in) {
                    ++inside;
                    EXPECT_NE(frame.pixel(x, y), sentinel);
                } else {
                    ASSERT_EQ(frame.pixel(x, y), sentinel) << x << ", " << y;
                }
            }
        }
        // Only the moved control's old and new area (device pixels at scale 2).
        EXPECT_LE(inside, int64_t(52 * 42 * 4));
    }
}

TEST(WindowComposition, RedrawRequestsAreRecomposed) {
    recording_window w;
    SP<box> root(new box(0xff0000ffu, true));
    root->set_frame({0, 0, 40, 30});
    w.set_root(root);
    compose_window_frame(*w.native, root.get());
    headless_window_backend& frame = headless_backend(*w.native);
    std::fill(frame.pixels().begin(), frame.pixels().end(), 0u);
    irect expose{5, 5, 10, 8};
    std::vector<irect> damage = compose_window_frame(*w.native, root.get(), &expose, 1);
    EXPECT_EQ(damage, std::vector<irect>{expose});
    EXPECT_EQ(frame.pixel(5, 5), 0xffff0000u);
    EXPECT_EQ(frame.pixel(10, 5), 0u);
}

// ---- painting and layers of the control tree ------------------------------------------------

TEST(ControlPainting, PaintTreeClipsAndSkips) {
    recording_window w;
    SP<box> root(new box(0xffffffffu));
    root->set_frame({0, 0, 100, 100});
    w.set_root(root);
    SP<box> a = add_box(*root, {0, 0, 10, 10}, 0xff000000u);
    SP<box> b = add_box(*root, {50, 50, 60, 60}, 0xff000000u);
    SP<box> hidden = add_box(*root, {0, 0, 100, 100}, 0xff000000u);
    hidden->set_visible(false);
    SP<box> hidden_child = add_box(*hidden, {0, 0, 10, 10}, 0xff000000u);
    recording_render_context c;
    rect dirty{0, 0, 20, 20};
    control::paint_tree(c, root.get(), dirty, {0, 0}, &dirty, 1);
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 0); // outside the dirty rect
    EXPECT_EQ(hidden->draws, 0);
    EXPECT_EQ(hidden_child->draws, 0);

    // A child that meets two clip rects is clipped to the whole dirty rect.
    recording_render_context c2;
    rect dirty2{0, 0, 100, 100};
    rect clips[2] = {{5, 0, 52, 100}, {55, 0, 100, 100}};
    control::paint_tree(c2, root.get(), dirty2, {0, 0}, clips, 2);
    // Back to front: the hidden child (clipped, then drawing nothing), b, a.
    ASSERT_EQ(c2.clips.size(), 3u);
    EXPECT_EQ(c2.clips[1], (rect{50, 50, 60, 60})); // b meets both: the whole dirty rect
    EXPECT_EQ(c2.clips[2], (rect{5, 0, 10, 10}));   // a meets one: that rect
    EXPECT_EQ(hidden->draws, 0);
}

TEST(ControlPainting, LayeredChildIsSkippedAndRepaintsIntoItsLayer) {
    recording_window w;
    SP<box> root(new box(0xffffffffu, true));
    root->set_frame({0, 0, 100, 100});
    w.set_root(root);
    SP<box> child = add_box(*root, {10, 10, 30, 30}, 0xff0000ffu, true);
    child->nested = true;
    compose_window_frame(*w.native, root.get());
    ASSERT_NE(child->get_layer(), nullptr);
    EXPECT_EQ(child->draws, 1);
    int root_draws = root->draws;
    // Invalidating the child repaints its layer only.
    child->invalidate_all();
    compose_window_frame(*w.native, root.get());
    EXPECT_EQ(child->draws, 2);
    EXPECT_EQ(root->draws, root_draws);
    // A paint of the root's tree skips the layered child.
    recording_render_context c;
    rect all{0, 0, 100, 100};
    control::paint_tree(c, root.get(), all, {0, 0}, &all, 1);
    EXPECT_EQ(child->draws, 2);
    // release_layers drops the child's too; a control without a native window makes none.
    root->release_layers();
    EXPECT_EQ(child->get_layer(), nullptr);
    w.native = nullptr;
    root->render_layer(nullptr, true);
    EXPECT_EQ(root->get_layer(), nullptr);
}

TEST(ControlPainting, EqualZLayersKeepTheirControlsOrderWhenOneIsRemade) {
    recording_window w;
    SP<box> root(new box(0xffffffffu, true));
    root->set_frame({0, 0, 40, 40});
    w.set_root(root);
    // A holder whose children get layers of their own, inside the root's layer.
    SP<box> holder = add_box(*root, {0, 0, 40, 40}, 0);
    holder->child_layers = true;
    SP<box> front = add_box(*holder, {0, 0, 20, 20}, 0xff0000ffu, true);
    SP<box> back = add_box(*holder, {10, 10, 30, 30}, 0xff00ff00u, true);
    compose_window_frame(*w.native, root.get());
    ASSERT_NE(front->get_layer(), nullptr);
    headless_window_backend& frame = headless_backend(*w.native);
    EXPECT_EQ(frame.pixel(15, 15), 0xffff0000u); // front (red) over back
    // Resizing the front one makes its layer again; it must stay in front.
    front->set_frame({0, 0, 21, 21});
    compose_window_frame(*w.native, root.get());
    EXPECT_EQ(frame.pixel(15, 15), 0xffff0000u);
    // Moving the back one keeps it behind.
    back->set_position({11, 11});
    compose_window_frame(*w.native, root.get());
    EXPECT_EQ(frame.pixel(15, 15), 0xffff0000u);
    EXPECT_EQ(frame.pixel(25, 25), 0xff00ff00u);
}

} // namespace

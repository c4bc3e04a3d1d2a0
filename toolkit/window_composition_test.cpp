#include "window_composition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "cairo_render_context.h"
#include "control.h"
#include "headless_window.h"
#include "layer.h"
#include "recording_window_test_support.h"

namespace {

// A control that fills its frame (less an inset) with one colour.
class box : public control {
public:
    explicit box(color fill, bool opaque = false) : fill(fill), opaque(opaque) {}
    void draw(px_render_context& context, const rect&, vec2) override {
        ++draws;
        context.draw_box({inset, inset, width() - inset, height() - inset}, fill, {}, {});
    }
    bool is_opaque() const override { return opaque; }
    color fill;
    bool opaque;
    double inset = 0;
    int draws = 0;
};

// A root whose children each get a layer of their own.
class layered_children_root : public box {
public:
    using box::box;
    bool wants_child_layers() const override { return true; }
};

SP<box> add_box(control& parent, rect frame, color fill, bool opaque = false) {
    SP<box> b(new box(fill, opaque));
    b->set_frame(frame);
    parent.add_child(b.get());
    return b;
}

TEST(WindowComposition, RootLayerComposesItsPixels) {
    recording_window w;
    SP<box> root(new box(0xff0000ffu, true));  // opaque red
    root->set_frame({0, 0, 40, 30});
    w.set_root(root);
    add_box(*root, {10, 10, 20, 20}, 0xff00ff00u, true);  // green
    std::vector<irect> damage = compose_window_frame(*w.native, root.get());
    ASSERT_FALSE(damage.empty());
    ASSERT_NE(root->get_layer(), nullptr);
    headless_window_backend& b = headless_backend(*w.native);
    EXPECT_EQ(b.pixel(0, 0), 0xffff0000u);    // red in BGRA words
    EXPECT_EQ(b.pixel(15, 15), 0xff00ff00u);  // green
    EXPECT_EQ(b.pixel(50, 50), 0u);           // outside the root
}

}  // namespace

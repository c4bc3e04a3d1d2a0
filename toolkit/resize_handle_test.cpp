#include "resize_handle.h"

#include <gtest/gtest.h>

#include <vector>

#include "control.h"
#include "drag_handler.h"
#include "px_event.h"

namespace {

class handle_control : public control {
public:
    explicit handle_control(std::vector<resize_handle> handles) : handles(std::move(handles)) {}
    void collect_resize_handles(std::vector<resize_handle>& out) override {
        for (resize_handle h : handles) {
            h.owner = this;
            out.push_back(h);
        }
    }
    std::vector<resize_handle> handles;
};

SP<handle_control> add(control* parent, const rect& frame, std::vector<resize_handle> handles) {
    SP<handle_control> c = make_sp<handle_control>(std::move(handles));
    c->set_frame(frame);
    if (parent)
        parent->add_child(c.get());
    return c;
}

TEST(ResizeHandles, CollectedInWindowCoordinatesAndClippedToWhatShows) {
    // root 200×100; a panel at (50, 20) of 100×50 whose handles reach past its right edge; inside
    // it a child at (10, 10) with a handle; an invisible sibling whose handle must not appear.
    SP<handle_control> root = add(nullptr, {0, 0, 200, 100}, {{{0, 95, 200, 105}, 96, nullptr, 7}});
    SP<handle_control> panel =
        add(root.get(), {50, 20, 150, 70}, {{{95, 0, 110, 50}, 24, nullptr, 1}});
    SP<handle_control> inner =
        add(panel.get(), {10, 10, 40, 30}, {{{0, 0, 30, 4}, 32, nullptr, 2}});
    SP<handle_control> hidden = add(root.get(), {0, 0, 10, 10}, {{{0, 0, 5, 5}, 8, nullptr, 3}});
    hidden->set_visible(false);
    // A handle wholly outside its control's visible part is dropped.
    SP<handle_control> off = add(panel.get(), {0, 0, 10, 10}, {{{20, 20, 30, 30}, 8, nullptr, 4}});

    std::vector<resize_handle> out;
    control::collect_resize_handles_in_window(root.get(), {0, 0, 200, 100}, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].area, (rect{0, 95, 200, 100}));
    EXPECT_EQ(out[0].owner, root.get());
    EXPECT_EQ(out[0].id, 7);
    EXPECT_EQ(out[0].cursor, 96);
    // Panel's handle: (145, 20)–(160, 70), cut at the panel's right edge 150.
    EXPECT_EQ(out[1].area, (rect{145, 20, 150, 70}));
    EXPECT_EQ(out[1].owner, panel.get());
    EXPECT_EQ(out[2].area, (rect{60, 30, 90, 34}));
    EXPECT_EQ(out[2].owner, inner.get());
}

TEST(ResizeHandles, ClipRectBoundsTheWholeTree) {
    SP<handle_control> root = add(nullptr, {0, 0, 200, 100}, {});
    SP<handle_control> panel =
        add(root.get(), {150, 0, 250, 100}, {{{0, 0, 100, 10}, 32, nullptr, 0}});
    std::vector<resize_handle> out;
    control::collect_resize_handles_in_window(root.get(), {0, 0, 200, 100}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].area, (rect{150, 0, 200, 10}));
    // Starting below the root keeps the child's place in the window.
    out.clear();
    control::collect_resize_handles_in_window(panel.get(), {0, 0, 180, 100}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].area, (rect{150, 0, 180, 10}));
}

TEST(ResizeHandles, ControlsMakeNoResizerByDefault) {
    SP<control> c = make_sp<control>();
    std::vector<resize_handle> out;
    c->collect_resize_handles(out);
    EXPECT_TRUE(out.empty());
    px_event press;
    press.type = px_event_button;
    EXPECT_EQ(c->create_resizer(0, press), nullptr);
}

} // namespace

/*
 * Drives whole drags through headless windows and checks the calls that the target and the source
 * receive. The fixture sets up two windows side by side, one with a control that refuses drags and
 * one with a control that accepts them. Pointer events go to the first window wherever the pointer
 * is, and both sides write to one shared log, so the tests can check the order between them. Other
 * checks cover the image window's place, visibility, scale and release.
 */
#include "drag_operation.h"

#include <gtest/gtest.h>

#include "drag_source.h"
#include "px_gtk_window.h"
#include "render_context.h"
#include "table_data_source.h"
#include "texture_table.h"
#include "window_test_support.h"

namespace {

// Logs what a drag tells it; accepts every drag while `accepts`.
class target_control : public control {
public:
    target_control(std::string name, event_log* log) : name(std::move(name)), log(log) {}
    bool on_drag_enter(vec2 p, drag_data*, vec2 grab) override {
        // A refusal logs nothing, so expected logs list just the calls that follow an acceptance.
        if (!accepts)
            return false;
        log->push_back(name + ":enter " + pt(p) + " grab " + pt(grab));
        return true;
    }
    bool on_drag_move(vec2 p, drag_data*) override {
        log->push_back(name + ":move " + pt(p));
        return true;
    }
    bool on_drag_drop(vec2 p, drag_data* d) override {
        log->push_back(name + ":drop " + pt(p) + " " + (d ? d->format() : "none"));
        return true;
    }
    bool on_drag_leave(drag_source*) override {
        log->push_back(name + ":leave");
        return true;
    }
    bool on_drag_tick(double seconds) override {
        // Summed, so a test reads the elapsed time as a difference between two totals.
        ticks += seconds;
        return true;
    }
    // Cuts coordinates to whole numbers so that log entries compare as exact text.
    static std::string pt(vec2 p) {
        return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
    }
    std::string name;
    event_log* log;
    bool accepts = true;
    double ticks = 0;
};

class source_log : public drag_source {
public:
    explicit source_log(event_log* log) : log(log) {}
    void on_drop_accepted() override { log->push_back("source:accepted"); }
    void on_drag_cancelled() override { log->push_back("source:cancelled"); }
    void on_dropped_outside(vec2 p, drag_data* d) override {
        log->push_back("source:outside " + target_control::pt(p) + " " + d->format());
    }
    event_log* log;
};

// Fills its left half unit with opaque red: sharp only when painted at the window's scale.
class half_unit_control : public control {
public:
    void draw(px_render_context& c, const rect&, vec2) override {
        c.draw_box({0, 0, 0.5, height()}, 0xff0000ffu, {}, {});
    }
};

// Window A spans x 0 to 400 and window B 500 to 900, with a gap of 100 between them that belongs
// to neither. A's control refuses drags, so a target can only come from B.
struct DragOperation : testing::Test {
    headless_windows hw;
    window_impl* a = nullptr;
    window_impl* b = nullptr;
    SP<control> dragged = make_sp<control>();
    SP<target_control> in_a, in_b;
    source_log source{&hw.log};

    void SetUp() override {
        SP<control> root_a = make_sp<control>(), root_b = make_sp<control>();
        root_a->set_frame({0, 0, 400, 300});
        root_b->set_frame({0, 0, 400, 300});
        in_a = make_sp<target_control>("A", &hw.log);
        in_a->set_frame({0, 0, 400, 40});
        in_a->accepts = false;
        root_a->add_child(in_a.get());
        in_b = make_sp<target_control>("B", &hw.log);
        // Frames hold edges, not sizes: this one reaches from y 100 to 140, which the margin tests
        // count from.
        in_b->set_frame({0, 100, 400, 140});
        root_b->add_child(in_b.get());
        a = hw.make(root_a);
        b = hw.make(root_b);
        hw.platform.find(b->native_window())->origin = {500, 0};
        dragged->set_frame({0, 0, 60, 30});
        root_a->add_child(dragged.get());
    }
    // The default pointer equals the grab offset, so the image starts exactly at A's origin.
    SP<drag_operation> start(vec2 pointer = {20, 10}) {
        return drag_operation::start(a, dragged.get(), hw.factory, &source,
                                     std::make_unique<drag_data>("tab"), pointer, {20, 10});
    }
    // Sent to A even for points over B, as the source window keeps the pointer during a drag.
    void move(vec2 p) { hw.send(a, headless_windows::pointer(px_event_move, p)); }
    headless_window_platform::record* image(drag_operation* op) {
        return op->image_window() ? hw.platform.find(op->image_window()->native_window()) : nullptr;
    }
};

TEST_F(DragOperation, MovesBetweenWindowsHandTheDragOverAndTheDropGoesToTheTarget) {
    SP<drag_operation> op = start();
    ASSERT_TRUE(a->is_dragging());
    headless_window_platform::record* img = image(op.get());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->flags, px_window_dialog | px_window_popup | px_window_layered);
    EXPECT_TRUE(img->shown);
    EXPECT_FALSE(img->activated);
    EXPECT_EQ(img->origin, (vec2{0, 0}));
    // Over B's target (window coordinates of A beyond its right edge): B takes the drag and the
    // image hides; the image window never counts as a window under the pointer.
    hw.platform.find(op->image_window()->native_window())->origin = {500, 100};
    // 530 on the screen is 30 inside B, whose origin is at 500, so the target sees {30, 110}. The
    // image goes to {530, 110} less {20, 10}.
    move({530, 110});
    EXPECT_EQ(op->drag_target(), in_b.get());
    EXPECT_FALSE(img->shown);
    EXPECT_EQ(img->origin, (vec2{510, 100}));
    // The target already holds the drag, so this arrives as a move and not as a second enter.
    move({530, 120});
    hw.send(a, headless_windows::button({530, 120}, 1, 0));
    EXPECT_FALSE(a->is_dragging());
    // The source's acceptance comes before the target's drop.
    EXPECT_EQ(hw.log, (event_log{"B:enter 30,110 grab 20,10", "B:move 30,120", "source:accepted",
                                 "B:drop 30,120 tab"}));
}

TEST_F(DragOperation, FifteenUnitsOffTheTargetKeepItTwentyOneLeave) {
    SP<drag_operation> op = start();
    move({530, 110});
    ASSERT_EQ(op->drag_target(), in_b.get());
    // 155 lies below the limit of 140 + 20, so the target stays although the pointer is off its
    // frame.
    move({530, 140 + 15});
    EXPECT_EQ(op->drag_target(), in_b.get());
    // 161 is past the limit. The pointer is still inside window B, but no other control there
    // takes the drag, so the image returns.
    move({530, 140 + 21});
    EXPECT_EQ(op->drag_target(), nullptr);
    EXPECT_TRUE(image(op.get())->shown);
    // Out of every window and back: the window edge widened by 20 keeps the target too.
    move({530, 110});
    // x 915 is outside both windows but within 20 of B's right edge, and its local x of 415 is
    // within 20 of the target's edge at 400. Both tests must pass to keep the target.
    move({500 + 400 + 15, 110});
    EXPECT_EQ(op->drag_target(), in_b.get());
    hw.log.clear();
    hw.send(a, [] {
        px_event e;
        e.type = px_event_key;
        e.down = true;
        e.key = px_key_escape;
        return e;
    }());
    // The test still holds the operation, so these calls come from the Escape key and not from the
    // destructor.
    EXPECT_EQ(hw.log, (event_log{"B:leave", "source:cancelled"}));
    EXPECT_FALSE(a->is_dragging());
}

TEST_F(DragOperation, ReleasesOutsideEveryWindowOrOverNoTargetAreDropsOutside) {
    struct row {
        vec2 at;
        std::string expected;
    };
    // Expected points are the release point less the grab offset: {450, 50} less {20, 10} gives
    // {430, 40}.
    const row rows[] = {
        {{2000, 900}, "source:outside 1980,890 tab"}, // the bare screen
        {{450, 50}, "source:outside 430,40 tab"},     // between the windows
        {{100, 200}, "source:outside 80,190 tab"},    // over A, no target
    };
    for (const row& r : rows) {
        hw.log.clear();
        SP<drag_operation> op = start();
        move(r.at);
        hw.send(a, headless_windows::button(r.at, 1, 0));
        EXPECT_EQ(hw.log, (event_log{r.expected}));
        // Gives up the test's reference and runs pending calls, so a late cancellation from the
        // destructor would add a second log entry.
        op = nullptr;
        px_run_deferred_calls();
        EXPECT_EQ(hw.log.size(), 1u) << "told once";
    }
}

TEST_F(DragOperation, EndingTheDragTellsTheSourceAndFreesTheImage) {
    SP<drag_operation> op = start();
    move({530, 110});
    int32_t texture = op->image_texture();
    window* img = op->image_window();
    ASSERT_GT(texture, 0);
    size_t windows = window_impl::open_windows().size();
    // The test's reference goes first, so that cancel_drag can release the last one and run the
    // destructor.
    op = nullptr;
    a->cancel_drag();
    // The closed image window leaves the list of open windows through deferred calls, so they must
    // run before the count.
    px_run_deferred_calls();
    EXPECT_EQ(hw.log.back(), "source:cancelled");
    // The target is left before the source hears of the cancellation.
    EXPECT_EQ(hw.log[hw.log.size() - 2], "B:leave");
    EXPECT_EQ(window_impl::open_windows().size(), windows - 1);
    texture_entry* e = texture_table::global().entry(texture);
    // The entry may be gone or still listed without references; either means the image was
    // released.
    EXPECT_TRUE(!e || e->ref_count == 0u);
    (void)img;
}

TEST_F(DragOperation, TicksReachTheTargetWithTheTimeSinceTheLast) {
    SP<drag_operation> op = start();
    move({530, 110});
    // The first tick is measured from the real clock read in start, so its length is arbitrary.
    // The total is therefore read after two ticks, and just the last step, 1000.25 to 1000.5, is
    // checked.
    op->on_tick(1000.0);
    op->on_tick(1000.25);
    double before = in_b->ticks;
    op->on_tick(1000.5);
    EXPECT_DOUBLE_EQ(in_b->ticks - before, 0.25);
}

// The image is painted at the source window's scale: at 2 a half-unit column is one whole
// opaque device pixel, not a half-covered one.
TEST_F(DragOperation, ImageIsPaintedAtTheSourceWindowsScale) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // Set before the drag starts, because the scale is read once, when the image is painted.
        a->native_window()->scale = scale;
        SP<half_unit_control> c = make_sp<half_unit_control>();
        c->set_frame({0, 0, 3, 2});
        SP<drag_operation> op = drag_operation::start(
            a, c.get(), hw.factory, &source, std::make_unique<drag_data>("tab"), {1, 1}, {1, 1});
        texture_entry* e = texture_table::global().entry(op->image_texture());
        ASSERT_NE(e, nullptr);
        const texture_level& l = e->levels[0];
        // 3 by 2 units make 6 by 4 pixels at scale 2.
        EXPECT_EQ(l.width, 3 * scale);
        EXPECT_EQ(l.height, 2 * scale);
        uint32_t first = l.pixels[0];
        // At scale 2 the half unit fills pixel 0 and leaves pixel 1 empty. At scale 1 it covers
        // half of pixel 0, so the alpha stays below full.
        if (scale == 2) {
            EXPECT_EQ(first, 0xffff0000u);
            EXPECT_EQ(l.pixels[1] >> 24, 0u);
        } else {
            EXPECT_LT(first >> 24, 0xffu) << "half covered at scale 1";
        }
        // The window keeps its size in units at both scales, since 6 pixels over 2 is again 3.
        EXPECT_EQ(hw.platform.find(op->image_window()->native_window())->client_size, (vec2{3, 2}));
        // Ends the window's hold on the operation before the test drops its own, so the next scale
        // starts without a running drag.
        a->cancel_drag();
        op = nullptr;
        px_run_deferred_calls();
    }
    a->native_window()->scale = 1;
}

} // namespace

/*
 * Exercises window_impl on an in-memory platform with timers that move only when a test advances
 * them. Probe controls and probe drags append what they receive to a shared log, and many tests
 * compare that log with the exact expected strings, so both missing and surplus deliveries fail.
 * The remaining tests look at native window state, damage, timer counts or handler counts. Queued
 * destruction happens only when a test runs the deferred calls or destroys the native window
 * itself.
 */
#include "window_impl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "control_animation.h"
#include "json.h"
#include "key_bindings.h"
#include "key_names.h"
#include "log.h"
#include "pointer_bindings.h"
#include "recording_render_context_test_support.h"
#include "value.h"
#include "window_behaviours.h"
#include "window_test_support.h"

namespace {

using strings = std::vector<std::string>;

class Windows : public ::testing::Test, public headless_windows {
protected:
    void SetUp() override { install_key_name_functions(); }
    // Base classes are constructed before members, so the headless_windows part is ready when this
    // initialiser calls probe.
    SP<probe_control> root = probe("root", nullptr, {});
};

struct counting_handler : window_handler {
    int destroyed = 0;
    bool close_requested(window&) override { return true; }
    void window_destroyed(window&) override { ++destroyed; }
};

TEST_F(Windows, FactoryGivesTheRootTheClientAreaAndRegistersTheWindow) {
    window_impl* w = make(root, 400, 300);
    EXPECT_EQ(root->frame(), (rect{0, 0, 400, 300}));
    EXPECT_EQ(root->get_window(), w);
    ASSERT_FALSE(window_impl::open_windows().empty());
    EXPECT_EQ(window_impl::open_windows().back(), w);
    // Shows that the constructor replaced the dummy handler the native window was created with.
    EXPECT_EQ(w->native_window()->handler.get(), static_cast<px_window_event_handler*>(w));
}

TEST_F(Windows, CloseEventIsHandledWithoutAHandlerAndLaterEventsAreRefused) {
    window_impl* w = make(root);
    px_event close;
    close.type = px_event_close;
    // Saved now because the close event clears the window's own pointer, and the native window is
    // still needed for the destroy call at the end.
    px_window* native = w->native_window();
    close.window = native;
    EXPECT_TRUE(w->handle_event(close));
    EXPECT_EQ(w->native_window(), nullptr);
    EXPECT_FALSE(w->handle_event(pointer(px_event_move, {5, 5})));
    // The native window still owns (and will delete) its handler.
    platform.destroy(native);
}

TEST_F(Windows, CloseTwiceDestroysOnce) {
    window_impl* w = make(root);
    counting_handler handler;
    w->set_handler(&handler);
    w->close();
    w->close();
    // Hiding is immediate, while the native window can still be looked up until the deferred calls
    // run. After them w is deleted, so the checks use only the handler, the platform and the
    // registry.
    EXPECT_FALSE(platform.find(w->native_window())->shown);
    px_run_deferred_calls();
    EXPECT_EQ(handler.destroyed, 1);
    EXPECT_TRUE(platform.windows.empty());
    EXPECT_TRUE(window_impl::open_windows().empty());
}

TEST_F(Windows, InvalidateRoundsOutwardsAndIgnoresEmptyRects) {
    window_impl* w = make(root);
    // Discards the damage left over from creating the window, so that each row sees only its own.
    w->native_window()->take_damage();
    struct row {
        rect in;
        std::vector<irect> damage;
    };
    // The rows cover fractional edges, zero width, left and right swapped, and negative
    // coordinates, where rounding outwards takes -2.5 to -3 and 1.5 to 2.
    const std::vector<row> table = {
        {{0.5, 0.5, 10.2, 3.0}, {{0, 0, 11, 3}}},
        {{5, 5, 5, 9}, {}},
        {{7, 9, 3, 12}, {}},
        {{-2.5, 1, 1.5, 2}, {{-3, 1, 2, 2}}},
    };
    for (const row& r : table) {
        w->invalidate(r.in);
        EXPECT_EQ(w->native_window()->take_damage(), r.damage);
    }
}

// Changes no property; it just reports itself as running until the given time in seconds, which
// fixes the tick on which it ends.
class fade : public control_animation {
public:
    explicit fade(double until) : until(until) {}
    substring property_name() const override { return substring("opacity"); }
    bool step(double t) override { return t < until; }
    double until;
};

TEST_F(Windows, TicksRunOnlyWhileSomethingAnimatesAndStartAgain) {
    window_impl* w = make(root);
    EXPECT_FALSE(w->tick_scheduled());
    double now = double(timers.now()) / 1000.0;
    // With ticks 8 ms apart, a 50 ms fade still runs at 48 ms and ends at 56 ms. That tick removes
    // the control and posts no other, so well before 100 ms no timer is left.
    root->add_animation(std::make_unique<fade>(now + 0.05));
    EXPECT_TRUE(w->tick_scheduled());
    timers.advance(100);
    EXPECT_FALSE(w->tick_scheduled());
    EXPECT_EQ(timers.live_items(), 0u);
    EXPECT_TRUE(w->animated_controls().empty());
    root->add_animation(std::make_unique<fade>(double(timers.now()) / 1000.0 + 0.02));
    EXPECT_TRUE(w->tick_scheduled());
    timers.advance(8);
    EXPECT_TRUE(w->tick_scheduled()) << "still animating after the first 8 ms tick";
    timers.advance(50);
    EXPECT_FALSE(w->tick_scheduled());
}

TEST_F(Windows, DragTicksTheHandlerAndStopsWithIt) {
    window_impl* w = make(root);
    SP<probe_drag> drag = make_sp<probe_drag>("d", &log, 0);
    w->start_drag(drag);
    EXPECT_EQ(platform.captured, w->native_window());
    // 80 ms at 8 ms a tick gives the 10 ticks expected. After the cancel, the tick already posted
    // finds neither drag nor animation and doesn't post another, so the count stays at 10.
    timers.advance(80);
    EXPECT_EQ(drag->ticks, 10);
    w->cancel_drag();
    EXPECT_EQ(platform.captured, nullptr);
    timers.advance(80);
    EXPECT_EQ(drag->ticks, 10);
    EXPECT_EQ(timers.live_items(), 0u);
}

// An event the drag enabler takes never reaches the input automaton, which still hears of it and
// keeps its key timing: a sequence whose keys are 1000 ms apart goes on across a key the drag
// took.
TEST_F(Windows, LaterAspectsHearOfEventsAnEarlierOneTook) {
    window_impl* w = make(root);
    // Commands travel along the focus chain, so the root needs the focus for its log to show which
    // binding ran.
    control::set_focus(root.get());
    key_binding_set keys;
    value v;
    ASSERT_TRUE(parse_json(
        substring(
            R"([{"keys":["ctrl+k","ctrl+b"],"command":"two"},{"keys":["ctrl+b"],"command":"own"}])"),
        v));
    keys.add_from_value(v);
    w->set_key_bindings(&keys);
    auto key = [&](int32_t code) {
        px_event e;
        e.type = px_event_key;
        e.down = true;
        e.key = code;
        e.modifiers = px_mod_ctrl;
        return e;
    };
    // Ctrl+k is sent at 0 ms, the drag takes ctrl+x at 1000 ms and ctrl+b follows at 2000 ms.
    // Since ctrl+b is also bound alone, a forgotten sequence would show up as "own" in the log
    // instead of "two".
    send(w, key('k'));
    timers.advance(1000);
    SP<probe_drag> drag = make_sp<probe_drag>("d", &log, 0);
    w->start_drag(drag);
    EXPECT_TRUE(send(w, key('x')));
    w->cancel_drag();
    timers.advance(1000);
    send(w, key('b'));
    EXPECT_EQ(log, (strings{"d:drag key", "root:cmd:two"}));
}

TEST_F(Windows, AButtonAnotherAspectTookRunsNoReleaseBinding) {
    window_impl* w = make(root);
    pointer_binding_set mouse;
    value v;
    ASSERT_TRUE(parse_json(substring(R"([{"button":"button1","command":"on_release"}])"), v));
    mouse.load(v);
    w->set_mouse_bindings(&mouse);
    // The root declines both events, so press and release reach the pointer aspect and the binding
    // runs on the release.
    root->takes_events = false;
    send(w, button({5, 5}, 1, 1));
    send(w, button({5, 5}, 1, 0));
    EXPECT_EQ(log, (strings{"root:press1@5.000,5.000", "root:release1@5.000,5.000",
                            "root:cmd:on_release"}));
    log.clear();
    // Now the root takes the press, and the pointer aspect only hears that it was handled. The
    // release is declined and does reach that aspect, but must not run the binding without its
    // press.
    root->takes_events = true;
    send(w, button({5, 5}, 1, 1));
    root->takes_events = false;
    send(w, button({5, 5}, 1, 0));
    EXPECT_EQ(log, (strings{"root:press1@5.000,5.000", "root:release1@5.000,5.000"}));
}

TEST_F(Windows, CommandEventsRunAlongTheFocusChain) {
    window_impl* w = make(root);
    SP<probe_control> child = probe("child", root.get(), {0, 0, 10, 10});
    control::set_focus(child.get());
    px_event e;
    e.type = px_event_command;
    // The text is a command name followed by JSON arguments. The focused child takes the valid
    // one, so the root logs nothing; the malformed one is refused before any control sees a
    // command.
    e.command = substring("save {\"all\":true}");
    EXPECT_TRUE(send(w, e));
    e.command = substring("save {broken");
    EXPECT_FALSE(send(w, e));
    EXPECT_EQ(log, (strings{"child:cmd:save"}));
}

struct first_paint_lines : log_listener {
    int count = 0;
    void on_log(log_record, const char* text) override {
        // Compares just the 18 characters of the fixed prefix, as the time after it differs
        // between runs.
        if (std::strncmp(text, "first paint time: ", 18) == 0)
            ++count;
    }
};

// Two windows, each painted twice; exits with the number of "first paint time" lines.
[[noreturn]] void paint_two_windows_twice() {
    first_paint_lines lines;
    add_log_listener(&lines);
    {
        // The inner scope destroys the windows while the listener is still registered, and before
        // _Exit, which would not run their destructors.
        headless_windows windows;
        window_impl* a = windows.make(windows.probe("a", nullptr, {}));
        window_impl* b = windows.make(windows.probe("b", nullptr, {}));
        recording_render_context context;
        irect dirty{0, 0, 10, 10};
        // Alternating the windows tells the wrong scopes apart: a flag per window would give 2
        // lines and no flag at all 4, while only 1 passes.
        for (window_impl* w : {a, b, a, b})
            w->paint(context, {0, 0, 10, 10}, &dirty, 1);
    }
    remove_log_listener(&lines);
    std::_Exit(lines.count);
}

// The line belongs to the process, so it is counted in a process of its own: the threadsafe
// style runs the statement in a fresh run of this test binary.
TEST(WindowsDeathTest, FirstPaintTimeIsLoggedOncePerProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(paint_two_windows_twice(), ::testing::ExitedWithCode(1), "");
}

} // namespace

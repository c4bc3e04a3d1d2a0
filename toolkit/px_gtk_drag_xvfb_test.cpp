// Text dragged between two windows on a real X server, driven by xdotool: the text arrives and
// is moved, copied with Ctrl held, and nothing is dropped when Escape cancels the drag.
#include "px_gtk_drag.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "gtk_test_pump.h"
#include "px_event.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "px_shared_data.h"

namespace {

using gtk_test_support::pump;
using gtk_test_support::pump_until;

void run_xdotool(const std::string& args) {
    std::string command = "xdotool " + args;
    gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"),
                     const_cast<gchar*>(command.c_str()), nullptr};
    ASSERT_TRUE(
        g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr));
}

const char* const dragged = "dragged h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac";

// Drags its text out when the left button goes down.
struct source_handler final : px_window_event_handler {
    static inline bool ended = false;
    static inline int32_t effect = -1;
    bool handle_event(const px_event& e) override {
        if (e.type != px_event_button || e.button != 1 || e.clicks != 1)
            return false;
        effect = px_start_text_drag(e.window, dragged);
        ended = true;
        return true;
    }
    bool close_requested() override { return true; }
};

// Moves when it may, else copies; keeps what was dropped.
struct target_handler final : px_window_event_handler {
    static inline std::vector<int32_t> allowed; // per motion
    static inline std::vector<std::string> dropped;
    static inline int32_t drop_effect = -1;
    static inline int32_t leaves = 0;
    bool handle_event(const px_event&) override { return false; }
    bool close_requested() override { return true; }
    int32_t os_drag_over(vec2, px_shared_data* data, int32_t effects) override {
        allowed.push_back(effects);
        std::string text;
        if (!data->get_text(text) || text != dragged)
            return px_drag_none;
        return (effects & px_drag_move) ? px_drag_move : (effects & px_drag_copy);
    }
    void os_drag_leave() override { ++leaves; }
    bool os_drop(vec2, px_shared_data* data, int32_t effect) override {
        std::string text;
        data->get_text(text);
        dropped.push_back(text);
        drop_effect = effect;
        return true;
    }
};

class PxGtkDragXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(px_init()) << "no X display";
        source =
            px_create_window(std::make_unique<source_handler>(), nullptr, 200, 150, "source", 0);
        target =
            px_create_window(std::make_unique<target_handler>(), nullptr, 200, 150, "target", 0);
        ASSERT_TRUE(source && target);
        gtk_window_move(px_window_gtk_window(source), 40, 40);
        gtk_window_move(px_window_gtk_window(target), 500, 40);
        px_window_show(source);
        px_window_show(target);
        ASSERT_TRUE(pump_until([] {
            return gtk_widget_get_mapped(px_window_gtk_widget(source)) &&
                   gtk_widget_get_mapped(px_window_gtk_widget(target));
        }));
    }
    // Out of the way of the windows of later tests; kept, since closing the last window ends the
    // loops for good.
    static void TearDownTestSuite() {
        for (px_window* w : {source, target})
            if (w)
                gtk_widget_hide(GTK_WIDGET(px_window_gtk_window(w)));
        pump();
    }
    void SetUp() override {
        ASSERT_TRUE(source && target);
        source_handler::ended = false;
        source_handler::effect = -1;
        target_handler::allowed.clear();
        target_handler::dropped.clear();
        target_handler::drop_effect = -1;
        target_handler::leaves = 0;
    }
    // Screen position of a point inside a window's drawing area.
    static std::string at(px_window* window, int dx, int dy) {
        gint x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(px_window_gtk_widget(window)), &x, &y);
        return std::to_string(x + dx) + " " + std::to_string(y + dy);
    }
    // Presses in the source, moves in steps onto the target, runs `over_target` there, releases.
    void drag(const std::string& held, const std::string& over_target) {
        std::string steps = "mousemove --sync " + at(source, 60, 60) + " mousedown 1 ";
        if (!held.empty())
            steps += "keydown " + held + " ";
        for (int dx : {80, 120, 200, 300})
            steps += "sleep 0.05 mousemove " + at(source, dx, 60) + " ";
        for (int dx : {20, 40, 60})
            steps += "sleep 0.1 mousemove " + at(target, dx, 60) + " ";
        steps += "sleep 0.2 " + over_target + " mouseup 1";
        if (!held.empty())
            steps += " keyup " + held;
        ASSERT_NO_FATAL_FAILURE(run_xdotool(steps));
        ASSERT_TRUE(pump_until([] { return source_handler::ended; }));
        pump();
    }
    static px_window* source;
    static px_window* target;
};

px_window* PxGtkDragXvfb::source = nullptr;
px_window* PxGtkDragXvfb::target = nullptr;

} // namespace

TEST_F(PxGtkDragXvfb, DroppedTextIsMoved) {
    ASSERT_NO_FATAL_FAILURE(drag("", ""));
    EXPECT_EQ(target_handler::dropped, std::vector<std::string>{dragged});
    EXPECT_EQ(target_handler::drop_effect, px_drag_move);
    EXPECT_EQ(source_handler::effect, px_drag_move);
    ASSERT_FALSE(target_handler::allowed.empty());
    EXPECT_EQ(target_handler::allowed.back(), px_drag_copy | px_drag_move);
}

TEST_F(PxGtkDragXvfb, WithCtrlHeldTextIsCopied) {
    ASSERT_NO_FATAL_FAILURE(drag("ctrl", ""));
    EXPECT_EQ(target_handler::dropped, std::vector<std::string>{dragged});
    EXPECT_EQ(target_handler::drop_effect, px_drag_copy);
    EXPECT_EQ(source_handler::effect, px_drag_copy);
    ASSERT_FALSE(target_handler::allowed.empty());
    EXPECT_EQ(target_handler::allowed.back(), px_drag_copy);
}

TEST_F(PxGtkDragXvfb, EscapeDropsNothing) {
    ASSERT_NO_FATAL_FAILURE(drag("", "key Escape sleep 0.2"));
    EXPECT_TRUE(target_handler::dropped.empty());
    EXPECT_EQ(source_handler::effect, px_drag_none);
    // Left without a drop: the target hears of it once.
    ASSERT_TRUE(pump_until([] { return target_handler::leaves > 0; }));
    EXPECT_EQ(target_handler::leaves, 1);
}

// Text dragged between two windows on a real X server, driven by xdotool: the text arrives and
// is moved, copied with Ctrl held, and nothing is dropped when Escape cancels the drag; after
// that, a click still opens another window's menu.
#include "px_gtk_drag.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "gtk_test_pump.h"
#include "px_app_menu.h"
#include "px_event.h"
#include "px_gtk_menu.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "px_shared_data.h"

namespace {

using gtk_test_support::pump;
using gtk_test_support::pump_until;

// Runs xdotool; `done`, when given, is set once it has exited (its last step has reached the
// server).
void run_xdotool(const std::string& args, bool* done = nullptr) {
    std::string command = "xdotool " + args;
    gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"),
                     const_cast<gchar*>(command.c_str()), nullptr};
    GPid pid = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                              &pid, nullptr));
    if (done)
        *done = false;
    g_child_watch_add(
        pid,
        [](GPid child, gint, gpointer raw) {
            g_spawn_close_pid(child);
            if (raw)
                *static_cast<bool*>(raw) = true;
        },
        done);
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
        // Waits for the release too: one arriving during the next test would end its drag.
        bool done = false;
        ASSERT_NO_FATAL_FAILURE(run_xdotool(steps, &done));
        ASSERT_TRUE(pump_until([&] { return source_handler::ended && done; }));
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

// The press of a click made while the button of the drag is still down is dropped by the server,
// so the menu opened only if the drag's release had arrived first.
TEST_F(PxGtkDragXvfb, AfterEscapeAClickOpensAnotherWindowsMenu) {
    ASSERT_NO_FATAL_FAILURE(drag("", "key Escape sleep 0.2"));
    ASSERT_EQ(source_handler::effect, px_drag_none);

    menu_item root;
    menu_item file;
    file.caption = "File";
    menu_item item;
    item.caption = "New";
    item.command = "new_file";
    file.children = {item};
    root.children = {file};
    px_window_set_menu(target, &root);
    GtkWidget* bar = px_window_menu_bar(target);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(bar); }));
    GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
    GtkWidget* file_item = GTK_WIDGET(tops->data);
    g_list_free(tops);
    GtkWidget* file_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(file_item));
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(file_item), &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(file_item, &a);
    ASSERT_NO_FATAL_FAILURE(run_xdotool("mousemove --sync " +
                                        std::to_string(x + a.x + a.width / 2) + " " +
                                        std::to_string(y + a.y + a.height / 2) + " click 1"));
    bool opened = pump_until([&] { return gtk_widget_get_mapped(file_menu); });
    EXPECT_TRUE(opened);
    if (opened) {
        ASSERT_NO_FATAL_FAILURE(run_xdotool("key Escape"));
        EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(file_menu); }));
    }
    px_window_set_menu(target, nullptr);
    pump();
}

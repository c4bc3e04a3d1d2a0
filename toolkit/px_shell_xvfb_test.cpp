// The caret blink period on a real X server: GTK's settings are read once and read again when the
// keyboard focus moves between windows, so a changed setting takes effect without a restart.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gtk_test_pump.h"
#include "px_event.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "px_shell.h"

namespace {

using gtk_test_support::pump;
using gtk_test_support::pump_until;

struct focus_handler final : px_window_event_handler {
    int32_t* focus_ins;
    explicit focus_handler(int32_t* counter) : focus_ins(counter) {}
    bool handle_event(const px_event& e) override {
        if (e.type == px_event_focus_in)
            ++*focus_ins;
        return false;
    }
    bool close_requested() override { return true; }
};

void set_blink(bool blink, int time_ms) {
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", gboolean(blink),
                 "gtk-cursor-blink-time", time_ms, nullptr);
}

} // namespace

TEST(PxShellXvfb, CaretBlinkPeriodIsReadAgainWhenTheFocusMoves) {
    ASSERT_TRUE(px_init()) << "no X display";
    int32_t first_ins = 0, second_ins = 0;
    px_window* first = px_create_window(std::make_unique<focus_handler>(&first_ins), nullptr, 160,
                                        100, "first", 0);
    px_window* second = px_create_window(std::make_unique<focus_handler>(&second_ins), nullptr, 160,
                                         100, "second", 0);
    ASSERT_TRUE(first && second);
    gtk_window_move(px_window_gtk_window(first), 40, 600);
    gtk_window_move(px_window_gtk_window(second), 300, 600);
    px_window_show(first);
    px_window_show(second);
    px_window_activate(first);
    ASSERT_TRUE(pump_until([&] { return first_ins > 0; }));

    set_blink(true, 1000);
    px_reset_caret_blink_period();
    EXPECT_DOUBLE_EQ(px_caret_blink_period(), 1.0);
    // Cached while the focus stays.
    set_blink(true, 600);
    pump();
    EXPECT_DOUBLE_EQ(px_caret_blink_period(), 1.0);

    struct step {
        bool blink;
        int time_ms;
        double period;
    } steps[] = {{true, 600, 0.6}, {false, 600, 0}, {true, 530, 0.53}};
    bool to_second = true;
    for (const step& s : steps) {
        set_blink(s.blink, s.time_ms);
        int32_t& ins = to_second ? second_ins : first_ins;
        int32_t before = ins;
        px_window_activate(to_second ? second : first);
        ASSERT_TRUE(pump_until([&] { return ins > before; }));
        EXPECT_DOUBLE_EQ(px_caret_blink_period(), s.period) << s.time_ms << " " << s.blink;
        to_second = !to_second;
    }

    // Kept, hidden: closing the last window ends the loops for the tests after this one.
    for (px_window* w : {first, second})
        gtk_widget_hide(GTK_WIDGET(px_window_gtk_window(w)));
    pump();
}

// Opening the display loads no OpenGL library (nothing here draws with it, and loading Mesa's
// driver cost a start about a quarter of a second), and leaves no GDK_GL behind for the programs
// the editor starts. GDK reads the variable once per process, so this holds whichever test opens
// the display first. A GDK_GL the environment already has is the user's choice and is kept.
TEST(PxShellXvfb, TheDisplayOpensWithoutOpenGlAndLeavesTheEnvironmentAsItWas) {
    const char* before = std::getenv("GDK_GL");
    std::string given = before ? before : "";
    bool had = before != nullptr;
    ASSERT_TRUE(px_init()) << "no X display";
    const char* after = std::getenv("GDK_GL");
    EXPECT_EQ(after != nullptr, had);
    if (had && after) {
        EXPECT_EQ(std::string(after), given);
    }
    if (had)
        return; // the user's setting decides about GL
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::set<std::string> gl;
    while (std::getline(maps, line))
        for (const char* name : {"/libGL.so", "/libGLX", "/libEGL", "_dri.so", "/libLLVM"})
            if (line.find(name) != std::string::npos)
                gl.insert(line.substr(line.find('/')));
    EXPECT_EQ(gl, std::set<std::string>()) << "OpenGL libraries mapped";
}

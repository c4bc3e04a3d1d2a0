// Menus on a real X server: a click on the menu bar opens File, keys run an item, the delegate's
// state shows (a key text, hidden items), and a context menu opens at its point and reports the
// choice, or nothing when dismissed.
#include "px_gtk_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

// After GoogleTest: Xlib defines None, a name GoogleTest uses.
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "arena.h"
#include "color.h"
#include "control.h"
#include "gtk_test_pump.h"
#include "px_app_menu.h"
#include "px_event.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "render_context.h"
#include "window.h"
#include "window_impl.h"
#include "window_platform.h"

namespace {

using gtk_test_support::pump;
using gtk_test_support::pump_until;

void xdotool(const std::string& args) {
    std::string command = "xdotool " + args;
    gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"),
                     const_cast<gchar*>(command.c_str()), nullptr};
    ASSERT_TRUE(
        g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr));
}

struct recording_delegate final : px_menu_delegate {
    std::vector<std::string> chosen;
    std::map<std::string, px_menu_item_state> states;
    void on_item_chosen(const char* command, px_window*) override { chosen.push_back(command); }
    void item_state(const char* command, px_window*, px_menu_item_state& state) override {
        auto found = states.find(command);
        if (found == states.end())
            return;
        std::string caption = state.caption;
        state = found->second;
        state.caption = caption;
    }
};

menu_item leaf(const char* caption, const char* command, const char* mnemonic = nullptr) {
    menu_item item;
    item.caption = caption;
    item.command = command;
    item.mnemonic = mnemonic;
    return item;
}

// Takes the key presses listed in `taken` (key code and keyboard modifiers) and leaves the rest.
struct quiet_handler final : px_window_event_handler {
    static inline std::vector<std::pair<int32_t, int32_t>> taken;
    static inline int32_t seen_taken = 0;
    static inline int32_t last_taken = 0;
    bool handle_event(const px_event& e) override {
        if (e.type != px_event_key || !e.down)
            return false;
        int32_t held = e.modifiers & (px_mod_shift | px_mod_ctrl | px_mod_alt | px_mod_super);
        for (auto [key, modifiers] : taken)
            if (e.key == key && held == modifiers) {
                ++seen_taken;
                last_taken = key;
                return true;
            }
        return false;
    }
    bool close_requested() override { return true; }
};

class PxGtkMenuXvfb : public ::testing::Test {
protected:
    // One window for every test: closing the last window ends the loops for good, and a context
    // menu runs a loop level.
    static void SetUpTestSuite() {
        ASSERT_TRUE(px_init()) << "no X display";
        window = px_create_window(std::make_unique<quiet_handler>(), nullptr, 400, 300, "menus", 0);
    }
    void SetUp() override {
        ASSERT_NE(window, nullptr);
        px_set_menu_delegate(&delegate);
    }
    void TearDown() override {
        px_set_menu_delegate(nullptr);
        px_window_set_menu_hidden_until_alt(window, false);
        px_window_set_menu(window, nullptr);
        quiet_handler::taken.clear();
        quiet_handler::seen_taken = 0;
    }
    // File (access key F) with three commands, and Help (H).
    static menu_item two_menus() {
        menu_item root;
        menu_item file = leaf("File", "", "F");
        file.children = {leaf("New", "new_file", "N"), leaf("Open", "open_file", "O"),
                         leaf("Close", "close_file")};
        root.children = {std::move(file), leaf("Help", "help", "H")};
        return root;
    }
    // The first menu of the window's bar, or null without a bar.
    static GtkWidget* file_menu() {
        GtkWidget* bar = px_window_menu_bar(window);
        if (!bar)
            return nullptr;
        GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
        GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(tops->data));
        g_list_free(tops);
        return menu;
    }
    static bool file_open() {
        GtkWidget* menu = file_menu();
        return menu && gtk_widget_get_mapped(menu);
    }
    // Shows the window with the keyboard focus.
    static void show_focused() {
        px_window_show(window);
        GtkWidget* area = px_window_gtk_widget(window);
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(area); }));
        px_window_activate(window);
        ASSERT_TRUE(pump_until(
            [&] { return gtk_window_has_toplevel_focus(px_window_gtk_window(window)); }));
    }
    // Presses keys and waits until their events were handled: a key the test knows is taken goes
    // last, so its arrival tells the others were dispatched.
    void keys_then_settle(const std::string& keys) {
        quiet_handler::taken.push_back({px_key_f1 + 11, 0});
        quiet_handler::last_taken = 0;
        xdotool("key " + keys + " F12");
        ASSERT_TRUE(pump_until([&] { return quiet_handler::last_taken == px_key_f1 + 11; }));
        quiet_handler::taken.pop_back();
        pump();
    }
    // Screen position of a widget's centre.
    static std::string centre_of(GtkWidget* widget) {
        gint x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        return std::to_string(x + a.x + a.width / 2) + " " + std::to_string(y + a.y + a.height / 2);
    }
    static px_window* window;
    recording_delegate delegate;
};

px_window* PxGtkMenuXvfb::window = nullptr;

} // namespace

TEST_F(PxGtkMenuXvfb, AClickOpensFileAndKeysRunAnItem) {
    menu_item root;
    menu_item file = leaf("File", "", "F");
    file.children = {leaf("New", "new_file", "N"), leaf("Hidden", "hidden"),
                     leaf("Open", "open_file", "O"), leaf("-", ""), leaf("Close", "close_file")};
    root.children = {std::move(file), leaf("Help", "help", "H")};
    delegate.states["hidden"].visible = false;
    delegate.states["open_file"].keys = {{'k', px_mod_ctrl, 0}, {'b', px_mod_ctrl, 0}};
    px_window_set_menu(window, &root);
    px_window_show(window);
    GtkWidget* bar = px_window_menu_bar(window);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(bar); }));

    GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
    GtkWidget* file_item = GTK_WIDGET(tops->data);
    g_list_free(tops);
    GtkWidget* file_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(file_item));
    xdotool("mousemove --sync " + centre_of(file_item) + " click 1");
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(file_menu); }));

    // The hidden item is gone while the menu is open; the key text shows beside Open.
    std::vector<std::string> shown, keys;
    GList* items = gtk_container_get_children(GTK_CONTAINER(file_menu));
    for (GList* l = items; l; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        if (!gtk_widget_get_visible(item) || GTK_IS_SEPARATOR_MENU_ITEM(item))
            continue;
        GtkWidget* box = gtk_bin_get_child(GTK_BIN(item));
        GList* labels = gtk_container_get_children(GTK_CONTAINER(box));
        shown.push_back(gtk_label_get_text(GTK_LABEL(labels->data)));
        keys.push_back(gtk_widget_get_visible(GTK_WIDGET(labels->next->data))
                           ? gtk_label_get_text(GTK_LABEL(labels->next->data))
                           : "");
        g_list_free(labels);
    }
    g_list_free(items);
    EXPECT_EQ(shown, (std::vector<std::string>{"New", "Open", "Close"}));
    EXPECT_EQ(keys, (std::vector<std::string>{"", "Ctrl+K, Ctrl+B", ""}));

    // Down, Down, Return: the first Down selects New.
    xdotool("key Down Down Return");
    ASSERT_TRUE(pump_until([&] { return !delegate.chosen.empty(); }));
    EXPECT_EQ(delegate.chosen, std::vector<std::string>{"open_file"});
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(file_menu); }));
    // Closed, the hidden item is back for the next opening.
    EXPECT_EQ(g_list_length(gtk_container_get_children(GTK_CONTAINER(file_menu))), 5u);
}

// Presses Escape with xdotool once the context menu is mapped.
static void escape_once_the_context_menu_shows() {
    g_timeout_add(
        60,
        [](gpointer) -> gboolean {
            GtkWidget* menu = px_current_context_menu();
            if (!menu || !gtk_widget_get_mapped(menu))
                return G_SOURCE_CONTINUE;
            gchar* argv[] = {const_cast<gchar*>("xdotool"), const_cast<gchar*>("key"),
                             const_cast<gchar*>("Escape"), nullptr};
            g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                          nullptr);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

TEST_F(PxGtkMenuXvfb, AContextMenuOpensAtItsPointAndReportsTheChoice) {
    px_window_show(window);
    GtkWidget* area = px_window_gtk_widget(window);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(area); }));
    menu_item model;
    model.children = {leaf("First", "first"), leaf("Second", "second")};

    bool checked = false;
    gint area_x = 0, area_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(area), &area_x, &area_y);
    double factor = gtk_widget_get_scale_factor(area);
    // Once the menu maps: it sits at the point, then the first item is chosen.
    g_timeout_add(
        50,
        [](gpointer raw) -> gboolean {
            auto* done = static_cast<bool*>(raw);
            GtkWidget* menu = px_current_context_menu();
            if (!menu || !gtk_widget_get_mapped(menu))
                return G_SOURCE_CONTINUE;
            *done = true;
            return G_SOURCE_REMOVE;
        },
        &checked);
    gint menu_x = -1, menu_y = -1;
    struct probe {
        gint* x;
        gint* y;
    } where{&menu_x, &menu_y};
    g_timeout_add(
        60,
        [](gpointer raw) -> gboolean {
            auto* p = static_cast<probe*>(raw);
            GtkWidget* menu = px_current_context_menu();
            if (!menu || !gtk_widget_get_mapped(menu))
                return G_SOURCE_CONTINUE;
            gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(menu)), p->x, p->y);
            gchar* argv[] = {const_cast<gchar*>("xdotool"), const_cast<gchar*>("key"),
                             const_cast<gchar*>("Down"), const_cast<gchar*>("Return"), nullptr};
            g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                          nullptr);
            return G_SOURCE_REMOVE;
        },
        &where);
    int32_t chosen = px_show_context_menu(window, {100, 50}, model, &delegate);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(delegate.chosen, std::vector<std::string>{"first"});
    // The menu's corner is at the point (logical units over the window's scale, GDK's factor).
    EXPECT_NEAR(menu_x, area_x + 100 * window->scale / factor, 2);
    EXPECT_NEAR(menu_y, area_y + 50 * window->scale / factor, 2);

    // Dismissed with Escape: nothing chosen.
    escape_once_the_context_menu_shows();
    EXPECT_EQ(px_show_context_menu(window, {10, 10}, model, &delegate), 0);
    EXPECT_EQ(delegate.chosen.size(), 1u);

    // A checked checkbox item dismissed with Escape: putting its mark on chooses nothing (the
    // line-endings menu of a CRLF file ran "Windows" again on Escape).
    menu_item marked;
    marked.children = {leaf("Windows", "windows"), leaf("Unix", "unix")};
    for (menu_item& item : marked.children)
        item.checkbox = true;
    delegate.states["windows"].checked = true;
    escape_once_the_context_menu_shows();
    EXPECT_EQ(px_show_context_menu(window, {10, 10}, marked, &delegate), 0);
    EXPECT_EQ(delegate.chosen, std::vector<std::string>{"first"});
    delegate.states.clear();
}

TEST_F(PxGtkMenuXvfb, KeysTheBindingsLeaveReachTheMenuBar) {
    menu_item root = two_menus();
    px_window_set_menu(window, &root);
    ASSERT_NO_FATAL_FAILURE(show_focused());
    ASSERT_TRUE(pump_until([] { return gtk_widget_get_mapped(px_window_menu_bar(window)); }));

    // F10 opens the first menu; Escape closes it.
    xdotool("key F10");
    ASSERT_TRUE(pump_until(file_open));
    xdotool("key Escape Escape");
    ASSERT_TRUE(pump_until([] { return !file_open(); }));

    // Alt+F is the access key of File unless the window's bindings take it; opened by a key, the
    // menu has its first item selected.
    xdotool("key alt+f");
    ASSERT_TRUE(pump_until(file_open));
    xdotool("key Down Return");
    ASSERT_TRUE(pump_until([&] { return !delegate.chosen.empty(); }));
    EXPECT_EQ(delegate.chosen, std::vector<std::string>{"open_file"});
    ASSERT_TRUE(pump_until([] { return !file_open(); }));

    quiet_handler::taken = {{'f', px_mod_alt}, {px_key_f1 + 9, 0}};
    ASSERT_NO_FATAL_FAILURE(keys_then_settle("alt+f F10"));
    EXPECT_EQ(quiet_handler::seen_taken, 3);
    EXPECT_FALSE(file_open());
}

TEST_F(PxGtkMenuXvfb, TheBarHiddenUntilAlt) {
    auto model = std::make_unique<menu_item>(two_menus());
    px_set_app_menu(std::move(model), std::make_unique<arena>());
    ASSERT_NO_FATAL_FAILURE(show_focused());
    px_window_set_menu_hidden_until_alt(window, true);
    EXPECT_EQ(px_window_menu_bar(window), nullptr);

    // Alt alone shows the bar with its first menu open; Escape closes it and the bar goes.
    xdotool("key alt");
    ASSERT_TRUE(pump_until(file_open));
    xdotool("key Escape");
    ASSERT_TRUE(pump_until([] { return px_window_menu_bar(window) == nullptr; }));

    // Alt+F shows the bar and opens File (opened directly, so nothing is selected yet); a command
    // run from it hides the bar again.
    xdotool("key alt+f");
    ASSERT_TRUE(pump_until(file_open));
    xdotool("key Down Down Return");
    ASSERT_TRUE(pump_until([] { return px_window_menu_bar(window) == nullptr; }));
    EXPECT_EQ(delegate.chosen, std::vector<std::string>{"open_file"});

    // Ctrl+Alt+F, Alt+X (no access key) and F alone do nothing to the menu.
    ASSERT_NO_FATAL_FAILURE(keys_then_settle("ctrl+alt+f alt+x f"));
    EXPECT_EQ(px_window_menu_bar(window), nullptr);

    // Turning the mode off shows the bar for good.
    px_window_set_menu_hidden_until_alt(window, false);
    EXPECT_NE(px_window_menu_bar(window), nullptr);
    px_set_app_menu(nullptr, nullptr);
}

// A bar showing the application menu is built again when the application menu is replaced: its
// items then carry the new model's captions and commands (the old model's strings are freed).
TEST_F(PxGtkMenuXvfb, TheApplicationMenuBarFollowsANewModel) {
    auto model = [](const char* file, const char* command) {
        auto strings = std::make_unique<arena>(256);
        auto root = std::make_unique<menu_item>();
        menu_item top = leaf(arena_copy_cstring(file, *strings), "");
        top.children = {
            leaf(arena_copy_cstring("Item", *strings), arena_copy_cstring(command, *strings))};
        root->children = {std::move(top)};
        return std::make_pair(std::move(root), std::move(strings));
    };
    auto [first, first_strings] = model("First", "first_command");
    px_set_app_menu(std::move(first), std::move(first_strings));
    px_window_set_menu(window, px_app_menu());
    auto [second, second_strings] = model("Second", "second_command");
    px_set_app_menu(std::move(second), std::move(second_strings));

    GtkWidget* bar = px_window_menu_bar(window);
    ASSERT_NE(bar, nullptr);
    GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
    ASSERT_NE(tops, nullptr);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(tops->data)), "Second");
    g_list_free(tops);
    // Opening the menu asks the delegate about the new model's command.
    delegate.states["second_command"].enabled = false;
    px_refresh_menu_bar_menu(window, file_menu(), true);
    GList* items = gtk_container_get_children(GTK_CONTAINER(file_menu()));
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(items->data)));
    g_list_free(items);
    px_refresh_menu_bar_menu(window, file_menu(), false);
    px_set_app_menu(nullptr, nullptr);
    EXPECT_EQ(px_window_menu_bar(window), nullptr);
}

namespace {

// Fills the window with one colour.
class fill_control final : public control {
public:
    void draw(px_render_context& context, const rect&, vec2) override {
        context.draw_box({0, 0, width(), height()}, make_color(0x20, 0x90, 0xd0), {}, {});
    }
    bool is_opaque() const override { return true; }
};

} // namespace

// The window's drawing area shows what it paints below the bar, whether the bar went in before
// the window first showed or after.
TEST_F(PxGtkMenuXvfb, TheAreaPaintsBelowABarSetBeforeOrAfterShowing) {
    for (bool bar_first : {true, false}) {
        SCOPED_TRACE(bar_first ? "bar set before showing" : "bar set after showing");
        // A toolkit window over the control tree, as the application makes them.
        default_window_factory factory(gtk_window_platform());
        SP<control> root = make_sp<fill_control>();
        ::window* made = factory.create_window(240, 160, "painted", 0, root);
        ASSERT_NE(made, nullptr);
        px_window* w = made->native_window();
        menu_item model = two_menus();
        if (bar_first)
            px_window_set_menu(w, &model);
        made->show();
        GtkWidget* area = px_window_gtk_widget(w);
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(area); }));
        if (!bar_first)
            px_window_set_menu(w, &model);
        GtkWidget* bar = px_window_menu_bar(w);
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(bar); }));
        // The colour at the area's centre, as the X server holds it.
        auto centre = [&] {
            GtkAllocation a;
            gtk_widget_get_allocation(area, &a);
            GdkPixbuf* shot = gdk_pixbuf_get_from_window(
                gtk_widget_get_window(area), a.x + a.width / 2, a.y + a.height / 2, 1, 1);
            if (!shot)
                return std::string("none");
            const guchar* p = gdk_pixbuf_read_pixels(shot);
            char text[16];
            std::snprintf(text, sizeof text, "%02x%02x%02x", p[0], p[1], p[2]);
            g_object_unref(shot);
            return std::string(text);
        };
        EXPECT_TRUE(pump_until([&] { return centre() == "2090d0"; })) << centre();
        px_window_set_menu(w, nullptr);
        px_window_close(w, 0);
        ASSERT_TRUE(pump_until([&] {
            const auto& all = px_window_list();
            return std::find(all.begin(), all.end(), w) == all.end();
        }));
    }
}

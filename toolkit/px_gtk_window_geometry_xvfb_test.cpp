// Geometry, placement, title and cursor on real GTK windows. Runs under a private X server with
// no window manager (the build registers it under xvfb-run with a 1280x1024 screen); what the
// window shows is read back from the X server: geometry by xdotool, the title from the window's
// _NET_WM_NAME property, the cursor by XFixes under the pointer.
#include "px_gtk_window_geometry.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

// After GoogleTest: Xlib defines None, a name GoogleTest uses.
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "digest_test_support.h"
#include "px_gtk_window.h"
#include "px_placement.h"
#include "px_runtime.h"
#include "px_window_title.h"

namespace {

// The name of the cursor GDK shows over the widget, as GDK named it.
std::string cursor_name_of(GtkWidget* widget) {
    GdkCursor* current = gdk_window_get_cursor(gtk_widget_get_window(widget));
    for (const char* name : {"default", "text", "pointer", "ew-resize", "ns-resize", "move"}) {
        GdkCursor* named = gdk_cursor_new_from_name(gdk_display_get_default(), name);
        bool same = named == current;
        if (named)
            g_object_unref(named);
        if (same)
            return name;
    }
    return "?";
}

// Runs the loop until the condition holds (true) or 10 s passed (false).
bool pump_until(const std::function<bool()>& done) {
    for (gint64 end = g_get_monotonic_time() + 10000000; g_get_monotonic_time() < end;) {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        if (done())
            return true;
        g_usleep(5000);
    }
    return false;
}

// A handler that allows closing and answers cursor queries with `cursor`.
class test_handler final : public px_window_event_handler {
public:
    explicit test_handler(int32_t* cursor) : m_cursor(cursor) {}
    bool handle_event(const px_event&) override { return false; }
    bool close_requested() override { return true; }
    int32_t cursor_at(vec2) override { return *m_cursor; }

private:
    int32_t* m_cursor;
};

// A platform window of 320 x 200 logical units (or as given), closed at the end.
struct test_window {
    explicit test_window(double width = 320, double height = 200, int32_t flags = 0)
        : window(px_create_window(std::make_unique<test_handler>(&handler_cursor), nullptr, width,
                                  height, "test", flags)),
          area(px_window_gtk_widget(window)) {}
    int32_t handler_cursor = px_cursor_arrow;
    px_window* window;
    GtkWidget* area;

    ~test_window() {
        px_window_close(window, 0);
        pump_until([this] {
            const auto& all = px_window_list();
            return std::find(all.begin(), all.end(), window) == all.end();
        });
    }
    void show() {
        px_window_show(window);
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(area); }));
    }
    unsigned long xid() const {
        return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(px_window_gtk_window(window))));
    }
    // "X Y WIDTH HEIGHT" as xdotool reads them from the server.
    std::string geometry() const {
        std::string shell =
            digest_test::output_of("xdotool getwindowgeometry --shell " + std::to_string(xid()));
        auto field = [&](const char* key) {
            size_t at = shell.find(std::string(key) + "=");
            if (at == std::string::npos)
                return std::string("?");
            at += std::string(key).size() + 1;
            return shell.substr(at, shell.find('\n', at) - at);
        };
        return field("X") + " " + field("Y") + " " + field("WIDTH") + " " + field("HEIGHT");
    }
    bool geometry_is(const std::string& expected) const {
        return pump_until([&] { return geometry() == expected; });
    }
};

class PxGtkWindowGeometry : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(px_init()) << "no X display"; }
    double scale() const { return px_global_scale(); }
};

TEST_F(PxGtkWindowGeometry, MonitorsOfTheScreen) {
    ASSERT_EQ(scale(), 1.0); // xvfb-run gives 96 dpi and no GDK_SCALE
    EXPECT_EQ(px_monitor_device_rects(), (std::vector<irect>{{0, 0, 1280, 1024}}));
    std::vector<px_monitor> monitors = px_monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0], (px_monitor{{0, 0, 1280, 1024}, 1.0}));
    EXPECT_TRUE(px_monitor_at({5000, 5000}).found);
}

TEST_F(PxGtkWindowGeometry, RestoredPlacementReachesTheWindowAndSavesBack) {
    test_window w;
    const char* text = "0,0,1,-1,-1,-1,-1,460,100,220,420";
    px_window_restore_placement(w.window, text, true);
    w.show();
    EXPECT_TRUE(w.geometry_is("100 220 320 240")) << w.geometry();
    EXPECT_EQ(px_window_save_placement(w.window), text);
    EXPECT_EQ(px_window_client_size(w.window), (vec2{320, 240}));
    EXPECT_EQ(px_window_client_origin(w.window), (vec2{100, 220}));

    // Malformed texts leave the window where it is.
    px_window_restore_placement(w.window, "0,0,1,-1,-1,-1,-1,460,100,220", true);
    px_window_restore_placement(w.window, "", true);
    gint64 until = g_get_monotonic_time() + 300000; // let anything the texts queued arrive
    pump_until([until] { return g_get_monotonic_time() > until; });
    EXPECT_EQ(w.geometry(), "100 220 320 240");

    // Full screen only where allowed; while full screen the rectangle from before is saved.
    px_window_restore_placement(w.window, "1,0,1,-1,-1,-1,-1,460,100,220,420", false);
    EXPECT_FALSE(px_window_is_fullscreen(w.window));
    px_window_restore_placement(w.window, "1,0,1,-1,-1,-1,-1,460,100,220,420", true);
    EXPECT_TRUE(px_window_is_fullscreen(w.window));
    EXPECT_EQ(px_window_save_placement(w.window), "1,0,1,-1,-1,-1,-1,460,100,220,420");
    px_window_set_fullscreen(w.window, false);
    EXPECT_EQ(px_window_save_placement(w.window), text);
}

// A handler that records the types of the events it gets.
class geometry_recording_handler final : public px_window_event_handler {
public:
    explicit geometry_recording_handler(std::vector<int32_t>* types) : m_types(types) {}
    bool handle_event(const px_event& e) override {
        m_types->push_back(e.type);
        return false;
    }
    bool close_requested() override { return true; }

private:
    std::vector<int32_t>* m_types;
};

// Without a window manager the server never changes the window's state, so the state changes a
// window manager would make are given to the window as GTK delivers them.
TEST_F(PxGtkWindowGeometry, LeavingFullScreenByTheWindowManagerTellsTheWindow) {
    std::vector<int32_t> types;
    px_window* window = px_create_window(std::make_unique<geometry_recording_handler>(&types),
                                         nullptr, 320, 200, "full", 0);
    GtkWindow* gw = px_window_gtk_window(window);
    px_window_show(window);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gw)); }));
    auto state_change = [&](bool full_screen) {
        GdkEvent* e = gdk_event_new(GDK_WINDOW_STATE);
        e->window_state.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(gw))));
        e->window_state.changed_mask = GDK_WINDOW_STATE_FULLSCREEN;
        e->window_state.new_window_state =
            full_screen ? GDK_WINDOW_STATE_FULLSCREEN : GdkWindowState(0);
        gtk_main_do_event(e);
        gdk_event_free(e);
    };
    auto left_count = [&] {
        return std::count(types.begin(), types.end(), px_event_left_full_screen);
    };
    struct full_screen_case {
        const char* what;
        bool set_by_program; // entered by px_window_set_fullscreen
        bool left_by_program;
        long events;
    };
    const full_screen_case cases[] = {
        {"the window manager ends it", true, false, 1},
        {"the program ends it", true, true, 0},
        {"never entered", false, false, 0},
    };
    for (const full_screen_case& c : cases) {
        SCOPED_TRACE(c.what);
        types.clear();
        if (c.set_by_program) {
            px_window_set_fullscreen(window, true);
            state_change(true);
        }
        if (c.left_by_program)
            px_window_set_fullscreen(window, false);
        state_change(false);
        EXPECT_EQ(left_count(), c.events);
        EXPECT_FALSE(px_window_is_fullscreen(window));
    }
    px_window_close(window, 0);
    pump_until([window] {
        const auto& all = px_window_list();
        return std::find(all.begin(), all.end(), window) == all.end();
    });
}

// Run on its own with GDK_SCALE=2: GTK's units are then two device pixels, the toolkit's scale 2.
TEST_F(PxGtkWindowGeometry, AtGdkScaleTwo) {
    ASSERT_EQ(scale(), 2.0);
    EXPECT_EQ(px_monitor_device_rects(), (std::vector<irect>{{0, 0, 1280, 1024}}));
    EXPECT_EQ(px_monitors(), (std::vector<px_monitor>{{{0, 0, 640, 512}, 2.0}}));
    test_window w;
    const char* text = "0,0,1,-1,-1,-1,-1,230,50,110,210";
    px_window_restore_placement(w.window, text, true);
    w.show();
    EXPECT_TRUE(w.geometry_is("100 220 320 240")) << w.geometry();
    EXPECT_EQ(px_window_save_placement(w.window), text);
    EXPECT_EQ(px_window_client_size(w.window), (vec2{160, 120}));
    px_window_set_client_size(w.window, 100.2, 50);
    px_window_move(w.window, {20.2, 30}, false);
    EXPECT_TRUE(w.geometry_is("40 60 202 100")) << w.geometry();
}

TEST_F(PxGtkWindowGeometry, PlacementOnAnUnpluggedMonitorComesBackOnScreen) {
    test_window w;
    // Saved on a monitor right of this 1280x1024 screen, and wider than it.
    px_window_restore_placement(w.window, "0,0,3,-1,-1,-1,-1,700,1500,100,3000", true);
    w.show();
    EXPECT_TRUE(w.geometry_is("0 100 1280 600")) << w.geometry();
    // Still maximised (GDK keeps the state it asked for), and returning to the rectangle on screen.
    EXPECT_EQ(px_window_save_placement(w.window), "0,0,3,-1,-1,-1,-1,700,0,100,1280");
}

TEST_F(PxGtkWindowGeometry, MoveAndResizeByClientArea) {
    test_window w;
    w.show();
    px_window_set_client_size(w.window, 401.5, 99.2);
    px_window_move(w.window, {30, -500}, true);
    EXPECT_TRUE(w.geometry_is("30 0 402 100")) << w.geometry();
    px_window_move(w.window, {40, -50}, false);
    EXPECT_TRUE(w.geometry_is("40 -50 402 100")) << w.geometry();
}

TEST_F(PxGtkWindowGeometry, TitleReachesTheServerAsUtf8) {
    test_window w;
    w.show();
    px_set_window_title(w.window, "caf\xE9.txt", "/tmp/caf\xE9.txt", px_title_dirty, "p");
    std::string expected = "caf\xEF\xBF\xBD.txt \xE2\x80\xA2 (p) - Lumarin Text";
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(px_window_gtk_window(w.window)));
    std::string seen;
    EXPECT_TRUE(pump_until([&] {
        GdkAtom type;
        gint format = 0, length = 0;
        guchar* data = nullptr;
        if (!gdk_property_get(gdk_window, gdk_atom_intern("_NET_WM_NAME", FALSE),
                              gdk_atom_intern("UTF8_STRING", FALSE), 0, 4096, FALSE, &type, &format,
                              &length, &data))
            return false;
        seen.assign(reinterpret_cast<char*>(data), length);
        g_free(data);
        return seen == expected;
    })) << seen;
}

TEST_F(PxGtkWindowGeometry, CursorUnderThePointer) {
    test_window w;
    w.show();
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int event_base = 0, error_base = 0;
    ASSERT_TRUE(XFixesQueryExtension(x, &event_base, &error_base));
    digest_test::output_of("xdotool mousemove --sync --window " + std::to_string(w.xid()) +
                           " 60 60");
    auto cursor_name = [&] {
        std::string name;
        if (XFixesCursorImage* image = XFixesGetCursorImage(x)) {
            if (image->name)
                name = image->name;
            XFree(image);
        }
        return name;
    };
    struct row {
        std::vector<px_cursor_region> regions;
        int32_t handler_cursor;
        int32_t id;
        const char* name;
    } rows[] = {
        {{}, px_cursor_text, px_cursor_text, "text"}, // no region: the handler decides
        {{{{0, 0, 100, 100}, px_cursor_hand}}, px_cursor_text, px_cursor_hand, "pointer"},
        // Over a dark scheme: our own light I-beam, an image without a name.
        {{}, px_cursor_text_on_dark, px_cursor_text_on_dark, ""},
        {{{{0, 0, 100, 100}, px_cursor_resize_left}, {{50, 50, 90, 90}, px_cursor_resize_up}},
         px_cursor_arrow,
         px_cursor_resize_left | px_cursor_resize_up,
         "move"},
        {{{{0, 0, 100, 100}, px_cursor_resize_down}},
         px_cursor_arrow,
         px_cursor_resize_down,
         "ns-resize"},
        {{{{0, 0, 100, 100}, px_cursor_resize_right}},
         px_cursor_arrow,
         px_cursor_resize_right,
         "ew-resize"},
        {{{{0, 0, 10, 10}, px_cursor_hand}}, px_cursor_arrow, px_cursor_arrow, "default"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        px_window_set_cursor_regions(w.window, r.regions);
        w.handler_cursor = r.handler_cursor;
        // The pointer's own position, read from the server.
        int32_t shown = px_window_update_cursor(w.window);
        EXPECT_EQ(shown, r.id);
        GdkCursor* shown_cursor = gdk_window_get_cursor(gtk_widget_get_window(w.area));
        GdkCursor* expected =
            gdk_cursor_new_from_name(gdk_display_get_default(), px_cursor_name(r.id));
        if (r.id == px_cursor_text_on_dark) {
            ASSERT_TRUE(shown_cursor);
            EXPECT_EQ(gdk_cursor_get_cursor_type(shown_cursor), GDK_CURSOR_IS_PIXMAP);
        } else {
            EXPECT_EQ(shown_cursor, expected);
        }
        // A drag's cursor goes to the window under the pointer.
        px_set_cursor_shape(px_cursor_hand);
        EXPECT_EQ(std::string(cursor_name_of(w.area)), "pointer");
        px_window_show_cursor(w.window, r.id);
        g_object_unref(expected);
        std::string seen;
        EXPECT_TRUE(pump_until([&] {
            gdk_display_flush(gdk_display_get_default());
            seen = cursor_name();
            return seen == r.name;
        })) << seen;
        if (r.id == px_cursor_text_on_dark) {
            // The server shows the white beam at the hot spot, as drawn.
            px_cursor_image drawn = px_light_ibeam_image(1);
            XFixesCursorImage* image = XFixesGetCursorImage(x);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width, drawn.width);
            EXPECT_EQ(image->height, drawn.height);
            EXPECT_EQ(image->xhot, drawn.hot_x);
            EXPECT_EQ(image->yhot, drawn.hot_y);
            if (image->width == drawn.width && image->height == drawn.height)
                for (int32_t y = 0; y < drawn.height; ++y)
                    for (int32_t xx = 0; xx < drawn.width; ++xx) {
                        const uint8_t* p =
                            &drawn.rgba[(size_t(y) * size_t(drawn.width) + size_t(xx)) * 4];
                        unsigned long want = (unsigned long)p[3] << 24 | (unsigned long)p[0] << 16 |
                                             (unsigned long)p[1] << 8 | p[2];
                        EXPECT_EQ(image->pixels[y * drawn.width + xx] & 0xffffffffUL, want)
                            << xx << "," << y;
                    }
            XFree(image);
        }
    }
}

} // namespace

// A window the user cannot resize is as big as asked, also below the height GTK gives a drawing
// area that asks for nothing (200), whether it is first shown or first activated (a dialog that
// takes the focus as it opens is); a later client size holds as well.
TEST_F(PxGtkWindowGeometry, FixedSizeWindowIsTheSizeAskedFor) {
    struct row {
        double width, height;
        bool activate;
        const char* size;
    };
    const row rows[] = {
        {325, 77, false, "325 77"},
        {325, 77, true, "325 77"},
        {120, 30, true, "120 30"},
        {400, 260, false, "400 260"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.size + std::string(r.activate ? " activated" : " shown"));
        test_window w(r.width, r.height, px_window_dialog | px_window_fixed_size);
        if (r.activate) {
            px_window_activate(w.window);
            ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(w.area); }));
        } else {
            w.show();
        }
        auto size = [&] {
            std::string g = w.geometry();
            size_t second_space = g.find(' ', g.find(' ') + 1);
            return g.substr(second_space + 1);
        };
        EXPECT_TRUE(pump_until([&] { return size() == r.size; })) << size();
        // The frame is measured against the client area, once the window has taken its size.
        EXPECT_TRUE(pump_until([&] {
            return px_window_client_size(w.window) == (vec2{r.width, r.height});
        }));
        px_window_set_client_size(w.window, 300, 60);
        EXPECT_TRUE(pump_until([&] { return size() == "300 60"; })) << size();
    }
}

// A handler that asks for a frame on every key it is given and counts the frames composed.
class key_painting_handler final : public px_window_event_handler {
public:
    bool handle_event(const px_event& event) override {
        if (event.type != px_event_key || !event.down)
            return false;
        ++keys;
        px_window_invalidate(window, 0, 0, 10, 10);
        return true;
    }
    void before_paint() override { ++paints; }
    bool close_requested() override { return true; }
    px_window* window = nullptr;
    int keys = 0;
    int paints = 0;
};

// A key that changes what the window shows is painted before GTK's next frame slot comes round:
// the frame is composed while the key is handled, so typing faster than the display refreshes
// does not wait for the frame clock.
TEST_F(PxGtkWindowGeometry, AKeyThatAsksForAFrameIsPaintedBeforeTheKeyReturns) {
    auto owned = std::make_unique<key_painting_handler>();
    key_painting_handler* handler = owned.get();
    px_window* window = px_create_window(std::move(owned), nullptr, 200, 100, "keys", 0);
    handler->window = window;
    GtkWidget* top = GTK_WIDGET(px_window_gtk_window(window));
    px_window_show(window);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(top) && handler->paints > 0; }));
    // Let every frame the showing asked for be painted first.
    gint64 settled = g_get_monotonic_time() + 200000;
    pump_until([&] { return g_get_monotonic_time() > settled; });
    GdkKeymapKey* keys = nullptr;
    gint n_keys = 0;
    ASSERT_TRUE(
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          GDK_KEY_a, &keys, &n_keys) &&
        n_keys > 0);
    for (int round = 0; round < 3; ++round) {
        int before = handler->paints;
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = GDK_KEY_a;
        event->key.hardware_keycode = guint16(keys[0].keycode);
        event->key.group = guint8(keys[0].group);
        gdk_event_set_device(
            event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        gdk_event_free(event);
        EXPECT_EQ(handler->keys, round + 1);
        EXPECT_EQ(handler->paints, before + 1) << "round " << round;
    }
    g_free(keys);
    px_window_close(window, 0);
    pump_until([&] {
        const auto& all = px_window_list();
        return std::find(all.begin(), all.end(), window) == all.end();
    });
}

// The popup's HTML in a real window on an X server: what the server shows equals the headless
// drawing (ImageMagick's import against compare, absolute error 0), the pointer over the link is
// the hand, a click on the link reports its href as written and a click beside it reports nothing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

// After GoogleTest and GTK: Xlib's macros clash with names in their headers.
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

#include <fstream>
#include <string>
#include <vector>

#include "cairo_render_context.h"
#include "digest_test_support.h"
#include "font_test_support.h"
#include "golden_test_support.h"
#include "gtk_test_pump.h"
#include "html_popup_test_support.h"
#include "px_cursor.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "window.h"
#include "window_impl.h"
#include "window_platform.h"

namespace {

using gtk_test_support::pump;
using gtk_test_support::pump_until;

const bool html_control_xvfb_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);

// Runs xdotool; `done` is set once it has exited.
void xdotool(const std::string& args, bool* done) {
    std::string command = "xdotool " + args;
    gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"),
                     const_cast<gchar*>(command.c_str()), nullptr};
    GPid pid = 0;
    *done = false;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                              &pid, nullptr));
    g_child_watch_add(
        pid,
        [](GPid child, gint, gpointer raw) {
            g_spawn_close_pid(child);
            *static_cast<bool*>(raw) = true;
        },
        done);
}

// The X server's cursor name (XFixes), empty for an unnamed one.
std::string server_cursor() {
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    std::string name;
    if (XFixesCursorImage* image = XFixesGetCursorImage(x)) {
        if (image->name)
            name = image->name;
        XFree(image);
    }
    return name;
}

class HtmlControlXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(html_control_xvfb_fonts_pinned);
        ASSERT_TRUE(px_init()) << "no X display";
        factory = new default_window_factory(gtk_window_platform());
        // Held by the window, which stays until the process ends.
        SP<html_control> made = html_popup_test::make_control();
        control = made.get();
        control->navigate = [](substring href) { hrefs.push_back(href.to_string()); };
        popup = factory->create_window(html_popup_test::width, html_popup_test::height, "popup", 0,
                                       SP<html_control>(control));
        ASSERT_NE(popup, nullptr);
        GtkWindow* gw = px_window_gtk_window(popup->native_window());
        gtk_window_move(gw, 30, 30);
        popup->show();
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gw)); }));
    }
    void SetUp() override {
        ASSERT_NE(popup, nullptr);
        hrefs.clear();
    }
    static GtkWidget* area() { return px_window_gtk_widget(popup->native_window()); }
    // Device pixels per logical unit of the control.
    static double scale() { return popup->native_window()->scale; }
    // Screen position (X server pixels) of a point of the control.
    static std::string screen_at(vec2 p) {
        gint x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(area()), &x, &y);
        double f = gtk_widget_get_scale_factor(area());
        return std::to_string(int(x * f + p.x * scale())) + " " +
               std::to_string(int(y * f + p.y * scale()));
    }
    // Runs xdotool to its end, handling the window's events meanwhile.
    static void run(const std::string& args) {
        bool done = false;
        ASSERT_NO_FATAL_FAILURE(xdotool(args, &done));
        ASSERT_TRUE(pump_until([&] { return done; }));
        pump();
    }
    static vec2 centre(const rect& r) { return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}; }

    static inline default_window_factory* factory = nullptr;
    static inline window* popup = nullptr;
    static inline html_control* control = nullptr;
    static inline std::vector<std::string> hrefs;
};

} // namespace

TEST_F(HtmlControlXvfb, TheWindowShowsTheHeadlessDrawing) {
    double s = scale();
    auto w = int32_t(html_popup_test::width * s), h = int32_t(html_popup_test::height * s);
    std::vector<uint32_t> pixels(size_t(w) * h, 0xffffffffu);
    {
        SP<html_control> headless = html_popup_test::make_control();
        cairo_render_context c(pixel_buffer{pixels.data(), w, h, w}, irect{0, 0, w, h}, s);
        headless->draw(c, {0, 0, double(html_popup_test::width), double(html_popup_test::height)},
                       {0, 0});
    }
    digest_test::temp_folder tmp;
    std::string expected = (tmp.path() / "expected.png").string();
    std::string shown = (tmp.path() / "shown.png").string();
    std::ofstream(expected, std::ios::binary) << golden_test::rgb_png(pixels, w, h);
    auto xid = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(area())));
    // The window paints when GTK gets to it: look again until it matches or time runs out.
    std::string ae;
    bool same = pump_until([&] {
        digest_test::output_of("import -window " + xid + " 'png:" + shown + "' 2>&1");
        ae = digest_test::output_of("compare -metric AE '" + expected + "' '" + shown +
                                    "' null: 2>&1");
        return ae == "0";
    });
    EXPECT_TRUE(same) << "differing pixels: " << ae << " (scale " << s << ")";
}

TEST_F(HtmlControlXvfb, TheLinkShowsTheHandAndAClickReportsItsHref) {
    const minihtml::placed_item* link = html_popup_test::find_item(*control, "symbol");
    ASSERT_NE(link, nullptr);
    vec2 on_link = centre(link->content);
    int32_t cursor = px_cursor_arrow;
    ASSERT_TRUE(control->get_cursor_at(on_link, cursor));
    EXPECT_EQ(cursor, px_cursor_hand);

    // The hand on the server, and not beside the link.
    const std::string hand = px_cursor_name(px_cursor_hand);
    vec2 empty{html_popup_test::width - 4.0, html_popup_test::height - 4.0};
    std::string name;
    ASSERT_NO_FATAL_FAILURE(run("mousemove --sync " + screen_at(on_link)));
    EXPECT_TRUE(pump_until([&] { return (name = server_cursor()) == hand; })) << name;
    ASSERT_NO_FATAL_FAILURE(run("mousemove --sync " + screen_at(empty)));
    EXPECT_TRUE(pump_until([&] { return (name = server_cursor()) != hand; })) << name;
    ASSERT_NO_FATAL_FAILURE(run("mousemove --sync " + screen_at(on_link)));
    EXPECT_TRUE(pump_until([&] { return (name = server_cursor()) == hand; })) << name;

    ASSERT_NO_FATAL_FAILURE(run("click 1"));
    ASSERT_TRUE(pump_until([] { return !hrefs.empty(); }));
    EXPECT_EQ(hrefs, std::vector<std::string>{html_popup_test::link_href});

    // Beside the link (the word before it) and below the text: nothing. A last click on the link
    // tells that the clicks before it were handled.
    const minihtml::placed_item* before = html_popup_test::find_item(*control, "the");
    ASSERT_NE(before, nullptr);
    ASSERT_NO_FATAL_FAILURE(run("mousemove --sync " + screen_at(centre(before->content)) +
                                " click 1 mousemove --sync " + screen_at(empty) +
                                " click 1 mousemove --sync " + screen_at(on_link) + " click 1"));
    ASSERT_TRUE(pump_until([] { return hrefs.size() >= 2; }));
    pump();
    EXPECT_EQ(hrefs,
              (std::vector<std::string>{html_popup_test::link_href, html_popup_test::link_href}));
}

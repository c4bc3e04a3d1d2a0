/*
 * Answers the window_platform calls with GTK windows, mostly by forwarding to the px_window
 * functions. Size and position take a separate path while a window is unmapped: they are converted
 * by gtk_units and given to GTK directly. Callers share the single instance returned by
 * gtk_window_platform.
 */
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "px_gtk_window.h"
#include "px_gtk_window_geometry.h"
#include "window_platform.h"

namespace {

class gtk_platform final : public window_platform {
public:
    bool initialised() const override { return gdk_display_get_default() != nullptr; }
    px_window* create(std::unique_ptr<px_window_event_handler> handler, px_window* owner,
                      double width, double height, const char* title, int32_t flags) override {
        return px_create_window(std::move(handler), owner, width, height, title, flags);
    }
    void show(px_window* w, bool activate) override {
        // Without activation the widgets are only shown, and px_window_show is not called.
        if (activate) {
            px_window_show(w);
        } else if (GtkWindow* gw = px_window_gtk_window(w)) {
            gtk_widget_show_all(GTK_WIDGET(gw));
        }
    }
    void hide(px_window* w) override {
        if (GtkWindow* gw = px_window_gtk_window(w))
            gtk_widget_hide(GTK_WIDGET(gw));
    }
    void destroy(px_window* w) override {
        if (GtkWindow* gw = px_window_gtk_window(w))
            gtk_widget_destroy(GTK_WIDGET(gw));
    }
    vec2 client_size(px_window* w) override { return px_window_client_size(w); }
    // A window not yet shown has no allocation to tell its frame from its client area; the
    // windows shown that way (tooltips) are undecorated, so its client area is the whole window.
    static bool unshown(px_window* w) {
        // A window that was hidden again counts as unshown too. Without a GtkWindow the answer is
        // false, so callers fall through to the px_window functions.
        GtkWindow* gw = px_window_gtk_window(w);
        return gw && !gtk_widget_get_mapped(GTK_WIDGET(gw));
    }
    // Logical units times the window's scale give device pixels, and GTK counts in those divided
    // by its whole scale factor. At scale 1.5 with factor 1, 100 becomes 150; at scale 2 with
    // factor 2 it stays 100. Without a widget the factor is taken as 1.
    static double gtk_units(px_window* w, double logical) {
        GtkWidget* area = px_window_gtk_widget(w);
        int32_t f = area ? std::max(1, gtk_widget_get_scale_factor(area)) : 1;
        return logical * w->scale / f;
    }
    void set_client_size(px_window* w, double width, double height) override {
        if (unshown(w)) {
            GtkWindow* gw = px_window_gtk_window(w);
            // Rounded up so that the content is not cut off, 120.4 becoming 121, and kept at 1 or
            // more because gtk_window_resize accepts only positive sizes.
            int32_t gw_width = std::max(1, int32_t(std::ceil(gtk_units(w, width))));
            int32_t gw_height = std::max(1, int32_t(std::ceil(gtk_units(w, height))));
            // A window the user cannot resize follows its content's request.
            if (!gtk_window_get_resizable(gw)) {
                gtk_widget_set_size_request(px_window_gtk_widget(w), gw_width, gw_height);
                gtk_window_set_default_size(gw, gw_width, gw_height);
            }
            gtk_window_resize(gw, gw_width, gw_height);
            return;
        }
        px_window_set_client_size(w, width, height);
    }
    vec2 client_origin(px_window* w) override { return px_window_client_origin(w); }
    void move(px_window* w, vec2 origin) override {
        if (unshown(w)) {
            // Rounds to the nearest unit on both sides of zero. A plain cast would pull negative
            // positions, as on a monitor left of the first, towards zero: -10.6 becomes -11, not
            // -10.
            gtk_window_move(px_window_gtk_window(w), int32_t(std::lround(gtk_units(w, origin.x))),
                            int32_t(std::lround(gtk_units(w, origin.y))));
            return;
        }
        px_window_move(w, origin, false);
    }
    px_monitor_hit monitor_at(vec2 point) override { return px_monitor_at(point); }
    bool has_focus(px_window* w) override {
        GtkWindow* gw = px_window_gtk_window(w);
        return gw && gtk_window_has_toplevel_focus(gw);
    }
    void focus(px_window* w) override { px_window_activate(w); }
    void capture_pointer(px_window* w) override {
        GtkWidget* area = px_window_gtk_widget(w);
        GdkWindow* gdk_window = area ? gtk_widget_get_window(area) : nullptr;
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        // The widget has no GDK window until it is realised, and without one there is nothing to
        // grab for, so the call does nothing.
        if (!gdk_window || !seat)
            return;
        // Owner events off: every pointer event goes to the dragging window, also over the
        // application's other windows (a tab dragged to another window's strip is still the
        // source window's drag), with positions relative to it.
        gdk_seat_grab(seat, gdk_window, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr,
                      nullptr, nullptr);
    }
    // The grab belongs to the seat, not to a window, so the window argument plays no part in
    // releasing it.
    void release_pointer(px_window*) override {
        GdkDisplay* display = gdk_display_get_default();
        if (GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr)
            gdk_seat_ungrab(seat);
    }
    void set_cursor_shape(int32_t cursor) override { px_set_cursor_shape(cursor); }
    void set_cursor_regions(px_window* w, std::vector<px_cursor_region> regions) override {
        px_window_set_cursor_regions(w, std::move(regions));
    }
    void update_cursor(px_window* w) override { px_window_update_cursor(w); }
};

} // namespace

window_platform& gtk_window_platform() {
    // Built on the first call, so nothing is constructed before someone asks for it.
    static gtk_platform platform;
    return platform;
}

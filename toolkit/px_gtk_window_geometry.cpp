#include "px_gtk_window_geometry.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "px_placement.h"
#include "px_runtime.h"
#include "px_window_event_handler.h"
#include "px_window_title.h"

namespace {

constexpr const char* state_key = "px-window-geometry";

// What a window keeps beside GTK's own state: the rectangle it returns to (outer position and
// window size in device pixels), the full-screen flag with the show command from before, and the
// cursor regions.
struct geometry_state {
    irect normal;
    bool have_normal = false;
    bool full_screen = false;
    uint32_t show_before_full_screen = px_show_normal;
    std::vector<px_cursor_region> cursor_regions;
};

geometry_state* find_state(GtkWindow* window) {
    return static_cast<geometry_state*>(g_object_get_data(G_OBJECT(window), state_key));
}

geometry_state& state_of(GtkWindow* window) {
    if (geometry_state* state = find_state(window)) return *state;
    auto* state = new geometry_state;
    g_object_set_data_full(G_OBJECT(window), state_key, state,
                           [](gpointer p) { delete static_cast<geometry_state*>(p); });
    return *state;
}

int32_t scale_factor(GtkWidget* widget) { return std::max(1, gtk_widget_get_scale_factor(widget)); }

// Device pixels to GTK units, rounded like every other conversion.
int32_t to_gtk_units(int64_t device, int32_t factor) {
    return static_cast<int32_t>(round_halves_toward_zero(static_cast<double>(device) / factor));
}

irect outer_rect_device(GtkWindow* window) {
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &w, &h);
    int32_t f = scale_factor(GTK_WIDGET(window));
    return {x * f, y * f, (x + w) * f, (y + h) * f};
}

GdkWindowState window_state(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
}

uint32_t show_command(GtkWindow* window) {
    GdkWindowState s = window_state(window);
    if (s & GDK_WINDOW_STATE_ICONIFIED) return px_show_minimised;
    if (s & GDK_WINDOW_STATE_MAXIMIZED) return px_show_maximised;
    return px_show_normal;
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer) {
    GtkWindow* window = GTK_WINDOW(widget);
    geometry_state& state = state_of(window);
    constexpr int not_normal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                               GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_TILED;
    if (!state.full_screen && !(window_state(window) & not_normal)) {
        state.normal = outer_rect_device(window);
        state.have_normal = true;
    }
    return FALSE;
}

// The client area's size in device pixels, or zero before it has one.
px_device_size client_device_size(GtkWidget* client) {
    if (!client || !gtk_widget_get_realized(client)) return {};
    int32_t f = scale_factor(client);
    return {gtk_widget_get_allocated_width(client) * f, gtk_widget_get_allocated_height(client) * f};
}

// The window's size less its client area's, in device pixels (zero before the client is laid out).
px_device_size frame_extra_device(GtkWindow* window, GtkWidget* client) {
    px_device_size inner = client_device_size(client);
    if (inner.width == 0) return {};
    irect outer = outer_rect_device(window);
    return {std::max(0, outer.x1 - outer.x0 - inner.width),
            std::max(0, outer.y1 - outer.y0 - inner.height)};
}

// The client origin on the root window in GTK units.
bool client_origin_gtk(GtkWidget* client, int& x, int& y) {
    GdkWindow* gdk_window = client ? gtk_widget_get_window(client) : nullptr;
    if (!gdk_window) return false;
    gdk_window_get_origin(gdk_window, &x, &y);
    if (!gtk_widget_get_has_window(client)) {
        GtkAllocation a;
        gtk_widget_get_allocation(client, &a);
        x += a.x;
        y += a.y;
    }
    return true;
}

}  // namespace

std::vector<px_monitor> px_monitors() {
    std::vector<px_monitor> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return monitors;
    double scale = px_global_scale();
    for (const irect& d : px_monitor_device_rects())
        monitors.push_back({{d.x0 / scale, d.y0 / scale, d.x1 / scale, d.y1 / scale}, scale});
    return monitors;
}

std::vector<irect> px_monitor_device_rects() {
    std::vector<irect> rects;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return rects;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor, &g);
        int32_t f = std::max(1, gdk_monitor_get_scale_factor(monitor));
        rects.push_back({g.x * f, g.y * f, (g.x + g.width) * f, (g.y + g.height) * f});
    }
    return rects;
}

px_monitor_hit px_monitor_at(vec2 point) { return px_monitor_at(px_monitors(), point); }

void px_gtk_follow_window_geometry(GtkWindow* window) {
    if (!window || find_state(window)) return;
    state_of(window);
    g_signal_connect_after(window, "configure-event", G_CALLBACK(on_configure), nullptr);
}

vec2 px_gtk_client_size(GtkWidget* client, px_scale scale) {
    px_device_size d = client_device_size(client);
    return {d.width / scale, d.height / scale};
}

vec2 px_gtk_restored_client_size(GtkWindow* window, GtkWidget* client, px_scale scale) {
    geometry_state* state = window ? find_state(window) : nullptr;
    if (!state || !state->have_normal) return px_gtk_client_size(client, scale);
    px_device_size extra = frame_extra_device(window, client);
    return {std::max(0, state->normal.x1 - state->normal.x0 - extra.width) / scale,
            std::max(0, state->normal.y1 - state->normal.y0 - extra.height) / scale};
}

void px_gtk_set_client_size(GtkWindow* window, GtkWidget* client, double width, double height,
                            px_scale scale) {
    if (!window) return;
    px_device_size d = px_device_size_for_client(width, height, scale);
    px_device_size extra = frame_extra_device(window, client);
    int32_t f = scale_factor(GTK_WIDGET(window));
    // Round up: the client area holds at least the size asked for.
    auto units = [f](int64_t device) {
        return static_cast<int32_t>(std::max<int64_t>(1, (device + f - 1) / f));
    };
    gtk_window_resize(window, units(int64_t{d.width} + extra.width),
                      units(int64_t{d.height} + extra.height));
}

vec2 px_gtk_client_origin(GtkWidget* client, px_scale scale) {
    int x = 0, y = 0;
    if (!client_origin_gtk(client, x, y)) return {};
    int32_t f = scale_factor(client);
    return {x * f / scale, y * f / scale};
}

void px_gtk_move_window(GtkWindow* window, GtkWidget* client, vec2 point, bool keep_visible,
                        px_scale scale) {
    if (!window) return;
    int32_t f = scale_factor(GTK_WIDGET(window));
    int64_t x = px_logical_to_device(point.x, scale), y = px_logical_to_device(point.y, scale);
    // gtk_window_move places the frame: add the frame's offset from the client origin.
    int cx = 0, cy = 0;
    GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(window));
    if (toplevel && client_origin_gtk(client, cx, cy)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(toplevel, &frame);
        x += int64_t{frame.x - cx} * f;
        y += int64_t{frame.y - cy} * f;
    }
    if (keep_visible) {
        int32_t clamped_y = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
        y = px_keep_visible_top(clamped_y, px_monitor_at(point), scale);
    }
    gtk_window_move(window, to_gtk_units(x, f), to_gtk_units(y, f));
}

void px_gtk_invalidate(GtkWidget* client, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       px_scale scale) {
    if (!client) return;
    irect d = px_logical_to_device(rect{double(x0), double(y0), double(x1), double(y1)}, scale);
    if (d.empty()) return;
    double f = scale_factor(client);
    int gx0 = static_cast<int>(std::floor(d.x0 / f)), gy0 = static_cast<int>(std::floor(d.y0 / f));
    int gx1 = static_cast<int>(std::ceil(d.x1 / f)), gy1 = static_cast<int>(std::ceil(d.y1 / f));
    gtk_widget_queue_draw_area(client, gx0, gy0, gx1 - gx0, gy1 - gy0);
}

std::string px_gtk_save_placement(GtkWindow* window, px_scale scale) {
    if (!window) return {};
    geometry_state* state = find_state(window);
    px_placement placement;
    placement.full_screen = state && state->full_screen;
    placement.show_command =
        placement.full_screen ? state->show_before_full_screen : show_command(window);
    placement.normal = state && state->have_normal ? state->normal : outer_rect_device(window);
    if (placement.normal.empty()) return {};
    return px_format_placement(placement, scale);
}

void px_gtk_restore_placement(GtkWindow* window, substring text, bool allow_full_screen,
                              px_scale scale) {
    if (!window || text.empty()) return;
    auto placement = px_parse_placement(text, scale);
    if (!placement) return;
    irect normal = px_clamp_onto_monitors(placement->normal, px_monitor_device_rects());
    int32_t f = scale_factor(GTK_WIDGET(window));
    geometry_state& state = state_of(window);
    if (state.full_screen) px_gtk_set_fullscreen(window, false);
    gtk_window_unmaximize(window);
    gtk_window_deiconify(window);
    gtk_window_move(window, to_gtk_units(normal.x0, f), to_gtk_units(normal.y0, f));
    gtk_window_resize(window, std::max(1, to_gtk_units(int64_t{normal.x1} - normal.x0, f)),
                      std::max(1, to_gtk_units(int64_t{normal.y1} - normal.y0, f)));
    state.normal = normal;
    state.have_normal = true;
    if (placement->show_command == px_show_maximised)
        gtk_window_maximize(window);
    else if (placement->show_command == px_show_minimised)
        gtk_window_iconify(window);
    if (placement->full_screen && allow_full_screen) {
        px_gtk_set_fullscreen(window, true);
        state.show_before_full_screen = placement->show_command;
    }
}

void px_gtk_set_fullscreen(GtkWindow* window, bool on) {
    if (!window) return;
    geometry_state& state = state_of(window);
    if (state.full_screen == on) return;
    if (on) {
        state.show_before_full_screen = show_command(window);
        state.full_screen = true;
        gtk_window_fullscreen(window);
    } else {
        state.full_screen = false;
        gtk_window_unfullscreen(window);
    }
}

bool px_gtk_is_fullscreen(GtkWindow* window) {
    geometry_state* state = window ? find_state(window) : nullptr;
    return state && state->full_screen;
}

void px_gtk_set_window_title(GtkWindow* window, substring name, substring path, int32_t flags,
                             substring project) {
    if (!window) return;
    gtk_window_set_title(window, px_window_title_text(name, path, flags, project).c_str());
}

void px_gtk_set_cursor(GtkWidget* client, int32_t cursor_id) {
    GdkWindow* gdk_window = client ? gtk_widget_get_window(client) : nullptr;
    if (!gdk_window) return;
    // GDK keeps one cursor per name, so an unchanged cursor is found and not set again.
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), px_cursor_name(cursor_id));
    if (gdk_window_get_cursor(gdk_window) != cursor) gdk_window_set_cursor(gdk_window, cursor);
    if (cursor) g_object_unref(cursor);
}

void px_gtk_set_cursor_regions(GtkWindow* window, std::vector<px_cursor_region> regions) {
    if (!window) return;
    state_of(window).cursor_regions = std::move(regions);
}

int32_t px_gtk_update_cursor(GtkWindow* window, GtkWidget* client, px_window_event_handler* handler,
                             vec2 point) {
    geometry_state* state = window ? find_state(window) : nullptr;
    std::optional<int32_t> id;
    if (state) id = px_cursor_from_regions(state->cursor_regions, point);
    if (!id) id = handler ? handler->cursor_at(point) : px_cursor_arrow;
    px_gtk_set_cursor(client, *id);
    return *id;
}

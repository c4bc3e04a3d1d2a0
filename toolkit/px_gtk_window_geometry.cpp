/*
 * Places, sizes and titles GTK windows, moves them in and out of full screen, saves and restores
 * their placement, and sets the pointer's shape. Three units meet here: GTK units times GDK's
 * scale factor give device pixels, and device pixels divided by window->scale give the handler's
 * logical units. What GTK does not remember sits in one record per GtkWindow, which state_of makes
 * on first use together with the signal handlers that update it. Following should therefore start
 * before the window is first maximised or made full screen, or its normal rectangle is unknown.
 */
#include "px_gtk_window_geometry.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "px_event.h"
#include "px_gtk_window.h"
#include "px_placement.h"
#include "px_runtime.h"
#include "px_surface.h"
#include "px_window.h"
#include "px_window_title.h"

namespace {

constexpr const char* state_key = "px-window-geometry";

// What a window keeps beside GTK's own state: the rectangle it returns to (outer position and
// window size in device pixels), the full-screen flag with the show command from before, and the
// cursor regions.
struct geometry_state {
    irect normal;
    // False until a configure event finds the window in its normal state or a placement is
    // restored; until then readers fall back to the window's present size or rectangle.
    bool have_normal = false;
    bool full_screen = false;
    // Meaningful only while full_screen is set: entering full screen fills it, and restoring a
    // placement overwrites it with the saved command.
    uint32_t show_before_full_screen = px_show_normal;
    std::vector<px_cursor_region> cursor_regions;
};

// Held to at least 1 because callers divide by it.
int32_t scale_factor(GtkWidget* widget) {
    return std::max(1, gtk_widget_get_scale_factor(widget));
}

// Device pixels to GTK units, rounded like every other conversion.
int32_t to_gtk_units(int64_t device, int32_t factor) {
    // The division already gives GTK units, so the scale of 1.0 leaves only the rounding: 301
    // device pixels at factor 2 become 150.5 before it.
    return px_round_to_device(static_cast<double>(device) / factor, 1.0);
}

// GTK reports the position with the window manager's frame but the size without it, so x1 and y1
// are not the frame's far edges. Position (100, 50) and size 800 × 600 at factor 2 give {200, 100,
// 1800, 1300}.
irect outer_rect_device(GtkWindow* gw) {
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(gw, &x, &y);
    gtk_window_get_size(gw, &w, &h);
    int32_t f = scale_factor(GTK_WIDGET(gw));
    return {x * f, y * f, (x + w) * f, (y + h) * f};
}

// A window that is not realised has no GdkWindow and counts as having no state bits, so it passes
// for normal.
GdkWindowState window_state(GtkWindow* gw) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gw));
    return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
}

// Minimised is tested first, so a window that is both minimised and maximised reports minimised.
// Full screen is not reported here; callers that care read the record's flag.
uint32_t show_command(GtkWindow* gw) {
    GdkWindowState s = window_state(gw);
    if (s & GDK_WINDOW_STATE_ICONIFIED)
        return px_show_minimised;
    if (s & GDK_WINDOW_STATE_MAXIMIZED)
        return px_show_maximised;
    return px_show_normal;
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer raw_state) {
    auto* state = static_cast<geometry_state*>(raw_state);
    GtkWindow* gw = GTK_WINDOW(widget);
    constexpr int not_normal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                               GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_TILED;
    // Both tests are needed because the window manager answers later than the request: our flag is
    // set before GDK reports full screen, and GDK's bit can outlast our flag on the way out.
    // Without either, a screen-sized rectangle could be stored as the normal one.
    if (!state->full_screen && !(window_state(gw) & not_normal)) {
        state->normal = outer_rect_device(gw);
        state->have_normal = true;
    }
    return FALSE;
}

// The window manager took the window out of full screen (a key of its own, another window made
// full screen): the window forgets it was and tells its root control with event 18, so that
// distraction-free mode ends with it. Leaving by px_window_set_fullscreen sends nothing.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer raw_state) {
    auto* state = static_cast<geometry_state*>(raw_state);
    // The event also arrives for other changes, such as focus or maximising, where the new state
    // lacks the full-screen bit too; the changed mask singles out the moment of leaving.
    bool left = (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) &&
                !(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN);
    // px_window_set_fullscreen clears the flag before it asks GTK, so an exit requested there
    // stops here.
    if (!left || !state->full_screen)
        return FALSE;
    // Cleared before the handler runs, so that a handler asking px_window_is_fullscreen already
    // gets false.
    state->full_screen = false;
    px_window* window = px_window_from_gtk_window(GTK_WINDOW(widget));
    if (window && window->handler) {
        px_event e;
        e.type = static_cast<px_event_type>(px_event_left_full_screen);
        e.window = window;
        window->handler->handle_event(e);
    }
    return FALSE;
}

// The window's state, made (and its following started) on first use; null for a window that is
// no GTK window.
geometry_state* state_of(px_window* window) {
    GtkWindow* gw = px_window_gtk_window(window);
    if (!gw)
        return nullptr;
    if (auto* state = static_cast<geometry_state*>(g_object_get_data(G_OBJECT(gw), state_key)))
        return state;
    auto* state = new geometry_state;
    // The GtkWindow owns the record and GObject runs this deleter when the window is finalised, so
    // a pointer to the record must not be kept beyond the window.
    g_object_set_data_full(G_OBJECT(gw), state_key, state,
                           [](gpointer p) { delete static_cast<geometry_state*>(p); });
    g_signal_connect_after(gw, "configure-event", G_CALLBACK(on_configure), state);
    g_signal_connect_after(gw, "window-state-event", G_CALLBACK(on_window_state), state);
    return state;
}

// The client area's size in device pixels, or zero before it has one.
px_device_size client_device_size(GtkWidget* area) {
    // A widget that is not realised still reports a placeholder allocation, so it is turned into
    // zero here; callers test the width for zero to learn that there is no layout yet.
    if (!area || !gtk_widget_get_realized(area))
        return {};
    int32_t f = scale_factor(area);
    return {gtk_widget_get_allocated_width(area) * f, gtk_widget_get_allocated_height(area) * f};
}

// The window's size less its client area's, in device pixels (zero before it is laid out).
px_device_size extra_device(px_window* window) {
    // Covers whatever the window holds besides the drawing area: a 1600 × 1240 window around a
    // 1600 × 1200 area gives {0, 40}.
    px_device_size inner = client_device_size(px_window_gtk_widget(window));
    if (inner.width == 0)
        return {};
    irect outer = outer_rect_device(px_window_gtk_window(window));
    // The two sizes come from separate GTK queries and may briefly disagree during a resize, so a
    // negative difference counts as none.
    return {std::max(0, outer.x1 - outer.x0 - inner.width),
            std::max(0, outer.y1 - outer.y0 - inner.height)};
}

// The client origin on the root window in GTK units.
bool client_origin_gtk(GtkWidget* area, int& x, int& y) {
    GdkWindow* gdk_window = area ? gtk_widget_get_window(area) : nullptr;
    if (!gdk_window)
        return false;
    gdk_window_get_origin(gdk_window, &x, &y);
    // A widget without a GdkWindow of its own draws in its parent's, and its allocation is
    // relative to that one. The origin found above is then the parent's and needs the offset.
    if (!gtk_widget_get_has_window(area)) {
        GtkAllocation a;
        gtk_widget_get_allocation(area, &a);
        x += a.x;
        y += a.y;
    }
    return true;
}

void free_pixels(guchar* pixels, gpointer) {
    g_free(pixels);
}

// The light I-beam for a display and device scale, made once from a pixbuf and kept for the
// process (a cursor is a small server resource); a new reference, or null when GDK refuses it.
GdkCursor* light_ibeam_cursor(GdkDisplay* display, int scale) {
    struct made {
        GdkDisplay* display;
        int scale;
        GdkCursor* cursor;
    };
    static std::vector<made> cursors;
    // The list keeps one reference to each cursor and every caller gets another, which
    // show_cursor_on drops.
    for (const made& m : cursors)
        if (m.display == display && m.scale == scale)
            return GDK_CURSOR(g_object_ref(m.cursor));
    px_cursor_image image = px_light_ibeam_image(scale);
    // The pixbuf uses the buffer it is given without copying it, while the image dies with this
    // call. It therefore gets its own copy, which free_pixels releases with the matching g_free.
    guchar* pixels = static_cast<guchar*>(g_memdup2(image.rgba.data(), image.rgba.size()));
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                 image.width * 4, free_pixels, nullptr);
    GdkCursor* cursor = nullptr;
    if (scale <= 1) {
        cursor = gdk_cursor_new_from_pixbuf(display, pixbuf, image.hot_x, image.hot_y);
    } else {
        // The surface carries the device scale, so its hot spot is in scaled units: pixel 9 at
        // scale 2 becomes 4.5.
        cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, scale, nullptr);
        cursor = gdk_cursor_new_from_surface(display, surface, double(image.hot_x) / scale,
                                             double(image.hot_y) / scale);
        cairo_surface_destroy(surface);
    }
    g_object_unref(pixbuf);
    // A failure is not stored, so the next call tries again.
    if (!cursor)
        return nullptr;
    cursors.push_back({display, scale, cursor});
    return GDK_CURSOR(g_object_ref(cursor));
}

void show_cursor_on(GdkWindow* gdk_window, int32_t cursor_id) {
    // GDK keeps one cursor per name, so an unchanged cursor is found and not set again; the
    // light I-beam is kept here for the same reason.
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    GdkCursor* cursor = cursor_id == px_cursor_text_on_dark
                            ? light_ibeam_cursor(display, gdk_window_get_scale_factor(gdk_window))
                            : nullptr;
    // Reached for every other cursor id, and as the fallback when the light I-beam could not be
    // made.
    if (!cursor)
        cursor = gdk_cursor_new_from_name(display, px_cursor_name(cursor_id));
    // Comparing pointers is enough because both sources return the same object for the same
    // cursor. A null cursor makes the GdkWindow use its parent's.
    if (gdk_window_get_cursor(gdk_window) != cursor)
        gdk_window_set_cursor(gdk_window, cursor);
    // Drops the reference obtained above; the GdkWindow holds its own.
    if (cursor)
        g_object_unref(cursor);
}

} // namespace

// Making the record is what connects the signal handlers; calling this again changes nothing.
void px_window_follow_geometry(px_window* window) {
    state_of(window);
}

vec2 px_window_client_size(px_window* window) {
    px_device_size d = client_device_size(px_window_gtk_widget(window));
    // A null window gives a zero size as well, so window->scale is read only for a real one.
    if (!window || d.width == 0)
        return {};
    return {d.width / window->scale, d.height / window->scale};
}

// The client size the window has once it is neither maximised nor full screen: the normal
// rectangle less the extra measured now. A normal size of 1600 × 1240 with an extra of {0, 40} at
// scale 2 gives 800 × 600.
vec2 px_window_restored_client_size(px_window* window) {
    geometry_state* state = state_of(window);
    if (!state || !state->have_normal)
        return px_window_client_size(window);
    px_device_size extra = extra_device(window);
    return {std::max(0, state->normal.x1 - state->normal.x0 - extra.width) / window->scale,
            std::max(0, state->normal.y1 - state->normal.y0 - extra.height) / window->scale};
}

px_device_size px_window_frame_size_for_client(px_window* window, double width, double height) {
    if (!px_window_gtk_window(window))
        return {};
    px_device_size d = px_device_size_for_client(width, height, window->scale);
    px_device_size extra = extra_device(window);
    // The sums are made in 64 bits and capped, so a huge request cannot overflow int32_t.
    auto side = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); };
    return {side(int64_t{d.width} + extra.width), side(int64_t{d.height} + extra.height)};
}

void px_window_set_client_size(px_window* window, double width, double height) {
    GtkWindow* gw = px_window_gtk_window(window);
    if (!gw)
        return;
    px_device_size d = px_window_frame_size_for_client(window, width, height);
    int32_t f = scale_factor(GTK_WIDGET(gw));
    // Round up: the client area holds at least the size asked for.
    auto units = [f](int64_t device) {
        // At factor 2, 1001 device pixels become 501 units, which hold 1002. The minimum is 1
        // because GTK refuses to resize a window to zero.
        return static_cast<int32_t>(std::max<int64_t>(1, (device + f - 1) / f));
    };
    if (!gtk_window_get_resizable(gw)) {
        // Such a window follows its content's request (see the window's creation), and never
        // gets smaller than its default size.
        px_device_size client = px_device_size_for_client(width, height, window->scale);
        // The request is for the drawing area alone, so it leaves out the extra that d includes.
        if (GtkWidget* area = px_window_gtk_widget(window))
            gtk_widget_set_size_request(area, units(client.width), units(client.height));
        gtk_window_set_default_size(gw, units(d.width), units(d.height));
    }
    gtk_window_resize(gw, units(d.width), units(d.height));
}

// The result is in device pixels. With the client origin at (110, 140) and the frame at (100, 100)
// in GTK units, factor 2 adds (-20, -80) to the scaled point.
vec2 px_window_position_for_client_origin(px_window* window, vec2 point) {
    GtkWindow* gw = px_window_gtk_window(window);
    if (!gw)
        return {};
    int64_t x = px_round_to_device(point.x, window->scale);
    int64_t y = px_round_to_device(point.y, window->scale);
    // gtk_window_move places the frame: add the frame's offset from the client origin.
    int cx = 0, cy = 0;
    GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(gw));
    if (toplevel && client_origin_gtk(px_window_gtk_widget(window), cx, cy)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(toplevel, &frame);
        int32_t f = scale_factor(GTK_WIDGET(gw));
        x += int64_t{frame.x - cx} * f;
        y += int64_t{frame.y - cy} * f;
    } else {
        // Not on the screen yet: the point itself, unscaled, as a failed lookup gives.
        return {std::trunc(point.x), std::trunc(point.y)};
    }
    return {static_cast<double>(x), static_cast<double>(y)};
}

void px_window_move(px_window* window, vec2 point, bool keep_visible) {
    GtkWindow* gw = px_window_gtk_window(window);
    if (!gw)
        return;
    // Starts following before the move, so that the configure event it causes can be recorded.
    state_of(window);
    vec2 outer = px_window_position_for_client_origin(window, point);
    double y = outer.y;
    if (keep_visible) {
        // Converting a double outside int32_t's range is undefined, hence the clamp before the
        // cast.
        int32_t top = static_cast<int32_t>(std::clamp<double>(y, INT32_MIN, INT32_MAX));
        // Only the top edge is adjusted; x stays as asked. The monitor is looked up by the logical
        // client origin, not by the frame's position.
        y = px_keep_visible_top(top, px_monitor_at(point), window->scale);
    }
    int32_t f = scale_factor(GTK_WIDGET(gw));
    gtk_window_move(gw, to_gtk_units(static_cast<int64_t>(outer.x), f),
                    to_gtk_units(static_cast<int64_t>(y), f));
}

// Zero also stands for a window not yet realised. Otherwise GTK units go through device pixels to
// logical units: 300 at factor 1 and scale 1.5 gives 200.
vec2 px_window_client_origin(px_window* window) {
    GtkWidget* area = px_window_gtk_widget(window);
    int x = 0, y = 0;
    if (!area || !client_origin_gtk(area, x, y))
        return {};
    int32_t f = scale_factor(area);
    return {x * f / window->scale, y * f / window->scale};
}

void px_set_window_title(px_window* window, substring name, substring path, int32_t flags,
                         substring project) {
    GtkWindow* gw = px_window_gtk_window(window);
    if (!gw)
        return;
    gtk_window_set_title(gw, px_window_title_text(name, path, flags, project).c_str());
}

std::string px_window_save_placement(px_window* window) {
    geometry_state* state = state_of(window);
    if (!state)
        return {};
    GtkWindow* gw = px_window_gtk_window(window);
    px_placement placement;
    placement.full_screen = state->full_screen;
    // In full screen the command from before is saved, so that restoring brings back both the
    // full-screen flag and the maximised state beneath it.
    placement.show_command = state->full_screen ? state->show_before_full_screen : show_command(gw);
    placement.normal = state->have_normal ? state->normal : outer_rect_device(gw);
    if (placement.normal.empty())
        return {};
    return px_format_placement(placement, window->scale);
}

void px_window_restore_placement(px_window* window, substring text, bool allow_full_screen) {
    geometry_state* state = state_of(window);
    if (!state || text.empty())
        return;
    auto placement = px_parse_placement(text, window->scale);
    // Unreadable text leaves the window as it is, since nothing has been changed yet.
    if (!placement)
        return;
    GtkWindow* gw = px_window_gtk_window(window);
    // The monitor the placement was saved on may be gone or have another size.
    irect normal = px_clamp_onto_monitors(placement->normal, px_monitor_device_rects());
    int32_t f = scale_factor(GTK_WIDGET(gw));
    // Full screen, maximised and minimised are undone first, so that the move and resize apply to
    // the normal rectangle; the saved state is put back afterwards.
    px_window_set_fullscreen(window, false);
    gtk_window_unmaximize(gw);
    gtk_window_deiconify(gw);
    gtk_window_move(gw, to_gtk_units(normal.x0, f), to_gtk_units(normal.y0, f));
    gtk_window_resize(gw, std::max(1, to_gtk_units(int64_t{normal.x1} - normal.x0, f)),
                      std::max(1, to_gtk_units(int64_t{normal.y1} - normal.y0, f)));
    // Stored directly, because the window may be maximised below before a configure event reports
    // the normal rectangle.
    state->normal = normal;
    state->have_normal = true;
    if (placement->show_command == px_show_maximised)
        gtk_window_maximize(gw);
    else if (placement->show_command == px_show_minimised)
        gtk_window_iconify(gw);
    if (placement->full_screen && allow_full_screen) {
        px_window_set_fullscreen(window, true);
        // Must follow the call above, which stores the command GDK reports now; the window manager
        // may not have carried out the maximise or minimise yet.
        state->show_before_full_screen = placement->show_command;
    }
}

void px_window_set_fullscreen(px_window* window, bool on) {
    geometry_state* state = state_of(window);
    // Besides saving work, this keeps a second request for full screen from overwriting the show
    // command stored by the first.
    if (!state || state->full_screen == on)
        return;
    GtkWindow* gw = px_window_gtk_window(window);
    if (on) {
        state->show_before_full_screen = show_command(gw);
        // Set before GTK is asked, so that on_configure ignores the full-screen size.
        state->full_screen = true;
        gtk_window_fullscreen(gw);
    } else {
        state->full_screen = false;
        gtk_window_unfullscreen(gw);
    }
}

bool px_window_is_fullscreen(px_window* window) {
    geometry_state* state = state_of(window);
    // Reports the flag, which changes as soon as full screen is requested, not when the window
    // manager complies.
    return state && state->full_screen;
}

std::vector<px_monitor> px_monitors() {
    std::vector<px_monitor> monitors;
    double scale = px_global_scale();
    // Every monitor is divided by the same global scale, not its own factor: 3840 device pixels at
    // scale 2 are 1920 logical units.
    for (const irect& d : px_monitor_device_rects())
        monitors.push_back({{d.x0 / scale, d.y0 / scale, d.x1 / scale, d.y1 / scale}, scale});
    return monitors;
}

std::vector<irect> px_monitor_device_rects() {
    std::vector<irect> rects;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return rects;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor, &g);
        int32_t f = std::max(1, gdk_monitor_get_scale_factor(monitor));
        rects.push_back({g.x * f, g.y * f, (g.x + g.width) * f, (g.y + g.height) * f});
    }
    return rects;
}

px_monitor_hit px_monitor_at(vec2 point) {
    return px_monitor_at(px_monitors(), point);
}

void px_set_cursor_shape(int32_t cursor_id) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return;
    // Null when the pointer is over another application's window; the test below then keeps it
    // from matching an area that has no GdkWindow yet.
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    for (px_window* window : px_window_list()) {
        GtkWidget* area = px_window_gtk_widget(window);
        if (area && under && gtk_widget_get_window(area) == under) {
            show_cursor_on(under, cursor_id);
            return;
        }
    }
}

void px_window_show_cursor(px_window* window, int32_t cursor_id) {
    GtkWidget* area = px_window_gtk_widget(window);
    if (GdkWindow* gdk_window = area ? gtk_widget_get_window(area) : nullptr)
        show_cursor_on(gdk_window, cursor_id);
}

void px_window_set_cursor_regions(px_window* window, std::vector<px_cursor_region> regions) {
    // Only stores the regions; the shape on the screen changes at the next cursor update.
    if (geometry_state* state = state_of(window))
        state->cursor_regions = std::move(regions);
}

int32_t px_window_update_cursor(px_window* window) {
    GtkWidget* area = px_window_gtk_widget(window);
    GdkWindow* gdk_window = area ? gtk_widget_get_window(area) : nullptr;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    if (!gdk_window || !seat)
        return px_cursor_arrow;
    double x = 0, y = 0;
    // The position is in GTK units relative to the area's GdkWindow, and is converted below to the
    // logical units that regions and handlers use.
    gdk_window_get_device_position_double(gdk_window, gdk_seat_get_pointer(seat), &x, &y, nullptr);
    int32_t f = scale_factor(area);
    return px_window_update_cursor_at(window, {x * f / window->scale, y * f / window->scale});
}

int32_t px_window_update_cursor_at(px_window* window, vec2 point) {
    geometry_state* state = state_of(window);
    if (!state)
        return px_cursor_arrow;
    // Regions take precedence: the handler is asked only when they yield no cursor, and without a
    // handler the arrow is used.
    std::optional<int32_t> id = px_cursor_from_regions(state->cursor_regions, point);
    if (!id)
        id = window->handler ? window->handler->cursor_at(point) : px_cursor_arrow;
    px_window_show_cursor(window, *id);
    return *id;
}

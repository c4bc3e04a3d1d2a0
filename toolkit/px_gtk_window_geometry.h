#pragma once
// The GTK half of window geometry: monitors of the display, and the geometry, placement, full
// screen, title and cursor of one GtkWindow. The platform window calls these with its GtkWindow
// and the drawing area that is its client area; the logic they rest on is pure and lives in
// px_window_geometry.h, px_placement.h, px_window_title.h and px_cursor.h.
//
// Units: GTK positions and sizes are in GTK's units, device pixels / the widget's scale factor
// (GDK_SCALE); the toolkit's logical units are device pixels / the window's DPI scale
// (px_global_scale, which also counts the font resolution). Every conversion goes through device
// pixels.
//
// The restored ("normal") rectangle of a window is followed from GTK's configure events while the
// window is neither maximised, minimised, tiled nor full screen, so a maximised or full-screen
// window still saves where it returns to. Call px_gtk_follow_window_geometry once per window,
// before it is shown. UI thread only; a null window does nothing and reads as zero.

#include <cstdint>
#include <string>
#include <vector>

#include "px_cursor.h"
#include "px_window_geometry.h"
#include "substring.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
class px_window_event_handler;

// The display's monitors in its order, each in logical units of its own scale (the process-wide
// scale: GTK scales whole windows, not monitors). Empty without a display.
std::vector<px_monitor> px_monitors();
// The monitors' rectangles in device pixels, in the same order.
std::vector<irect> px_monitor_device_rects();
// The monitor under a logical point (see px_monitor_at over a list).
px_monitor_hit px_monitor_at(vec2 point);

// Starts following the window's normal rectangle and state; idempotent.
void px_gtk_follow_window_geometry(GtkWindow* window);

// The client area's size in logical units (the widget's allocation).
vec2 px_gtk_client_size(GtkWidget* client, px_scale scale);
// The client size the window has when restored: the followed normal rectangle's size less the
// difference between the window's and the client's sizes, in logical units; the current client
// size until a normal rectangle is known.
vec2 px_gtk_restored_client_size(GtkWindow* window, GtkWidget* client, px_scale scale);
// Resizes the window so its client area holds w × h logical units (rounded up to device pixels).
void px_gtk_set_client_size(GtkWindow* window, GtkWidget* client, double width, double height,
                            px_scale scale);
// The client origin on the screen in logical units.
vec2 px_gtk_client_origin(GtkWidget* client, px_scale scale);
// Moves the window so its client origin is at the logical point; with keep_visible the outer top
// is kept no higher than the top of the monitor under the point.
void px_gtk_move_window(GtkWindow* window, GtkWidget* client, vec2 point, bool keep_visible,
                        px_scale scale);
// Queues a redraw of the logical rectangle [x0, x1) × [y0, y1) of the client area (device pixels
// rounded, then covered in GTK units).
void px_gtk_invalidate(GtkWidget* client, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       px_scale scale);

// The window's placement text (see px_placement.h); while full screen, the placement from before.
std::string px_gtk_save_placement(GtkWindow* window, px_scale scale);
// Applies a placement text: nothing for an empty or malformed text. A normal rectangle on no
// present monitor is moved onto the nearest one first. A full-screen placement enters full screen
// only when allowed.
void px_gtk_restore_placement(GtkWindow* window, substring text, bool allow_full_screen,
                              px_scale scale);
// Enters or leaves full screen (nothing when already so).
void px_gtk_set_fullscreen(GtkWindow* window, bool on);
bool px_gtk_is_fullscreen(GtkWindow* window);

// Sets the title (px_window_title_text: flags px_title_dirty, px_title_full_path).
void px_gtk_set_window_title(GtkWindow* window, substring name, substring path, int32_t flags,
                             substring project);

// Shows the cursor of an id over the client area (the named cursor of px_cursor_name; GDK's
// default cursor when the theme has none of that name).
void px_gtk_set_cursor(GtkWidget* client, int32_t cursor_id);
// Replaces the window's cursor regions.
void px_gtk_set_cursor_regions(GtkWindow* window, std::vector<px_cursor_region> regions);
// Chooses the cursor at the logical client point: the regions' cursor when one holds the point,
// else the handler's (cursor_at), and shows it. Returns the id shown.
int32_t px_gtk_update_cursor(GtkWindow* window, GtkWidget* client, px_window_event_handler* handler,
                             vec2 point);

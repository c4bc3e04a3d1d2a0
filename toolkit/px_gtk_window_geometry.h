#pragma once
// Window geometry, placement, full screen, title, cursors and monitors of the GTK windows
// (px_gtk_window.h). The logic they rest on is pure and lives in px_window_geometry.h,
// px_placement.h, px_window_title.h and px_cursor.h.
//
// Units: GTK positions and sizes are in GTK's units, device pixels / GDK's scale factor
// (GDK_SCALE); the toolkit's logical units are device pixels / the window's scale (the process-wide
// px_global_scale, which also counts the font resolution). Every conversion goes through device
// pixels, and logical positions reach them through px_round_to_device.
//
// The outer rectangle here is the window's position on the screen (its frame's top-left, as the
// window manager places it) with the window's own size; it is what the placement saves. Its
// restored ("normal") value is followed from GTK's configure events while the window is neither
// maximised, minimised, tiled nor full screen, so a maximised or full-screen window still saves
// where it returns to. px_window_follow_geometry starts that; every function below starts it too,
// but only a window followed from its creation knows its normal rectangle once it was maximised.
//
// UI thread only. A null window (or one of another backend) does nothing and reads as zero.

#include <cstdint>
#include <string>
#include <vector>

#include "px_cursor.h"
#include "px_window_geometry.h"
#include "substring.h"

struct px_window;

// Starts following the window's normal rectangle; idempotent. Call when the window is made.
void px_window_follow_geometry(px_window* window);

// ---- Sizes and positions (logical units unless a name says device) ----
// The client area's size (the drawing area's allocation).
vec2 px_window_client_size(px_window* window);
// The client size the window has when restored: the normal rectangle's size less the window's
// extra around its client area; the current client size until the normal rectangle is known.
vec2 px_window_restored_client_size(px_window* window);
// The device size of a window whose client area holds w × h: the client rounded up to device
// pixels plus the window's extra around its client area.
px_device_size px_window_frame_size_for_client(px_window* window, double width, double height);
// Resizes the window so that its client area holds w × h.
void px_window_set_client_size(px_window* window, double width, double height);
// The outer position (device pixels) that puts the client origin at the point.
vec2 px_window_position_for_client_origin(px_window* window, vec2 point);
// Moves the window so its client origin is at the point; with keep_visible the outer top is kept
// no higher than the top of the monitor under the point.
void px_window_move(px_window* window, vec2 point, bool keep_visible);
// The client origin on the screen.
vec2 px_window_client_origin(px_window* window);

// ---- Title ----
// Sets the title built by px_window_title_text (flags px_title_dirty, px_title_full_path; an
// empty project counts as none).
void px_set_window_title(px_window* window, substring name, substring path, int32_t flags,
                         substring project);

// ---- Placement and full screen ----
// The window's placement text (px_placement.h); while full screen, the placement from before.
std::string px_window_save_placement(px_window* window);
// Applies a placement text: an empty or malformed text does nothing. A normal rectangle on no
// present monitor is moved onto the nearest one first (no larger than it). A full-screen text
// enters full screen only when allowed.
void px_window_restore_placement(px_window* window, substring text, bool allow_full_screen);
// Enters or leaves full screen (nothing when already so). When the window manager ends full
// screen itself, the window's handler gets an event of type px_event_left_full_screen.
void px_window_set_fullscreen(px_window* window, bool on);
constexpr int32_t px_event_left_full_screen = 18;
bool px_window_is_fullscreen(px_window* window);

// ---- Monitors ----
// The display's monitors in its order, each in logical units of its own scale (the process-wide
// scale: GTK scales whole windows, not monitors). Empty without a display.
std::vector<px_monitor> px_monitors();
// The monitors' rectangles in device pixels, in the same order.
std::vector<irect> px_monitor_device_rects();
// The monitor under a logical point (see px_monitor_at over a list).
px_monitor_hit px_monitor_at(vec2 point);

// ---- Cursors ----
// Shows the cursor of an id (its px_cursor_name; GDK's default cursor when the theme lacks the
// name) over the toolkit window under the pointer, as a drag does while it runs.
void px_set_cursor_shape(int32_t cursor_id);
// Shows the cursor of an id over the window's client area.
void px_window_show_cursor(px_window* window, int32_t cursor_id);
// Replaces the window's cursor regions (client rectangles, logical units).
void px_window_set_cursor_regions(px_window* window, std::vector<px_cursor_region> regions);
// Chooses and shows the cursor at the pointer's client position: the regions' cursor when one
// holds it, else the handler's cursor_at. Call on pointer motion and entry. Returns the id shown.
int32_t px_window_update_cursor(px_window* window);
// The same at a given client point (the pointer's position as an event reported it).
int32_t px_window_update_cursor_at(px_window* window, vec2 point);

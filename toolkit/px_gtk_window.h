#pragma once
// Native windows over GTK: each px_window is a GtkWindow holding one GtkDrawingArea that shows
// the window's own frame buffer. The frame (device pixels: the area's allocation × GDK's scale
// factor) is composed by compose_window_frame inside the damage the window collected plus what
// GTK asks to redraw, and blitted with cairo at GDK's device scale, so one frame pixel is one
// screen pixel. The buffer is freed 2 s after the last paint and made again (whole) on the next.
//
// Input: GDK's events become px_raw_input (px_gdk_input.h) and then px_events (px_input.h) for
// the window's handler. Typed text comes from a GtkIMContext commit, one px_event_char per code
// point, after the key event was offered to the handler and not taken (and not by GTK's access
// keys or the menu bar key, which come between). Dropped files arrive as "text/uri-list"; dragged
// text (UTF8_STRING, text/plain;charset=utf-8, STRING) goes to the handler's os_drag_enter,
// os_drag_over, os_drag_leave and os_drop, with the offered effects narrowed by Ctrl (copy) and
// Shift (move).
//
// Lifetime: px_create_window makes the record and the widgets (hidden); px_window_show shows
// them. Closing (px_window_close or the window manager) asks the handler's close_requested; when
// it allows, the window is destroyed: the handler gets px_event_close and is deleted with the
// record. Destroying a modal window leaves the loop level that shows it; destroying the last
// window quits every loop level with 0.
//
// UI thread only; px_init must have succeeded.

#include <cstdint>
#include <memory>
#include <vector>

#include "px_window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkIMContext GtkIMContext;

// Creation flags (bits).
enum px_window_flag : int32_t {
    px_window_dialog = 1,         // centred on the owner (or the active window)
    px_window_fixed_size = 2,     // not resizable by the user
    px_window_modal = 4,          // transient for the owner, which is insensitive while it shows
    px_window_popup = 8,          // a popup: no decoration, never takes the focus, above its owner
    px_window_no_activate = 16,   // shown without taking the keyboard focus (tooltips)
    px_window_topmost = 32,       // kept above other windows
    px_window_layered = 256,      // per-pixel alpha (an RGBA visual when the screen composites)
    px_window_no_input = 0x10000, // the pointer passes through: never enter or leave for it
};

// Makes a window whose client area is width × height logical units at px_global_scale(). The
// handler is owned by the window. Null when the platform layer is not initialised.
px_window* px_create_window(std::unique_ptr<px_window_event_handler> handler, px_window* owner,
                            double width, double height, const char* title, int32_t flags);
void px_window_show(px_window* window);
// Raises and focuses the window (un-minimising it). Null does nothing.
void px_window_activate(px_window* window);
// Asks the window to close; the loop level running when the request is handled returns
// exit_code when the window is the modal window it shows. Null does nothing.
void px_window_close(px_window* window, int32_t exit_code);
// Shows a modal window and runs a loop level until it is destroyed: raises px_modal_depth, makes
// the owner insensitive, and returns the level's exit code.
int32_t px_run_modal(px_window* window);

// Every live GTK window, in creation order.
const std::vector<px_window*>& px_window_list();
// The GtkWindow of a window, and its drawing area (the widget that takes input and shows the
// cursor). Null for null and for windows of another backend.
GtkWindow* px_window_gtk_window(px_window* window);
GtkWidget* px_window_gtk_widget(px_window* window);
// Replaces the window's input method context, taking the caller's reference (tests put their own
// there). Null does nothing to a window of another backend.
void px_window_set_im_context(px_window* window, GtkIMContext* im);
// The window whose GtkWindow this is, or null.
px_window* px_window_from_gtk_window(GtkWindow* gtk_window);

// The bytes the window's frame buffer holds now: 0 before the first paint and once the buffer was
// released after 2 s without a paint.
int64_t px_window_frame_bytes(px_window* window);

// Runs px_message_loop, then ends every window still open: each handler gets px_event_close and
// is deleted with its record. Returns the loop's exit code.
int32_t px_run_main_loop();

#pragma once
// px_runtime: what the UI thread runs. The message loop over GLib's main context, with nested
// levels for modal windows; the two lanes of deferred calls; the modal depth; cancellable
// timeouts; and the start-up of the platform layer (px_init) with the DPI mode and the
// process-wide scale.
//
// One turn of a loop level: dispatch every source that is ready (GDK events, the UI work queue's
// wake and timers, fd watches), flush the coalesced mouse move of every window, drain the
// deferred lanes, and when nothing is ready give every window its idle call (pending updates,
// then layout) and sleep until a source is ready. The deferred lanes are also drained after each
// GDK event and after each work item, so that work pushed there runs after the current event and
// before the thread sleeps.
//
// A level ends when it is told to leave (the modal window it shows was destroyed) or when the
// loops are quit (the last window was destroyed): then every level ends. Each level has its own
// exit code (-1 until set); a level that is left returns its code, a quit makes every level
// return the quit code.
//
// UI thread only, except where a function says otherwise.

#include <cstdint>
#include <functional>

#include "ref_counted.h"
#include "timer_scheduler.h"

typedef struct _GMainContext GMainContext;

// What the loop asks of a live native window: deliver its coalesced mouse move, and run its idle
// work. Window backends register each of their windows while it lives.
class px_loop_window {
public:
    virtual ~px_loop_window() = default;
    virtual void flush_mouse_move() = 0;
    virtual void idle() = 0;
};
// Windows in registration order. Unregistering during a walk of the loop is allowed: a window
// unregistered before the walk reaches it is skipped.
void px_register_loop_window(px_loop_window* window);
void px_unregister_loop_window(px_loop_window* window);

// Runs a loop level until it is left or the loops are quit; returns its exit code (see above).
// May be entered again from inside a handler or a work item (a modal window).
int32_t px_message_loop();
// Sets the exit code of the innermost running level (no effect when none runs).
void px_set_loop_exit_code(int32_t code);
// Makes the innermost running level return its exit code once the current dispatch returns.
void px_leave_loop();
// Ends every running level; each returns `code`. A quit with no level running is kept until the
// next level starts, which then ends at once (as a posted quit would).
void px_quit_loops(int32_t code);
// The number of loop levels running.
int32_t px_loop_depth();

// Deferred calls: px_defer_call for editor code, px_defer_window_call for window teardown. The
// window lane waits while px_modal_depth is above 0 (checked before each call).
void px_defer_call(std::function<void()> fn);
void px_defer_window_call(std::function<void()> fn);
// Calls everything deferred, pushes made while draining included: the first lane, then the
// window lane while no modal dialog or loop is open.
void px_run_deferred_calls();

// Native modal dialogs and modal toolkit loops currently open. Raised and lowered by their
// openers.
extern int32_t px_modal_depth;

// Runs fn on the UI thread after delay_ms (0: as soon as possible) unless the returned proxy is
// cancelled first. Dropping the proxy does not cancel: the queued item holds its own reference.
// Any thread.
SP<timeout_work_proxy> px_schedule_timeout(std::function<void()> fn, int32_t delay_ms);

// DPI modes: 1 none, 2 system (one process-wide scale), 3 to 5 per-monitor. GTK scales whole
// windows by an integer factor and fonts by a resolution, both process-wide, so the mode is 2.
constexpr int32_t px_dpi_mode_none = 1;
constexpr int32_t px_dpi_mode_system = 2;
int32_t px_dpi_mode();
// Device pixels per logical unit for every window (1 until px_init reads it).
double px_global_scale();

// Starts the platform layer on the calling thread, which becomes the UI thread: opens the display
// (GTK, without its OpenGL support, which nothing here uses), installs the UI queue's runner on
// GLib's default context, routes GDK's events through the toolkit, sets the DPI mode and reads the
// process-wide scale. False when no display can be opened; the caller then reports "Unable to init
// px" and exits with code 1.
bool px_init();

// The scale for a GDK scale factor and a font resolution in dots per inch: factor × dpi / 96,
// exactly 1 when within 1e-10 of it; a resolution that is not a positive number counts as 96.
double px_scale_from_gdk(int32_t scale_factor, double resolution_dpi);

// The context the loop runs: the UI queue runner's, else GLib's default.
GMainContext* px_loop_context();

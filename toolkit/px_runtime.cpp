#include "px_runtime.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "glib_work_queue_runner.h"
#include "log.h"
#include "work_queue.h"

int32_t px_modal_depth = 0;

namespace {

// One running level of the loop. Levels live on the stack of px_message_loop; the innermost is
// the last of g_levels.
struct loop_level {
    GMainLoop* loop = nullptr;
    int32_t exit_code = -1;
};

std::vector<loop_level*> g_levels;
bool g_quit = false;
int32_t g_quit_code = 0;

std::vector<px_loop_window*> g_windows;
std::deque<std::function<void()>> g_deferred;
std::deque<std::function<void()>> g_deferred_window;

int32_t g_dpi_mode = px_dpi_mode_none;
double g_global_scale = 1.0;

bool level_finished(const loop_level& level) {
    return g_quit || !g_main_loop_is_running(level.loop);
}

// Calls fn for every registered window; windows unregistered meanwhile are skipped.
template <class F> void for_each_window(F fn) {
    std::vector<px_loop_window*> snapshot = g_windows;
    for (px_loop_window* w : snapshot) {
        if (std::find(g_windows.begin(), g_windows.end(), w) != g_windows.end())
            fn(w);
    }
}

void run_ui_queue() {
    if (glib_work_queue_runner* runner = px_ui_queue_runner())
        runner->run_step();
}

void drain(std::deque<std::function<void()>>& lane, bool window_lane) {
    while (!lane.empty() && (!window_lane || px_modal_depth == 0)) {
        std::function<void()> fn = std::move(lane.front());
        lane.pop_front();
        fn();
    }
}

void on_gdk_event(GdkEvent* event, gpointer) {
    gtk_main_do_event(event);
    px_run_deferred_calls();
}

} // namespace

void px_register_loop_window(px_loop_window* window) {
    g_windows.push_back(window);
}

void px_unregister_loop_window(px_loop_window* window) {
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), window), g_windows.end());
}

GMainContext* px_loop_context() {
    if (glib_work_queue_runner* runner = px_ui_queue_runner())
        return runner->context();
    return g_main_context_default();
}

int32_t px_message_loop() {
    GMainContext* context = px_loop_context();
    loop_level level;
    level.loop = g_main_loop_new(context, TRUE);
    g_levels.push_back(&level);

    run_ui_queue();
    px_run_deferred_calls();
    while (!level_finished(level)) {
        // Everything that is ready now, one dispatch at a time.
        while (!level_finished(level) && g_main_context_iteration(context, FALSE))
            px_run_deferred_calls();
        if (level_finished(level))
            break;
        for_each_window([](px_loop_window* w) { w->flush_mouse_move(); });
        px_run_deferred_calls();
        if (level_finished(level) || g_main_context_pending(context))
            continue;
        for_each_window([](px_loop_window* w) { w->idle(); });
        px_run_deferred_calls();
        if (level_finished(level) || g_main_context_pending(context))
            continue;
        // Sleeps until a source is ready, then dispatches it.
        g_main_context_iteration(context, TRUE);
        px_run_deferred_calls();
    }

    g_levels.pop_back();
    g_main_loop_unref(level.loop);
    int32_t result = g_quit ? g_quit_code : level.exit_code;
    if (g_levels.empty())
        g_quit = false;
    return result;
}

void px_set_loop_exit_code(int32_t code) {
    if (!g_levels.empty())
        g_levels.back()->exit_code = code;
}

void px_leave_loop() {
    if (!g_levels.empty())
        g_main_loop_quit(g_levels.back()->loop);
}

void px_quit_loops(int32_t code) {
    g_quit = true;
    g_quit_code = code;
    for (loop_level* level : g_levels)
        g_main_loop_quit(level->loop);
}

int32_t px_loop_depth() {
    return static_cast<int32_t>(g_levels.size());
}

void px_defer_call(std::function<void()> fn) {
    g_deferred.push_back(std::move(fn));
}

void px_defer_window_call(std::function<void()> fn) {
    g_deferred_window.push_back(std::move(fn));
}

void px_run_deferred_calls() {
    drain(g_deferred, false);
    drain(g_deferred_window, true);
}

SP<timeout_work_proxy> px_schedule_timeout(std::function<void()> fn, int32_t delay_ms) {
    work_queue_timer_scheduler scheduler(&ui_work_queue);
    return scheduler.schedule(std::move(fn), delay_ms);
}

int32_t px_dpi_mode() {
    return g_dpi_mode;
}

double px_global_scale() {
    return g_global_scale;
}

double px_scale_from_gdk(int32_t scale_factor, double resolution_dpi) {
    if (!(resolution_dpi > 0) || !std::isfinite(resolution_dpi))
        resolution_dpi = 96;
    double scale = std::max(1, scale_factor) * resolution_dpi / 96.0;
    if (std::fabs(scale - 1.0) < 1e-10)
        scale = 1.0;
    return scale;
}

bool px_init() {
    // Nothing here draws with OpenGL, yet GDK opening an X display looks for GL visuals, which
    // loads libGL and the Mesa driver (with LLVM: about 1,000 relocated libraries' worth of
    // start-up). GDK_GL=disable, read only while the display opens, skips that. A value the
    // user set is kept; ours is removed again so that programs we start inherit nothing.
    bool gl_set_here = !g_getenv("GDK_GL") && g_setenv("GDK_GL", "disable", FALSE);
    bool opened = gtk_init_check(nullptr, nullptr);
    if (gl_set_here)
        g_unsetenv("GDK_GL");
    if (!opened)
        return false;
    px_init_ui_services(nullptr);
    if (glib_work_queue_runner* runner = px_ui_queue_runner())
        runner->set_after_item([] { px_run_deferred_calls(); });
    gdk_event_handler_set(on_gdk_event, nullptr, nullptr);

    g_dpi_mode = px_dpi_mode_system;
    log_line() << "DPI mode: system";
    // The one place the scale is read: GDK's integer window scale (GDK_SCALE) times the font
    // resolution (Xft.dpi, GDK_DPI_SCALE) over 96.
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    int32_t factor = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
    g_global_scale = px_scale_from_gdk(factor, dpi);
    log_line() << "DPI scale: " << g_global_scale;
    return true;
}

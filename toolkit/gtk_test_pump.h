#pragma once
// For window tests that run GTK's own loop by hand: handle what is pending, or keep handling until
// a condition holds (at most 20 s, so that a test that never gets there fails instead of hanging).

#include <glib.h>
#include <gtk/gtk.h>

#include <functional>

namespace gtk_test_support {

inline void pump() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

inline bool pump_until(const std::function<bool()>& done) {
    for (gint64 end = g_get_monotonic_time() + 20000000; g_get_monotonic_time() < end;) {
        pump();
        if (done())
            return true;
        g_usleep(2000);
    }
    return false;
}

} // namespace gtk_test_support

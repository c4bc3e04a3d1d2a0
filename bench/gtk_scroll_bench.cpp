// The comparison for scroll_area_bench: plain GTK scrolling a GtkScrolledWindow over a
// GtkDrawingArea of the same content (2,000 × 200,000 units of 20-unit stripes, painted only
// where GTK asks) in a real mapped 1280 × 1024 window, 200 notches of three 10-unit lines, one
// notch per frame. A frame is timed from the frame clock's update phase, where the adjustment
// moves, to its "after-paint" signal. Prints "p99_ms <value>" and "p50_ms <value>".
// Needs an X server (run under xvfb-run).

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int view_width = 1280, view_height = 1024;
constexpr int content_width = 2000, content_height = 200000;
constexpr double stripe = 20, notch = 30;
constexpr int notches = 200;

struct run_state {
    GtkAdjustment* adjustment = nullptr;
    int done = 0;
    gint64 started = 0;
    std::vector<double> frames;
    bool warm = false;
};

gboolean draw_stripes(GtkWidget*, cairo_t* cr, gpointer) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    auto first = int64_t(std::floor(y0 / stripe));
    auto last = int64_t(std::ceil(y1 / stripe));
    for (int64_t r = first; r < last; ++r) {
        double v = r % 2 ? 0x30 / 255.0 : 0x28 / 255.0;
        cairo_set_source_rgb(cr, v, v, v);
        cairo_rectangle(cr, x0, double(r) * stripe, x1 - x0, stripe);
        cairo_fill(cr);
    }
    return TRUE;
}

gboolean tick(GtkWidget*, GdkFrameClock*, gpointer data) {
    auto* s = static_cast<run_state*>(data);
    if (!s->warm)
        return G_SOURCE_CONTINUE;
    s->started = g_get_monotonic_time();
    gtk_adjustment_set_value(s->adjustment, gtk_adjustment_get_value(s->adjustment) + notch);
    return G_SOURCE_CONTINUE;
}

void after_paint(GdkFrameClock*, gpointer data) {
    auto* s = static_cast<run_state*>(data);
    if (!s->warm) {
        // The first frames map the window and fill the caches; start timing after them.
        if (++s->done >= 5) {
            s->warm = true;
            s->done = 0;
        }
        return;
    }
    if (s->started == 0)
        return;
    s->frames.push_back(double(g_get_monotonic_time() - s->started) / 1000.0);
    s->started = 0;
    if (++s->done >= notches)
        gtk_main_quit();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1)];
}

} // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("no display\n", stderr);
        return 1;
    }
    run_state s;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), view_width, view_height);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_kinetic_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, content_width, content_height);
    g_signal_connect(area, "draw", G_CALLBACK(draw_stripes), nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), area);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    s.adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_add_tick_callback(scrolled, tick, &s, nullptr);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    g_signal_connect(clock, "after-paint", G_CALLBACK(after_paint), &s);
    gtk_main();
    if (s.frames.size() < size_t(notches)) {
        std::fputs("the run did not finish\n", stderr);
        return 1;
    }
    std::printf("p99_ms %.3f\np50_ms %.3f\nposition %.0f\n", percentile(s.frames, 0.99),
                percentile(s.frames, 0.5), gtk_adjustment_get_value(s.adjustment));
    return 0;
}

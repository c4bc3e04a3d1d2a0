// A strip of 500 tabs: the relayout after a width change, one 8 ms animation tick with all 500
// tabs moving, and a whole frame (layout, placing and painting 1280 units wide into memory), each
// timed 400 times after a warm-up; beside it, when a display is there (run under xvfb-run), a
// GtkNotebook of 500 scrollable pages resized the same way in the same run. Prints
// "<case> p50_ms <v> p99_ms <v>" per case. Goals: relayout and tick p99 under 1 ms, frame under
// 4 ms, and the relayout no slower than the notebook's.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "animation_settings.h"
#include "cairo_render_context.h"
#include "clock.h"
#include "control.h"
#include "px_window_geometry.h"
#include "render_context.h"
#include "table_data_source.h"
#include "tabset_control.h"
#include "texture_table.h"
#include "window_impl.h"
#include "window_platform.h"

namespace {

constexpr int tabs = 500, runs = 400;

class fill_control : public control {
public:
    void draw(px_render_context& c, const rect&, vec2) override {
        c.draw_box({0, 0, width(), height()}, 0xff604020u, {}, {});
    }
    size_constraints get_size_constraints() override {
        size_constraints s;
        s.preferred = {90, 20};
        return s;
    }
};

class bench_source : public table_data_source {
public:
    void set_subscriber(subscriber* s) override { sub = s; }
    SP<control> create_row(int32_t) override { return make_sp<fill_control>(); }
    int32_t size() override { return count; }
    subscriber* sub = nullptr;
    int32_t count = tabs;
};

void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s p50_ms %.4f p99_ms %.4f\n", name, ms[ms.size() / 2], ms[ms.size() * 99 / 100]);
    std::fflush(stdout);
}

std::vector<double> timed(const std::function<void(int)>& fn) {
    for (int i = 0; i < 20; ++i)
        fn(i);
    std::vector<double> out;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn(i);
        out.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    return out;
}

void notebook(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::puts("notebook skipped: no display");
        return;
    }
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* book = gtk_notebook_new();
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(book), TRUE);
    for (int i = 0; i < tabs; ++i)
        gtk_notebook_append_page(GTK_NOTEBOOK(book), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0),
                                 gtk_label_new(("Tab " + std::to_string(i)).c_str()));
    gtk_container_add(GTK_CONTAINER(window), book);
    gtk_widget_show_all(window);
    while (gtk_events_pending())
        gtk_main_iteration();
    report("notebook_resize", timed([&](int i) {
               GtkAllocation a{0, 0, 1280 - (i % 2) * 40, 400};
               gtk_widget_size_allocate(book, &a);
           }));
    gtk_widget_destroy(window);
}

} // namespace

int main(int argc, char** argv) {
    headless_window_platform platform;
    default_window_factory factory(platform);
    SP<bench_source> source = make_sp<bench_source>();
    SP<tabset_control> strip = make_sp<tabset_control>(factory, source);
    strip->set_frame({0, 0, 1280, 35});
    strip->run_pending_layout();

    report("strip_relayout", timed([&](int i) {
               strip->set_frame({0, 0, 1280.0 - (i % 2) * 40, 35});
               strip->layout();
           }));

    // Every tab moves: a tab inserted at the front, animated, shifts the other 500.
    animation_enabled = true;
    source->count += 1;
    source->sub->begin_changes();
    source->sub->on_rows_inserted(0, 1, true);
    source->sub->end_changes();
    std::vector<SP<control>> children = strip->children();
    int moving = 0;
    for (const SP<control>& c : children)
        moving += c->find_animation("position.x") ? 1 : 0;
    std::printf("moving tabs: %d\n", moving);
    double t0 = double(clock_now_ms()) / 1000.0;
    report("strip_tick_500_moving", timed([&](int i) {
               // Stays inside the 0.2 s move: every step sets a new frame on every tab.
               double t = t0 + 0.01 + 0.18 * (i % 100) / 100.0;
               for (const SP<control>& c : children)
                   c->step_animations(t);
           }));

    std::vector<uint32_t> pixels(1280 * 35);
    report("strip_frame_1280", timed([&](int i) {
               strip->set_frame({0, 0, 1280.0 - (i % 2) * 40, 35});
               strip->layout();
               cairo_render_context context({pixels.data(), 1280, 35, 1280}, {0, 0, 1280, 35}, 1);
               rect all{0, 0, 1280, 35};
               control::paint_tree(context, strip.get(), all, {0, 0}, &all, 1);
           }));
    notebook(argc, argv);
    return 0;
}

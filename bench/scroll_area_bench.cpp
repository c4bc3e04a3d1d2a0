// Wheel scrolling of a scroll area at 1280×1024: a content of 2,000 × 200,000 units (striped rows
// painted into a tiled layer, as the text view's layer is sized) scrolled by 200 wheel notches of
// three 10-unit lines, each notch one frame (smooth scrolling off): the area's layout plus the
// window's composition. The counter p99_ms is the 99th percentile of the 200 frame times.
// Beside it, when a display is there (run under xvfb-run), gtk_p99_ms: plain GTK scrolling the
// same content in a real window (gtk_scroll_bench), and ratio = p99_ms / gtk_p99_ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation_settings.h"
#include "headless_window.h"
#include "layer.h"
#include "px_event.h"
#include "recording_window_test_support.h"
#include "render_context.h"
#include "scroll_area_control.h"
#include "window_composition.h"

namespace {

constexpr int32_t view_width = 1280, view_height = 1024;
constexpr double content_width = 2000, content_height = 200000;
constexpr int notches = 200;
constexpr double stripe = 20;

color stripe_color(int64_t row) {
    return row % 2 ? 0xff303030u : 0xff282828u;
}

class striped_content : public control, public scroll_target {
public:
    void draw(px_render_context& c, const rect& dirty, vec2) override {
        int64_t first = int64_t(std::floor(dirty.y0 / stripe));
        int64_t last = int64_t(std::ceil(dirty.y1 / stripe));
        for (int64_t r = first; r < last; ++r)
            c.draw_box({dirty.x0, r * stripe, dirty.x1, (r + 1) * stripe}, stripe_color(r), {}, {});
    }
    bool is_opaque() const override { return true; }
    std::unique_ptr<layer> create_layer(layer*) override {
        int32_t tw, th, cols, rows;
        tiled_layer::choose_grid(view_width, view_height, stripe, tw, th, cols, rows);
        return std::make_unique<tiled_layer>(get_window()->native_window(), tw, th, cols, rows,
                                             z_order());
    }
    size_constraints get_size_constraints() override {
        size_constraints s;
        s.preferred = {content_width, content_height};
        return s;
    }
    void set_scroller(scroller*) override {}
    void on_viewport_changed(const rect&, const rect&) override {}
    void set_scroll_position(vec2 p) override { m_position = p; }
    vec2 scroll_position() const override { return m_position; }

private:
    vec2 m_position;
};

double p99(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(std::ceil(0.99 * double(ms.size()))) - 1)];
}

// The comparison program's p99 in ms, or a negative number without a display or on failure.
double gtk_p99_ms() {
    static double cached = [] {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return -1.0;
        FILE* out = popen(GTK_SCROLL_BENCH, "r");
        if (!out)
            return -1.0;
        double p99 = -1;
        char line[128];
        while (std::fgets(line, sizeof line, out))
            if (std::strncmp(line, "p99_ms ", 7) == 0)
                p99 = std::atof(line + 7);
        return pclose(out) == 0 ? p99 : -1.0;
    }();
    return cached;
}

using bench_clock = std::chrono::steady_clock;

double elapsed_ms(bench_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(bench_clock::now() - since).count();
}

void scroll_area_wheel_notches(benchmark::State& state) {
    smooth_scroll = false; // each notch is one frame
    recording_window w;
    w.native_storage = make_headless_window(view_width, view_height, 1);
    w.native = w.native_storage.get();
    SP<striped_content> content(new striped_content);
    SP<scroll_area_control> area(new scroll_area_control(content.get(), content.get()));
    area->set_frame({0, 0, view_width, view_height});
    w.set_root(area);
    area->run_pending_layout();
    compose_window_frame(*w.native, area.get());
    px_event wheel;
    wheel.type = px_event_wheel;
    wheel.notches_y = 1;
    wheel.lines_y = 3;
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        area->scroll_to({0, 0}, false, true);
        area->run_pending_layout();
        compose_window_frame(*w.native, area.get());
        for (int i = 0; i < notches; ++i) {
            bench_clock::time_point t = bench_clock::now();
            area->on_event(wheel);
            area->run_pending_layout();
            compose_window_frame(*w.native, area.get());
            frames.push_back(elapsed_ms(t));
        }
    }
    state.counters["p99_ms"] = p99(frames);
    if (double gtk = gtk_p99_ms(); gtk > 0) {
        state.counters["gtk_p99_ms"] = gtk;
        state.counters["ratio"] = p99(frames) / gtk;
    }
    state.counters["position"] = area->scroll_position(true).y;
}
BENCHMARK(scroll_area_wheel_notches)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

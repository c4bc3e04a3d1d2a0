// Edge shadow strips of a text view's width and of absurd widths on the same surface: the cost
// follows the ramp and the rows, not the strip's width.

#include <benchmark/benchmark.h>

#include <vector>

#include "cairo_render_context.h"
#include "edge_shadow.h"

namespace {

void run(benchmark::State& state, double strip_width) {
    const int32_t w = 256, h = 64;
    std::vector<uint32_t> pixels(size_t(w) * h, 0xffffffffu);
    cairo_render_context context(pixel_buffer{pixels.data(), w, h, w}, irect{0, 0, w, h}, 1);
    for (auto _ : state) {
        draw_edge_shadow(context, {8, 0, 8 + strip_width, double(h)}, 0x80000000u, 0, 16);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_edge_shadow_16_wide(benchmark::State& s) {
    run(s, 16);
}
void BM_edge_shadow_1e8_wide(benchmark::State& s) {
    run(s, 1e8);
}

} // namespace

BENCHMARK(BM_edge_shadow_16_wide);
BENCHMARK(BM_edge_shadow_1e8_wide);
BENCHMARK_MAIN();

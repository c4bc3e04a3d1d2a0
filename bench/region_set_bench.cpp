// Adding regions one at a time to one RegionSet, as find-all and multi-caret editing do: in text
// order (each region after the last), in random order and in reverse order, at several sizes so
// that the growth shows. Each add finds its place with binary searches and moves at most a block of
// regions; every pass ends with a read of the regions, which joins the blocks into one vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "region_set.h"

namespace {

std::vector<SelectionRegion> find_results(int64_t count) {
    std::vector<SelectionRegion> regions;
    regions.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        regions.emplace_back(i * 10 + 2, i * 10 + 7);
    return regions;
}

// Builds a set from `regions`, added one at a time in the order given.
void add_each(benchmark::State& state, const std::vector<SelectionRegion>& regions) {
    for (auto _ : state) {
        RegionSet set;
        for (const SelectionRegion& r : regions)
            set.add(r);
        benchmark::DoNotOptimize(set.regions().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(regions.size()));
}

void BM_add_in_text_order(benchmark::State& state) {
    add_each(state, find_results(state.range(0)));
}

void BM_add_in_random_order(benchmark::State& state) {
    std::vector<SelectionRegion> regions = find_results(state.range(0));
    std::shuffle(regions.begin(), regions.end(), std::mt19937(5));
    add_each(state, regions);
}

void BM_add_carets_in_reverse_order(benchmark::State& state) {
    const int64_t count = state.range(0);
    for (auto _ : state) {
        RegionSet set;
        for (int64_t i = count - 1; i >= 0; --i)
            set.add(SelectionRegion(i * 10, i * 10));
        benchmark::DoNotOptimize(set.regions().data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_add_in_text_order)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_add_in_random_order)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_add_carets_in_reverse_order)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

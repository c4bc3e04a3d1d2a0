// Parsing a theme's rules, the work done on the UI thread when a theme loads. The heavy case is
// a generated theme with thousands of rules of one selector (about 800 KB), every one of them a
// duplicate of the others; the light case has the same rules spread over distinct classes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "json.h"
#include "theme.h"
#include "value.h"

namespace {

std::vector<value> generated_rules(int64_t count, bool one_selector) {
    std::string json = "[";
    for (int64_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        std::string cls = one_selector ? "tab_control" : "tab_control_" + n;
        json += (i ? ",\n" : "");
        json += "{\"class\": \"" + cls + "\", \"attributes\": [\"selected\", \"!hover\"], " +
                "\"layer0.tint\": [" + std::to_string(i % 256) + ", 32, 64], " +
                "\"layer0.opacity\": 0." + std::to_string(i % 10) + ", " +
                "\"layer1.opacity\": {\"target\": 1.0, \"speed\": " + std::to_string(1 + i % 9) +
                ", \"interpolation\": \"smoothstep\"}, " + "\"content_margin\": [" + n + ", 4, " +
                n + ", 4], " + "\"fg\": [255, 255, 255, " + std::to_string(i % 256) + "], " +
                "\"font.size\": " + std::to_string(9 + i % 5) + ", " +
                "\"tint_index\": " + std::to_string(i % 3) + ", \"shadow_color\": [0, 0, 0, 20]}";
    }
    json += "]";
    value v;
    parse_json(json, v);
    return v.is_array() ? v.as_array() : std::vector<value>{};
}

void parse(benchmark::State& state, bool one_selector) {
    std::vector<value> rules = generated_rules(state.range(0), one_selector);
    for (auto _ : state) {
        SP<theme> t = make_sp<theme>();
        t->parse_rules(rules, nullptr);
        benchmark::DoNotOptimize(t->rules().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ThemeParseRulesOneSelector(benchmark::State& state) {
    parse(state, true);
}
void BM_ThemeParseRulesDistinctClasses(benchmark::State& state) {
    parse(state, false);
}

} // namespace

BENCHMARK(BM_ThemeParseRulesOneSelector)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThemeParseRulesDistinctClasses)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

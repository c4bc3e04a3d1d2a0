// A settings lookup through a stack of five layers, the shape of a view's settings (its own
// layer over the syntax's, the user's and default preferences, and the base file settings).
// The peer is the same search done over five std::map<std::string, value> with a std::string key
// built per lookup, as a naive layered map would do.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "settings.h"

namespace {

struct stack {
    std::vector<SP<settings>> layers; // bottom first
    std::vector<std::map<std::string, value>> peer;
};

stack build() {
    stack s;
    for (int layer = 0; layer < 5; ++layer) {
        SP<settings> l = make_sp<settings>();
        std::map<std::string, value> m;
        for (int k = 0; k < 60; ++k) {
            std::string key = "setting_" + std::to_string(layer) + "_" + std::to_string(k);
            l->set(key, value::construct_int(k));
            m[key] = value::construct_int(k);
        }
        if (!s.layers.empty())
            l->add_parent(s.layers.back());
        s.layers.push_back(l);
        s.peer.push_back(std::move(m));
    }
    return s;
}

const char* key_for(int64_t where) {
    switch (where) {
    case 0:
        return "setting_4_30"; // the top layer's own
    case 1:
        return "setting_0_30"; // found in the bottom layer
    default:
        return "no_such_setting";
    }
}

void BM_SettingsLookupFiveLayers(benchmark::State& state) {
    stack s = build();
    substring key(key_for(state.range(0)));
    const settings& top = *s.layers.back();
    for (auto _ : state)
        benchmark::DoNotOptimize(top.get(key));
}

void BM_PeerNaiveLayeredMaps(benchmark::State& state) {
    stack s = build();
    const char* key = key_for(state.range(0));
    for (auto _ : state) {
        const value* found = nullptr;
        std::string k(key);
        for (auto it = s.peer.rbegin(); it != s.peer.rend() && !found; ++it) {
            auto hit = it->find(k);
            if (hit != it->end())
                found = &hit->second;
        }
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

// Arg: 0 top layer, 1 bottom layer, 2 missing.
BENCHMARK(BM_SettingsLookupFiveLayers)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_PeerNaiveLayeredMaps)->Arg(0)->Arg(1)->Arg(2);

BENCHMARK_MAIN();

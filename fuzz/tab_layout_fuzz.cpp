// Fuzzes the tab strip's geometry with widths, trims and theme values of any size (a tab's
// content and the theme decide them): a geometry for every tab, no undefined behaviour on huge or
// non-finite values, and in a strip that does not scroll no width below the minimum.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "tab_layout.h"

namespace {

struct reader {
    const uint8_t* p;
    size_t left;
    template <class T> T get() {
        T v{};
        size_t n = left < sizeof v ? left : sizeof v;
        std::memcpy(&v, p, n);
        p += n;
        left -= n;
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader in{data, size};
    uint8_t n = in.get<uint8_t>() % 64;
    bool with_trims = in.get<uint8_t>() & 1;
    int32_t min = in.get<int32_t>();
    tab_layout layout;
    layout.set_tab_min_width(min);
    layout.set_tab_width(in.get<int32_t>());
    layout.set_overlap(in.get<double>());
    layout.set_available(in.get<double>());
    double start = in.get<double>();
    layout.set_view_range(start, in.get<double>());
    std::vector<int32_t> desired(n), trims(n);
    for (uint8_t i = 0; i < n; ++i) {
        // The strip never asks for less than the minimum.
        int32_t d = in.get<int32_t>();
        desired[i] = d < min ? min : d;
        trims[i] = in.get<int32_t>();
    }
    layout.set_desired(desired);
    if (with_trims)
        layout.set_trims(trims);
    for (uint8_t i = 0; i < n; ++i) {
        std::optional<tab_geometry> g = layout.geometry(i);
        CHECK(g.has_value());
        if (!layout.scrolls())
            CHECK(g->width >= min);
    }
    CHECK(!layout.geometry(n));
    (void)layout.rest_geometry(n / 2);
    (void)layout.total_width();
    return 0;
}

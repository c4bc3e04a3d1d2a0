// Placement texts come from session files: any bytes are refused or give a placement with a
// non-empty normal rectangle whose text reads back to the same placement; clamping it onto a
// monitor keeps it non-empty and inside that monitor.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "px_placement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    for (double scale : {1.0, 1.5, 2.0}) {
        auto placement = px_parse_placement(substring(bytes, bytes + size), scale);
        if (!placement)
            continue;
        CHECK(!placement->normal.empty());
        CHECK(placement->show_command <= 11);
        std::string text = px_format_placement(*placement, scale);
        CHECK(px_parse_placement(text, scale) == placement);
        irect monitor{-1920, 0, 0, 1080};
        irect moved = px_clamp_onto_monitors(placement->normal, {monitor});
        CHECK(!moved.empty());
        CHECK(moved.x0 < monitor.x1 && monitor.x0 < moved.x1);
        CHECK(moved.y0 < monitor.y1 && monitor.y0 < moved.y1);
    }
    return 0;
}

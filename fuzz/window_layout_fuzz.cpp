// Fuzzes the layouts a window takes from commands, plugins and sessions (JSON text): a layout the
// window accepts has one to 64 cells inside its lines that cover no column-row square twice, and
// the strips of a window (status bar, panel, groups) never overlap nor leave the window.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "grid_layout.h"
#include "json.h"
#include "substring.h"
#include "value.h"
#include "window_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    // The first bytes pick the window's height, the status bar's and the panel's, and the scale.
    double height = 1 + data[0] * 3.7, status = data[1] * 1.3 - 20, panel = data[2] * 9.1 - 40;
    double scale = 1 + (data[3] & 3) * 0.5;
    window_strips s = compute_window_strips({500, height}, status, panel, scale);
    CHECK(s.content.y0 == 0 && s.content.y1 <= s.status.y0 + 1e-9);
    CHECK(s.status.y1 == height && s.status.y0 >= 0 && s.status.y0 <= height);
    if (panel >= 0) {
        CHECK(s.panel.y1 == s.status.y0 && s.panel.y0 == s.content.y1);
        CHECK(s.panel.height() <= 0.8 * s.status.y0 + 1e-9);
    }
    const char* text = reinterpret_cast<const char*>(data + 4);
    value v;
    if (!parse_json(substring(text, text + size - 4), v))
        return 0;
    grid_layout layout;
    if (!layout.from_value(v))
        return 0;
    std::string reason;
    if (!check_grid_layout(layout, reason)) {
        CHECK(!reason.empty());
        return 0;
    }
    CHECK(!layout.cells.empty() && layout.cells.size() <= max_layout_cells);
    size_t cols = layout.cols.size() - 1, rows = layout.rows.size() - 1;
    if (cols * rows > 1 << 16)
        return 0;
    std::vector<uint8_t> taken(cols * rows, 0);
    for (const grid_cell& c : layout.cells) {
        CHECK(c.x0 >= 0 && c.y0 >= 0 && c.x0 < c.x1 && c.y0 < c.y1);
        CHECK(size_t(c.x1) <= cols && size_t(c.y1) <= rows);
        for (int32_t y = c.y0; y < c.y1; ++y)
            for (int32_t x = c.x0; x < c.x1; ++x) {
                uint8_t& t = taken[size_t(y) * cols + size_t(x)];
                CHECK(t == 0);
                t = 1;
            }
    }
    return 0;
}

// Fuzzes reading a grid layout from a session or plugin value (JSON text): whatever it accepts
// writes out and reads back to the same layout, and laying a grid out with zero to three cell
// controls keeps every child's frame inside the grid.
#include <cstdint>
#include <vector>

#include "control.h"
#include "fuzz_check.h"
#include "grid_layout.h"
#include "grid_layout_control.h"
#include "json.h"
#include "resize_handle.h"
#include "substring.h"
#include "value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the grid's size, border and number of cell controls.
    uint8_t shape = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    value v;
    if (!parse_json(substring(text, text + size - 1), v))
        return 0;
    grid_layout layout;
    grid_layout before = layout;
    if (!layout.from_value(v)) {
        CHECK(layout == before);
        return 0;
    }
    grid_layout back;
    CHECK(back.from_value(layout.to_value()));
    CHECK(back == layout);

    SP<grid_layout_control> grid = make_sp<grid_layout_control>();
    double w = 1 + (shape & 7) * 97.5, h = 1 + ((shape >> 3) & 3) * 131;
    grid->set_frame({0, 0, w, h});
    grid->set_border_size((shape >> 5) & 3);
    grid->set_layout_value(layout);
    std::vector<SP<control>> cells;
    std::vector<control*> list;
    for (int i = 0; i < ((shape >> 6) & 3); ++i) {
        cells.push_back(make_sp<control>());
        list.push_back(cells.back().get());
    }
    grid->set_cell_controls(list);
    grid->run_pending_layout();
    for (const SP<control>& c : grid->children()) {
        const rect& f = c->frame();
        if (f.empty())
            continue;
        CHECK(f.x0 >= 0 && f.y0 >= 0 && f.x1 <= w && f.y1 <= h);
    }
    std::vector<resize_handle> handles;
    grid->collect_resize_handles(handles);
    return 0;
}

#pragma once
// What the text view's paint fuzz targets share: a plain buffer laid out with a view's
// appearance and painted into a 256 × 256 raster through the drawing pass's own walk, with the
// checks every paint must pass (finite places; each run where the storage places its first
// character).

#include <cmath>
#include <memory>
#include <vector>

#include "cairo_render_context.h"
#include "fuzz_check.h"
#include "layout_test_support.h"
#include "layout_walks.h"
#include "px_canvas.h"
#include "text_draw_context.h"
#include "token_storage.h"
#include "view_draw_settings.h"

namespace text_paint_fuzz {

inline layout_record record_of(const ViewDrawSettings& s, SP<FoldData> folds, float wrap) {
    layout_record r;
    r.measuring_font = s.fonts[4];
    for (int i = 0; i < 4; ++i)
        r.style_fonts[i] = s.fonts[i];
    r.tab_width = s.tab_width;
    r.line_padding_top = s.line_padding_top;
    r.line_padding_bottom = s.line_padding_bottom;
    r.wrap_width = wrap;
    r.indent_subsequent_lines = s.indent_subsequent_lines;
    r.folds = std::move(folds);
    return r;
}

// Lays `text` out with `record` and paints it; checks the runs.
inline void paint(const std::u32string& text, const layout_record& record) {
    TokenStorage s(plain_lexer(), nullptr);
    s.insert(0, usubstring(text));
    layout_handle h = s.add_layout(record);
    uint32_t k = h.index();
    std::vector<uint32_t> pixels(256 * 256, 0xffffffffu);
    pixel_buffer buffer{pixels.data(), 256, 256, 256};
    cairo_render_context context(buffer, {0, 0, 256, 256}, 1.0);
    px_canvas canvas(context, false);
    layout_rect clip{0, 0, 256, 256};
    text_draw_context pass(&canvas, text_draw_fill_line_end, clip, s.layout(k), nullptr, false);
    layout_walk_limits limits;
    limits.clip = clip;
    walk_layout(s, k, limits, -1, pass);
    double pad = std::max<double>(record.line_padding_top, 0.0);
    const double row = record.line_height();
    for (const text_run& r : pass.runs()) {
        CHECK(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.right));
        CHECK(r.right >= r.x);
        // Where the storage puts the first character; where a row wraps before it, the storage
        // shows the position at the end of the row above.
        layout_xy at = s.layout_point(k, r.position);
        double top = r.y - record.line_padding_top + pad;
        CHECK((at.x == r.x && at.y == top) || at.y + row == top);
    }
    pass.draw_backgrounds();
    pass.draw_runs();
    s.remove_layout(k);
}

} // namespace text_paint_fuzz

#include "layout_token_renderer.h"

#include <algorithm>
#include <cmath>

#include "default_gutter_renderer.h"
#include "geometry.h"
#include "layout_walks.h"
#include "measuring_font.h"
#include "text_draw_context.h"
#include "token_storage.h"
#include "view_draw_settings.h"

namespace {

SP<TokenRenderer> make_layout_token_renderer(const token_renderer_params& params) {
    return make_sp<LayoutTokenRenderer>(params);
}

} // namespace

void install_layout_token_renderer() {
    set_token_renderer_factory(make_layout_token_renderer);
}

LayoutTokenRenderer::LayoutTokenRenderer(token_renderer_params params)
    : TokenRenderer(std::move(params)) {}

double LayoutTokenRenderer::gutter_width(bool line_numbers) {
    if (!line_numbers)
        return dpi_scale_round(14);
    // The last row by the line ends before the text's end (its column would walk a long line).
    int32_t row = 0;
    m_params.storage->row_of(m_params.storage->size(), row);
    float digits = std::ceil(std::log10(static_cast<float>(row) + 2.0f));
    double advance = m_params.fonts[0] ? m_params.fonts[0]->char_width(U'0') : 0.0;
    return std::ceil(dpi_scale_round(14) + advance * std::max(2.0f, digits)) + dpi_scale_round(3);
}

std::unique_ptr<gutter_renderer>
LayoutTokenRenderer::make_gutter_renderer(const default_gutter_params& params) {
    return std::make_unique<default_gutter_renderer>(params);
}

void LayoutTokenRenderer::draw(Canvas* canvas, draw_flags flags, const layout_rect& clip, vec2,
                               const RegionSet&, const std::vector<region_draw_entry>&,
                               const SelectionRegion&, const SelectionRegion&,
                               const SelectionRegion&, const ViewDrawSettings& settings,
                               std::vector<layout_rect>*) {
    TokenStorage* storage = m_params.storage;
    if (!storage)
        return;
    // 1. The layout and the pass's context.
    uint32_t k = layout_index();
    uint32_t pass_flags = text_draw_fill_line_end | ((flags & draw_scaled) ? text_draw_scaled : 0);
    text_draw_context context(canvas, pass_flags, clip, storage->layout(k), storage->styler(),
                              settings.draw_debug != 0);
    // 2. The text the clip shows.
    SelectionRegion visible = region_in_rect(clip);
    // 3. Active indentation and 4. brackets and tags: drawn with the guides and regions.
    // 5. The text runs, lexed as far as the clip shows them.
    layout_walk_limits limits;
    limits.clip = clip;
    walk_layout(*storage, k, limits, std::max(visible.a, visible.b), context);
    // 6. Token backgrounds.
    context.draw_backgrounds();
    // 7. Line highlight, 8. rulers, 9. region entries, 10. indent guides, 11. selection, 12.
    // bracket and tag colours and 13. selected runs: not drawn yet.
    // 14. Glyphs.
    context.draw_runs();
    // 15. Empty-region marks, 16. fold markers and 17. bracket underlines: not drawn yet.
}

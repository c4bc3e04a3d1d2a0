#include "layout_token_renderer.h"

#include <algorithm>
#include <cmath>

#include "default_gutter_renderer.h"
#include "geometry.h"
#include "measuring_font.h"
#include "token_storage.h"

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

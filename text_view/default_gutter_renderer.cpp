#include "default_gutter_renderer.h"

#include <algorithm>

#include "geometry.h"
#include "view_draw_settings.h"

namespace {

const std::vector<gutter_icon> no_icons;

} // namespace

default_gutter_renderer::default_gutter_renderer(const default_gutter_params& params)
    : m_show_line_numbers(params.line_numbers), m_active(params.active),
      m_number_right(static_cast<float>(params.gutter_width)), m_font(params.font),
      m_icons(params.icons ? params.icons : &no_icons) {
    bool fold_buttons = params.settings && params.settings->fold_buttons;
    int32_t margin = params.settings ? params.settings->margin : 0;
    m_column_right =
        m_number_right +
        static_cast<float>(dpi_scale_round(13) + dpi_scale_round(fold_buttons ? 0 : 1)) - 1.0f;
    m_margin_width = static_cast<float>(margin) + 1.0f;
}

void default_gutter_renderer::draw_line(Canvas*, double, double, double, int32_t, bool, bool,
                                        int64_t) {}

const gutter_icon* default_gutter_renderer::icon_at(int64_t line_start) const {
    auto found =
        std::lower_bound(m_icons->begin(), m_icons->end(), line_start,
                         [](const gutter_icon& icon, int64_t line) { return icon.line < line; });
    return found != m_icons->end() && found->line == line_start ? &*found : nullptr;
}

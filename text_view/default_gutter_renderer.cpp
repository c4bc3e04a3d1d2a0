/*
 * Paints the gutter one line at a time: highlight first, then icon, then line number, so that
 * later parts lie over earlier ones. The constructor turns the settings into fixed positions and
 * packed colours that each draw_line call reuses. The icon list is borrowed through a pointer, so
 * it must outlive the renderer.
 */
#include "default_gutter_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "canvas.h"
#include "geometry.h"
#include "px_canvas.h"
#include "render_context.h"
#include "texture_table.h"
#include "unicode_font.h"
#include "view_draw_settings.h"

namespace {

// Stands in for a missing icon list, so lookups need no null check.
const std::vector<gutter_icon> no_icons;

uint32_t to_rgba(const view_color& c) {
    rgba8 v = to_rgba8(c);
    // Red ends up in the lowest byte: r 0x11, g 0x22, b 0x33, a 0xff gives 0xff332211.
    return uint32_t(v.r) | uint32_t(v.g) << 8 | uint32_t(v.b) << 16 | uint32_t(v.a) << 24;
}

} // namespace

default_gutter_renderer::default_gutter_renderer(const default_gutter_params& params)
    : m_show_line_numbers(params.line_numbers), m_active(params.active),
      m_number_right(static_cast<float>(params.gutter_width)), m_font(params.font),
      m_icons(params.icons ? params.icons : &no_icons) {
    bool fold_buttons = params.settings && params.settings->fold_buttons;
    int32_t margin = params.settings ? params.settings->margin : 0;
    // Where scaling leaves numbers unchanged, a gutter width of 40 gives 53 without fold buttons
    // and 52 with them.
    m_column_right =
        m_number_right +
        static_cast<float>(dpi_scale_round(13) + dpi_scale_round(fold_buttons ? 0 : 1)) - 1.0f;
    m_margin_width = static_cast<float>(margin) + 1.0f;
    if (params.settings) {
        const scheme_view_styles& c = params.settings->colors;
        m_number_color = to_rgba(c.gutter_foreground);
        m_highlight_color = to_rgba(params.active ? c.line_highlight : c.inactive_line_highlight);
    }
}

void default_gutter_renderer::draw_line(Canvas* canvas, double text_top, double top, double bottom,
                                        int32_t row, bool full, bool number, int64_t line_start) {
    if (!canvas)
        return;
    // A full highlight also covers the margin, while number alone stops at the column's right
    // edge; full wins when both are set. Both end one unit above bottom.
    if (full)
        canvas->fill_rect({0, top, double(m_margin_width + m_column_right), bottom - 1},
                          m_highlight_color);
    else if (number)
        canvas->fill_rect({0, top, double(m_column_right), bottom - 1}, m_highlight_color);
    auto* font = dynamic_cast<UnicodeFont*>(m_font);
    if (const gutter_icon* icon = icon_at(line_start)) {
        if (auto* px = dynamic_cast<px_canvas*>(canvas)) {
            double s = dpi_scale_round(16);
            double size = font ? font->size() : 0.0;
            // Centres the icon on the font size: 22 with a 16-unit icon gives 3. A smaller or
            // missing font gives 0, so the icon never rises above text_top.
            double y = text_top + std::floor(std::max(0.0, (size - s) / 2 + 0.5));
            rgba8 t = icon->tint;
            color tint = make_color(t.r, t.g, t.b, t.a);
            px->context().draw_texture({0, y, s, y + s},
                                       make_tinted_texture_ref(tint, icon->texture));
        }
    }
    if (m_show_line_numbers && font) {
        // Ten digits, a sign and the terminator fit in 16, so n stays within both arrays.
        char digits[16];
        int n = std::snprintf(digits, sizeof digits, "%d", row + 1);
        char32_t text[16];
        for (int i = 0; i < n; ++i)
            text[i] = char32_t(digits[i]);
        // Right-aligned by digit count: row 99 prints "100", and with digits 8 wide, a right edge
        // of 40 and a gap of 3 it starts at 13.
        double x = m_number_right - n * font->char_width(U'0') - dpi_scale_round(3);
        font->draw_text(canvas, {x, text_top}, usubstring(text, text + n), m_number_color, false,
                        0);
    }
}

const gutter_icon* default_gutter_renderer::icon_at(int64_t line_start) const {
    // The binary search needs icons sorted by line. Only an exact line start matches, and the
    // first of several equal ones is returned.
    auto found =
        std::lower_bound(m_icons->begin(), m_icons->end(), line_start,
                         [](const gutter_icon& icon, int64_t line) { return icon.line < line; });
    return found != m_icons->end() && found->line == line_start ? &*found : nullptr;
}

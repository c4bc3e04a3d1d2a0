#include "text_draw_context.h"

#include <algorithm>
#include <cmath>

#include "canvas.h"
#include "style.h"
#include "token_tree.h"
#include "unicode_font.h"

namespace {

const Style& default_style() {
    static const Style style;
    return style;
}

uint8_t channel(float c) {
    if (!(c > 0))
        return 0;
    return static_cast<uint8_t>(std::min(255.0f, c * 255.0f + 0.5f));
}

uint32_t rgba_of(const float_color& c) {
    return style_rgba(c.r, c.g, c.b, c.a);
}

// The four styles of the debug pass: neighbouring tokens alternate between two blues, the tokens
// of every other node between two orange tones.
const Style* debug_style(int64_t token, int64_t node) {
    static Style styles[4];
    static bool made = false;
    if (!made) {
        const float_color colours[4] = {{0.392f, 0.584f, 0.929f, 1.0f},
                                        {0.0f, 0.749f, 1.0f, 1.0f},
                                        {0.824f, 0.412f, 0.118f, 1.0f},
                                        {1.0f, 0.498f, 0.314f, 1.0f}};
        for (int i = 0; i < 4; ++i)
            styles[i].foreground = colours[i];
        made = true;
    }
    return &styles[(token % 2) + 2 * (node % 2)];
}

} // namespace

uint32_t style_rgba(float r, float g, float b, float a) {
    return uint32_t(channel(r)) | uint32_t(channel(g)) << 8 | uint32_t(channel(b)) << 16 |
           uint32_t(channel(a)) << 24;
}

text_draw_context::text_draw_context(Canvas* canvas, uint32_t flags, const layout_rect& clip,
                                     const layout_record& record, StyleCache* styler, bool debug)
    : m_canvas(canvas), m_flags(flags), m_clip(clip), m_record(record), m_styler(styler),
      m_debug(debug), m_line_height(record.line_height()), m_padding_top(record.line_padding_top) {}

void text_draw_context::enter_node(const TokenStorage::node&, int64_t, int64_t, double) {
    m_token_index = 0;
    ++m_node_index;
    m_token = nullptr;
}

void text_draw_context::set_token(const TokenRecord* token) {
    if (token == m_token && token)
        return;
    if (m_token)
        ++m_token_index;
    m_token = token;
    const Style* style = nullptr;
    if (m_debug) {
        style = debug_style(m_token_index, m_node_index);
    } else {
        if (m_styler && token)
            style = m_styler->style_for_scope(token->scope);
        if (!style)
            style = &default_style();
    }
    if (style == m_token_style)
        return;
    m_token_style = style;
    m_current_fill = nullptr;
    if (m_debug || style->background.a == 0)
        return;
    auto [it, inserted] = m_fill_index.try_emplace(style, m_fills.size());
    if (inserted)
        m_fills.push_back({style, {}});
    m_current_fill = &m_fills[it->second];
}

void text_draw_context::run(const TokenRecord* token, const char32_t* begin, const char32_t* end,
                            int64_t position, double x, double row_top, double width) {
    set_token(token);
    collect_run(x, row_top + m_padding_top, position, x + width, begin, end);
}

void text_draw_context::newline(const TokenRecord* token, int64_t position, double x,
                                double row_top, double width) {
    set_token(token);
    static const char32_t lf = U'\n';
    collect_run(x, row_top + m_padding_top, position, x + width, &lf, &lf + 1);
}

void text_draw_context::fold_marker(int64_t fold_begin, double x, double row_top, double) {
    // The marker itself is drawn with the fold markers; its place continues a background.
    collect_run(x, row_top + m_padding_top, fold_begin, x, nullptr, nullptr);
}

void text_draw_context::collect_run(double x, double y, int64_t position, double right,
                                    const char32_t* begin, const char32_t* end) {
    double bottom = y + (m_record.measuring_font ? m_record.measuring_font->height() : 0.0) +
                    m_record.line_padding_top + m_record.line_padding_bottom;
    if (!(m_clip.y0 <= bottom && y <= m_clip.y1))
        return;
    if (begin < end) {
        text_run r;
        r.style = m_token_style ? m_token_style : &default_style();
        r.x = x;
        r.y = y;
        r.position = position;
        r.right = right;
        r.begin = begin;
        r.end = end;
        r.active_start = 0;
        r.active_end = static_cast<uint8_t>(std::min<ptrdiff_t>(end - begin, 255));
        m_runs.push_back(r);
    }
    // A background continues across a soft wrap: to the clip's right edge on the row left, and
    // from the left edge on the new row.
    double top = y - m_padding_top;
    if (m_current_fill && m_previous_top != -1.0 && m_previous_top != top) {
        m_current_fill->rects.push_back(
            {m_previous_right, m_previous_top, m_clip.x1, m_previous_top + m_line_height});
        m_current_fill->rects.push_back({0, top, x, top + m_line_height});
    }
    m_previous_top = begin < end && *begin == U'\n' ? -1.0 : top;
    m_previous_right = right;
}

void text_draw_context::draw_backgrounds() {
    if (!m_canvas)
        return;
    for (const text_run& r : m_runs) {
        const float_color& bg = r.style->background;
        if (bg.a == 0)
            continue;
        double top = r.y - m_padding_top;
        double right = std::ceil(r.right);
        if (*r.begin == U'\n' && (m_flags & text_draw_fill_line_end))
            right = m_clip.x1;
        m_canvas->fill_rect({std::floor(r.x), top, right, top + m_line_height - 1}, rgba_of(bg));
    }
    for (const fill_list& list : m_fills)
        for (const canvas_rect& rect : list.rects)
            m_canvas->fill_rect(rect, rgba_of(list.style->background));
}

UnicodeFont* text_draw_context::font_for(const Style& style) const {
    int index = (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
    MeasuringFont* font =
        m_record.style_fonts[index] ? m_record.style_fonts[index] : m_record.measuring_font;
    return dynamic_cast<UnicodeFont*>(font);
}

usubstring text_draw_context::run_in_line(size_t i) {
    const text_run& r = m_runs[i];
    if (i >= m_line_end) {
        // The runs that follow one another in the text on this row, in this run's font.
        UnicodeFont* font = font_for(*r.style);
        m_line.clear();
        m_line_end = i;
        for (;;) {
            const text_run& n = m_runs[m_line_end];
            m_line.append(n.begin, n.end);
            if (++m_line_end == m_runs.size())
                break;
            const text_run& next = m_runs[m_line_end];
            if (next.y != n.y || next.position != n.position + (n.end - n.begin) ||
                font_for(*next.style) != font)
                break;
        }
        m_line_at = 0;
    }
    usubstring in_line(m_line.data() + m_line_at, m_line.data() + m_line_at + (r.end - r.begin));
    m_line_at += r.end - r.begin;
    return in_line;
}

void text_draw_context::draw_runs() {
    if (!m_canvas)
        return;
    m_line_end = 0;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        const text_run& r = m_runs[i];
        usubstring run = run_in_line(i);
        // A line feed and a tab draw nothing (their marks are the white-space drawing's).
        if (*r.begin == U'\n' || *r.begin == U'\t')
            continue;
        // Runs of a long line far left or right of the clip show nothing (a glyph's ink reaches
        // beyond its advance by less than two lines' height).
        double reach = 2 * m_line_height;
        if (r.x > m_clip.x1 + reach || r.right < m_clip.x0 - reach)
            continue;
        UnicodeFont* font = font_for(*r.style);
        if (!font)
            continue;
        font->draw_text_in_line(m_canvas, {r.x, r.y}, run, usubstring(m_line),
                                rgba_of(r.style->foreground), false, 0);
    }
}

/*
 * Collects the visible pieces of a text walk as runs, then paints them. The walk's callbacks
 * resolve each token's style, cut its text at misspelled words, and gather background
 * continuations, indent records and fold marker places, painting nothing. The restyle and
 * selection steps then split the collected runs at region edges, and the draw methods read what is
 * left. Options and the layout index must therefore be set before the walk, and runs must be split
 * before they are drawn. Runs hold bare pointers to styles and text, so both must stay alive until
 * drawing is over.
 */
#include "text_draw_context.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "canvas.h"
#include "murmur_hash.h"
#include "px_canvas.h"
#include "region_draw_context.h"
#include "region_set.h"
#include "render_context.h"
#include "spelling.h"
#include "style.h"
#include "texture_table.h"
#include "token_tree.h"
#include "unicode_font.h"
#include "view_draw_settings.h"

namespace {

// One shared object, so its address can be kept in runs and compared with the previous token's
// style in set_token.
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
    // Built on first use and kept for the whole program, since runs store pointers to these
    // entries. Token 3 of node 1 takes entry 1 + 2 = 3, the second orange.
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

// Opaque red (1, 0, 0, 1) packs to 0xff0000ff. Each channel is widened to 32 bits before its
// shift, so that alpha can reach the top byte without overflowing a signed int.
uint32_t style_rgba(float r, float g, float b, float a) {
    return uint32_t(channel(r)) | uint32_t(channel(g)) << 8 | uint32_t(channel(b)) << 16 |
           uint32_t(channel(a)) << 24;
}

// The record is kept by reference and the styler by pointer, so both must outlive the pass; the
// clip is copied. Line height and top padding are read once here and used for every row.
text_draw_context::text_draw_context(Canvas* canvas, uint32_t flags, const layout_rect& clip,
                                     const layout_record& record, StyleCache* styler, bool debug)
    : m_canvas(canvas), m_flags(flags), m_clip(clip), m_record(record), m_styler(styler),
      m_debug(debug), m_line_height(record.line_height()), m_padding_top(record.line_padding_top) {}

// Restarts the token count, and clears m_token so that the node's first token keeps index 0 in
// set_token. The node index starts at -1, which makes the first node number 0.
void text_draw_context::enter_node(const TokenStorage::node& n, int64_t, int64_t, double top) {
    m_token_index = 0;
    ++m_node_index;
    m_token = nullptr;
    // The first node of the walk: the line in progress there has the node's entry state.
    if (m_node_index == 0 && m_layout_index < n.layout_blocks.size()) {
        // A walk that starts in the middle of a line gets no line_started call for the text above
        // it, so depth and counters come from the stored entry state. If that line is already past
        // its leading blanks, its row is recorded at once; otherwise the first text or the line
        // feed does it.
        m_indent_state = n.layout_blocks[m_layout_index].entry;
        m_row_top = top;
        m_row_recorded = false;
        if (m_indent_state.ws_done &&
            (m_options.indent_guide_flags & (indent_guide_draw_normal | indent_guide_draw_active)))
            add_indent(top, false);
    }
}

// Makes `token` current: picks its style, its misspelled spans and the background list its wraps
// add to. A token that wraps arrives here once per piece, and the early return keeps its spans and
// its debug index from being worked out again. A null token is never skipped and ends with the
// default style outside the debug pass.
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
    // Must come before the same-style return below: two neighbouring tokens can share a style and
    // still have different misspelled words.
    set_misspellings(token, style);
    if (style == m_token_style)
        return;
    m_token_style = style;
    m_current_fill = nullptr;
    if (m_debug || style->background.a == 0)
        return;
    // One list per style, found again through its index. The push may move the whole vector, so
    // m_current_fill is taken from the index after it; no other place adds lists, which keeps the
    // pointer good until the style next changes.
    auto [it, inserted] = m_fill_index.try_emplace(style, m_fills.size());
    if (inserted)
        m_fills.push_back({style, {}});
    m_current_fill = &m_fills[it->second];
}

// Leaves m_spans empty when there is nothing to underline, which is how collect_run knows to keep
// a piece whole. The shared misspelling style is built from the options once per pass, so later
// option changes don't reach it.
void text_draw_context::set_misspellings(const TokenRecord* token, const Style* style) {
    m_spans.clear();
    m_underline_style = nullptr;
    if (m_debug || !token || token->misspelled_mask == 0)
        return;
    misspelled_word_spans(m_spans, token->text(), token->misspelled_mask);
    if (m_spans.empty())
        return;
    if (!m_misspelling_storage) {
        m_misspelling_storage = std::make_unique<Style>();
        m_misspelling_storage->foreground = m_options.misspelling;
        m_misspelling_storage->underline_color = m_options.misspelling;
        m_misspelling_storage->underline_style = 2;
    }
    // At a scale other than 1 the word takes the shared style itself, so its letters also turn the
    // misspelling colour and it loses the token's background and font variant. Otherwise it keeps
    // the token's look through a copy that differs only in the underline.
    if (m_flags & text_draw_scaled) {
        m_underline_style = m_misspelling_storage.get();
        return;
    }
    // Each copy is allocated on its own and kept for the whole pass, because runs pushed for
    // earlier tokens still point to it.
    std::unique_ptr<Style>& derived = m_derived_styles[style];
    if (!derived) {
        derived = std::make_unique<Style>(*style);
        derived->underline_color = m_options.misspelling;
        derived->underline_style = m_misspelling_storage->underline_style;
    }
    m_underline_style = derived.get();
}

void text_draw_context::run(const TokenRecord* token, const char32_t* begin, const char32_t* end,
                            int64_t position, double x, double row_top, double width) {
    set_token(token);
    collect_run(x, row_top + m_padding_top, position, x + width, begin, end);
}

void text_draw_context::line_started(const layout_state& state, double row_top) {
    m_indent_state = state;
    if (!(m_options.indent_guide_flags & (indent_guide_draw_normal | indent_guide_draw_active)))
        return;
    // Overwrites the record instead of adding a second one for the same row, which would draw its
    // guides twice. It also clears the blank mark, since the line now has text.
    if (m_row_recorded && m_row_top == row_top && !m_indent.empty()) {
        // The row began before its first text (a wrap or a marker): the text settles its depth.
        indent_record& r = m_indent.back();
        r.depth = state.indent_level;
        std::copy(std::begin(state.level_counters), std::end(state.level_counters), r.counters);
        r.blank = false;
        return;
    }
    add_indent(row_top, false);
}

void text_draw_context::row_wrapped(double row_top) {
    if (!(m_options.indent_guide_flags & (indent_guide_draw_normal | indent_guide_draw_active)))
        return;
    // The new row belongs to the same line, so it is recorded with the depth and counters the line
    // has so far.
    add_indent(row_top, false);
}

// Copies the walk's current depth and counters, so m_indent_state must be up to date first.
// Marking the row as recorded lets line_started and newline find this record again by its row top.
void text_draw_context::add_indent(double row_top, bool blank) {
    indent_record r;
    r.y = row_top + m_padding_top;
    r.height = m_line_height;
    r.indent_width = m_record.tab_width;
    r.blank = blank;
    r.depth = m_indent_state.indent_level;
    std::copy(std::begin(m_indent_state.level_counters), std::end(m_indent_state.level_counters),
              r.counters);
    m_indent.push_back(r);
    m_row_recorded = true;
    m_row_top = row_top;
}

void text_draw_context::set_active_indent(const layout_state& state) {
    m_active_indent = state;
}

// The record has no real place, so its y is the largest double and draw_indent_guides skips it by
// its `below` mark. When the search for a line with text hit its limit, depth stays 0 and the
// blank lines above get no guides. It has to be appended after the walk, because blank lines look
// at the record right after them.
void text_draw_context::add_indent_below(const layout_state& state, bool reached_limit) {
    indent_record r;
    r.y = std::numeric_limits<double>::max();
    r.height = m_line_height;
    r.indent_width = m_record.tab_width;
    r.below = true;
    if (!reached_limit) {
        r.depth = state.indent_level;
        std::copy(std::begin(state.level_counters), std::end(state.level_counters), r.counters);
    }
    m_indent.push_back(r);
}

void text_draw_context::newline(const TokenRecord* token, int64_t position, double x,
                                double row_top, double width) {
    set_token(token);
    // Static because the run keeps pointers to this character until drawing. All line feed runs
    // thus share one begin address, which run_in_line has to allow for.
    static const char32_t lf = U'\n';
    collect_run(x, row_top + m_padding_top, position, x + width, &lf, &lf + 1);
    // A line without text: its guides come from the line below.
    if ((m_options.indent_guide_flags & (indent_guide_draw_normal | indent_guide_draw_active)) &&
        !(m_row_recorded && m_row_top == row_top))
        add_indent(row_top, true);
    else if (!m_indent.empty() && m_row_recorded && m_row_top == row_top && !m_indent_state.ws_done)
        m_indent.back().blank = true;
    // The next line starts with its leading blanks still to come and no record of its own.
    m_indent_state.ws_done = 0;
    m_row_recorded = false;
}

// The empty text range makes collect_run push no run and only update the background continuation,
// with the marker's x as the right edge.
void text_draw_context::fold_marker(int64_t fold_begin, double x, double row_top, double width) {
    // The marker's place continues a background; the image is drawn with the fold markers.
    collect_run(x, row_top + m_padding_top, fold_begin, x, nullptr, nullptr);
    m_fold_markers.push_back({x, row_top + m_padding_top, width});
}

void text_draw_context::push_run(const Style* style, double x, double y, int64_t position,
                                 double right, const char32_t* begin, const char32_t* end,
                                 size_t from, size_t to) {
    text_run r;
    r.style = style ? style : &default_style();
    r.x = x;
    r.y = y;
    r.position = position;
    r.right = right;
    r.begin = begin;
    r.end = end;
    // The active range is stored in bytes, so both indices are held at 255; collect_run limits its
    // count in the same way.
    r.active_start = static_cast<uint8_t>(std::min<size_t>(from, 255));
    r.active_end = static_cast<uint8_t>(std::min<size_t>(to, 255));
    m_runs.push_back(r);
}

void text_draw_context::collect_run(double x, double y, int64_t position, double right,
                                    const char32_t* begin, const char32_t* end) {
    double bottom = y + (m_record.measuring_font ? m_record.measuring_font->height() : 0.0) +
                    m_record.line_padding_top + m_record.line_padding_bottom;
    // A piece outside the clip's height returns before the continuation state below is touched, so
    // it neither adds a background nor counts as the previous row.
    if (!(m_clip.y0 <= bottom && y <= m_clip.y1))
        return;
    if (begin < end) {
        size_t n = static_cast<size_t>(std::min<ptrdiff_t>(end - begin, 255));
        const Style* style = m_token_style ? m_token_style : &default_style();
        // The spans are offsets into the token's own text. A piece from elsewhere, such as
        // newline's static line feed, has no offset there and is pushed whole.
        if (m_spans.empty() || !m_token || begin < m_token->chars() ||
            begin >= m_token->chars() + m_token->length) {
            push_run(style, x, y, position, right, begin, end, 0, n);
        } else {
            // Cut at the misspelled words: the parts inside take the underline style.
            size_t offset = static_cast<size_t>(begin - m_token->chars());
            // `at` is how much of this piece has been pushed, while a and b count from the token's
            // start. For "a teh b" with the word at 2 to 5, a whole piece gives [0,2), [2,5)
            // underlined and [5,7). If a wrap starts the piece at offset 4, from is 0 and to is 1,
            // so [0,1) is underlined and [1,3) is plain.
            size_t at = 0;
            for (uint32_t span : m_spans) {
                size_t a = span & 0xff;
                size_t b = span >> 8;
                if (b <= offset + at || a >= offset + n)
                    continue;
                size_t from = std::max(a, offset + at) - offset;
                size_t to = std::min(b, offset + n) - offset;
                if (from > at)
                    push_run(style, x, y, position, right, begin, end, at, from);
                push_run(m_underline_style, x, y, position, right, begin, end, from, to);
                at = to;
            }
            if (at < n)
                push_run(style, x, y, position, right, begin, end, at, n);
            // Past the last word the spans are no longer needed.
            if (!m_spans.empty() && offset + n >= (m_spans.back() >> 8))
                m_spans.clear();
        }
    }
    // A background continues across a soft wrap: to the clip's right edge on the row left, and
    // from the left edge on the new row.
    double top = y - m_padding_top;
    // With the clip's right edge at 800 and rows 20 high, text that ended at 300 on row 40 and
    // goes on at x 30 on row 60 adds {300, 40, 800, 60} and {0, 60, 30, 80}.
    if (m_current_fill && m_previous_top != -1.0 && m_previous_top != top) {
        m_current_fill->rects.push_back(
            {m_previous_right, m_previous_top, m_clip.x1, m_previous_top + m_line_height});
        m_current_fill->rects.push_back({0, top, x, top + m_line_height});
    }
    // A line feed stores -1, meaning no previous row, so a background never runs on from one line
    // into the next.
    m_previous_top = begin < end && *begin == U'\n' ? -1.0 : top;
    m_previous_right = right;
}

// Index 0 returns the stored x without measuring. Otherwise the width of the text before the
// active part is added, in the font passed in.
double text_draw_context::part_left(const text_run& r, UnicodeFont* font) const {
    if (r.active_start == 0 || !font)
        return r.x;
    return r.x + font->text_width(usubstring(r.begin, r.begin + r.active_start));
}

double text_draw_context::part_right(const text_run& r, UnicodeFont* font) const {
    if (r.begin + r.active_end >= r.end || !font)
        return r.right;
    return r.x + font->text_width(usubstring(r.begin, r.begin + r.active_end));
}

// Reads each run's style as it is now, so restyled parts show their new background only if
// restyle_runs ran first. Edges are measured in the layout's base font and rounded outwards, so
// neighbouring fills leave no gap; each run's fill is one unit shorter than the line.
void text_draw_context::draw_backgrounds() {
    if (!m_canvas)
        return;
    UnicodeFont* base = dynamic_cast<UnicodeFont*>(m_record.measuring_font);
    for (const text_run& r : m_runs) {
        const float_color& bg = r.style->background;
        if (bg.a == 0)
            continue;
        double top = r.y - m_padding_top;
        double left = part_left(r, base);
        double right = std::ceil(part_right(r, base));
        if (r.begin[r.active_start] == U'\n' && (m_flags & text_draw_fill_line_end))
            right = m_clip.x1;
        m_canvas->fill_rect({std::floor(left), top, right, top + m_line_height - 1}, rgba_of(bg));
    }
    for (const fill_list& list : m_fills)
        for (const canvas_rect& rect : list.rects)
            m_canvas->fill_rect(rect, rgba_of(list.style->background));
}

// Rebuilds m_runs with every run cut at the edges of the regions, calling `effect` on the parts
// inside. Each part keeps the piece's full text, x and position and only narrows its active range,
// so a part can be cut again by a later set.
template <class Effect> void text_draw_context::split_runs(const RegionSet& set, Effect&& effect) {
    if (m_runs.empty() || set.size() == 0)
        return;
    // The non-empty regions that touch the runs, merged where they overlap (unmerged sets).
    int64_t lo = m_runs.front().position;
    // Runs need not be in order of position, so the first and last run only give starting values
    // and the loop widens them.
    int64_t hi = m_runs.back().position + (m_runs.back().end - m_runs.back().begin);
    for (const text_run& r : m_runs) {
        lo = std::min(lo, r.position);
        hi = std::max(hi, r.position + (r.end - r.begin));
    }
    auto [first, last] = regions_in_range(SelectionRegion(lo, hi), set);
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (size_t i = first; i < last; ++i) {
        const SelectionRegion& g = set[i];
        if (g.empty())
            continue;
        // Regions that overlap or touch become one span. The spans are then sorted and disjoint,
        // which the binary search below relies on.
        if (!spans.empty() && g.begin() <= spans.back().second)
            spans.back().second = std::max(spans.back().second, g.end());
        else
            spans.push_back({g.begin(), g.end()});
    }
    if (spans.empty())
        return;
    std::vector<text_run> out;
    out.reserve(m_runs.size() + spans.size() * 2);
    for (const text_run& r : m_runs) {
        int64_t s = r.position + r.active_start;
        int64_t e = r.position + r.active_end;
        // Skips the spans that end at or before the run. For a run at 100 with active part 0 to 10
        // and a span from 103 to 106, the loop gives [0,3), [3,6) with the effect, and the rest
        // [6,10).
        auto it = std::partition_point(spans.begin(), spans.end(),
                                       [s](const auto& g) { return g.second <= s; });
        int64_t at = s;
        for (; it != spans.end() && it->first < e && at < e; ++it) {
            int64_t a = std::max(at, it->first);
            int64_t b = std::min(e, it->second);
            if (a > at) {
                text_run before = r;
                before.active_start = uint8_t(at - r.position);
                before.active_end = uint8_t(a - r.position);
                out.push_back(before);
            }
            text_run inside = r;
            inside.active_start = uint8_t(a - r.position);
            inside.active_end = uint8_t(b - r.position);
            effect(inside);
            out.push_back(inside);
            at = b;
        }
        if (at < e) {
            text_run rest = r;
            rest.active_start = uint8_t(at - r.position);
            out.push_back(rest);
        }
    }
    // Run indices change here, so this must not happen while draw_runs is stepping through them.
    m_runs = std::move(out);
}

void text_draw_context::restyle_runs(const RegionSet& set, const Style* style) {
    if (!style)
        return;
    split_runs(set, [style](text_run& r) { r.style = style; });
}

void text_draw_context::mark_selected_runs(const RegionSet& set) {
    split_runs(set, [](text_run& r) { r.selected = 1; });
}

UnicodeFont* text_draw_context::font_for(const Style& style) const {
    // Bold counts 1 and italic 2, so bold italic is slot 3. An empty slot falls back to the base
    // font, and a font of another class gives null, which callers must check.
    int index = (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
    MeasuringFont* font =
        m_record.style_fonts[index] ? m_record.style_fonts[index] : m_record.measuring_font;
    return dynamic_cast<UnicodeFont*>(font);
}

namespace {

bool any_component(const float_color& c) {
    return c.r != 0 || c.g != 0 || c.b != 0 || c.a != 0;
}

// The colour of a run in a style with a colour table: the same word gets the same entry wherever
// it stands, whatever blanks follow it (unless `keep_blanks`).
uint32_t hashed_color(const Style& style, const char32_t* begin, const char32_t* end,
                      bool keep_blanks) {
    if (!keep_blanks)
        while (end > begin && end[-1] == U' ')
            --end;
    uint32_t h = murmur_hash2(begin, int32_t((end - begin) * sizeof(char32_t)), 7);
    // The low byte of the hash moves up by one and wraps: 0 picks entry 1 and 255 picks entry 0.
    uint32_t c = style.foreground_gradient->colors[(1 + (h & 0xff)) & 0xff];
    return c;
}

} // namespace

void text_draw_context::draw_run(const text_run& r, const Style& style, uint32_t flags,
                                 usubstring run) {
    if (*r.begin == U'\n')
        return;
    UnicodeFont* font = font_for(style);
    if (!font)
        return;
    bool whole = r.active_start == 0 && r.begin + r.active_end >= r.end;
    // The hash covers the whole piece and not just the active part, so the parts of a cut piece
    // share one colour.
    uint32_t text_color = style.foreground_gradient ? hashed_color(style, r.begin, r.end, !whole)
                                                    : rgba_of(style.foreground);
    if (r.selected && any_component(style.selection_foreground))
        text_color = rgba_of(style.selection_foreground);
    auto* canvas = dynamic_cast<px_canvas*>(m_canvas);
    // A cut piece is drawn in full for each of its parts, with a clip that shows only the active
    // one, so glyph shapes and positions don't depend on the cut. An end that coincides with the
    // piece's own end stays open at 1e9, so ink reaching past the advance isn't lost. The saved
    // state must be restored below, so nothing in between may return.
    bool narrowed = !whole && canvas;
    if (narrowed) {
        double left = r.active_start == 0
                          ? -1e9
                          : r.x + font->text_width(usubstring(r.begin, r.begin + r.active_start));
        double right = r.begin + r.active_end >= r.end
                           ? 1e9
                           : r.x + font->text_width(usubstring(r.begin, r.begin + r.active_end));
        canvas->context().save_state();
        canvas->context().clip_rect({left, -1e9, right, 1e9});
    }
    int kind = style.underline_style;
    if (kind != 0) {
        // Only under the active part (a misspelled word inside a token), whatever the canvas
        // clips; its trailing blanks are left out.
        const float_color& u = style.underline_color;
        UnicodeFont* base = dynamic_cast<UnicodeFont*>(m_record.measuring_font);
        draw_underline(m_canvas, rgba_of(u), m_record.measuring_font,
                       std::floor(part_left(r, base)), std::floor(r.y),
                       std::ceil(part_right(r, base)), r.begin + r.active_start,
                       r.begin + r.active_end, (m_flags & text_draw_scaled) ? 1 : kind);
    }
    if (*r.begin == U'\t') {
        if (flags & text_draw_white_space) {
            double y = std::floor(r.y + font->size() / 2);
            m_canvas->draw_line({std::floor(r.x) + 1, y}, {std::ceil(r.right) - 1, y},
                                m_options.invisibles);
        }
    } else {
        // Visible blanks make the font draw character by character itself.
        font->draw_text_in_line(m_canvas, {r.x, r.y}, run, usubstring(m_line), text_color,
                                (flags & text_draw_white_space) != 0, m_options.invisibles);
    }
    if (narrowed)
        canvas->context().restore_state();
}

const Style& text_draw_context::drawn_style(const text_run& r) const {
    if (r.selected && m_options.find_highlight && m_options.find_highlight_style)
        return *m_options.find_highlight_style;
    return *r.style;
}

// Gathers the text for a whole group of runs when i reaches the end of the last group, then hands
// out each run's share of it. With "foo" cut into two parts and followed by "=>", m_line is
// "foo=>": both parts get [0,3) and the last run gets [3,5). The result lies in m_line and is good
// only until the next group is gathered.
usubstring text_draw_context::run_in_line(size_t i) {
    const text_run& r = m_runs[i];
    if (i >= m_line_end) {
        // The pieces that follow one another in the text on this row, in this run's font; the
        // parts of one piece (cut at misspellings and regions) follow it with the same text.
        UnicodeFont* font = font_for(drawn_style(r));
        m_line.clear();
        m_line_end = i;
        for (;;) {
            const text_run& n = m_runs[m_line_end];
            if (m_line_end == i || n.begin != m_runs[m_line_end - 1].begin)
                m_line.append(n.begin, n.end);
            if (++m_line_end == m_runs.size())
                break;
            const text_run& next = m_runs[m_line_end];
            bool same_piece = next.begin == n.begin && next.end == n.end && next.y == n.y;
            bool follows = next.y == n.y && next.position == n.position + (n.end - n.begin);
            if (!(same_piece || follows) || font_for(drawn_style(next)) != font)
                break;
        }
        m_line_at = 0;
        // Without this reset, a line feed run opening a group could match the same static address
        // from the group before and keep its old offset.
        m_line_piece = nullptr;
    }
    if (r.begin != m_line_piece) {
        m_line_piece = r.begin;
        m_line_piece_at = m_line_at;
        m_line_at += r.end - r.begin;
    }
    const char32_t* at = m_line.data() + m_line_piece_at;
    return usubstring(at, at + (r.end - r.begin));
}

void text_draw_context::draw_runs() {
    if (!m_canvas)
        return;
    m_line_end = 0;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        const text_run& r = m_runs[i];
        // Comes before the clip test on purpose: a run that isn't drawn must still move the offset
        // in m_line forward, or the runs after it would get the wrong text.
        usubstring run = run_in_line(i);
        // Runs of a long line far left or right of the clip show nothing (a glyph's ink reaches
        // beyond its advance by less than two lines' height).
        double reach = 2 * m_line_height;
        if (r.x > m_clip.x1 + reach || r.right < m_clip.x0 - reach)
            continue;
        uint32_t flags = m_flags;
        if (m_options.white_space_all || (m_options.white_space_selection && r.selected))
            flags |= text_draw_white_space;
        draw_run(r, drawn_style(r), flags, run);
    }
}

// --- indent guides and fold markers

void text_draw_context::draw_indent_guides() {
    if (!m_canvas || m_indent.empty())
        return;
    uint8_t f = m_options.indent_guide_flags;
    // Blank lines take the depth and counters of the first line below them that has text.
    for (size_t i = m_indent.size(); i-- > 0;) {
        if (!m_indent[i].blank || i + 1 == m_indent.size())
            continue;
        const indent_record& below = m_indent[i + 1];
        m_indent[i].depth = below.depth;
        std::copy(std::begin(below.counters), std::end(below.counters), m_indent[i].counters);
    }
    const uint16_t active = m_active_indent.indent_level;
    const uint16_t* active_counters = m_active_indent.level_counters;
    for (size_t i = 0; i < m_indent.size(); ++i) {
        const indent_record& r = m_indent[i];
        if (r.below || r.depth == 0 || !(r.indent_width > 0))
            continue;
        double top = r.y - m_padding_top;
        double bottom = top + r.height;
        if (bottom < m_clip.y0 || top > m_clip.y1)
            continue;
        const indent_record* above = i > 0 ? &m_indent[i - 1] : nullptr;
        // Only the levels whose x lies in the clip: a line can be tens of thousands deep.
        double w = r.indent_width;
        // With a tab width of 40, a clip from 100 to 300 and a depth of 20, first is 2 - 1 = 1 and
        // last is 8 + 1 = 9, so eight levels are visited instead of twenty.
        int64_t first = std::max<int64_t>(0, int64_t(std::floor(m_clip.x0 / w)) - 1);
        int64_t last = std::min<int64_t>(r.depth, int64_t(std::ceil(m_clip.x1 / w)) + 1);
        auto guide = [&](int64_t l, uint32_t color, bool dotted) {
            if (l < first || l >= last)
                return;
            // A guide starts 2 lower where the record above is not deep enough to have this level,
            // which leaves a small gap at the top of a block.
            double o = above && above->depth > l ? 0 : 2;
            double x = double(l) * w;
            if (dotted)
                m_canvas->draw_dotted_line({x, top + o}, {x, bottom}, color);
            else
                m_canvas->draw_line({x, top + o}, {x, bottom}, color);
        };
        if (f & indent_guide_draw_normal)
            for (int64_t l = first; l < last; ++l)
                guide(l, m_options.guide, (f & indent_guide_dotted_normal) != 0);
        if ((f & indent_guide_draw_active_stack) && active > 0) {
            // Stops at the first level whose counter differs, because deeper levels then belong to
            // another block. The counters hold 32 levels, which bounds the comparison.
            int64_t shared = std::min<int64_t>({active, r.depth, 32});
            for (int64_t l = 0; l < shared && r.counters[l] == active_counters[l]; ++l)
                guide(l, m_options.stack_guide, (f & indent_guide_dotted_active) != 0);
        }
        // Drawn last, over the normal and stack guides. With an active depth of 2, a line needs a
        // depth of at least 2 and equal counters at levels 0 and 1, and then gets the guide at
        // level 1.
        if ((f & indent_guide_draw_active) && active > 0 && r.depth >= active) {
            bool same = true;
            for (int l = 0; l < std::min<int>(active, 32); ++l)
                same = same && r.counters[l] == active_counters[l];
            if (same)
                guide(active - 1, m_options.active_guide,
                      (f & indent_guide_dotted_active_single) != 0);
        }
    }
}

namespace {

struct fold_images {
    int32_t small = -1;
    int32_t large = -1;
};

// A marker image is a translucent mask: an image that is missing or did not decode (the table
// then holds an opaque placeholder) draws no marker.
bool fold_image_usable(const texture_entry& e) {
    return e.levels[0].present() && !e.levels[0].opaque;
}

// A paint left fold markers out while their image was being read.
bool g_fold_markers_waiting = false;

fold_images& loaded_fold_images() {
    // Both images are requested the first time a marker is to be drawn, and the ids are kept for
    // the rest of the program.
    static fold_images images = [] {
        fold_images i;
        texture_table& table = texture_table::global();
        i.small = table.load("res://Packages/Theme - Default/common/fold.png");
        i.large = table.load("res://Packages/Theme - Default/common/fold_large.png");
        return i;
    }();
    return images;
}

} // namespace

// The fields are reserved width, image width, image height and the large flag. The limits are
// exclusive: size 27.9 gives a 17 by 7 image in a width of 22, and size 28 already gives 24 by 10
// in 30.
fold_marker_image fold_marker_image_for(double font_size) {
    if (font_size < 28)
        return {22, 17, 7, false};
    if (font_size < 44)
        return {30, 24, 10, false};
    if (font_size < 70)
        return {44, 36, 15, true};
    return {58, 48, 20, true};
}

bool take_fold_markers_waiting() {
    bool waiting = g_fold_markers_waiting;
    g_fold_markers_waiting = false;
    return waiting;
}

void text_draw_context::draw_fold_markers() {
    auto* canvas = dynamic_cast<px_canvas*>(m_canvas);
    UnicodeFont* font = dynamic_cast<UnicodeFont*>(m_record.measuring_font);
    if (!canvas || !font || m_fold_markers.empty() || (m_flags & text_draw_scaled))
        return;
    fold_marker_image image = fold_marker_image_for(font->size());
    const fold_images& images = loaded_fold_images();
    int32_t id = image.large ? images.large : images.small;
    texture_table& table = texture_table::global();
    texture_entry* entry = id > 0 ? table.entry(id) : nullptr;
    // Set before the return below, so that a paint that leaves the markers out still asks for
    // another one through take_fold_markers_waiting.
    if (entry && entry->pending_reads != 0)
        g_fold_markers_waiting = true;
    if (!entry || entry->pending_reads != 0 || !fold_image_usable(*entry))
        return;
    glyph_box eq = font->glyph_bounds(U'=');
    // Centres the image on the middle of the equals sign, measured from the text top. A sign from
    // 6 to 10 has its middle at 8, so an image 7 high starts at floor(8 - 3.5) = 4; a negative
    // result is held at 0.
    double m = (eq.y0 + eq.y1) / 2;
    double offset = std::floor(std::max(0.0, m - image.height / 2.0));
    for (const fold_marker_place& p : m_fold_markers) {
        // Centred in the reserved width and rounded to whole units: a place at 100 with width 22
        // and an image 17 wide gives 102.5, drawn at 103.
        double left = std::round(p.x + (p.width - image.width) / 2);
        double top = std::round(p.y + offset);
        canvas->context().draw_texture({left, top, left + image.width, top + image.height},
                                       make_tinted_texture_ref(m_options.fold_marker, id, table));
    }
}

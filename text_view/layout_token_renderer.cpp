/*
 * Draws the text view from the token storage's layout as a fixed sequence of layers. The draw pass
 * gathers the visible runs in one text_draw_context, paints what lies beneath the text, lets
 * region entries and brackets restyle the runs, and then draws the glyphs and the marks above
 * them. The gutter is a separate walk that hands its lines to a gutter_renderer and can collect
 * line highlight rectangles in the form the draw pass takes. Both choose the layout by
 * layout_index and do nothing without a storage.
 */
#include "layout_token_renderer.h"

#include <algorithm>
#include <cmath>

#include "default_gutter_renderer.h"
#include "geometry.h"
#include "layout_walks.h"
#include "measuring_font.h"
#include "region_draw_context.h"
#include "region_set.h"
#include "style.h"
#include "text_draw_context.h"
#include "token_storage.h"
#include "view_draw_settings.h"

namespace {

SP<TokenRenderer> make_layout_token_renderer(const token_renderer_params& params) {
    return make_sp<LayoutTokenRenderer>(params);
}

} // namespace

// Token renderers made through the factory after this call are of this class.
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

namespace {

// Red goes in the lowest byte and alpha in the highest, so opaque red is 0xff0000ff.
uint32_t rgba_of(const view_color& c) {
    rgba8 v = to_rgba8(c);
    return uint32_t(v.r) | uint32_t(v.g) << 8 | uint32_t(v.b) << 16 | uint32_t(v.a) << 24;
}

uint32_t rgba_of(const float_color& c) {
    return style_rgba(c.r, c.g, c.b, c.a);
}

// All four components at zero stand for a colour that is not set; opaque black has an alpha and so
// counts as a colour.
bool transparent(const float_color& c) {
    return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0;
}

// The first character of the line that holds `position` that is not a blank, TAB or line feed,
// looked for at most to the text's end or `limit` characters past the line start. Returns the
// position and whether the scan stopped at its limit instead.
std::pair<int64_t, bool> first_text_of_line(TokenStorage& storage, int64_t position) {
    // Bounds the work on a long run of blanks. Line feeds are skipped like blanks, so from an
    // empty line the scan goes on into the lines below until it meets text.
    constexpr int64_t limit = 4000;
    int32_t row = 0;
    storage.row_of(position, row);
    int64_t p = storage.find_row_start(row);
    int64_t end = std::min(storage.size(), p + limit);
    for (; p < end; ++p) {
        char32_t c = storage.char_at(p);
        if (c != U' ' && c != U'\t' && c != U'\n')
            return {p, false};
    }
    return {p, true};
}

} // namespace

void LayoutTokenRenderer::draw(Canvas* canvas, draw_flags flags, const layout_rect& clip,
                               vec2 origin, const RegionSet& selection,
                               const std::vector<region_draw_entry>& entries,
                               const SelectionRegion& bracket, const SelectionRegion& tag,
                               const SelectionRegion& tag_2, const ViewDrawSettings& settings,
                               std::vector<layout_rect>* line_highlight_rects) {
    TokenStorage* storage = m_params.storage;
    if (!storage)
        return;
    const scheme_view_styles& colors = settings.colors;
    const bool active = (flags & draw_active) != 0;
    const bool scaled = (flags & draw_scaled) != 0;
    const bool find = (flags & draw_find_highlight) != 0;
    // 1. The layout and the pass's context.
    uint32_t k = layout_index();
    uint32_t pass_flags = text_draw_fill_line_end | (scaled ? text_draw_scaled : 0);
    text_draw_context context(canvas, pass_flags, clip, storage->layout(k), storage->styler(),
                              settings.draw_debug != 0);
    context.set_layout_index(k);
    text_draw_options options;
    options.indent_guide_flags = settings.indent_guide_flags;
    options.white_space_all = settings.draw_white_space_all;
    options.white_space_selection = settings.draw_white_space_selection;
    options.find_highlight = find;
    options.find_highlight_style = colors.find_highlight;
    options.invisibles = rgba_of(colors.invisibles);
    options.guide = rgba_of(colors.guide);
    options.active_guide = rgba_of(colors.active_guide);
    options.stack_guide = rgba_of(colors.stack_guide);
    options.fold_marker = rgba_of(colors.fold_marker);
    options.misspelling = {colors.misspelling.r, colors.misspelling.g, colors.misspelling.b,
                           colors.misspelling.a};
    context.set_options(options);
    // 2. The text the clip shows.
    SelectionRegion visible = region_in_rect(clip);
    const uint8_t guides = settings.indent_guide_flags;
    // Holds only for a single empty region; with several carets, or with selected text, no active
    // indentation is set and the brackets get their contents style.
    const bool caret = selection.size() == 1 && selection[0].empty();
    // 3. The caret line's indentation, for the active guides.
    if (active && (guides & (indent_guide_draw_active | indent_guide_draw_active_stack)) && caret) {
        auto [p, at_limit] = first_text_of_line(*storage, selection[0].b);
        (void)at_limit;
        context.set_active_indent(indentation_at(*storage, k, p + 1));
    }
    // 4. Brackets and tags.
    struct bracket_tag_entry {
        const Style* style;
        SelectionRegion region;
    };
    std::vector<bracket_tag_entry> marks;
    if (active) {
        if (!bracket.empty()) {
            int64_t a = bracket.begin();
            int64_t b = bracket.end();
            int64_t c = caret ? selection[0].b : -1;
            // The caret counts as at a bracket on either side of either one. For a pair spanning 5
            // to 9, carets at 5, 6, 8 and 9 take the brackets style and a caret at 7 takes the
            // contents style.
            const Style* style = caret && (c == a || c == a + 1 || c == b - 1 || c == b)
                                     ? colors.brackets
                                     : colors.bracket_contents;
            // Only the two bracket characters are marked, each as a region one character long; the
            // text between them is left alone.
            marks.push_back({style, SelectionRegion(a, a + 1)});
            marks.push_back({style, SelectionRegion(b - 1, b)});
        }
        if (!tag.empty()) {
            marks.push_back({colors.tags, tag});
            if (!tag_2.empty())
                marks.push_back({colors.tags, tag_2});
        }
    }
    // 5. The text runs, lexed as far as the clip shows them. The walk starts a row above the clip
    // so that the first guide of the clip knows the line above it (tiles then join seamlessly);
    // the runs of that row are dropped.
    layout_walk_limits limits;
    limits.clip = clip;
    limits.clip.y0 -= storage->layout(k).line_height();
    walk_layout(*storage, k, limits, std::max(visible.a, visible.b), context);
    // 6. Token backgrounds.
    context.draw_backgrounds();
    // 7. Line highlight.
    if (line_highlight_rects && canvas) {
        // Filled after the token backgrounds and before the regions, so the highlight lies over
        // the former and under the latter.
        uint32_t c = rgba_of(active ? colors.line_highlight : colors.inactive_line_highlight);
        for (const layout_rect& r : *line_highlight_rects)
            canvas->fill_rect({r.x0, r.y0, r.x1, r.y1}, c);
    }
    // 8. Rulers.
    if (canvas && !settings.rulers.empty()) {
        // The rulers run from the top to the bottom of the whole content, not just of the clip,
        // and their x is floored, so 640.7 is drawn at 640.
        double bottom = std::floor(content_size().y + origin.y);
        for (float r : settings.rulers) {
            double x = std::floor(r);
            canvas->draw_dotted_line({x, 0}, {x, bottom}, rgba_of(colors.rulers));
        }
    }
    // 9. Region entries.
    const region_shape shape = region_shape_of(colors);
    // Owns the styles made for underlines until the pass returns; moving a pointer in here does
    // not move the style it points to.
    std::vector<std::unique_ptr<Style>> underline_styles;
    for (const region_draw_entry& e : entries) {
        if (!e.regions)
            continue;
        // Restyling changes the gathered runs and paints nothing yet, so it has to come before the
        // glyphs are drawn. Entries are applied in list order.
        if (e.style_text && e.style)
            context.restyle_runs(*e.regions, e.style);
        if (e.fill || e.outline) {
            rgba8 o = e.fill_color;
            uint32_t outline =
                uint32_t(o.r) | uint32_t(o.g) << 8 | uint32_t(o.b) << 16 | uint32_t(o.a) << 24;
            draw_regions(canvas, clip, visible, *e.regions, e.style, e.outline != 0, e.fill != 0,
                         scaled, outline, shape);
        }
        if (e.underline) {
            auto style = std::make_unique<Style>();
            // Bytes become fractions, so 51 turns into 0.2. The entry's underline value serves
            // both as the switch for this block and as the underline style.
            style->underline_color = {e.line_color.r / 255.0f, e.line_color.g / 255.0f,
                                      e.line_color.b / 255.0f, e.line_color.a / 255.0f};
            style->underline_style = e.underline;
            underline_regions(*storage, k, canvas, clip, visible, *e.regions, *style, scaled);
            underline_styles.push_back(std::move(style));
        }
    }
    // 10. Indent guides.
    if (guides &
        (indent_guide_draw_normal | indent_guide_draw_active | indent_guide_draw_active_stack)) {
        // Blank lines at the bottom of the clip need the indentation of the next line with text,
        // which may lie below it. The scan starts at the end of the visible text, and the flag
        // tells the context when no text was found within the limit.
        auto [p, at_limit] = first_text_of_line(*storage, std::max(visible.a, visible.b));
        context.add_indent_below(indentation_at(*storage, k, p), at_limit);
        context.draw_indent_guides();
    }
    // 11. The selection.
    {
        // Find highlighting wins over the active state for the style and the outline alike. Where
        // the outline comes from a style that is null, its colour is 0.
        const Style* style = find     ? colors.find_highlight
                             : active ? colors.selection
                                      : colors.inactive_selection;
        uint32_t outline =
            find ? (colors.find_highlight ? rgba_of(colors.find_highlight->foreground) : 0)
            : active
                ? rgba_of(colors.selection_border)
                : (colors.inactive_selection ? rgba_of(colors.inactive_selection->background) : 0);
        draw_regions(canvas, clip, visible, selection, style, true, true, scaled, outline, shape);
    }
    // 12. Brackets and tags that recolour their text.
    for (const bracket_tag_entry& m : marks) {
        // A mark with a text colour restyles its runs here, after the region entries have done so;
        // one without is left for the underline step. The two tests exclude each other, so no mark
        // gets both.
        if (m.style && !transparent(m.style->foreground)) {
            RegionSet one(m.region);
            context.restyle_runs(one, m.style);
        }
    }
    // 13. Selected runs.
    context.mark_selected_runs(selection);
    // 14. Glyphs.
    context.draw_runs();
    // 15. Marks of empty regions.
    for (const region_draw_entry& e : entries) {
        // A second loop over the entries, as these marks go on top of the glyphs while the fills
        // above had to go beneath them.
        if (e.draw_empty && e.regions) {
            rgba8 c = e.line_color;
            uint32_t color =
                uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
            draw_empty_region_marks(canvas, visible, *e.regions, color, e.empty_as_overwrite != 0);
        }
    }
    // 16. Fold markers.
    if (!scaled)
        context.draw_fold_markers();
    // 17. Bracket and tag underlines.
    for (const bracket_tag_entry& m : marks) {
        if (m.style && transparent(m.style->foreground) && m.style->underline_style != 0) {
            RegionSet one(m.region);
            underline_regions(*storage, k, canvas, clip, visible, one, *m.style, scaled);
        }
    }
}

// Supplies the storage and layout index to the free function of the same name. The leading :: is
// needed: inside the class the bare name finds this member and the lookup stops there.
void LayoutTokenRenderer::draw_regions(Canvas* canvas, const layout_rect& clip,
                                       const SelectionRegion& visible, const RegionSet& set,
                                       const Style* style, bool outline, bool fill, bool scaled,
                                       uint32_t outline_color, const region_shape& shape) {
    if (!m_params.storage)
        return;
    ::draw_regions(*m_params.storage, layout_index(), canvas, clip, visible, set, style, outline,
                   fill, scaled, outline_color, shape);
}

void LayoutTokenRenderer::draw_empty_region_marks(Canvas* canvas, const SelectionRegion& visible,
                                                  const RegionSet& set, uint32_t color,
                                                  bool overwrite) {
    ::draw_empty_region_marks(*this, canvas, visible, set, color, overwrite);
}

void LayoutTokenRenderer::draw_gutter(Canvas* canvas, gutter_renderer& lines,
                                      const layout_rect& clip,
                                      const std::vector<int64_t>& highlight_lines,
                                      const std::vector<int64_t>& number_lines,
                                      std::vector<layout_rect>* line_highlight_rects) {
    TokenStorage* storage = m_params.storage;
    if (!storage)
        return;
    uint32_t k = layout_index();
    // Sorted copies, searched by binary search: with 10^5 carets a linear search per line would
    // cost carets x lines per paint.
    std::vector<int64_t> highlighted(highlight_lines);
    std::vector<int64_t> numbered(number_lines);
    std::sort(highlighted.begin(), highlighted.end());
    std::sort(numbered.begin(), numbered.end());
    const float margin = lines.margin_width();
    const float column = lines.column_right();
    const double width = clip.x1 - clip.x0;
    walk_gutter_lines(*storage, k, clip, [&](const gutter_line& l) {
        // Leaves out lines that begin below the clip and lines without height. The return ends
        // only this callback, not the walk.
        if (l.top > clip.y1 || !(l.bottom > l.top))
            return;
        // The search is for exact positions, so the caller's lists must hold line starts; a caret
        // position in the middle of a line would match nothing.
        int64_t start = std::min(l.begin, l.end);
        bool full = std::binary_search(highlighted.begin(), highlighted.end(), start);
        // The full highlight takes precedence: a line in both lists is passed on with full set and
        // number unset.
        bool number = !full && std::binary_search(numbered.begin(), numbered.end(), start);
        // The rectangle starts past the gutter's margin and column and ends one unit above the
        // line's bottom, so a line from 40 to 60 is highlighted from 40 to 59.
        if (full && line_highlight_rects)
            line_highlight_rects->push_back({double(margin + column), l.top, width, l.bottom - 1});
        lines.draw_line(canvas, l.text_top, l.top, l.bottom, static_cast<int32_t>(l.row), full,
                        number, start);
    });
}

// Compares each record's depth with its neighbours to find where a block opens. An open block's
// button takes the y of the line above but the position of the block's first line, whereas a
// folded record is reported at its own y and position.
void LayoutTokenRenderer::fold_button_lines(const layout_rect& r,
                                            std::vector<fold_button_place>& out) {
    TokenStorage* storage = m_params.storage;
    if (!storage)
        return;
    std::vector<fold_line> records = fold_lines(*storage, layout_index(), r);
    for (size_t i = 0; i < records.size(); ++i) {
        const fold_line& f = records[i];
        if (f.folded) {
            out.push_back({f.y, f.position, 1});
            continue;
        }
        // The first and last records lack a neighbour and serve only to judge the ones beside
        // them. Folded records are handled before this test, so they are reported even at the
        // ends.
        if (i == 0 || i + 1 == records.size())
            continue;
        const fold_line& previous = records[i - 1];
        const fold_line& next = records[i + 1];
        // Depths 0, 1, 1 put a button on the first line. Depths 0, 1, 0 put none, since the deeper
        // part is a single line.
        if (f.depth > previous.depth && f.depth <= next.depth) {
            size_t n = out.size();
            // The line above may already have a button, for instance because it is folded itself.
            // The y values are copies from the same record, so comparing them exactly is enough.
            bool placed =
                (n >= 1 && out[n - 1].y == previous.y) || (n >= 2 && out[n - 2].y == previous.y);
            if (!placed)
                out.push_back({previous.y, f.position, 0});
        }
    }
}

// What a view hands its renderer per paint: bracket and tag matches, the drawn named region sets
// with their colours, the other occurrences of the selected word, and the gutter's icons and
// marked lines.

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "interned_string_set.h"
#include "log.h"
#include "measuring_font.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_renderer.h"
#include "token_storage.h"
#include "view_draw_settings.h"
#include "view_services.h"

namespace {

ViewStyleServices* g_style_services = nullptr;
ViewTextureTable* g_texture_table = nullptr;
ViewEditingServices* g_editing_services = nullptr;
// Whether a view has found the hook empty where it needed it since the hook was last set: the
// error is logged once, not on every paint. The style services are not among them: test programs
// and headless tools leave them empty on purpose (their views draw unstyled), and the editor's
// wiring reports them itself.
bool g_texture_table_missing_logged = false;
bool g_editing_services_missing_logged = false;

void log_missing_hook(bool& logged, const char* hook) {
    if (logged)
        return;
    logged = true;
    log_line() << "error: " << hook << " is not installed";
}

// The hooks at the places a view needs them; an empty one is an error in the log.
ViewTextureTable* needed_texture_table() {
    if (!g_texture_table)
        log_missing_hook(g_texture_table_missing_logged,
                         "the view texture table (gutter icons are not drawn)");
    return g_texture_table;
}
ViewEditingServices* needed_editing_services() {
    if (!g_editing_services)
        log_missing_hook(g_editing_services_missing_logged,
                         "the view editing services (tags and selected words are not matched)");
    return g_editing_services;
}

// Icon resource paths to texture ids, for the whole process; never shrinks.
std::unordered_map<std::string, int32_t>& icon_texture_cache() {
    static std::unordered_map<std::string, int32_t> cache;
    return cache;
}

const SelectionRegion no_region(0, 0, -1.0);
// Bracket and tag searches look no further from the caret.
constexpr int64_t bracket_distance = 4000;
constexpr int64_t tag_distance = 40000;
// The longest selection whose other occurrences are highlighted.
constexpr int64_t longest_selected_word = 4000;
// Selected-word matches: lines longer than this are searched only in the columns a paint shows,
// when the paint shows no more rows than the second.
constexpr int64_t long_line = 2000;
constexpr int32_t max_rows_narrowed = 1000;

view_color mix(const view_color& x, float wx, const view_color& y, float wy) {
    return {x.r * wx + y.r * wy, x.g * wx + y.g * wy, x.b * wx + y.b * wy, x.a * wx + y.a * wy};
}

// The colours of a style through the services; without them, those of a default style (opaque
// black text on nothing).
view_color foreground_of(const Style* style) {
    if (style && g_style_services)
        return g_style_services->foreground(*style);
    return {0, 0, 0, 1};
}

view_color background_of(const Style* style) {
    if (style && g_style_services)
        return g_style_services->background(*style);
    return {};
}

// The colour-scheme icon callback: the view was kept alive for it. It is told whenever the reads
// are over, also when they failed; the reference is dropped in every case (a failed icon would
// otherwise keep the view and its buffer for ever).
void on_region_icon_loaded(uint32_t id, void* user) {
    auto* view = static_cast<TextBufferView*>(user);
    if (g_texture_table && g_texture_table->pending_reads(static_cast<int32_t>(id)) == 0)
        view->changed_listeners.fire();
    view->release();
}

// A gutter renderer that draws nothing, for renderers without a gutter of their own.
class plain_gutter_renderer final : public gutter_renderer {
public:
    plain_gutter_renderer(float margin, float column) : m_margin(margin), m_column(column) {}
    void draw_line(Canvas*, double, double, double, int32_t, bool, bool, int64_t) override {}
    float margin_width() const override { return m_margin; }
    float column_right() const override { return m_column; }

private:
    float m_margin;
    float m_column;
};

} // namespace

rgba8 to_rgba8(const view_color& c) {
    auto byte = [](float v) {
        float scaled = std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f;
        return static_cast<uint8_t>(scaled);
    };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

void set_view_style_services(ViewStyleServices* services) {
    g_style_services = services;
}
ViewStyleServices* view_style_services() {
    return g_style_services;
}
void set_view_texture_table(ViewTextureTable* table) {
    g_texture_table = table;
    g_texture_table_missing_logged = false;
}
ViewTextureTable* view_texture_table() {
    return g_texture_table;
}
void set_view_editing_services(ViewEditingServices* services) {
    g_editing_services = services;
    g_editing_services_missing_logged = false;
}
ViewEditingServices* view_editing_services() {
    return g_editing_services;
}

void forget_icon_textures() {
    icon_texture_cache().clear();
}

// --- the renderer's drawing, until the drawing pass exists
// -----------------------------------------

void TokenRenderer::draw(Canvas*, draw_flags, const layout_rect& clip, vec2, const RegionSet&,
                         const std::vector<region_draw_entry>&, const SelectionRegion&,
                         const SelectionRegion&, const SelectionRegion&, const ViewDrawSettings&,
                         std::vector<layout_rect>*) {
    // The text is lexed as far as it is shown, and no further.
    if (m_params.storage)
        m_params.storage->tokenize_up_to(region_in_rect(clip).end());
}

void TokenRenderer::draw_gutter(Canvas*, gutter_renderer&, const layout_rect&,
                                const std::vector<int64_t>&, const std::vector<int64_t>&,
                                std::vector<layout_rect>*) {}

std::unique_ptr<gutter_renderer>
TokenRenderer::make_gutter_renderer(const default_gutter_params& params) {
    float margin = params.settings ? static_cast<float>(params.settings->margin) + 1.0f : 1.0f;
    bool fold_buttons = params.settings && params.settings->fold_buttons;
    float column =
        static_cast<float>(params.gutter_width) + 13.0f + (fold_buttons ? 0.0f : 1.0f) - 1.0f;
    return std::make_unique<plain_gutter_renderer>(margin, column);
}

// --- the text -----------------------------------------------------------------------------------

int64_t TextBufferView::line_start_of(int64_t position) const {
    // By the line ends before the position: counting its column would walk a long line.
    int32_t row = 0;
    buffer->storage().row_of(position, row);
    return buffer->storage().find_row_start(row);
}

std::vector<SelectionRegion> TextBufferView::text_in_rect(const layout_rect& r) {
    // From the position at the top-left corner to the one at the bottom-right corner (whole tree
    // nodes could be the whole of a long line).
    int64_t a = text_point_at_layout({r.x0, r.y0});
    int64_t b = text_point_at_layout({r.x1 + 1.0, r.y1});
    if (a > b)
        std::swap(a, b);
    std::vector<SelectionRegion> pieces;
    const token_renderer_params& p = renderer->params();
    TokenStorage& storage = buffer->storage();
    // Rows by their line ends before the positions (a column would walk a long line).
    int32_t row_a = 0;
    int32_t row_b = 0;
    storage.row_of(a, row_a);
    storage.row_of(b, row_b);
    // Wrapped rows are shown whole; so are short lines, and lines by the thousand (folds).
    if ((p.word_wrap && p.wrap_width > 0) || row_b - row_a > max_rows_narrowed) {
        pieces.push_back(SelectionRegion(a, b, -1.0));
        return pieces;
    }
    // Of an unwrapped line longer than that only the columns between the rectangle's edges.
    const uint32_t k = renderer->layout_index();
    for (int32_t row = row_a; row <= row_b; ++row) {
        int64_t line_begin = std::max(a, storage.find_row_start(row));
        int64_t line_end = row < row_b ? storage.find_row_start(row + 1) : b;
        line_end = std::min(line_end, b);
        if (line_end - line_begin > long_line) {
            double y = storage.layout_point(k, line_begin).y;
            line_begin = std::max(line_begin, text_point_at_layout({r.x0, y}));
            line_end = std::min(line_end, text_point_at_layout({r.x1 + 1.0, y}));
        }
        if (line_begin <= line_end)
            pieces.push_back(SelectionRegion(line_begin, line_end, -1.0));
    }
    return pieces;
}

const TextBufferView::caret_matches& TextBufferView::matches_around_caret() {
    TokenStorage& storage = buffer->storage();
    const RegionSet& sel = selection->selection;
    const bool caret = sel.size() == 1 && sel[0].empty();
    const int64_t p = caret ? sel[0].b : 0;
    caret_matches_key key;
    key.storage = &storage;
    key.serial = storage.serial();
    key.syntax = storage.syntax();
    key.change_count = buffer->change_count();
    key.size = storage.size();
    key.caret = caret ? p : -1;
    key.flags = uint32_t(draw.match_brackets) | uint32_t(draw.match_brackets_content) << 1 |
                uint32_t(draw.match_tags) << 2;
    key.kinds = int32_t(buffer->bracket_kinds());
    if (m_matches_known && key == m_matches_key)
        return m_matches;

    // Brackets around the caret: with "match_brackets_content" off only when the caret touches
    // one of them.
    caret_matches found{no_region, no_region, no_region};
    if (draw.match_brackets && caret) {
        SelectionRegion pair =
            buffer->find_enclosing_brackets(p, buffer->bracket_kinds(), bracket_distance);
        int64_t a = pair.begin();
        int64_t b = pair.end();
        if (!pair.empty() &&
            (draw.match_brackets_content || p == a || p == a + 1 || p == b - 1 || p == b))
            found.bracket = SelectionRegion(a, b, -1.0);
    }

    // The tag pair around a caret inside a tag.
    if (draw.match_tags && caret && storage.score_selector(p, substring("meta.tag")) != 0 &&
        needed_editing_services()) {
        if (!g_editing_services->find_matching_tags(*buffer, p, tag_distance, found.tag,
                                                    &found.tag_2, false)) {
            found.tag = no_region;
            found.tag_2 = no_region;
        }
    }
    m_matches = found;
    m_matches_key = key;
    m_matches_known = true;
    return m_matches;
}

void TextBufferView::draw_text(Canvas* canvas, const layout_rect& rect, bool active,
                               std::vector<layout_rect>* line_highlight_rects) {
    TokenStorage& storage = buffer->storage();
    const RegionSet& sel = selection->selection;
    const caret_matches matches = matches_around_caret();
    const SelectionRegion& bracket = matches.bracket;
    const SelectionRegion& tag = matches.tag;
    const SelectionRegion& tag_2 = matches.tag_2;

    // The named region sets, in map order.
    const bool scaled = zoom_level != 1.0f;
    std::vector<region_draw_entry> entries;
    // Copies of scope styles with the colours the regions are drawn in; alive until the draw ends.
    std::vector<std::shared_ptr<Style>> temporary_styles;
    for (const auto& [key, set] : selection->regions) {
        if (!set.scope)
            continue;
        substring scope = interned_string_set::record_text(set.scope);
        uint32_t f = set.flags;
        if ((scope.empty() && !(f & region_highlight_style)) || (f & region_hidden) ||
            set.regions.size() == 0 || (scaled && (f & region_hide_scaled)))
            continue;
        region_draw_entry e;
        bool style_from_scope = false;
        if (f & region_highlight_style) {
            e.style = draw.highlight_style;
            e.fill_color = e.line_color = to_rgba8(foreground_of(draw.highlight_style));
        } else {
            const Style* style = storage.style_for_scope_string(scope);
            view_color foreground = foreground_of(style);
            view_color own_background = background_of(style);
            view_color background = own_background.a == 0 ? draw.background : own_background;
            if (scope.starts_with(substring("region."))) {
                e.fill_color = e.line_color = to_rgba8(foreground);
            } else {
                if (own_background.a == 0)
                    std::swap(foreground, background);
                e.fill_color = e.line_color = to_rgba8(background);
                if (!(f & region_no_fill))
                    e.fill_color = to_rgba8(mix(own_background, 0.75f, draw.background, 0.25f));
                style_from_scope = true;
            }
            e.style = style;
            if (g_style_services) {
                temporary_styles.push_back(
                    g_style_services->make_style(style, foreground, background));
                e.style = temporary_styles.back().get();
            }
        }
        e.fill = scaled || !(f & region_no_fill);
        e.style_text = e.fill && style_from_scope;
        e.draw_empty = (f & (region_draw_empty | region_draw_empty_as_overwrite)) != 0;
        e.empty_as_overwrite = (f & region_draw_empty_as_overwrite) != 0;
        e.outline = !(f & region_no_outline);
        e.underline = (f & region_squiggly_underline)   ? 2
                      : (f & region_stippled_underline) ? 3
                      : (f & region_solid_underline)    ? 1
                                                        : 0;
        e.regions = &set.regions;
        entries.push_back(e);
    }

    // The other occurrences of a selected whole word, unless find results are shown.
    RegionSet word_matches;
    if (draw.match_selection && !selection->find_named_regions(substring("find"))) {
        ustring pattern;
        if (sel.size() == 1 && sel[0].size() >= 1 && sel[0].size() <= longest_selected_word &&
            needed_editing_services()) {
            int64_t lo = sel[0].begin();
            int64_t hi = sel[0].end();
            usubstring separators(buffer->word_separators());
            if ((g_editing_services->classify_point(*this, separators, lo) & point_word_start) &&
                g_editing_services->find_by_class(*this, lo, true, point_word_end | point_line_end,
                                                  separators) == hi) {
                pattern =
                    U"\\b" + g_editing_services->regex_escape(storage.substr(lo, hi)) + U"\\b";
            }
        }
        if (pattern != selection->match_pattern) {
            selection->match_pattern = std::move(pattern);
            selection->match_dirty = 1;
        }
        if (!selection->match_pattern.empty()) {
            std::vector<SelectionRegion> shown = text_in_rect(rect);
            const RegionSet& matches = selection->match_selection_regions(shown);
            for (const SelectionRegion& m : matches) {
                if (!sel.contains(m))
                    word_matches.append_unmerged(m);
            }
            if (word_matches.size() != 0) {
                region_draw_entry e;
                e.style = draw.highlight_style;
                e.fill_color = e.line_color = to_rgba8(foreground_of(draw.highlight_style));
                e.outline = 1;
                e.fill = scaled;
                e.regions = &word_matches;
                entries.push_back(e);
            }
        }
    }

    draw_flags flags = (active ? draw_active : draw_none) |
                       (overwrite ? draw_overwrite : draw_none) |
                       (find_highlight ? draw_find_highlight : draw_none) |
                       (std::fabs(zoom_level - 1.0f) > 0.001f ? draw_scaled : draw_none);
    renderer->draw(canvas, flags, rect, viewport_size, sel, entries, bracket, tag, tag_2, draw,
                   line_highlight_rects);
}

// --- the gutter ---------------------------------------------------------------------------------

void TextBufferView::draw_gutter(Canvas* canvas, const layout_rect& gutter_rect,
                                 const layout_rect& text_rect, bool line_numbers, bool active,
                                 std::vector<layout_rect>* line_highlight_rects) {
    std::vector<gutter_icon> icons;
    if (!text_rect.empty()) {
        SelectionRegion shown = renderer->region_in_rect(text_rect);
        int64_t A = shown.begin();
        int64_t B = shown.end();
        std::vector<int64_t> lines;
        for (const auto& [key, set] : selection->regions) {
            if (!set.scope || !set.icon)
                continue;
            lines.clear();
            // Regions are sorted by their lower ends: start at the first one at or after A.
            const std::vector<SelectionRegion>& regions = set.regions.regions();
            auto first =
                std::lower_bound(regions.begin(), regions.end(), A,
                                 [](const SelectionRegion& r, int64_t v) { return r.begin() < v; });
            for (auto it = first; it != regions.end() && it->begin() <= B; ++it) {
                int64_t lo = it->begin();
                if (lo < B || it->empty())
                    lines.push_back(line_start_of(lo));
            }
            if (lines.empty())
                continue;
            gutter_icon icon = region_icon(set.icon, set.scope);
            if (!g_texture_table || g_texture_table->pending_reads(icon.texture) != 0)
                continue;
            // Ordered by line; the icons already listed come first on a line.
            for (int64_t line : lines) {
                icon.line = line;
                auto at =
                    std::upper_bound(icons.begin(), icons.end(), line,
                                     [](int64_t v, const gutter_icon& g) { return v < g.line; });
                icons.insert(at, icon);
            }
        }
    }

    std::vector<int64_t> highlighted;
    std::vector<int64_t> selected;
    const RegionSet& sel = selection->selection;
    for (const SelectionRegion& r : sel) {
        if (r.empty())
            (draw.highlight_line ? highlighted : selected).push_back(line_start_of(r.b));
    }
    // In overwrite mode (as "inverse_caret_state" flips it) the last selected character's line.
    const bool last_character = (overwrite != 0) != (draw.inverse_caret_state != 0);
    for (const SelectionRegion& r : sel) {
        if (r.empty())
            continue;
        selected.push_back(line_start_of(last_character && r.a < r.b ? r.b - 1 : r.b));
    }

    default_gutter_params params;
    params.gutter_width = renderer->gutter_width(line_numbers);
    params.line_numbers = line_numbers;
    params.active = active;
    params.settings = &draw;
    params.font = draw.fonts[0];
    params.icons = &icons;
    std::unique_ptr<gutter_renderer> lines = renderer->make_gutter_renderer(params);
    renderer->draw_gutter(canvas, *lines, gutter_rect, highlighted, selected, line_highlight_rects);
}

gutter_icon TextBufferView::region_icon(const unsigned char* icon, const unsigned char* scope) {
    substring name = interned_string_set::record_text(icon);
    std::string path = "res://";
    if (name.view().find('/') != std::string_view::npos) {
        path += name.view();
    } else {
        path += "Packages/Theme - Default/common/";
        path += name.view();
        path += ".png";
    }
    gutter_icon out;
    auto& cache = icon_texture_cache();
    auto found = cache.find(path);
    if (found != cache.end()) {
        out.texture = found->second;
    } else if (needed_texture_table()) {
        // Held for the callback, which drops it.
        add_ref();
        int32_t id = g_texture_table->load(path.c_str(), on_region_icon_loaded, this);
        // No read was started (no callback will come).
        if (id < 0)
            release();
        cache.emplace(std::move(path), id);
        out.texture = id;
    }
    const Style* style =
        scope ? buffer->storage().style_for_scope_string(interned_string_set::record_text(scope))
              : nullptr;
    out.tint = to_rgba8(foreground_of(style));
    return out;
}

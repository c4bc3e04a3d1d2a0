/*
 * Keeps one view's picture of a text buffer in step with its settings, folds and viewport, and
 * answers geometry, status and saved-state requests from it. Settings flow in one direction:
 * apply_settings parses the layer into `draw`, sets the storage's syntax and styler, then drops
 * the renderer and acquires one that fits the new layout. The geometry methods ask that renderer
 * for its layout index or content size and leave position lookups to the buffer's token storage.
 * Folds are replaced as whole objects, because renderers are matched to views by the identity of
 * their fold data. Saving writes plain values; restoring applies settings and zoom at once but
 * leaves selection, named regions and scroll position to the buffer's load callbacks.
 */
#include "text_buffer_view.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "atom_table.h"
#include "font_factory.h"
#include "measuring_font.h"
#include "named_event.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "token_storage.h"
#include "value.h"
#include "view_services.h"
#include "work_queue.h"

namespace {

// While this is null, make_token_renderer builds a plain TokenRenderer. A change affects only
// renderers made afterwards; existing ones stay in use until their views reset them.
token_renderer_factory g_renderer_factory = nullptr;

// A missing font counts as zero width, so the scroll limits still work for a view made without a
// font factory.
double char_advance(MeasuringFont* font, char32_t c) {
    return font ? static_cast<double>(font->char_width(c)) : 0.0;
}

// Saved positions lie within +-2^53: far beyond any text, exact as a double, and far enough from
// the int64 limits that edits can move a region restored beyond the text without overflowing.
constexpr int64_t max_saved_position = int64_t{1} << 53;

// A saved number as a text position: integers within the bound as they are, finite reals within
// it truncated toward zero; anything else (NaN, infinities, 1e400 read as infinity, huge values) is
// not a position.
bool position_from_value(const value& v, int64_t& out) {
    if (v.is_integer()) {
        int64_t p = v.as_int64();
        if (p < -max_saved_position || p > max_saved_position)
            return false;
        out = p;
        return true;
    }
    if (!v.is_real())
        return false;
    double d = v.as_double();
    constexpr auto bound = static_cast<double>(max_saved_position);
    // This test must come before the cast below, because converting a double outside the int64
    // range is undefined. Truncation turns 7.9 into 7 and -0.5 into 0, so a real just below zero
    // still passes a caller's later check for negative positions.
    if (!std::isfinite(d) || d < -bound || d > bound)
        return false;
    out = static_cast<int64_t>(d);
    return true;
}

} // namespace

void set_token_renderer_factory(token_renderer_factory factory) {
    g_renderer_factory = factory;
}

SP<TokenRenderer> make_token_renderer(const token_renderer_params& params) {
    return g_renderer_factory ? g_renderer_factory(params) : make_sp<TokenRenderer>(params);
}

// --- construction and settings -----------------------------------------------------------------

TextBufferView::TextBufferView(SP<TextBuffer> shown, FontFactory* fonts)
    : id(next_text_object_id()), font_factory(fonts), buffer(std::move(shown)) {
    // Until its settings are read a view measures with the factory's "#Null" font.
    if (font_factory)
        std::fill(std::begin(draw.fonts), std::end(draw.fonts),
                  font_factory->get_font(substring("#Null"), 10.0f, 0));
    // The selection state has to exist before acquire_renderer runs, since that reads
    // selection->folds both to compare with other views and to fill the parameters of a new
    // renderer.
    selection = buffer->add_selection_state();
    buffer->attach_view(this);
    acquire_renderer();
    // An edited colour scheme or syntax file: the view takes its colours and syntax again.
    add_named_event_listener(this, substring("reload_file_settings"),
                             [this](const value&) { apply_settings(); });
}

// The listeners registered with `this` as owner are removed here, as their callbacks capture the
// bare pointer. Detaching from the buffer comes before the members are released, so that another
// view searching buffer->views() for a renderer to share cannot come across a half-destroyed one.
TextBufferView::~TextBufferView() {
    remove_named_event_listeners(this);
    buffer->remove_listeners(this);
    buffer->detach_view(this);
    // A renderer is created with the bare address of the buffer's storage, so this view gives up
    // its reference while it still holds the buffer.
    renderer.reset();
    if (view_settings)
        view_settings->remove_change_listener(this);
    selection.reset();
}

void TextBufferView::set_settings(SP<settings> layer) {
    if (layer == view_settings)
        return;
    // The listener moves with the layer: left on the old one, it would go on calling
    // apply_settings for a layer the view no longer reads. Passing null just detaches; `draw` and
    // the renderer keep what they last took.
    if (view_settings)
        view_settings->remove_change_listener(this);
    view_settings = std::move(layer);
    if (!view_settings)
        return;
    view_settings->add_change_listener(this, [this] { apply_settings(); });
    apply_settings();
}

// The order matters. The buffer and `draw` read their keys first, the syntax and scheme are looked
// up by the paths now in `draw`, automatic wrapping needs the resulting syntax, and the renderer
// comes last because its parameters are copied from the finished `draw`.
void TextBufferView::apply_settings() {
    if (!view_settings)
        return;
    buffer->apply_settings(view_settings);
    // Taken before read_settings overwrites the flag, so that the end of the method can tell
    // wrapping being switched on from wrapping that was on already.
    bool was_wrapping = draw.word_wrap != 0;
    draw.read_settings(*view_settings, font_factory);
    apply_syntax_and_scheme();
    // "auto" wrapping follows the syntax the view now has, once it is compiled (its main scope
    // is not known before).
    if (draw.word_wrap_auto) {
        SyntaxLexer* syntax = buffer->storage().syntax();
        if (syntax && syntax->is_compiled() && syntax->main_scope())
            draw.wrap_for_syntax(syntax->main_scope()->text());
    }
    reset_renderer();
    // Text that has just become wrapped is shown from its left edge, so a horizontal offset left
    // from unwrapped lines is dropped while the vertical one is kept.
    if (draw.word_wrap && !was_wrapping && viewport_position.x != 0)
        set_viewport_position({0, viewport_position.y}, true);
    // The posted function holds a counted reference, which keeps the view alive until the queue
    // has run it. Listeners therefore hear of the change after this call has returned, not in the
    // middle of it.
    SP<TextBufferView> self(this);
    ui_work_queue.post_function([self] { self->changed_listeners.fire(); }, 0);
}

// An empty syntax path, or a lookup that yields nothing, leaves the storage's syntax as it is.
// Without style services, nothing changes at all.
void TextBufferView::apply_syntax_and_scheme() {
    ViewStyleServices* services = view_style_services();
    if (!services)
        return;
    TokenStorage& storage = buffer->storage();
    if (!draw.syntax_path.empty()) {
        // A syntax the text already waits for comes when the reader has compiled it; set here,
        // it would be compiled on this thread first.
        SP<SyntaxLexer> syntax = services->get_syntax(draw.syntax_path);
        if (syntax && syntax.get() != buffer->syntax_to_follow())
            storage.set_syntax(std::move(syntax));
    }
    SP<StyleCache> styler = services->get_styler(draw.color_scheme_path);
    if (!styler)
        return;
    StyleCache* current = storage.styler();
    // Views on one buffer share its storage and so its styler. An equivalent scheme in another
    // object does not replace the current one, which spares the storage a needless change; this
    // view still takes its own colours from the styler it looked up.
    if (styler.get() != current && (!current || !services->same_scheme(*styler, *current)))
        storage.set_styler(styler);
    scheme_view_styles styles = services->view_styles(*styler);
    draw.highlight_style = styles.highlight;
    draw.background = styles.background;
    draw.colors = styles;
    draw.scheme = std::move(styler);
}

// --- viewport and geometry ---------------------------------------------------------------------

double TextBufferView::line_height() const {
    double h = draw.fonts[0] ? static_cast<double>(draw.fonts[0]->height()) : 0.0;
    // The lower bound of 1 keeps the height positive even without a font or with negative
    // paddings. With paddings of 1 and 2 and a font height of 15, a line is 18 high.
    return std::max(1.0, draw.line_padding_top + h + draw.line_padding_bottom);
}

void TextBufferView::set_viewport_position(vec2 position, bool animate) {
    if (position == viewport_position)
        return;
    // Equal target and shown positions mean the view is at rest. With a line height of 18, a step
    // of 19 from rest jumps and a step of 20 keeps the caller's choice. While the two differ, even
    // a small step keeps the `animate` flag it was given.
    if (viewport_position == shown_position) {
        vec2 d = position - viewport_position;
        // A short step from rest is never animated.
        if (std::hypot(d.x, d.y) <= line_height() + 1)
            animate = false;
    }
    viewport_position = position;
    if (viewport_listener)
        viewport_listener(position, animate);
}

void TextBufferView::set_viewport_width(float width) {
    if (width == text_width)
        return;
    text_width = width;
    // The width enters the layout only as a fallback wrap width. With wrapping off or a fixed wrap
    // width, the renderer in use still fits and is kept.
    if (draw.word_wrap && draw.wrap_width == 0)
        reset_renderer();
}

// Horizontally the limit leaves room for two M widths after the longest line: content 800 wide in
// a viewport of 500 with an M of 8 gives 316. Vertically, content 1000 high with lines of 20 and a
// viewport of 300 gives 980 with scroll_past_end and 700 without. Until the viewport has a height,
// the limit without scroll_past_end is 0.
vec2 TextBufferView::scroll_limit() {
    vec2 content = renderer->content_size();
    double m = char_advance(draw.fonts[0], U'M');
    vec2 limit;
    limit.x = std::max(0.0, content.x - viewport_size.x + 2 * m);
    if (draw.scroll_past_end)
        limit.y = std::max(0.0, content.y - line_height());
    else
        limit.y = viewport_size.y == 0 ? 0.0 : std::max(0.0, content.y - viewport_size.y);
    return limit;
}

vec2 TextBufferView::content_scroll_limit() {
    vec2 content = renderer->content_size();
    double m = char_advance(draw.fonts[0], U'M');
    return {std::max(0.0, content.x - viewport_size.x + 2 * m),
            std::max(0.0, content.y - viewport_size.y)};
}

int64_t TextBufferView::text_point_at_window(vec2 window_point) {
    // Window coordinates become layout coordinates by multiplying with the zoom level: at zoom 2,
    // window x 10 is layout x 20.
    return text_point_at_layout(window_point * static_cast<double>(zoom_level));
}

int64_t TextBufferView::text_point_at_layout(vec2 layout_point) {
    uint32_t k = renderer->layout_index();
    return buffer->storage().position_at_point(k, {layout_point.x, layout_point.y},
                                               hit_row_mode::nearest);
}

std::vector<int64_t> TextBufferView::text_points_at_layout(const std::vector<vec2>& layout_points) {
    std::vector<layout_xy> points;
    points.reserve(layout_points.size());
    for (vec2 p : layout_points)
        points.push_back({p.x, p.y});
    // Sized in advance because the storage writes its answers through the bare pointer, one per
    // point and in the order of the points.
    std::vector<int64_t> out(points.size());
    buffer->storage().positions_at_points(renderer->layout_index(), points.data(), points.size(),
                                          hit_row_mode::nearest, out.data());
    return out;
}

bool TextBufferView::text_points_at_layout(const std::vector<vec2>& layout_points,
                                           kept_hit_records& kept, std::vector<int64_t>& out) {
    std::vector<layout_xy> points;
    points.reserve(layout_points.size());
    for (vec2 p : layout_points)
        points.push_back({p.x, p.y});
    out.resize(points.size());
    return buffer->storage().positions_at_points(renderer->layout_index(), points.data(),
                                                 points.size(), hit_row_mode::nearest, out.data(),
                                                 kept);
}

vec2 TextBufferView::layout_point_of(int64_t position) {
    uint32_t k = renderer->layout_index();
    layout_xy p = buffer->storage().layout_point(k, position);
    // Halves go up on both sides of zero: 2.5 becomes 3 and -2.5 becomes -2, where std::round
    // would give -3. Neighbouring points therefore keep their spacing across the origin.
    return {std::floor(p.x + 0.5), std::floor(p.y + 0.5)};
}

bool TextBufferView::is_point_in_selection(vec2 layout_point) {
    const RegionSet& regions = selection->selection;
    // A lone caret is ruled out before the hit test; otherwise a point that maps to the caret's
    // own position would count as inside the selection.
    if (regions.size() == 1 && regions[0].empty())
        return false;
    int64_t p = text_point_at_layout(layout_point);
    return regions.contains(SelectionRegion(p, p));
}

SelectionRegion TextBufferView::visible_region() {
    double z = zoom_level;
    // Uses shown_position, not viewport_position, so that during an animated scroll the result
    // follows what is on screen and not the target.
    int64_t a = text_point_at_layout(shown_position * z);
    int64_t b = text_point_at_layout((shown_position + viewport_size) * z);
    return SelectionRegion(a, b);
}

double TextBufferView::text_x_offset() {
    if (!draw.gutter)
        return draw.margin;
    auto scaled = [&](double length) {
        return font_factory ? font_factory->dpi_scale_round(length) : std::round(length);
    };
    // Some width is reserved here whether or not fold_buttons is set: before scaling it is 13 with
    // the buttons and 14 without. The two parts are rounded separately, and without a font factory
    // they are rounded but not scaled.
    double fold_buttons = scaled(13) + scaled(draw.fold_buttons ? 0 : 1);
    return renderer->gutter_width(draw.line_numbers != 0) + draw.margin + fold_buttons;
}

layout_rect TextBufferView::centered_text_rect(double x, const layout_rect& r) {
    layout_rect out = r;
    out.x0 += x;
    if (draw.draw_centered) {
        double w =
            draw.word_wrap && draw.wrap_width > 0 ? draw.wrap_width : renderer->content_size().x;
        // Measured on `r` itself, before the shift by x. For r from 0 to 1000, x of 50 and text
        // 600 wide, the left edge becomes 50 + 200 = 250. Text as wide as `r` or wider is only
        // shifted, and the right edge never moves.
        double width = r.x1 - r.x0;
        if (w < width)
            out.x0 += std::floor((width - w) * 0.5);
    }
    return out;
}

// --- renderer -----------------------------------------------------------------------------------

void TextBufferView::acquire_renderer() {
    for (TextBufferView* other : buffer->views()) {
        // A renderer is shared only if it was built on the very same fold object; equal contents
        // in another object do not count. The text width must match too, as it may have served as
        // the wrap width.
        if (other == this || !other->renderer || other->text_width != text_width ||
            !same_layout(other->draw, draw) ||
            other->renderer->fold_data() != selection->folds.get())
            continue;
        renderer = other->renderer;
        return;
    }
    token_renderer_params p;
    p.storage = &buffer->storage();
    p.folds = selection->folds;
    p.syntax_path = draw.syntax_path;
    p.color_scheme_path = draw.color_scheme_path;
    std::copy(draw.fonts, draw.fonts + 5, p.fonts);
    p.tab_width = draw.tab_width;
    p.word_wrap = draw.word_wrap != 0;
    p.wrap_width = draw.wrap_width != 0 ? draw.wrap_width : text_width;
    p.line_padding_top = draw.line_padding_top;
    p.line_padding_bottom = draw.line_padding_bottom;
    p.indent_subsequent_lines = draw.indent_subsequent_lines != 0;
    renderer = make_token_renderer(p);
}

void TextBufferView::reset_renderer() {
    // Only this view's reference goes; views that share the old renderer keep it. acquire_renderer
    // skips `this`, so the old renderer can come back only through another view that still
    // matches.
    renderer.reset();
    acquire_renderer();
}

// --- folds --------------------------------------------------------------------------------------

bool TextBufferView::replace_folds(SP<FoldData> changed) {
    // Compares contents, so folding what is already folded, or unfolding where nothing is folded,
    // ends here without new renderers or notifications.
    if (selection_regions_equal(changed->regions.regions(), selection->folds->regions.regions()))
        return false;
    install_fold_data(std::move(changed));
    return true;
}

namespace {

// Ordered, xpos unset, both ends within [0, size].
SelectionRegion normalised(const SelectionRegion& r, int64_t size) {
    // A reversed region is put in order and cut to the text: (12, 5) in a text of size 10 becomes
    // (5, 10). A region wholly beyond the end collapses to an empty one, which the callers drop.
    return SelectionRegion(std::clamp<int64_t>(r.begin(), 0, size),
                           std::clamp<int64_t>(r.end(), 0, size), -1.0);
}

SP<FoldData> copy_of(const FoldData& folds) {
    SP<FoldData> copy = make_sp<FoldData>();
    copy->regions = folds.regions;
    return copy;
}

// Removes from `folds` every fold that intersects `r`, appending each to `removed` when given.
void remove_intersecting(RegionSet& folds, const SelectionRegion& r, RegionSet* removed) {
    for (size_t i = 0; i < folds.size();) {
        if (folds[i].intersects(r)) {
            if (removed)
                removed->append_unmerged(folds[i]);
            // The erase closes the gap and returns the index to look at next, so `i` must not also
            // be advanced, or the fold after a removed one would be skipped.
            i = folds.erase(i);
        } else {
            ++i;
        }
    }
}

} // namespace

bool TextBufferView::fold(SelectionRegion& region) {
    region = normalised(region, buffer->size());
    if (region.empty())
        return false;
    // Edits go to a copy because renderers hold the current object. Changing it in place would
    // alter their folds underneath them and leave replace_folds with no difference to find.
    SP<FoldData> changed = copy_of(*selection->folds);
    changed->regions.add(region);
    return replace_folds(std::move(changed));
}

bool TextBufferView::fold_all(const RegionSet& regions) {
    SP<FoldData> changed = copy_of(*selection->folds);
    int64_t size = buffer->size();
    // All regions go into one copy, so a whole set costs at most one round of new renderers and
    // fold notifications.
    for (const SelectionRegion& r : regions) {
        SelectionRegion n = normalised(r, size);
        if (!n.empty())
            changed->regions.add(n);
    }
    return replace_folds(std::move(changed));
}

bool TextBufferView::unfold(const SelectionRegion& region, RegionSet* unfolded) {
    SP<FoldData> changed = copy_of(*selection->folds);
    remove_intersecting(changed->regions, region, unfolded);
    return replace_folds(std::move(changed));
}

bool TextBufferView::unfold_all(const RegionSet& regions, RegionSet* unfolded) {
    SP<FoldData> changed = copy_of(*selection->folds);
    for (const SelectionRegion& r : regions)
        remove_intersecting(changed->regions, r, unfolded);
    return replace_folds(std::move(changed));
}

RegionSet TextBufferView::folded_regions() const {
    return selection->folds->regions;
}

SP<FoldData> TextBufferView::fold_data() const {
    return selection->folds;
}

void TextBufferView::install_fold_data(SP<FoldData> folds) {
    selection->folds = std::move(folds);
    // Resetting a view's renderer never changes the list of views.
    for (TextBufferView* v : std::vector<TextBufferView*>(buffer->views())) {
        // The first matching view cannot borrow from the others that share its selection, since
        // their renderers still hold the old fold object. It gets one for the new folds, and later
        // views with the same layout then pick that one up.
        if (v->selection != selection)
            continue;
        v->reset_renderer();
        v->fold_listeners.fire();
    }
}

// --- status
// ---------------------------------------------------------------------------------------

std::string TextBufferView::status_text() {
    std::ostringstream out;
    const RegionSet& sel = selection->selection;
    const region_entry* find = selection->find_named_regions(substring("find"));
    TokenStorage& storage = buffer->storage();
    if (!find) {
        if (sel.size() != 1) {
            out << sel.size() << " selection regions";
        } else if (sel[0].empty()) {
            int64_t p = sel[0].b;
            int32_t row = 0;
            int32_t col = 0;
            storage.rowcol(p, row, col);
            out << "Line " << row + 1 << ", Column " << status_column(p, col) + 1;
        } else {
            int32_t row_a = 0;
            int32_t row_b = 0;
            int32_t col = 0;
            storage.rowcol(sel[0].a, row_a, col);
            storage.rowcol(sel[0].b, row_b, col);
            // The absolute difference is needed because a selection may run backwards, with `a`
            // after `b`. Rows 5 and 3 give 2 and are shown as "3 lines, "; within a single row the
            // line count is left out.
            int32_t k = std::abs(row_b - row_a);
            if (k >= 1)
                out << k + 1 << " lines, ";
            out << sel[0].size() << " characters selected";
        }
    } else {
        size_t m = find->regions.size();
        if (sel.size() == 1 && m > 1) {
            for (size_t i = 0; i < m; ++i) {
                // Compares ordered ends, so a match selected backwards is still recognised. If the
                // selection is not exactly one of the matches, just the total is shown.
                if (find->regions[i].begin() == sel[0].begin() &&
                    find->regions[i].end() == sel[0].end()) {
                    out << i + 1 << " of ";
                    break;
                }
            }
        }
        if (m == 1)
            out << "1 match";
        else
            out << m << " matches";
    }
    const snippet_field_list& fields = selection->fields;
    if (fields.fields.size() > 1)
        out << " - Field " << fields.current + 1 << " of " << fields.fields.size();
    return out.str();
}

int64_t TextBufferView::status_column(int64_t p, int32_t col) {
    TokenStorage& storage = buffer->storage();
    p = std::clamp<int64_t>(p, 0, storage.size());
    // Stepping back by `col` finds the line start because text positions and `col` both count code
    // points.
    const int64_t line_start = p - col;
    if (col < TokenStorage::column_checkpoint_spacing)
        return storage.visual_column_from(line_start, 0, p, buffer->tab_size());
    // A long line: count on from the nearest known point before the caret.
    TextBufferSelection::column_cache& cache = selection->columns;
    // The checkpoints hold for one storage serial, tab size and line start. If any of these
    // differs, the list is emptied before use, as its columns would belong to other text or other
    // tab stops.
    if (cache.storage != storage.serial() || cache.tab_size != buffer->tab_size() ||
        cache.line_start != line_start) {
        cache.storage = storage.serial();
        cache.tab_size = buffer->tab_size();
        cache.line_start = line_start;
        cache.points.clear();
    }
    // Finds the first checkpoint past the caret, so the one before it is the nearest at or before
    // `p`; this needs the list sorted by position. With checkpoints at 1000, 2000 and 3000 and a
    // caret at 2500, counting resumes at 2000. With none before the caret, it starts at the line
    // start with column 0.
    auto after = std::upper_bound(
        cache.points.begin(), cache.points.end(), p,
        [](int64_t v, const TokenStorage::column_checkpoint& c) { return v < c.position; });
    int64_t from = line_start;
    int64_t from_column = 0;
    if (after != cache.points.begin()) {
        from = std::prev(after)->position;
        from_column = std::prev(after)->column;
    }
    // The cache's own list is passed along, so that the storage can add the checkpoints it passes
    // and a later call can start nearer to the caret.
    return storage.visual_column_from(from, from_column, p, buffer->tab_size(), &cache.points);
}

void TextBufferView::set_status(const std::string& key, const std::string& text) {
    if (text.empty()) {
        erase_status(key);
        return;
    }
    auto found = status.find(key);
    if (found != status.end() && found->second == text)
        return;
    status[key] = text;
    status_listeners.fire();
}

void TextBufferView::erase_status(const std::string& key) {
    if (status.erase(key))
        status_listeners.fire();
}

// --- listeners ----------------------------------------------------------------------------------

void TextBufferView::add_changed_listener(const void* owner, std::function<void()> callback) {
    changed_listeners.add(owner, std::move(callback));
}

void TextBufferView::add_fold_listener(const void* owner, std::function<void()> callback) {
    fold_listeners.add(owner, std::move(callback));
}

void TextBufferView::remove_listeners(const void* owner) {
    for (callback_list* list :
         {&activated_listeners, &changed_listeners, &fold_listeners, &status_listeners})
        list->remove_owner(owner);
}

// --- saved state
// ----------------------------------------------------------------------------------

value regions_to_value(const std::vector<SelectionRegion>& regions) {
    // Writes `a` and `b` as they stand, not as begin and end, so the direction of a selection
    // survives saving. The xpos is not saved; regions are read back with -1.
    std::vector<value> out;
    out.reserve(regions.size());
    for (const SelectionRegion& r : regions)
        out.push_back(
            value::construct_array_move({value::construct_int(r.a), value::construct_int(r.b)}));
    return value::construct_array_move(std::move(out));
}

bool regions_from_value(const value& v, RegionSet& out) {
    if (!v.is_array())
        return false;
    RegionSet fresh;
    // Counting on from the old set's change count keeps the replacement from looking unchanged to
    // code that compares counts.
    fresh.set_change_count(out.change_count() + 1);
    for (const value& element : v.as_array()) {
        // A malformed pair is skipped by itself and the rest are still read, so true can come with
        // an empty set.
        if (!element.is_array() || element.as_array().size() != 2)
            continue;
        int64_t a = 0;
        int64_t b = 0;
        if (!position_from_value(element.as_array()[0], a) ||
            !position_from_value(element.as_array()[1], b) || a < 0 || b < 0)
            continue;
        fresh.add(SelectionRegion(a, b, -1.0));
    }
    out = std::move(fresh);
    return true;
}

value region_entry_to_value(const region_entry& entry) {
    value_object members;
    members["regions"] = regions_to_value(entry.regions.regions());
    if (entry.scope)
        members["scope"] =
            value::construct_from_substring(interned_string_set::record_text(entry.scope));
    if (entry.icon)
        members["icon"] =
            value::construct_from_substring(interned_string_set::record_text(entry.icon));
    members["flags"] = value::construct_int(entry.flags);
    return value::construct_object_move(std::move(members));
}

bool region_entry_from_value(const value& v, TextBufferView& view, region_entry& out) {
    if (!v.is_object())
        return false;
    const value* regions = v.find_key(substring("regions"));
    const value* flags = v.find_key(substring("flags"));
    if (!regions || !flags)
        return false;
    RegionSet parsed;
    if (!regions_from_value(*regions, parsed))
        return false;
    uint32_t f = 0;
    if (flags->is_integer()) {
        // Integer flags keep their low 32 bits. Reals are range-checked first, because casting one
        // that does not fit is undefined; anything above -1 is accepted since it truncates to 0 or
        // more.
        f = static_cast<uint32_t>(flags->as_int64());
    } else if (flags->is_real() && std::isfinite(flags->as_double()) && flags->as_double() > -1.0 &&
               flags->as_double() < 4294967296.0) {
        f = static_cast<uint32_t>(flags->as_double());
    } else {
        return false;
    }
    // Nothing is written to `out` before this point, so a failed parse leaves the caller's entry
    // as it was.
    out.regions = std::move(parsed);
    out.flags = f;
    out.scope = nullptr;
    out.icon = nullptr;
    // Scope and icon are stored as pointers to interned records, so the saved strings must go
    // through this buffer's own set. A missing or non-string member leaves the pointer null,
    // matching region_entry_to_value, which omits null ones.
    interned_string_set& names = view.buffer->region_names();
    const value* scope = v.find_key(substring("scope"));
    if (scope && scope->is_string())
        out.scope = names.intern(scope->str());
    const value* icon = v.find_key(substring("icon"));
    if (icon && icon->is_string())
        out.icon = names.intern(icon->str());
    return true;
}

void TextBufferView::save_state(settings& target, bool keep_caret_keys) {
    value_object own = view_settings ? view_settings->to_map() : value_object();
    if (!keep_caret_keys) {
        own.erase("command_mode");
        own.erase("inverse_caret_state");
    }
    target.set(substring("settings"), value::construct_object_move(std::move(own)));
    target.set(substring("translation.x"), value::construct_double(viewport_position.x));
    target.set(substring("translation.y"), value::construct_double(viewport_position.y));
    target.set(substring("zoom_level"), value::construct_double(zoom_level));
    target.set(substring("buffer_size"), value::construct_int(buffer->size()));
    target.set(substring("selection"), regions_to_value(selection->selection.regions()));
    value_object regions;
    for (const auto& [key, entry] : selection->regions) {
        // Region sets without the persistent flag last only for the session and are not written.
        if (!(entry.flags & region_persistent))
            continue;
        substring name = interned_string_set::record_text(key);
        regions[std::string(name.begin, name.size())] = region_entry_to_value(entry);
    }
    target.set(substring("regions"), value::construct_object_move(std::move(regions)));
}

void TextBufferView::restore_state(const SP<settings>& source) {
    auto coordinate = [&](const char* key) {
        const value* v = source->get(substring(key));
        if (!v)
            return 0.0;
        double d = v->is_real()      ? v->as_double()
                   : v->is_integer() ? static_cast<double>(v->as_int64())
                                     : 0.0;
        // A translation that is not a finite number puts the view at 0.
        return std::isfinite(d) ? d : 0.0;
    };
    vec2 translation{coordinate("translation.x"), coordinate("translation.y")};
    if (const value* z = source->get(substring("zoom_level")); z && z->is_number()) {
        double zoom = z->is_real() ? z->as_double() : static_cast<double>(z->as_int64());
        // Every coordinate is divided by or multiplied with the zoom level.
        if (std::isfinite(zoom) && zoom > 0 && std::isfinite(static_cast<float>(zoom)) &&
            static_cast<float>(zoom) > 0)
            zoom_level = static_cast<float>(zoom);
    }
    // The load callback captures this counted copy, which keeps the saved state alive until the
    // buffer has loaded, even if the caller drops its own reference.
    SP<settings> kept = source;
    buffer->add_load_first_callback(this, [this, kept] { restore_selection_state(*this, *kept); });
    buffer->add_load_first_callback(
        this, [this, translation] { set_viewport_position(translation, false); });
    // The saved map needs a layer to go into, and set_settings also registers the listener that
    // applies later changes to it.
    if (!view_settings)
        set_settings(make_sp<settings>());
    value_object own;
    if (source->get_object(substring("settings"), own))
        view_settings->assign_map(std::move(own));
    view_settings->notify_changed();
}

void restore_selection_state(TextBufferView& view, const settings& source) {
    bool force = false;
    const value* f = source.get(substring("force_read_selection"));
    if (f && f->is_bool())
        force = f->as_bool();
    int64_t saved_size = -1;
    const value* s = source.get(substring("buffer_size"));
    if (s && !position_from_value(*s, saved_size))
        saved_size = -1;
    TextBuffer& buffer = *view.buffer;
    int64_t size = buffer.size();
    // The saved size guards against text that has changed since the save, when the positions would
    // point at other places. A missing or unusable size stays -1, which matches no buffer, so
    // nothing is restored unless force_read_selection is true.
    if (saved_size != size && !force)
        return;
    RegionSet restored;
    if (const value* sel = source.get(substring("selection")))
        regions_from_value(*sel, restored);
    // Needed for a forced restore, where the text may now be shorter than the saved positions.
    restored.clamp(size);
    // A view needs at least one region to have a caret, so a missing or unreadable selection
    // becomes a caret at the start of the text.
    if (restored.empty())
        restored.add(SelectionRegion(0, 0, -1.0));
    buffer.break_glue();
    view.selection->selection = std::move(restored);

    value_object regions;
    if (!source.get_object(substring("regions"), regions))
        return;
    for (const auto& [name, entry_value] : regions) {
        region_entry parsed;
        // One unreadable entry is passed over without losing the others. Parsing into a local
        // first means that a bad entry neither creates a named set nor disturbs one that exists;
        // sets not named in the saved state are left alone.
        if (!region_entry_from_value(entry_value, view, parsed))
            continue;
        region_entry& entry = view.selection->named_regions(substring(name));
        entry.regions = std::move(parsed.regions);
        entry.scope = parsed.scope;
        entry.icon = parsed.icon;
        entry.flags = parsed.flags;
    }
}

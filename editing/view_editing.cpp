// Lines, words, caret steps, scrolling and the selection (the positional vocabulary of the editing
// operations). Typing, deleting and indentation are in view_typing.cpp; undo and the key-binding
// context in view_history.cpp.

#include "view_editing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fold_data.h"
#include "grapheme_clusters.h"
#include "measuring_font.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"

// --- Lines -------------------------------------------------------------------------------------

int64_t view_line_start(TextBufferView& view, int64_t point) {
    // The column counts characters from the start of the row, so taking it off the position gives
    // the line start without a search. In "ab\ncd", point 4 is column 1 and gives 3. A point
    // outside the buffer is clamped first, so 100 becomes 5, column 2, and also gives 3.
    const TokenStorage& storage = view.buffer->storage();
    int64_t p = std::clamp<int64_t>(point, 0, storage.size());
    int32_t row = 0;
    int32_t col = 0;
    storage.rowcol(p, row, col);
    return p - col;
}

// The end is the position of the line's newline, found as one before the start of the next row. In
// "ab\ncd", point 1 gives 3 - 1 = 2. The last row has no successor, find_row_start answers with a
// negative number, and the buffer size is the end.
int64_t view_line_end(TextBufferView& view, int64_t point) {
    const TokenStorage& storage = view.buffer->storage();
    const int64_t size = storage.size();
    int64_t p = std::clamp<int64_t>(point, 0, size);
    int32_t row = 0;
    int32_t col = 0;
    storage.rowcol(p, row, col);
    int64_t next = storage.find_row_start(row + 1);
    return next < 0 ? size : next - 1;
}

// On the last line the end equals the buffer size, and the result stays there as long as char_at
// does not report a newline for that position.
int64_t view_full_line_end(TextBufferView& view, int64_t point) {
    int64_t e = view_line_end(view, point);
    return view.buffer->storage().char_at(e) == U'\n' ? e + 1 : e;
}

SelectionRegion view_line_of_point(TextBufferView& view, int64_t point) {
    return {view_line_start(view, point), view_line_end(view, point)};
}

SelectionRegion view_full_line_of_point(TextBufferView& view, int64_t point) {
    return {view_line_start(view, point), view_full_line_end(view, point)};
}

// Works on begin() and end(), so a reversed region gives a forward result and its direction is
// lost. A region that ends at column 0 still takes in that whole last line.
SelectionRegion view_line_of_region(TextBufferView& view, const SelectionRegion& region) {
    return {view_line_start(view, region.begin()), view_line_end(view, region.end())};
}

SelectionRegion view_full_line_of_region(TextBufferView& view, const SelectionRegion& region) {
    return {view_line_start(view, region.begin()), view_full_line_end(view, region.end())};
}

// Reads from the line start whatever the column of `point`, so blanks behind the point count too.
// The loop has no size check: it relies on char_at giving something other than a space or tab at
// the end of the buffer.
ustring view_line_indentation(TextBufferView& view, int64_t point) {
    const TokenStorage& storage = view.buffer->storage();
    ustring out;
    for (int64_t p = view_line_start(view, point);; ++p) {
        char32_t c = storage.char_at(p);
        if (c != U' ' && c != U'\t')
            break;
        out += c;
    }
    return out;
}

// The result points into the characters of `text` and must not outlive them.
usubstring usubstring_leading_whitespace(usubstring text) {
    const char32_t* p = text.begin;
    while (p != text.end && (*p == U' ' || *p == U'\t'))
        ++p;
    return usubstring(text.begin, p);
}

// --- Words ---------------------------------------------------------------------------------------

int64_t view_step_by_class(TextBufferView& view, int64_t point, bool forward, uint32_t mask) {
    return view_find_by_class(view, point, forward, mask, view.buffer->word_separators());
}

// The order of the tests decides the result: an empty line gives an empty region, a word start is
// kept as the left end, a word end as the right end, and only a point that is none of these
// searches both ways. A point that is both a start and an end counts as a start.
SelectionRegion view_word_region(TextBufferView& view, int64_t point) {
    const ustring& separators = view.buffer->word_separators();
    const uint32_t flags = view_classify_point(view, separators, point);
    if (flags & class_empty_line)
        return {point, point};
    if (flags & class_word_start)
        return {point, view_find_by_class(view, point, true, 0x82, separators)};
    if (flags & class_word_end)
        return {view_find_by_class(view, point, false, 0x41, separators), point};
    return {view_find_by_class(view, point, false, 0xCF, separators),
            view_find_by_class(view, point, true, 0xCF, separators)};
}

// Gives an empty region at the point unless class_inside_word is set, where view_word_region would
// still grow to one side or both.
SelectionRegion view_inner_word_region(TextBufferView& view, int64_t point) {
    const ustring& separators = view.buffer->word_separators();
    if (!(view_classify_point(view, separators, point) & class_inside_word))
        return {point, point};
    return {view_find_by_class(view, point, false, 0xC3, separators),
            view_find_by_class(view, point, true, 0xC3, separators)};
}

SelectionRegion view_word_cover(TextBufferView& view, const SelectionRegion& region) {
    return SelectionRegion::cover(view_word_region(view, region.a),
                                  view_word_region(view, region.b));
}

// Measures the blanks from `position` on, so callers pass a line start to get the level of a line.
int32_t view_indent_level(TextBufferView& view, int64_t position, bool cross_blank_lines) {
    const TokenStorage& storage = view.buffer->storage();
    const int64_t size = storage.size();
    if (position <= 0 || position >= size)
        return 0;
    // At least 1, because the tab size is divided by below.
    const int64_t t = std::max<int32_t>(view.buffer->tab_size(), 1);
    int64_t width = 0;
    for (int64_t p = position; p < size; ++p) {
        char32_t c = storage.char_at(p);
        if (c == U' ') {
            ++width;
        } else if (c == U'\t') {
            // A tab goes to the next multiple of the tab size: with t = 4, width 2 becomes 4 and
            // width 4 becomes 8.
            width = (width / t + 1) * t;
        } else if (c == U'\n' && cross_blank_lines) {
            // Starting over at each newline gives a blank line the indentation of the next line
            // that has text, so blank lines do not break up an indented block.
            width = 0;
        } else {
            break;
        }
    }
    // Rounds up, so a partial step counts as a full level: width 5 with t = 4 gives (5 + 3) / 4 =
    // 2.
    return static_cast<int32_t>((width + t - 1) / t);
}

// Grows from the point's line in both directions while the lines are indented at least as deeply.
// With levels 0, 1, 2, 1, 0 in rows 0 to 4, a point in row 1 gives rows 1 to 3, and a point in row
// 2 gives row 2 alone. A line at level 0 gives an empty region at its start.
SelectionRegion view_indented_region(TextBufferView& view, int64_t point) {
    TextBuffer& buffer = *view.buffer;
    const int64_t size = buffer.size();
    const int64_t p = std::clamp<int64_t>(point, 0, size);
    int32_t row = 0;
    int32_t col = 0;
    buffer.storage().rowcol(p, row, col);
    const int64_t line = p - col;
    const int32_t c = view_indent_level(view, line, true);
    if (c == 0)
        return {line, line};
    int64_t a = line;
    for (int32_t r = row; r >= 0; --r) {
        int64_t start = buffer.text_point(r, 0);
        if (view_indent_level(view, start, true) < c)
            break;
        a = start;
    }
    int64_t last = line;
    // There is no row limit here: the loop counts on text_point giving at least the buffer size
    // for a row past the last one.
    for (int32_t r = row + 1;; ++r) {
        int64_t start = buffer.text_point(r, 0);
        if (start >= size || view_indent_level(view, start, true) < c)
            break;
        last = start;
    }
    return {a, view_full_line_end(view, last)};
}

// --- Caret steps -------------------------------------------------------------------------------

namespace {

// Lets the grapheme functions read the token storage in place. It holds only a reference, so it
// must not outlive the storage; step() builds one for each call.
class storage_text final : public grapheme_text {
public:
    explicit storage_text(const TokenStorage& storage) : m_storage(storage) {}
    int64_t size() const override { return m_storage.size(); }
    char32_t at(int64_t position) const override { return m_storage.char_at(position); }

private:
    const TokenStorage& m_storage;
};

} // namespace

grapheme_iterator::grapheme_iterator(TextBufferView& view, int64_t position, bool forward)
    : m_view(view), m_forward(forward) {
    const int64_t size = view.buffer->size();
    m_position = std::clamp<int64_t>(position, 0, size);
    // The limit is read once, so an iterator that is kept across an edit which changes the size
    // would stop at the old end.
    m_bound = forward ? size : 0;
}

void grapheme_iterator::step() {
    // At the limit a step does nothing, so a caller can take a fixed number of steps without
    // checking for the end.
    if (m_position == m_bound)
        return;
    storage_text text(m_view.buffer->storage());
    int64_t p = m_forward ? next_grapheme_boundary(text, m_position)
                          : previous_grapheme_boundary(text, m_position);
    // A folded region is one step: landing inside it goes on to its far side.
    const std::vector<SelectionRegion>& folds = m_view.selection->folds->regions.regions();
    // Finds the first fold that begins behind p. The one before it is the only fold that can
    // contain p, which holds because the folds are sorted and do not overlap.
    auto after =
        std::upper_bound(folds.begin(), folds.end(), p,
                         [](int64_t v, const SelectionRegion& r) { return v < r.begin(); });
    if (after != folds.begin()) {
        const SelectionRegion& fold = *std::prev(after);
        // Both comparisons are strict, since a caret may rest on either edge of a fold. With a
        // fold from 5 to 10, a step forward from 5 lands on 6 and goes on to 10, and a step back
        // from 10 lands on 9 and goes on to 5.
        if (fold.begin() < p && p < fold.end())
            p = m_forward ? fold.end() : fold.begin();
    }
    m_position = p;
}

// --- Scrolling ---------------------------------------------------------------------------------

namespace {

// Without a font the advance is 0, and the visible rectangle then simply has no right margin.
double m_advance(TextBufferView& view) {
    MeasuringFont* font = view.draw.fonts[0];
    return font ? font->char_width(U'M') : 0.0;
}

double padding_top(TextBufferView& view) {
    return view.draw.line_padding_top;
}

// Left and top belong to the rectangle, right and bottom do not, so one without width or height
// contains nothing.
bool inside(const view_rect& r, double x, double y) {
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

vec2 clamp_to_limit(TextBufferView& view, vec2 position) {
    vec2 limit = view.scroll_limit();
    // A negative limit is raised to 0 because std::clamp requires that the upper bound is not
    // below the lower one.
    position.x = std::clamp(position.x, 0.0, std::max(limit.x, 0.0));
    position.y = std::clamp(position.y, 0.0, std::max(limit.y, 0.0));
    return position;
}

} // namespace

view_rect view_visible_rect(TextBufferView& view) {
    view_rect r;
    r.left = view.viewport_position.x;
    r.top = view.viewport_position.y;
    r.right = r.left + view.viewport_size.x;
    r.bottom = r.top + view.viewport_size.y;
    // One line height comes off the bottom so that a line whose top is inside also fits as a
    // whole. With top 100, height 600, line height 20 and zoom 1 the bottom is 680. At zoom 0.5
    // the remaining height of 580 shrinks to 290 and the bottom is 390.
    r.bottom -= view.line_height();
    if (!view.draw.word_wrap)
        r.right -= 3 * m_advance(view);
    const double zoom = view.zoom_level;
    r.right = r.left + (r.right - r.left) * zoom;
    r.bottom = r.top + (r.bottom - r.top) * zoom;
    // A viewport smaller than the margins would turn the rectangle inside out; it becomes an empty
    // one instead.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

SelectionRegion view_visible_line_region(TextBufferView& view) {
    const double h = view.line_height();
    if (h <= 0)
        return {0, 0};
    const double zoom = view.zoom_level;
    // Rounding up here and down below leaves out lines that are cut off at either edge. With h =
    // 20, zoom 1, viewport top 30 and height 100, first is 2 * 20 = 40 and last is 6 * 20 - 1 =
    // 119, the bottom edge of the last full line. The huge x below then picks the end of that
    // line.
    const double first = std::ceil(zoom * view.viewport_position.y / h) * h;
    const double last =
        std::floor(zoom * (view.viewport_position.y + view.viewport_size.y) / h) * h - 1;
    return {view.text_point_at_layout(vec2{0, first}),
            view.text_point_at_layout(vec2{std::numeric_limits<double>::max(), last})};
}

// Scrolls only if the point is outside the visible rectangle, and then either just far enough or,
// with show_surrounds, so that the point ends up in the middle.
void view_show_point(TextBufferView& view, int64_t point, bool show_surrounds, bool animate) {
    // Unfolding comes first, because opening a fold changes the layout from which the point's
    // position is read.
    view.unfold(SelectionRegion(point, point));
    vec2 at = view.layout_point_of(point);
    const double x = at.x;
    const double y = at.y - padding_top(view);
    const view_rect r = view_visible_rect(view);
    if (!inside(r, x, y)) {
        double dx = x < r.left ? x - r.left : x > r.right ? x - r.right : 0;
        // Half the height carries the point on from the edge to the centre. With top 100, bottom
        // 680 and y = 1000, dy is 320 + 290 = 610, so the new top is 710 and the point lies 290
        // below it. Without surrounds dy is 320 and the point sits exactly on the bottom edge,
        // where a second call finds dy = 0 and does not scroll again.
        double s = show_surrounds ? (r.bottom - r.top) / 2 : 0;
        double dy = y < r.top      ? std::floor(y - r.top - s)
                    : y > r.bottom ? std::floor(y - r.bottom + s)
                                   : 0;
        vec2 target = clamp_to_limit(
            view, vec2{view.viewport_position.x + dx, view.viewport_position.y + dy});
        if (!(target == view.viewport_position))
            view.set_viewport_position(target, animate);
    }
    view.selection->check_fields();
}

// Unlike view_show_point this moves vertically even if the point is already visible: with top 100,
// bottom 680 and y = 500, dy is 500 - 100 - 290 = 110. Sideways it scrolls only as far as needed.
void view_show_point_at_center(TextBufferView& view, int64_t point, bool animate) {
    view.unfold(SelectionRegion(point, point));
    vec2 at = view.layout_point_of(point);
    const double x = at.x;
    const double y = at.y - padding_top(view);
    const view_rect r = view_visible_rect(view);
    double dx = x < r.left ? x - r.left : x > r.right ? x - r.right : 0;
    double dy = std::floor(y - r.top - (r.bottom - r.top) / 2);
    vec2 target =
        clamp_to_limit(view, vec2{view.viewport_position.x + dx, view.viewport_position.y + dy});
    if (!(target == view.viewport_position))
        view.set_viewport_position(target, animate);
}

void view_show_point_at_top(TextBufferView& view, int64_t point) {
    view.unfold(SelectionRegion(point, point));
    // Puts the viewport back to the left edge as well, whatever the column of the point.
    vec2 target{0, view.layout_point_of(point).y - padding_top(view)};
    if (!(target == view.viewport_position))
        view.set_viewport_position(target, true);
}

// The caret end b is shown after a, so it has the last word; a plain caret needs only one call.
void view_show_region(TextBufferView& view, const SelectionRegion& region, bool show_surrounds) {
    view_show_point(view, region.a, show_surrounds, true);
    if (region.b != region.a)
        view_show_point(view, region.b, show_surrounds, true);
}

// Does nothing if at least one caret is visible; otherwise it scrolls to the nearest one.
void view_show_regions(TextBufferView& view, const std::vector<SelectionRegion>& regions,
                       bool show_surrounds) {
    if (regions.empty())
        return;
    const view_rect r = view_visible_rect(view);
    auto point_of = [&view, &regions](size_t i) {
        vec2 at = view.layout_point_of(regions[i].b);
        at.y -= padding_top(view);
        return at;
    };
    // The ends come in text order (the regions do not overlap) and the layout never places a
    // later position higher, so only the carets around the visible rows need their points: a caret
    // below the rectangle is at least its height under the bottom away, one above at least its
    // height over the top.
    size_t first = 0;
    size_t count = regions.size();
    // Binary search for the first caret not above the rectangle. With carets at y = 0, 40, 120,
    // 300 and top 100 it tests 120, then 40, and ends with first = 2.
    while (count > 0) {
        const size_t half = count / 2;
        if (point_of(first + half).y < r.top) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    size_t nearest = regions.size();
    double best = std::numeric_limits<double>::infinity();
    // The first of equally near carets wins.
    auto consider = [&](size_t i, vec2 at) {
        // The distance is the smaller of those to the bottom right and the top left corner.
        const double d = std::min(std::hypot(at.x - r.right, at.y - r.bottom),
                                  std::hypot(at.x - r.left, at.y - r.top));
        // The second pass below visits lower indexes after higher ones, so on a tie the index has
        // to be compared too, or the later caret would win.
        if (d < best || (d == best && i < nearest)) {
            best = d;
            nearest = i;
        }
    };
    for (size_t i = first; i < regions.size(); ++i) {
        const vec2 at = point_of(i);
        if (inside(r, at.x, at.y))
            return;
        // The distance to a corner is never less than the vertical gap, so once the gap alone
        // exceeds the best, no later caret can be nearer. Equal gaps go on, since they may still
        // tie.
        if (at.y >= r.bottom && at.y - r.bottom > best)
            break;
        consider(i, at);
    }
    // Walks up from the last caret above the rectangle to index 0. None of these can be inside, so
    // only the distance matters.
    for (size_t i = first; i-- > 0;) {
        const vec2 at = point_of(i);
        if (r.top - at.y > best)
            break;
        consider(i, at);
    }
    if (nearest < regions.size())
        view_show_point(view, regions[nearest].b, show_surrounds, true);
}

void view_show_selection(TextBufferView& view, bool show_surrounds) {
    const RegionSet& selection = view.selection->selection;
    if (!selection.empty())
        view_show_regions(view, selection.regions(), show_surrounds);
}

// --- The selection -----------------------------------------------------------------------------

bool view_has_non_empty_selection(TextBufferView* view) {
    // A null view counts as having no selection.
    if (!view)
        return false;
    for (const SelectionRegion& r : view->selection->selection)
        if (!r.empty())
            return true;
    return false;
}

// Copies first and hands the copy to the other overload, so the caller's set stays as it is, even
// if it is the view's own selection.
void view_set_selection(TextBufferView& view, const RegionSet& regions) {
    view_set_selection(view, RegionSet(regions));
}

void view_set_selection(TextBufferView& view, RegionSet&& regions) {
    view.buffer->break_glue();
    RegionSet& selection = view.selection->selection;
    // Taken before the move, while both counts can still be read. The result is above either of
    // them, for instance 8 for 7 and 3, so neither the old selection nor the assigned set shares
    // its count with the new one.
    const int32_t count = std::max(selection.change_count(), regions.change_count()) + 1;
    selection = std::move(regions);
    selection.set_change_count(count);
}

// The caret end is the end of the buffer, and the viewport does not move.
void view_select_all(TextBufferView& view) {
    view_set_selection(view, RegionSet(SelectionRegion(0, view.buffer->size())));
}

void view_select_region(TextBufferView& view, const SelectionRegion& region) {
    view_set_selection(view, RegionSet(region));
    view_show_region(view, region, true);
}

// Resets xpos to -1.0 in every region and leaves their ends alone. It does not go through
// view_set_selection, so break_glue is not called.
void view_clear_selection_xpos(TextBufferView& view) {
    RegionSet& selection = view.selection->selection;
    RegionSet copy;
    copy.reserve(selection.size());
    for (SelectionRegion r : selection) {
        r.xpos = -1.0;
        // Appending unmerged keeps the regions one for one, even where neighbours touch.
        copy.append_unmerged(r);
    }
    // The new set needs the old count plus one, as the regions alone would not show that something
    // changed.
    copy.set_change_count(selection.change_count() + 1);
    selection = copy;
}

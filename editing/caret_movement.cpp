/*
 * Computes where carets go and replaces the view's selection with the result. Step and target
 * functions map one buffer offset to another; the movers feed them each region's b, the caret end,
 * and keep a as the anchor when extending. Vertical movement goes through layout space: an offset
 * becomes a point, whole line heights are added, and a hit test turns the point back into an
 * offset. The x used for that hit test travels in the region's xpos, where -1 means that none is
 * remembered. Paging and scrolling also set the viewport, so there the order of reading, moving
 * and scrolling matters.
 */
#include "caret_movement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "caret_stops.h"
#include "measuring_font.h"
#include "selection_support.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "view_editing.h"

namespace {

// Refers to the view's live selection, so callers build their result in a separate vector and
// apply it after the loop.
const std::vector<SelectionRegion>& regions_of(TextBufferView& view) {
    return view.selection->selection.regions();
}

// Shows the new regions, then makes them the selection.
void show_and_set(TextBufferView& view, std::vector<SelectionRegion> regions) {
    // Has to come first, since the next line moves the vector away.
    view_show_regions(view, regions, false);
    selection_apply(view, std::move(regions));
}

bool view_bool_setting(TextBufferView& view, const char* key, bool fallback) {
    bool v = fallback;
    if (view.view_settings)
        view.view_settings->get_bool(substring(key), v);
    return v;
}

bool block_caret(TextBufferView& view) {
    // Acts as an exclusive or: overwrite mode gives a block caret, and the inverse setting swaps
    // the two shapes, so having both on gives a non-block caret.
    return view_bool_setting(view, "inverse_caret_state", false) != (view.overwrite != 0);
}

int64_t layout_hit(TextBufferView& view, double x, double y, hit_row_mode mode) {
    uint32_t k = view.renderer->layout_index();
    return view.buffer->storage().position_at_point(k, {x, y}, mode);
}

// Stops at a newline too, so on a line of blanks the answer is that line's end, and at most the
// buffer size.
int64_t first_non_blank(const TextBuffer& buffer, int64_t from) {
    const TokenStorage& s = buffer.storage();
    int64_t size = s.size();
    while (from < size && (s.char_at(from) == U' ' || s.char_at(from) == U'\t'))
        ++from;
    return from;
}

} // namespace

int64_t view_step_character(TextBufferView& view, int64_t p, bool forward) {
    grapheme_iterator it(view, p, forward);
    it.step();
    return it.position();
}

int64_t view_step_line_boundary(TextBufferView& view, int64_t p, bool forward) {
    const TextBuffer& buffer = *view.buffer;
    int64_t size = buffer.size();
    p = std::clamp<int64_t>(p, 0, size);
    if (forward) {
        // In "ab\ncd", 0 goes to 2; from 2 the search restarts at 3, past the newline, and gives
        // 5. The min keeps the restart inside the buffer, so its end maps to itself.
        int64_t e = buffer_line_end(buffer, p);
        if (e == p)
            e = buffer_line_end(buffer, std::min(p + 1, size));
        return std::min(e, size);
    }
    int64_t s = buffer_line_start(buffer, p);
    // The mirror case: in "ab\ncd", 5 goes to 3, and from 3 the search restarts at 2 and gives 0.
    if (s == p)
        s = buffer_line_start(buffer, std::max<int64_t>(p - 1, 0));
    return std::max<int64_t>(s, 0);
}

int64_t view_step_lines(TextBufferView& view, int64_t p, int32_t n, bool clamp, double xpos) {
    if (n == 0)
        return p;
    int64_t size = view.buffer->size();
    if (clamp && p == 0 && n < 0)
        return 0;
    if (clamp && p == size && n > 0)
        return size;
    vec2 at = view.renderer->text_to_layout(p);
    // An xpos of DBL_MAX, left by view_line_end_target, puts the hit point right of any text, so
    // the caret keeps to row ends.
    double x = xpos != -1.0 ? xpos : at.x;
    double y = at.y + double(n) * view.line_height();
    int64_t result = p;
    // A negative y lies above the first row; the hit test is skipped and result stays p, which
    // marks a move that failed.
    if (y >= 0) {
        result =
            layout_hit(view, x, y, n < 0 ? hit_row_mode::moving_up : hit_row_mode::moving_down);
        // Past the last row the hit test answers the last row: that is no move down.
        if (result < 0 || (n > 0 && view.renderer->text_to_layout(result).y <= at.y))
            result = p;
    }
    // From offset 3 on the first row, one line up leaves result at 3: with clamp the caret goes to
    // 0, without it stays at 3.
    if (clamp && result == p)
        return n <= 0 ? 0 : size;
    return result;
}

std::pair<int64_t, double> view_line_begin_target(TextBufferView& view, int64_t p, double) {
    const TextBuffer& buffer = *view.buffer;
    vec2 at = view.layout_point_of(p);
    int64_t i = view.text_point_at_layout({0, at.y});
    int64_t c = buffer_line_start(buffer, p);
    // Here i starts as the display row's start and c is the text line's start. Take a line at 10
    // with its first non-blank at 14: 17 goes to 14, 14 to 10, and 10 to 14 again. On a wrapped
    // row starting at 40, 45 goes to 40 first, and 40 then goes to 14.
    if (i == c || p == i) {
        i = std::min(first_non_blank(buffer, c), buffer.size());
        if (p == i)
            return {c, 0.0};
    }
    return {i, view.layout_point_of(i).x};
}

std::pair<int64_t, double> view_line_end_target(TextBufferView& view, int64_t p, double) {
    vec2 at = view.layout_point_of(p);
    int64_t c = view.text_point_at_layout({DBL_MAX, at.y});
    // Already at the row's end, so a second press on a wrapped line goes on to the end of the
    // whole text line.
    if (p == c)
        c = buffer_line_end(*view.buffer, c);
    return {c, DBL_MAX};
}

int64_t view_bracket_target(TextBufferView& view, int64_t p, bool force_outer) {
    TextBuffer& buffer = *view.buffer;
    SelectionRegion r = buffer.find_enclosing_brackets(p, buffer.bracket_kinds(), 0x40000000);
    // An all-zero region is the answer for no enclosing pair, and the caret stays put.
    if (r.a == 0 && r.b == 0)
        return p;
    // The range includes both brackets. For "(ab)" at 0 to 4, the outer sides swap 0 and 4 and the
    // inner sides swap 1 and 3, while 2 goes to 3. With force_outer, 1 and 2 go to 4 and 3 goes to
    // 0.
    int64_t lo = r.begin(), hi = r.end();
    if (p == lo)
        return hi;
    if (p == hi)
        return lo;
    if (force_outer) {
        if (p == lo + 1)
            return hi;
        if (p == hi - 1)
            return lo;
        return hi;
    }
    if (p == lo + 1)
        return hi - 1;
    if (p == hi - 1)
        return lo + 1;
    return hi - 1;
}

void view_move_carets(TextBufferView& view, bool extend,
                      const std::function<int64_t(int64_t)>& target) {
    std::vector<SelectionRegion> out;
    out.reserve(regions_of(view).size());
    for (const SelectionRegion& r : regions_of(view)) {
        int64_t t = target(r.b);
        out.emplace_back(extend ? r.a : t, t);
    }
    show_and_set(view, std::move(out));
}

void view_move_carets_by_class(TextBufferView& view, bool extend, bool forward, uint32_t mask,
                               usubstring separators) {
    caret_stop_finder stops(view, separators);
    std::vector<SelectionRegion> out;
    out.reserve(regions_of(view).size());
    for (const SelectionRegion& r : regions_of(view)) {
        int64_t t = stops.find(r.b, forward, mask);
        out.emplace_back(extend ? r.a : t, t);
    }
    show_and_set(view, std::move(out));
}

void view_move_carets_with_xpos(
    TextBufferView& view, bool extend,
    const std::function<std::pair<int64_t, double>(int64_t, double)>& target) {
    std::vector<SelectionRegion> out;
    out.reserve(regions_of(view).size());
    for (const SelectionRegion& r : regions_of(view)) {
        auto [t, x] = target(r.b, r.xpos);
        out.emplace_back(extend ? r.a : t, t, x);
    }
    show_and_set(view, std::move(out));
}

namespace {

// The regions a vertical move gives, without applying them; `for_query` leaves out the block
// caret rule.
std::vector<SelectionRegion> vertical_regions(TextBufferView& view, bool extend, bool backward,
                                              int32_t lines, bool clamp, bool for_query) {
    std::vector<SelectionRegion> out;
    out.reserve(regions_of(view).size());
    int64_t size = view.buffer->size();
    bool block = !for_query && block_caret(view);
    // Taken by value because a selection may be collapsed below before it is stepped.
    for (SelectionRegion r : regions_of(view)) {
        double x = r.xpos;
        if (x == -1.0)
            x = view.layout_point_of(r.b).x;
        if (!extend && !r.empty()) {
            int64_t end = backward ? r.begin() : r.end();
            r = SelectionRegion(end, end);
            // The x read above belonged to the old caret end, which may not be the end collapsed
            // to; -1 makes view_step_lines use the new position's own x.
            x = -1.0;
        }
        int64_t t;
        // For a forward selection under a block caret, the step starts from the last selected
        // character, b - 1, and adds 1 so the character reached is selected as well. If b is 6 and
        // the step takes 5 to 15, the new b is 16, capped at the buffer size.
        if (!for_query && !r.empty() && r.a < r.b && block)
            t = std::min(view_step_lines(view, r.b - 1, lines, clamp, x) + 1, size);
        else
            t = view_step_lines(view, r.b, lines, clamp, x);
        out.emplace_back(extend ? r.a : t, t, x);
    }
    return out;
}

} // namespace

bool view_move_carets_vertically(TextBufferView& view, bool extend, bool backward, int32_t lines,
                                 bool clamp) {
    std::vector<SelectionRegion> out =
        vertical_regions(view, extend, backward, lines, clamp, false);
    // Compared before show_and_set, which replaces the regions being compared against.
    bool changed = !selection_regions_equal(out, regions_of(view));
    show_and_set(view, std::move(out));
    return changed;
}

bool view_can_move_vertically(TextBufferView& view, bool keep_anchor, bool backward) {
    // Clamp is off, so a caret on the first or last row steps to its own offset instead of jumping
    // to the buffer's limit.
    std::vector<SelectionRegion> out =
        vertical_regions(view, keep_anchor, backward, backward ? -1 : 1, false, true);
    return !selection_regions_equal(region_set_in_bulk(std::move(out)).regions(), regions_of(view));
}

void view_move_to_file_start(TextBufferView& view, bool extend) {
    view_move_carets(view, extend, [](int64_t) { return int64_t(0); });
}

void view_move_to_file_end(TextBufferView& view, bool extend) {
    int64_t size = view.buffer->size();
    view_move_carets(view, extend, [size](int64_t) { return size; });
}

void view_move_characters(TextBufferView& view, bool forward, bool extend) {
    if (extend) {
        view_move_carets(view, true,
                         [&](int64_t p) { return view_step_character(view, p, forward); });
        return;
    }
    std::vector<SelectionRegion> out;
    out.reserve(regions_of(view).size());
    for (const SelectionRegion& r : regions_of(view)) {
        int64_t t = r.empty() ? view_step_character(view, r.b, forward)
                    : forward ? r.end()
                              : r.begin();
        out.emplace_back(t, t);
    }
    show_and_set(view, std::move(out));
}

bool view_move_lines(TextBufferView& view, bool forward, bool extend, bool move_to_limit) {
    // Extending always clamps, so on the last row it still selects up to the buffer's end.
    return view_move_carets_vertically(view, extend, !forward, forward ? 1 : -1,
                                       extend || move_to_limit);
}

int32_t view_lines_per_page(TextBufferView& view) {
    double h = view.line_height();
    // Rounds down to whole lines: a viewport of 95 with lines of 20 pages by 4. A line height of
    // zero counts as one line instead of dividing by it.
    double n = h > 0 ? std::floor(view.viewport_size.y / h) : 1.0;
    // A viewport lower than one line still pages a line at a time.
    return int32_t(std::clamp(n, 1.0, 1e9));
}

bool view_move_pages(TextBufferView& view, bool forward, bool extend) {
    // Saved before the carets move, because showing them may scroll; the page offset must start
    // from where the viewport was.
    vec2 remembered = view.viewport_position;
    int32_t n = view_lines_per_page(view) * (forward ? 1 : -1);
    if (!extend) {
        std::vector<SelectionRegion> collapsed;
        for (const SelectionRegion& r : regions_of(view)) {
            int64_t e = forward ? r.end() : r.begin();
            collapsed.emplace_back(e, e);
        }
        selection_apply(view, std::move(collapsed));
    }
    bool changed = view_move_carets_vertically(view, extend, !forward, n, true);
    vec2 limit = view.content_scroll_limit();
    vec2 next = remembered;
    // When paging down from at or beyond the limit the position is kept. Clamping would pull a
    // viewport at 520 back to a limit of 500, scrolling up on a page down.
    if (!(forward && limit.y <= remembered.y))
        next.y = std::clamp(remembered.y + double(n) * view.line_height(), 0.0, limit.y);
    view.set_viewport_position(next, true);
    if (regions_of(view).size() == 1)
        view_show_region(view, regions_of(view)[0], true);
    return changed;
}

void view_add_lines_to_selection(TextBufferView& view, bool forward) {
    // Has to be a copy, as the move on the next line replaces the selection.
    std::vector<SelectionRegion> before = regions_of(view);
    view_move_carets_vertically(view, false, !forward, forward ? 1 : -1, false);
    std::vector<SelectionRegion> all = regions_of(view);
    // A caret that could not move appears in both lists, so selection_apply can receive
    // duplicates.
    all.insert(all.end(), before.begin(), before.end());
    selection_apply(view, std::move(all));
}

void view_select_whole_lines(TextBufferView& view, bool forward) {
    const TextBuffer& buffer = *view.buffer;
    std::vector<SelectionRegion> out;
    for (const SelectionRegion& r : regions_of(view)) {
        int64_t first = r.begin();
        // The end is exclusive: in "ab\ncd", region 0 to 3 ends where the second line starts, and
        // looking at 2 keeps that line out.
        int64_t last = r.empty() ? r.b : std::max(r.begin(), r.end() - 1);
        int64_t f = buffer_line_start(buffer, first);
        int64_t e = buffer_full_line_end(buffer, last);
        // Not yet whole lines, so snap outward and put the caret on the side of travel; growing
        // waits for the next call.
        if (!(r.begin() == f && r.end() == e)) {
            out.push_back(forward ? SelectionRegion(f, e) : SelectionRegion(e, f));
            continue;
        }
        // In "ab\ncd\nef", going forward from 0 to 3 gives d = 2, whose full line ends at 3, and
        // the line from there ends at 6. Going backward with a = 6 and b = 3, d is again 2 and b
        // becomes 0.
        int64_t d = r.empty() ? r.b : r.b - 1;
        int64_t b;
        if (forward)
            b = buffer_full_line_end(buffer, buffer_full_line_end(buffer, d));
        else
            b = buffer_line_start(buffer, d);
        out.emplace_back(r.a, b, r.xpos);
    }
    show_and_set(view, std::move(out));
}

void view_scroll_lines(TextBufferView& view, float amount, float horizontal) {
    vec2 p = view.viewport_position;
    vec2 limit = view.scroll_limit();
    // Positive amounts lower y: from 100, 3 lines of 20 give 40, and the clamp stops at the top.
    if (amount != 0)
        p.y = std::clamp(p.y - double(amount) * view.line_height(), 0.0, limit.y);
    if (horizontal != 0) {
        // Without a font the advance is 0, and a horizontal scroll leaves x where it was.
        double m = view.draw.fonts[0] ? double(view.draw.fonts[0]->char_width(U'm')) : 0.0;
        p.x = std::clamp(p.x - double(horizontal) * m, 0.0, limit.x);
    }
    view.set_viewport_position(p, true);
    const std::vector<SelectionRegion>& regions = regions_of(view);
    // Selections and multiple carets are left as they are; only a lone empty caret follows a
    // vertical scroll.
    if (amount == 0 || regions.size() != 1 || !regions[0].empty())
        return;
    SelectionRegion visible = view_visible_line_region(view);
    double xpos = regions[0].xpos;
    int64_t caret = regions[0].b;
    // Climbs one display line at a time until the caret is back in view. A step that returns the
    // same offset ends the walk, and the guard bounds it.
    for (int guard = 0; caret > visible.end() && guard < 1 << 20; ++guard) {
        int64_t next = view_step_lines(view, caret, -1, false, xpos);
        if (next == caret)
            break;
        caret = next;
    }
    for (int guard = 0; caret < visible.begin() && guard < 1 << 20; ++guard) {
        int64_t next = view_step_lines(view, caret, 1, false, xpos);
        if (next == caret)
            break;
        caret = next;
    }
    // Stores the original xpos, so the wanted column survives being carried across short lines.
    selection_apply(view, std::vector<SelectionRegion>{SelectionRegion(caret, caret, xpos)});
}

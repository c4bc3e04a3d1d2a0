/*
 * Computes new selections from the current one, and joins lines by editing the buffer. The
 * expansions share one pattern: they read each region, collect the results in a separate vector
 * and replace the selection once at the end, so the set being walked does not change under the
 * loop. Splitting into lines is built in layers: one routine cuts a single region at its line
 * feeds, another does this for a whole set, and both the split command and the line lookup used
 * for joining rest on them. Joining edits from the last line to the first, so positions gathered
 * beforehand stay valid.
 */
#include "selection_ops.h"

#include <algorithm>
#include <vector>

#include "selection_support.h"
#include "substring.h"
#include "tag_search.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "view_editing.h"

namespace {

constexpr int64_t bracket_distance_limit = 0x40000000;

// Refers to the view's current selection and is not a snapshot. Finish reading, or copy what is
// needed, before applying a new selection.
const std::vector<SelectionRegion>& regions_of(TextBufferView& view) {
    return view.selection->selection.regions();
}

// Gives the bracket's kind only when its side matches `open`. Otherwise the result is 0, which
// passes no mask, so ')' is never taken for an opening bracket.
int bracket_kind_of(char32_t c, bool open) {
    switch (c) {
    case U'(':
        return open ? bracket_round : 0;
    case U')':
        return open ? 0 : bracket_round;
    case U'[':
        return open ? bracket_square : 0;
    case U']':
        return open ? 0 : bracket_square;
    case U'{':
        return open ? bracket_brace : 0;
    case U'}':
        return open ? 0 : bracket_brace;
    case U'<':
        return open ? bracket_angle : 0;
    case U'>':
        return open ? 0 : bracket_angle;
    default:
        return 0;
    }
}

// A newline does not count, which keeps the blank trimming in view_join_lines within one line.
bool is_line_blank(char32_t c) {
    return c == U' ' || c == U'\t';
}

} // namespace

void view_expand_to_words(TextBufferView& view) {
    std::vector<SelectionRegion> out;
    for (const SelectionRegion& r : regions_of(view))
        out.push_back(view_word_cover(view, r));
    selection_apply(view, std::move(out));
}

void view_expand_to_lines(TextBufferView& view,
                          const std::function<int64_t(const TextBuffer&, int64_t)>& target) {
    const TextBuffer& buffer = *view.buffer;
    std::vector<SelectionRegion> out;
    for (const SelectionRegion& r : regions_of(view))
        out.emplace_back(buffer_line_start(buffer, r.begin()), target(buffer, r.end()));
    // The regions are shown before they are applied, because applying moves the vector away.
    view_show_regions(view, out, false);
    selection_apply(view, std::move(out));
}

// view_bracket_expansion may ask about position -1 or the buffer size, so char_at has to accept
// positions just outside the text.
bool buffer_is_open_bracket(const TextBuffer& buffer, bracket_kind_flags kinds, int64_t p) {
    return (bracket_kind_of(buffer.storage().char_at(p), true) & kinds) != 0;
}

bool buffer_is_close_bracket(const TextBuffer& buffer, bracket_kind_flags kinds, int64_t p) {
    return (bracket_kind_of(buffer.storage().char_at(p), false) & kinds) != 0;
}

// With round brackets in "f(a[b]c)", a caret at 4 gives the inside [2, 7], and [2, 7] then gives
// the pair [1, 8]. An empty result means that no enclosing pair was found.
SelectionRegion view_bracket_expansion(TextBuffer& buffer, bracket_kind_flags kinds,
                                       const SelectionRegion& r) {
    int64_t size = buffer.size();
    int64_t lo = r.begin(), hi = r.end();
    auto enclosing = [&](int64_t p) {
        return buffer.find_enclosing_brackets(p, kinds, bracket_distance_limit);
    };
    // The region fills the inside of a pair, so the brackets are added. A caret between "()" also
    // ends here and gets the pair at once, since its inside would be an empty region.
    if (buffer_is_open_bracket(buffer, kinds, lo - 1) && buffer_is_close_bracket(buffer, kinds, hi))
        return SelectionRegion(std::max<int64_t>(lo - 1, 0), std::min(hi + 1, size));
    if (r.empty()) {
        SelectionRegion e = enclosing(lo);
        if (e.empty())
            return e;
        return SelectionRegion(e.begin() + 1, e.end() - 1);
    }
    // The region is itself a pair with its brackets, so the search restarts outside it. The outer
    // pair comes back with its brackets included: in "(x(a))", [2, 5] becomes [0, 6].
    if (buffer_is_open_bracket(buffer, kinds, lo) &&
        buffer_is_close_bracket(buffer, kinds, hi - 1)) {
        SelectionRegion e = lo < 1 ? enclosing(hi + 1) : enclosing(lo - 1);
        return SelectionRegion(e.begin(), e.end());
    }
    // The ends may lie in different pairs, so both are looked up and covered. In "(ab(c)d)", [2,
    // 4] has one end in the outer pair and one in the inner; the cover is [0, 8] and the result
    // its inside, [1, 7].
    SelectionRegion c = SelectionRegion::cover(enclosing(lo), enclosing(hi));
    if (c.empty())
        return c;
    return SelectionRegion(c.begin() + 1, c.end() - 1);
}

void view_expand_to_brackets(TextBufferView& view, bracket_kind_flags kinds) {
    std::vector<SelectionRegion> out;
    for (const SelectionRegion& r : regions_of(view)) {
        SelectionRegion e = view_bracket_expansion(*view.buffer, kinds, r);
        // [0, 0] is read as no enclosing pair, and the region is kept.
        out.push_back(e.a == 0 && e.b == 0 ? r : e);
    }
    selection_apply(view, std::move(out));
}

SelectionRegion view_scope_expansion(TextBufferView& view, const SelectionRegion& r) {
    TokenStorage& storage = view.buffer->storage();
    SelectionRegion s = r.empty() ? storage.extract_scope(r.b, true)
                                  : SelectionRegion::cover(storage.extract_scope(r.a, true),
                                                           storage.extract_scope(r.b, true));
    SelectionRegion e = view_bracket_expansion(*view.buffer, view.buffer->bracket_kinds(), r);
    // The explicit test for an empty bracket result is needed: its size of 0 is never larger than
    // the scope's, so the comparison alone would return the empty region.
    if (s.size() < e.size() || e.empty())
        return SelectionRegion(s.begin(), s.end());
    return e;
}

void view_expand_to_scope(TextBufferView& view) {
    std::vector<SelectionRegion> out;
    for (const SelectionRegion& r : regions_of(view))
        out.push_back(view_scope_expansion(view, r));
    selection_apply(view, std::move(out));
}

void view_expand_to_tag(TextBufferView& view) {
    TextBuffer& buffer = *view.buffer;
    std::vector<SelectionRegion> out;
    for (const SelectionRegion& region : regions_of(view)) {
        int64_t a = region.begin(), b = region.end();
        // Searching one position into a non-empty region puts the start inside an opening tag that
        // the region begins with, so an already selected element is found again.
        int64_t p = a + (region.empty() ? 0 : 1);
        tag_info open, close;
        SelectionRegion result = region;
        if (find_enclosing_tag_pair(buffer, p, 0, open, close, false)) {
            result = SelectionRegion(open.tag.end(), close.tag.begin());
            if (a <= open.tag.end()) {
                // The region reaches from the opening tag to the closing one, so the whole element
                // is next. In "<b>x</b>", [3, 4] becomes [0, 8]. A caret in "<b></b>" also takes
                // this path, as the contents are empty.
                if (close.tag.begin() <= b)
                    result = SelectionRegion(open.tag.begin(), close.tag.end());
                // The region already covers the result, so expanding must go on to the parent;
                // without one the region stays.
                if (a <= result.begin() && result.end() <= b) {
                    tag_info outer_open, outer_close;
                    // From p again, passing over the opening tags that hold it: from the
                    // opening tag's start the parent's tag, which ends there, would be passed
                    // over too.
                    if (find_enclosing_tag_pair(buffer, p, 0, outer_open, outer_close, true))
                        result = SelectionRegion(outer_open.tag.end(), outer_close.tag.begin());
                    else
                        result = region;
                }
            }
        }
        // Empty results are left out, so a caret with no tag around it is not passed on, whereas a
        // non-empty region with none is kept unchanged.
        if (!result.empty())
            out.push_back(result);
    }
    selection_apply(view, std::move(out));
}

void view_expand_to_indentation(TextBufferView& view) {
    std::vector<SelectionRegion> out;
    for (const SelectionRegion& r : regions_of(view)) {
        SelectionRegion e = view_indented_region(view, r.empty() ? r.a : r.a - 1);
        // An empty result means no indented block, and the region is kept.
        out.push_back(e.empty() ? r : e);
    }
    selection_apply(view, std::move(out));
}

void view_invert_selection(TextBufferView& view) {
    int64_t size = view.buffer->size();
    std::vector<SelectionRegion> out;
    // End of the previous region, hence the start of the next gap. This relies on the regions
    // being in order: [2, 5] and [8, 10] in a buffer of 16 give [0, 2], [5, 8] and [10, 16].
    int64_t g = 0;
    for (const SelectionRegion& r : regions_of(view)) {
        if (r.begin() > g)
            out.emplace_back(g, r.begin());
        g = r.end();
    }
    if (size > g)
        out.emplace_back(g, size);
    if (out.empty())
        out.emplace_back(0, 0);
    selection_apply(view, std::move(out));
}

void view_single_selection(TextBufferView& view) {
    view.buffer->begin_edit(substring("single_selection"));
    buffer_edit_scope edit(view.buffer, false, false);
    if (regions_of(view).empty())
        return;
    // A copy, because applying the new selection replaces the set that regions_of refers to.
    SelectionRegion first = regions_of(view)[0];
    selection_apply(view, std::vector<SelectionRegion>{first});
    view_show_region(view, first, true);
}

void view_split_region_into_lines(const TextBuffer& buffer, const SelectionRegion& r,
                                  std::vector<SelectionRegion>& out) {
    int64_t size = buffer.size();
    int64_t lo = std::clamp<int64_t>(r.begin(), 0, size);
    int64_t hi = std::clamp<int64_t>(r.end(), 0, size);
    if (lo == hi) {
        // A caret passes through as one piece and keeps its xpos.
        out.emplace_back(lo, hi, r.xpos);
        return;
    }
    // The line feeds come from the storage's tokens and node counts, a window at a time so that
    // the positions stay in cache.
    constexpr int64_t window = int64_t{1} << 16;
    // Reused between calls to save allocations, so it must be cleared for each window.
    static thread_local std::vector<int64_t> feeds;
    // Only t follows the windows; lo moves just past each line feed, so a line crossing a window
    // edge stays in one piece. "a\n\nb" has feeds at 1 and 2 and gives [0, 1], [2, 2] and [3, 4],
    // the blank line as an empty piece.
    for (int64_t t = lo; t < hi; t += window) {
        feeds.clear();
        buffer.storage().line_feed_positions(t, std::min(hi, t + window), feeds);
        for (const int64_t at : feeds) {
            out.emplace_back(lo, at);
            lo = at + 1;
        }
    }
    if (lo != hi)
        out.emplace_back(lo, hi, r.xpos);
}

void view_split_regions_into_lines(const TextBuffer& buffer, const RegionSet& regions,
                                   RegionSet& out) {
    std::vector<SelectionRegion> pieces;
    // A few regions (a whole file selected) may hold many lines: room for every piece at once,
    // counted from the line feeds before each end, spares growing a large vector step by step.
    // Many regions take one tree descent each already, so they only reserve one piece each.
    size_t room = regions.size();
    if (regions.size() <= 16) {
        const TokenStorage& storage = buffer.storage();
        for (const SelectionRegion& r : regions) {
            int32_t before = 0, after = 0;
            storage.row_of(r.begin(), before);
            storage.row_of(r.end(), after);
            // A region with n line feeds yields at most n + 1 pieces; the 1 is already in the
            // initial count.
            room += size_t(after - before);
        }
    }
    pieces.reserve(room);
    for (const SelectionRegion& r : regions)
        view_split_region_into_lines(buffer, r, pieces);
    out = region_set_in_bulk(std::move(pieces));
}

void view_split_selection_into_lines(TextBufferView& view) {
    view.buffer->begin_edit(substring("split_selection_into_lines"));
    buffer_edit_scope edit(view.buffer, false, false);
    RegionSet out;
    view_split_regions_into_lines(*view.buffer, view.selection->selection, out);
    view_set_selection(view, std::move(out));
}

void view_lines_of_region(const TextBuffer& buffer, const SelectionRegion& r,
                          std::vector<SelectionRegion>& out) {
    int64_t s = buffer_line_start(buffer, r.begin());
    int64_t e = r.end();
    // A region ending just after a newline does not take in the following line: in "ab\ncd", [0,
    // 3] gives [0, 2]. The e == s test keeps a caret at a line start on its own line, and avoids
    // reading before position 0.
    if (e == s || buffer.storage().char_at(e - 1) != U'\n')
        e = buffer_full_line_end(buffer, e);
    view_split_region_into_lines(buffer, SelectionRegion(s, e), out);
}

void view_selection_lines(TextBufferView& view, RegionSet& out) {
    const TextBuffer& buffer = *view.buffer;
    std::vector<SelectionRegion> lines;
    // Unlike view_lines_of_region, a region ending at a line start includes that line: in
    // "ab\ncd", [0, 3] gives both lines.
    for (const SelectionRegion& r : regions_of(view))
        lines.emplace_back(buffer_line_start(buffer, r.begin()), buffer_line_end(buffer, r.end()));
    view_split_regions_into_lines(buffer, region_set_in_bulk(std::move(lines)), out);
}

void view_join_lines(TextBufferView& view) {
    TextBuffer& buffer = *view.buffer;
    // A reference to the buffer's storage, so the reads below see the text as it is after each
    // edit.
    const TokenStorage& storage = buffer.storage();
    {
        std::vector<SelectionRegion> moved;
        for (const SelectionRegion& r : regions_of(view)) {
            if (r.empty()) {
                // Carets go to the end of their line, where the join will take place.
                int64_t e = buffer_line_end(buffer, r.b);
                moved.emplace_back(e, e);
            } else {
                moved.push_back(r);
            }
        }
        selection_apply(view, std::move(moved));
    }
    RegionSet lines;
    view_selection_lines(view, lines);
    // Last line first, so an edit leaves the ends still to be handled in place. With [0, 3]
    // selected in "a\nb\nc", "b" is joined with "c" and then "a" with "b", giving "a b c".
    for (size_t i = lines.size(); i-- > 0;) {
        int64_t end = lines[i].end();
        // The last line has no newline to remove.
        if (end >= buffer.size())
            continue;
        SelectionRegion newline(end, end + 1);
        buffer.erase(newline);
        // Blanks on both sides of the join are removed before a space is added: "ab  \n  cd"
        // becomes "abcd", then "ab cd". After "f(" no space follows, so "f(\n  x)" becomes "f(x)".
        int64_t g = end, j = end;
        while (g > 0 && is_line_blank(storage.char_at(g - 1)))
            --g;
        while (j < buffer.size() && is_line_blank(storage.char_at(j)))
            ++j;
        SelectionRegion blanks(g, j);
        buffer.erase(blanks);
        char32_t before = storage.char_at(g - 1);
        bool glue = before == U'"' || before == U'\'' || before == U'(' || before == U'[' ||
                    before == U'{' || before == U',';
        if (!glue)
            buffer.insert(g, usubstring(U" "), true);
    }
    // The lines are looked up again because the edits moved them. Joining with a blank line leaves
    // the added space at the line's end, and this pass removes it. The walk stops at the line's
    // start and again goes backwards to keep earlier positions valid.
    RegionSet again;
    view_selection_lines(view, again);
    for (size_t i = again.size(); i-- > 0;) {
        int64_t e = again[i].end(), s = e;
        while (s > again[i].begin() && is_line_blank(storage.char_at(s - 1)))
            --s;
        SelectionRegion trailing(s, e);
        buffer.erase(trailing);
    }
}

// Typing, deleting and automatic whitespace; the computed indentation with indent, unindent and
// reindent.
//
// The "autows" regions remember indentation the editor inserted by itself at the start of a line
// ([line start, line start + n], xpos n): while it is untouched (xpos equals its length and the
// line's leading whitespace) it may be re-indented, so that a closing brace typed on a fresh line
// moves out; a negative xpos only allows trimming it once the caret has left a line that holds
// nothing else.

#include <algorithm>
#include <cmath>

#include "grapheme_clusters.h"
#include "indent_rules.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "view_editing.h"

namespace {

constexpr char32_t line_feed = U'\n';

// view_insert_char does not ask this question itself, so whoever calls it must have asked already,
// as the text commands below do before their first edit.
bool editable(TextBuffer& buffer) {
    return !buffer.read_only() && !buffer.loading();
}

bool is_blank_char(char32_t c) {
    return c == U' ' || c == U'\t';
}

// A line feed is not blank here, and a text made of blanks alone gives its full length. Callers
// compare the result with the text size to tell a blank line from an indented one.
size_t leading_whitespace_length(const ustring& text) {
    size_t k = 0;
    while (k < text.size() && is_blank_char(text[k]))
        ++k;
    return k;
}

// An empty text counts as whitespace too, so empty lines are passed over like blank ones when a
// reference line for the indentation is looked for.
bool all_whitespace(const ustring& text) {
    return leading_whitespace_length(text) == text.size();
}

// Display width of spaces and tabs: a tab goes to the next multiple of the tab size.
int64_t whitespace_width(const char32_t* begin, const char32_t* end, int32_t tab_size) {
    // At least 1, because the loop divides by it. With a tab size of 4, a space followed by a tab
    // gives 1 and then (1 / 4 + 1) * 4 = 4; a second tab gives 8.
    const int64_t t = std::max(tab_size, 1);
    int64_t w = 0;
    for (const char32_t* p = begin; p != end; ++p)
        w = *p == U'\t' ? (w / t + 1) * t : w + 1;
    return w;
}

ustring text_of(TextBuffer& buffer, int64_t begin, int64_t end) {
    return buffer.storage().substr(begin, end);
}

RegionSet& autows(TextBufferView& view) {
    return view.selection->named_regions("autows").regions;
}

// Writes `region` over the region at `index` (bounds and xpos), keeping the order.
void rewrite_region(RegionSet& set, size_t index, const SelectionRegion& region) {
    // The set is rebuilt without merging, so the rewritten region keeps its index even when it now
    // touches a neighbour. The change count carries on from the old set plus one, so the count
    // also differs after the rewrite.
    RegionSet copy;
    copy.reserve(set.size());
    for (size_t i = 0; i < set.size(); ++i)
        copy.append_unmerged(i == index ? region : set[i]);
    copy.set_change_count(set.change_count() + 1);
    set = std::move(copy);
}

// The region of the set that the edits of one step left of the region that was at `index` with
// its begin now in [lo, hi]; the set's size when there is none.
size_t find_moved(const RegionSet& set, size_t index, int64_t lo, int64_t hi) {
    // An edit may drop or merge regions, so the old index is only a first guess and has to pass
    // the range test before it is used.
    if (index < set.size() && set[index].begin() >= lo && set[index].begin() <= hi)
        return index;
    for (size_t i = 0; i < set.size(); ++i)
        if (set[i].begin() >= lo && set[i].begin() <= hi)
            return i;
    return set.size();
}

// Takes a begin of -1, which view_left_delete_start returns at the start of the buffer, and then
// does nothing, since both ends clamp to 0.
void erase_range(TextBuffer& buffer, int64_t begin, int64_t end) {
    // Positions before the text (backspace at 0) or past it erase nothing.
    begin = std::clamp<int64_t>(begin, 0, buffer.size());
    end = std::clamp<int64_t>(end, 0, buffer.size());
    if (begin >= end)
        return;
    SelectionRegion r(begin, end);
    buffer.erase(r);
}

// Makes one edit per region at once (TextBuffer::apply_edits): many carets would otherwise each
// move every region of the view. False when the buffer cannot batch them; the caller then makes
// them one by one.
bool edit_all_at_once(TextBuffer& buffer, const std::vector<TextBuffer::edit>& edits) {
    // A single edit, or none, also gives false, so the callers' one by one loops must handle those
    // cases as well and not only the refused batches.
    return edits.size() > 1 && buffer.apply_edits(edits, false);
}

// Trimming comes first: it turns xpos negative for regions that no longer match their line, and
// the reindent step then leaves those lines alone. The selection is shown last, when the text has
// stopped moving.
void after_typing(TextBufferView& view) {
    view_trim_auto_whitespace(view);
    view_reindent_auto_whitespace(view);
    view_show_selection(view, false);
}

// Lets the grapheme functions read the buffer's characters in place. It keeps a reference, so it
// must not outlive the storage it was made from.
class storage_text final : public grapheme_text {
public:
    explicit storage_text(const TokenStorage& storage) : m_storage(storage) {}
    int64_t size() const override { return m_storage.size(); }
    char32_t at(int64_t position) const override { return m_storage.char_at(position); }

private:
    const TokenStorage& m_storage;
};

} // namespace

// --- Typing ------------------------------------------------------------------------------------

int32_t view_insert_char(TextBufferView& view, int64_t position, char32_t ch) {
    // Returns how many characters went in, automatic indentation included. Only a line feed with
    // auto indent on takes the long way below; it copies the line's indentation, may add a tab,
    // and records the result in "autows" for the later trim and reindent steps.
    TextBuffer& buffer = *view.buffer;
    if (ch != line_feed || !buffer.auto_indent())
        return static_cast<int32_t>(buffer.insert(position, usubstring(&ch, &ch + 1), false));
    const int64_t p = std::clamp<int64_t>(position, 0, buffer.size());
    const int64_t L = view_line_start(view, p);
    const int64_t E = view_line_end(view, p);
    const ustring T = text_of(buffer, L, E);
    const auto before_length = static_cast<size_t>(p - L);
    // With the caret inside the indentation only the part before it is copied. For four spaces and
    // a caret after the second, W is two spaces; the other two follow the caret onto the new line,
    // which again has four.
    const size_t w_length = std::min(leading_whitespace_length(T), before_length);
    const ustring W = T.substr(0, w_length);
    // True when something other than blanks stands before the caret. A caret at the line start or
    // within the indentation gives false.
    const bool content_before = before_length != 0 && w_length != before_length;
    // The extra level is added only at the end of the line, since otherwise the rest of the line
    // moves down behind the caret.
    const bool extra_tab =
        p == E && buffer.indent_rules().increases_indent(T, buffer.storage().scope_at(p), true);
    // Whether the line's own indentation is untouched automatic whitespace (read before the
    // newline moves the regions).
    bool line_was_auto = false;
    const auto k_whole = static_cast<double>(leading_whitespace_length(T));
    for (const SelectionRegion& r : autows(view))
        if (r.begin() == L && r.xpos == k_whole)
            line_was_auto = true;

    const int64_t c1 = buffer.insert(p, usubstring(&line_feed, &line_feed + 1), false);
    int64_t n = 0;
    // n counts what the buffer reports as inserted, and each further insert starts behind the
    // previous one at p + c1 + n.
    if (!W.empty())
        n += buffer.insert(p + c1, W, false);
    if (extra_tab) {
        const char32_t tab = U'\t';
        n += buffer.insert(p + c1 + n, usubstring(&tab, &tab + 1), false);
    }
    // The buffer took no line feed, so there is no new line whose indentation could be recorded.
    if (c1 == 0)
        return 0;
    // After content, or on a line whose own indentation was automatic, xpos is positive and the
    // new line may be re-indented. This holds for n = 0 too, where an empty region lets the line
    // gain indentation later. Otherwise the whitespace was copied from a line of blanks, and the
    // negative xpos allows trimming only.
    const int64_t start = p + c1;
    if (content_before || line_was_auto)
        autows(view).add(SelectionRegion(start, start + n, static_cast<double>(n)));
    else if (n != 0)
        autows(view).add(SelectionRegion(start, start + n, -static_cast<double>(n)));
    return static_cast<int32_t>(c1 + n);
}

void view_insert_text(TextBufferView& view, usubstring text) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    RegionSet& selection = view.selection->selection;
    // A line feed may indent the new line, which is the one edit that depends on the carets'
    // lines; everything else lands at every caret alike.
    const bool indents =
        buffer.auto_indent() && std::find(text.begin, text.end, line_feed) != text.end;
    if (!indents && selection.size() > 1 &&
        buffer.apply_text_at(selection.regions(), text, false)) {
        after_typing(view);
        return;
    }
    // From the last caret to the first, so that text inserted at one caret does not move those
    // still to come. The index is checked again because edits can leave fewer regions than there
    // were.
    for (size_t i = selection.size(); i-- > 0;) {
        if (i >= selection.size())
            continue;
        // The region is read again for each character, because the insert before it has moved the
        // region along; a position kept from before the loop would put the characters in reverse
        // order.
        for (const char32_t* c = text.begin; c != text.end; ++c)
            view_insert_char(view, selection[i].begin(), *c);
        // The new text went in ahead of the selected text, so what the region still covers now is
        // the old text to be replaced.
        if (i < selection.size() && !selection[i].empty()) {
            SelectionRegion r = selection[i];
            buffer.erase(r);
        }
    }
    after_typing(view);
}

void view_overwrite_text(TextBufferView& view, usubstring text) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    RegionSet& selection = view.selection->selection;
    // Counts the typed characters only. Indentation that a line feed brings along does not make
    // the overwrite eat more text.
    const auto length = static_cast<int64_t>(text.end - text.begin);
    for (size_t i = selection.size(); i-- > 0;) {
        if (i >= selection.size())
            continue;
        // Has to be read before the inserts: it decides whether the selected text is replaced or
        // the characters after a caret are overwritten.
        const bool was_empty = selection[i].empty();
        for (const char32_t* c = text.begin; c != text.end; ++c)
            view_insert_char(view, selection[i].begin(), *c);
        if (i >= selection.size())
            continue;
        if (!was_empty) {
            SelectionRegion r = selection[i];
            buffer.erase(r);
        } else {
            // The caret now stands behind the inserted text. Overwriting stops at the line end:
            // with a at 5, the line ending at 6 and three characters typed, only [5,6) goes and
            // the line feed stays.
            const int64_t a = selection[i].a;
            erase_range(buffer, a, std::min(view_line_end(view, a), a + length));
        }
    }
    after_typing(view);
}

// Works on a set handed in by the caller rather than on the view's selection, and moves that set
// by hand after each insert and erase so that it keeps matching the text.
void view_insert_text_at_regions(TextBufferView& view, RegionSet& regions, usubstring text) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    for (size_t i = regions.size(); i-- > 0;) {
        if (i >= regions.size())
            continue;
        const SelectionRegion r = regions[i];
        const int64_t n = buffer.insert(r.begin(), text, false);
        regions.shift_for_insert(r.begin(), n, false, false);
        // As in view_insert_text, the old text goes after the new text is in. The erased range is
        // copied first, because the set is shifted by that same range afterwards.
        if (i < regions.size() && !regions[i].empty()) {
            SelectionRegion erased = regions[i];
            buffer.erase(erased);
            regions.shift_for_erase(erased, false);
        }
    }
    if (!regions.empty())
        view_show_regions(view, regions.regions(), false);
}

void view_replace(TextBufferView& view, const SelectionRegion& region, usubstring text) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    RegionSet& selection = view.selection->selection;
    // Stays at the set's size when no selection region has exactly these bounds; the replacement
    // then leaves the selection as the buffer moved it.
    size_t index = selection.size();
    for (size_t i = 0; i < selection.size(); ++i)
        if (selection[i].begin() == region.begin() && selection[i].end() == region.end())
            index = i;
    // Compared again after the replacement: if the number of regions has changed, the index may
    // name another region and must not be written to.
    const size_t count = selection.size();
    const int64_t lo = std::clamp<int64_t>(region.begin(), 0, buffer.size());
    const int64_t old_length = std::clamp<int64_t>(region.end(), 0, buffer.size()) - lo;
    SelectionRegion r = region;
    const int64_t d = buffer.replace(r, text, false);
    if (index < count && selection.size() == count) {
        // d is the change in length, so the region covers the new text. Replacing [10,14) with six
        // characters gives d = 2 and the region [10,16).
        rewrite_region(selection, index, SelectionRegion(lo, lo + old_length + d, -1.0));
        buffer.break_glue();
    }
}

void view_erase_selection(TextBufferView& view) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    // A copy in the coordinates from before the edits. The fallback loop can use it unchanged
    // because it runs from the last region to the first, and an erasure leaves positions before it
    // alone.
    const std::vector<SelectionRegion> copy = view.selection->selection.regions();
    std::vector<TextBuffer::edit> edits;
    for (const SelectionRegion& r : copy)
        if (!r.empty())
            edits.push_back({r.begin(), r.end(), usubstring()});
    if (edit_all_at_once(buffer, edits))
        return;
    for (size_t i = copy.size(); i-- > 0;) {
        SelectionRegion r = copy[i];
        buffer.erase(r);
    }
}

// --- Deleting ------------------------------------------------------------------------------------

int64_t view_left_delete_start(TextBufferView& view, int64_t position) {
    // Tells "nothing to delete" apart from a start at 0. Callers either clamp it to 0 or pass it
    // on to erase_range, which ignores it.
    if (position <= 0)
        return -1;
    storage_text text(view.buffer->storage());
    // A whole grapheme cluster goes: never half a flag, a joined emoji or a Hangul syllable.
    const int64_t q = previous_grapheme_boundary(text, position);
    const std::vector<SelectionRegion>& folds = view.selection->folds->regions.regions();
    auto after =
        std::lower_bound(folds.begin(), folds.end(), position,
                         [](const SelectionRegion& r, int64_t v) { return r.begin() < v; });
    // The last fold that begins before the position. If the step back would land strictly inside
    // it, the whole fold goes: with a fold [10,30] and the caret at 30, q is 29 and the result is
    // 10.
    if (after != folds.begin()) {
        const SelectionRegion& fold = *std::prev(after);
        if (fold.begin() < q && q < fold.end())
            return fold.begin();
    }
    return q;
}

void view_left_delete(TextBufferView& view, bool delete_to_tab_stop) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    RegionSet& selection = view.selection->selection;
    // One non-empty region is enough to take this path; bare carets beside it then delete nothing.
    if (view_has_non_empty_selection(&view)) {
        view_erase_selection(view);
    } else {
        TokenStorage& storage = buffer.storage();
        for (const SelectionRegion& r : selection)
            if (!storage.phantoms().empty())
                storage.erase_phantoms_at(r.begin());
        // Tab stop mode holds for all carets or for none: a single caret with something other than
        // blanks before it on its line turns it off for the whole command.
        bool tab_stop_mode = buffer.use_tab_stops() && delete_to_tab_stop;
        for (size_t i = 0; tab_stop_mode && i < selection.size(); ++i) {
            const int64_t p = selection[i].begin();
            for (int64_t q = view_line_start(view, p); q < p; ++q)
                if (!is_blank_char(storage.char_at(q))) {
                    tab_stop_mode = false;
                    break;
                }
        }
        const bool to_tab_stop = tab_stop_mode && buffer.translate_tabs_to_spaces();
        const int32_t tab = buffer.tab_size();
        // Where the erasure before a caret at p starts: the previous cluster, or in tab stop mode
        // the spaces back to the previous tab stop.
        auto start_of = [&](int64_t p) {
            int64_t s = view_left_delete_start(view, p);
            // Counted in characters from the line start, not in display width; it stays 0 outside
            // tab stop mode, which skips the step below.
            const int64_t col = to_tab_stop ? p - view_line_start(view, p) : 0;
            // Only a plain step of one character is widened. A longer one, such as over a fold, is
            // kept as it is. With a tab size of 4, column 6 goes back two spaces to 4, and column
            // 8 goes back four to 4 instead of staying put.
            if (col > 0 && s == p - 1) {
                int64_t k = col % tab;
                if (k == 0)
                    k = tab;
                int64_t q = p;
                // Stops at the first character that is not a space. Right after a tab character q
                // does not move, and the ordinary one cluster step is used.
                while (q > p - k && q > 0 && storage.char_at(q - 1) == U' ')
                    --q;
                if (q < p)
                    s = q;
            }
            return s;
        };
        // Each start depends only on the text before its caret, which the erasures after it
        // leave alone.
        std::vector<TextBuffer::edit> edits;
        edits.reserve(selection.size());
        for (const SelectionRegion& r : selection) {
            const int64_t p = r.begin();
            // At the start of the buffer the -1 becomes 0, s equals p, and that caret adds no
            // edit.
            const int64_t s = std::max<int64_t>(start_of(p), 0);
            if (s < p)
                edits.push_back({s, p, usubstring()});
        }
        if (!edit_all_at_once(buffer, edits)) {
            // Start of the erasure made last. As the loop goes backwards, a caret beyond it in tab
            // stop mode belongs to text already dealt with and is passed over.
            int64_t limit = buffer.size();
            for (size_t i = selection.size(); i-- > 0;) {
                if (i >= selection.size())
                    continue;
                const int64_t p = selection[i].begin();
                if (to_tab_stop && p > limit)
                    continue;
                const int64_t s = start_of(p);
                erase_range(buffer, s, p);
                limit = s;
            }
        }
    }
    after_typing(view);
}

void view_right_delete(TextBufferView& view) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    RegionSet& selection = view.selection->selection;
    if (view_has_non_empty_selection(&view)) {
        view_erase_selection(view);
    } else {
        // One step forward from p, measured on the text as it is at the call. The fallback loop
        // calls it again for each caret, since erasures behind that caret may have changed what
        // follows it.
        auto end_of = [&view](int64_t p) {
            grapheme_iterator it(view, p, true);
            it.step();
            return it.position();
        };
        // Each end depends on the text up to the character after it: only when that lies before
        // the next caret are the erasures independent.
        std::vector<TextBuffer::edit> edits;
        edits.reserve(selection.size());
        bool apart = true;
        for (const SelectionRegion& r : selection) {
            const int64_t p = r.begin();
            const int64_t e = end_of(p);
            // Touching counts as dependent: carets at 3 and 4 would give [3,4) and then an edit
            // beginning at 4. They are handled one by one from the back instead.
            if (!edits.empty() && edits.back().end >= p)
                apart = false;
            if (p < e)
                edits.push_back({p, e, usubstring()});
        }
        if (!apart || !edit_all_at_once(buffer, edits)) {
            for (size_t i = selection.size(); i-- > 0;) {
                if (i >= selection.size())
                    continue;
                const int64_t p = selection[i].begin();
                erase_range(buffer, p, end_of(p));
            }
        }
    }
    view_trim_auto_whitespace(view);
    view_reindent_auto_whitespace(view);
    view_show_selection(view, false);
}

// --- Automatic whitespace --------------------------------------------------------------------

void view_reindent_auto_whitespace(TextBufferView& view) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    region_entry* entry = view.selection->find_named_regions("autows");
    if (!entry)
        return;
    for (size_t i = entry->regions.size(); i-- > 0;) {
        RegionSet& set = entry->regions;
        if (i >= set.size())
            continue;
        const SelectionRegion r = set[i];
        const int64_t L = view_line_start(view, r.a);
        const int64_t E = view_line_end(view, r.a);
        const ustring T = text_of(buffer, L, E);
        const auto k = static_cast<int64_t>(leading_whitespace_length(T));
        // All three must agree: the recorded length, the region's size and the blanks actually on
        // the line. A negative xpos can't equal k, which is how trim-only regions are kept out.
        if (static_cast<int64_t>(r.xpos) != k || r.size() != k || r.a != L)
            continue;
        const int64_t w = whitespace_width(T.data(), T.data() + k, buffer.tab_size());
        const ustring I = view_compute_indentation(view, E, true);
        const int64_t w2 = whitespace_width(I.data(), I.data() + I.size(), buffer.tab_size());
        // Widths are compared, not characters. With a tab size of 4, four spaces and one tab are
        // both 4 wide, so the line is not rewritten just to change its kind of whitespace.
        if (w2 == w)
            continue;
        erase_range(buffer, L, L + k);
        const int64_t u = buffer.insert(L, I, false);
        // The erase and the insert have moved the regions, so the set and the index are looked up
        // again before the record is updated.
        RegionSet& after = view.selection->named_regions("autows").regions;
        const size_t j = find_moved(after, i, L, L + u);
        if (j == after.size())
            continue;
        // A line of blanks only that ends up without indentation has nothing left to track.
        // Otherwise the record takes u, the length really inserted, so the next pass finds it
        // matching the line again.
        if (k == static_cast<int64_t>(T.size()) && u == 0)
            after.erase(j);
        else
            rewrite_region(after, j, SelectionRegion(L, L + u, static_cast<double>(u)));
    }
}

void view_trim_auto_whitespace(TextBufferView& view) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    region_entry* entry = view.selection->find_named_regions("autows");
    if (!entry)
        return;
    const RegionSet& selection = view.selection->selection;
    for (size_t i = entry->regions.size(); i-- > 0;) {
        RegionSet& set = view.selection->named_regions("autows").regions;
        if (i >= set.size())
            continue;
        SelectionRegion r = set[i];
        const int64_t L = view_line_start(view, r.a);
        const int64_t E = view_line_end(view, r.a);
        const ustring T = text_of(buffer, L, E);
        const auto k = static_cast<int64_t>(leading_whitespace_length(T));
        // The recorded length, whichever sign xpos has.
        const auto m = static_cast<int64_t>(std::fabs(r.xpos));
        // The whitespace was changed since it was recorded. With none left the record is dropped;
        // otherwise xpos turns negative, so the line is no longer re-indented but may still be
        // trimmed.
        if (m != k || m != r.size()) {
            if (k == 0) {
                set.erase(i);
                continue;
            }
            r.xpos = -static_cast<double>(m);
            rewrite_region(set, i, r);
        }
        // A caret on the line keeps its whitespace. The selection is ordered and disjoint, so
        // only the first region ending at or after L can have an end on the line.
        auto it = std::lower_bound(selection.begin(), selection.end(), L,
                                   [](const SelectionRegion& s, int64_t v) { return s.end() < v; });
        // An end of the region has to lie on the line, line end included. A selection that merely
        // spans the line from above to below does not keep its whitespace.
        if (it != selection.end() &&
            ((it->begin() >= L && it->begin() <= E) || (it->end() >= L && it->end() <= E)))
            continue;
        // The record goes as soon as the caret has left, even if the line has content and its text
        // stays. It is removed before the text is erased, while i still names it.
        set.erase(i);
        if (E > L && E - L == k && buffer.trim_automatic_white_space())
            erase_range(buffer, L, E);
    }
}

// --- Computed indentation ----------------------------------------------------------------------

int64_t view_previous_indent_line(TextBufferView& view, int64_t line_start, ustring& text) {
    TextBuffer& buffer = *view.buffer;
    int32_t row = 0;
    int32_t col = 0;
    buffer.storage().rowcol(std::clamp<int64_t>(line_start, 0, buffer.size()), row, col);
    // Walks up row by row. Blank lines and lines matching the unindented_line rule are skipped,
    // because their own indentation is no measure for the lines below them.
    for (int32_t r = row - 1; r >= 0; --r) {
        const int64_t start = buffer.text_point(r, 0);
        const int64_t end = view_line_end(view, start);
        ustring line = text_of(buffer, start, end);
        if (all_whitespace(line))
            continue;
        if (buffer.indent_rules().matches(IndentRules::unindented_line, line,
                                          buffer.storage().scope_at(end)))
            continue;
        text = std::move(line);
        return end;
    }
    // No usable line above. On the first line this 0 equals the caller's own line start, which is
    // how callers recognise that case.
    text.clear();
    return 0;
}

void ustring_unindent(ustring& indentation, int32_t n) {
    // Removes one level from the end: a single tab, or up to n spaces. A tab followed by two
    // spaces loses only the two spaces with n = 4, because the loop stops at the tab.
    if (!indentation.empty() && indentation.back() == U'\t') {
        indentation.pop_back();
        return;
    }
    for (int32_t i = 0; i < n && !indentation.empty() && indentation.back() == U' '; ++i)
        indentation.pop_back();
}

// Starts from the nearest usable line above (P). If P closes brackets opened earlier, the line
// that opened them (B) gives the base indentation. The line above B (Q) shows whether a one line
// body has just ended. From B's indentation at most one level is then added or removed, or the
// text is aligned to a bracket. Returning T_lead means the line stays as it is.
ustring view_compute_indentation(TextBufferView& view, int64_t position, bool plain_only) {
    TextBuffer& buffer = *view.buffer;
    TokenStorage& storage = buffer.storage();
    IndentRules& rules = buffer.indent_rules();
    const int64_t L = view_line_start(view, position);
    const int64_t E = view_line_end(view, position);
    const ustring T = text_of(buffer, L, E);
    const ustring T_lead = T.substr(0, leading_whitespace_length(T));

    ustring P_text;
    const int64_t P_end = view_previous_indent_line(view, L, P_text);
    if (P_end == L)
        return T_lead;
    if (rules.switch_on(IndentRules::preserve_indent, storage.scope_at(E)))
        return T_lead;
    int32_t kinds = 0;
    if (rules.switch_on(IndentRules::indent_parens, storage.scope_at(E)))
        kinds |= bracket_round;
    if (rules.switch_on(IndentRules::indent_square_brackets, storage.scope_at(E)))
        kinds |= bracket_square;
    const auto bracket_set = static_cast<bracket_kind_flags>(kinds);

    int64_t B_end = P_end;
    ustring B_text = P_text;
    int64_t bpos = 0;
    const int32_t bal = buffer.bracket_balance(SelectionRegion(view_line_start(view, P_end), P_end),
                                               bracket_set, bpos);
    // P closes more than it opens. If "foo(a," is continued by a deeper "b);", the next line is
    // measured against "foo(a," and not against the deeper continuation.
    if (bal < 0) {
        SelectionRegion r = buffer.find_enclosing_brackets(bpos + 1, bracket_set, 4000);
        const int64_t at = std::min(r.a, r.b);
        B_end = view_line_end(view, at);
        B_text = text_of(buffer, view_line_start(view, at), B_end);
    }
    const int64_t B_start = view_line_start(view, B_end);

    bool one_liner_done = false;
    // Only when P leaves no bracket open. After "if (a)" and an indented "b();", B is "b();" and Q
    // is "if (a)"; if the rules say that Q indents just its next line, the line being computed
    // goes back one level.
    if (bal <= 0) {
        ustring Q_text;
        int64_t Q_end = view_previous_indent_line(view, B_start, Q_text);
        if (Q_end != B_start) {
            // Keeps the end of the header as first found. Q_end may move up to the line that
            // opened its brackets, and the balance check below needs the whole stretch from there
            // to the original end.
            const int64_t Q0 = Q_end;
            int64_t qpos = 0;
            const int32_t bal2 = buffer.bracket_balance(
                SelectionRegion(view_line_start(view, Q_end), Q_end), bracket_set, qpos);
            if (bal2 < 0) {
                SelectionRegion r = buffer.find_enclosing_brackets(qpos + 1, bracket_set, 1000);
                Q_end = view_line_end(view, std::min(r.a, r.b));
            }
            const int64_t Q_start = view_line_start(view, Q_end);
            Q_text = text_of(buffer, Q_start, Q_end);
            const interned_scope* q_scope = storage.scope_at(Q_end);
            if (rules.matches(IndentRules::bracket_indent_next_line, Q_text, q_scope) &&
                !rules.increases_indent(Q_text, q_scope, plain_only)) {
                int64_t unused = 0;
                // The header must have closed its brackets by Q0; while one is still open, B is
                // part of the header and not its body.
                one_liner_done =
                    buffer.bracket_balance(SelectionRegion(Q_start, Q0), bracket_set, unused) <= 0;
            }
        }
    }

    ustring I = B_text.substr(0, leading_whitespace_length(B_text));
    if (!all_whitespace(T) && rules.matches(IndentRules::unindented_line, T, storage.scope_at(L)))
        return T_lead;
    // The line above decides on an increase, the line itself on a decrease. If both hold, as for a
    // closing brace directly below an opening one, no branch below applies and B's indentation is
    // returned unchanged.
    const bool inc = rules.increases_indent(P_text, storage.scope_at(P_end), plain_only);
    const bool dec = rules.decreases_indent(T, storage.scope_at(E), plain_only);
    const bool bracket_next =
        rules.matches(IndentRules::bracket_indent_next_line, B_text, storage.scope_at(B_end)) ||
        bal > 0;
    const int32_t tab_size = buffer.tab_size();
    if (one_liner_done && !bracket_next && !inc) {
        ustring_unindent(I, tab_size);
    } else if (inc && !dec) {
        I += U'\t';
    } else if (!inc && dec) {
        ustring_unindent(I, tab_size);
    } else if (!inc && !dec && bracket_next &&
               !rules.matches(IndentRules::disable_indent_next_line, T, storage.scope_at(E)) &&
               buffer.smart_indent()) {
        const int64_t col = bpos - B_start;
        const auto k = static_cast<int64_t>(leading_whitespace_length(B_text));
        if (bal > 0 && buffer.indent_to_bracket() && k <= col)
            I.append(static_cast<size_t>(col - k + 1), U' ');
        else
            I += U'\t';
    }
    return I;
}

// --- Indent, unindent, reindent ----------------------------------------------------------------

void view_indent(TextBufferView& view, usubstring text) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    TokenStorage& storage = buffer.storage();
    const std::vector<SelectionRegion> before = view.selection->selection.regions();
    // Characters inserted so far. The regions in `before` keep their old coordinates, and adding s
    // turns them into current ones as the loop goes forward.
    int64_t s = 0;
    // Start of the last line treated. Two regions on one line give the same start, so that line is
    // indented once.
    int64_t handled = -1;
    auto indent_line = [&](int64_t line) {
        if (line <= handled)
            return;
        handled = line;
        // An empty line gets no indentation, which would only be trailing whitespace.
        if (storage.char_at(line) == line_feed)
            return;
        s += buffer.insert(line, text, false);
    };
    for (const SelectionRegion& r : before) {
        indent_line(view_line_start(view, r.begin() + s));
        // The bound grows with s as lines are indented. It excludes the end, so a line at whose
        // start the selection ends is not indented.
        for (int64_t p = r.begin() + s + 1; p < r.end() + s; ++p) {
            if (storage.char_at(p - 1) == line_feed)
                indent_line(p);
        }
    }
    view_show_regions(view, before, false);
}

void view_unindent(TextBufferView& view) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    TokenStorage& storage = buffer.storage();
    const std::vector<SelectionRegion> before = view.selection->selection.regions();
    const int32_t tab = buffer.tab_size();
    // The counterpart of s in view_indent: characters erased so far, subtracted from the old
    // coordinates.
    int64_t removed = 0;
    int64_t handled = -1;
    auto unindent_line = [&](int64_t line) {
        if (line <= handled)
            return;
        handled = line;
        int64_t n = 0;
        // One level is a single leading tab or up to a tab size of spaces; a line with two spaces
        // simply loses both.
        if (storage.char_at(line) == U'\t')
            n = 1;
        else
            while (n < tab && storage.char_at(line + n) == U' ')
                ++n;
        erase_range(buffer, line, line + n);
        removed += n;
        handled = line;
    };
    for (const SelectionRegion& r : before) {
        const int64_t lo = r.begin() - removed;
        int64_t hi = r.end() - removed;
        unindent_line(view_line_start(view, lo));
        // Computed again because unindenting the first line has shortened the text before the
        // region's end.
        hi = r.end() - removed;
        for (int64_t p = view_line_start(view, lo) + 1; p < hi; ++p) {
            if (storage.char_at(p - 1) == line_feed) {
                const int64_t n0 = removed;
                unindent_line(p);
                // Takes off just what this line lost. Without it the loop would run past the
                // selection and unindent lines below it.
                hi -= removed - n0;
            }
        }
    }
    view_show_regions(view, before, false);
}

// Returns the change in the line's length, so that the caller can move the lines after it: two
// blanks replaced by four give 2. An unchanged line gives 0.
int64_t view_reindent_line(TextBufferView& view, const SelectionRegion& line, bool force) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return 0;
    const ustring T = text_of(buffer, line.begin(), line.end());
    const auto w = static_cast<int64_t>(leading_whitespace_length(T));
    const int64_t e = line.begin();
    const int64_t c = e + w;
    ustring I = view_compute_indentation(view, c, false);
    bool mark = true;
    // When forced, a line with no computed indentation gets one tab. It is not recorded as
    // automatic, so the later trim and reindent steps do not take it away again.
    if (force && I.empty()) {
        I = U"\t";
        mark = false;
    }
    if (I == T.substr(0, static_cast<size_t>(w)))
        return 0;
    // The new indentation goes in behind the old, which is erased afterwards; the result lies at
    // [e, e + u), the range recorded below.
    const int64_t u = buffer.insert(c, I, false);
    erase_range(buffer, e, c);
    if (mark)
        autows(view).add(SelectionRegion(e, e + u, static_cast<double>(u)));
    return u - w;
}

void view_reindent(TextBufferView& view, bool single_line, bool force_indent) {
    TextBuffer& buffer = *view.buffer;
    if (!editable(buffer))
        return;
    std::vector<SelectionRegion> regions = view.selection->selection.regions();
    // A lone caret stands for the whole buffer unless a single line was asked for.
    if (!single_line && regions.size() == 1 && regions[0].empty())
        regions.push_back(SelectionRegion(0, buffer.size()));
    RegionSet lines;
    bool all_empty = true;
    // Lines are collected before any is changed, so the positions gathered here all refer to the
    // same text. A caret adds its line even if that is empty, while empty lines inside a selection
    // are left out.
    for (const SelectionRegion& r : regions) {
        if (r.empty()) {
            lines.add(view_line_of_point(view, r.b));
            continue;
        }
        all_empty = false;
        const int64_t end = view_line_end(view, r.end());
        for (int64_t p = view_line_start(view, r.begin()); p <= end;) {
            const int64_t e = view_line_end(view, p);
            if (e > p)
                lines.add(SelectionRegion(p, e));
            if (e >= end)
                break;
            // Steps over the line feed to the next line's start.
            p = e + 1;
        }
    }
    // The forced tab is for bare carets only; one non-empty region switches it off for all lines.
    const bool force = single_line && all_empty && force_indent;
    int64_t shift = 0;
    // Top to bottom, so each line is measured against lines above it that are already corrected.
    // shift moves the collected bounds by what those lines gained or lost.
    for (const SelectionRegion& line : lines.regions())
        shift += view_reindent_line(view, SelectionRegion(line.begin() + shift, line.end() + shift),
                                    force);
}

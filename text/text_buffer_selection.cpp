#include "text_buffer_selection.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "text_buffer.h"
#include "token_storage.h"

namespace {

std::atomic<uint64_t> g_last_selection_serial{0};

} // namespace

TextBufferSelection::TextBufferSelection(SP<TextBuffer> owner)
    : buffer(std::move(owner)), selection(SelectionRegion(0, 0, -1.0)), folds(make_sp<FoldData>()),
      m_serial(g_last_selection_serial.fetch_add(1, std::memory_order_relaxed) + 1) {}

TextBufferSelection::~TextBufferSelection() {
    std::vector<TextBufferSelection*>& states = buffer->m_selection_states;
    auto found = std::find(states.begin(), states.end(), this);
    if (found != states.end())
        states.erase(found);
}

void TextBufferSelection::on_edit(int64_t position, int64_t delta, bool applying_mirrors) {
    if (delta > 0) {
        int64_t p = position;
        int64_t n = delta;
        selection.shift_for_insert(p, n, applying_mirrors, true);
        // Typing at either end of a field region, or inside it, extends it. The set offers no
        // writable view of its regions; this rule keeps their order, which is all it relies on.
        std::vector<SelectionRegion>& fields_now =
            const_cast<std::vector<SelectionRegion>&>(field_regions.regions());
        for (SelectionRegion& r : fields_now) {
            int64_t lo = r.begin();
            int64_t hi = r.end();
            if (p < lo) {
                lo += n;
                hi += n;
            } else if (p <= hi) {
                hi += n;
            } else {
                continue;
            }
            bool reversed = r.reversed();
            r.a = reversed ? hi : lo;
            r.b = reversed ? lo : hi;
        }
        field_regions.bump_change_count();
        folds->regions.shift_for_insert(p, n, applying_mirrors, true);
        // Marks at p stay before the text until the first mark of the current field, which with
        // every later mark at p moves after it; while mirrors are applied they all stay.
        bool moving = false;
        for (snippet_mark& mark : marks) {
            if (mark.position > p) {
                mark.position += n;
            } else if (mark.position == p) {
                if (!moving && mark.current && !applying_mirrors)
                    moving = true;
                if (moving)
                    mark.position += n;
            }
        }
        for (auto& [key, entry] : regions)
            entry.regions.shift_for_insert(p, n, (entry.flags & region_empty_stays) != 0, false);
    } else {
        int64_t lo = position;
        int64_t hi = position - delta;
        SelectionRegion range(lo, hi);
        selection.shift_for_erase(range, true);
        field_regions.shift_for_erase(range, true);
        RegionSet& fold_regions = folds->regions;
        fold_regions.shift_for_erase(range, true);
        fold_regions.bump_change_count();
        for (size_t i = fold_regions.size(); i-- > 0;) {
            if (fold_regions[i].empty())
                fold_regions.erase(i);
        }
        for (snippet_mark& mark : marks) {
            if (mark.position >= hi)
                mark.position -= hi - lo;
            else if (mark.position > lo)
                mark.position = lo;
        }
        for (auto& [key, entry] : regions)
            entry.regions.shift_for_erase(range, false);
    }
    // Columns before the edit stay true; a line start after it no longer is the line's.
    while (!columns.points.empty() && columns.points.back().position > position)
        columns.points.pop_back();
    if (position < columns.line_start) {
        columns.points.clear();
        columns.line_start = -1;
    }
    match_dirty = 1;
}

void TextBufferSelection::on_edits(const region_edit_list& edits) {
    int32_t erasures = 0;
    int32_t insertions = 0;
    int64_t lowest = -1;
    for (size_t k = 0; k < edits.size(); ++k) {
        const region_edit e = edits[k];
        if (e.inserted == 0 && e.erased == 0)
            continue;
        erasures += e.erased > 0 ? 1 : 0;
        insertions += e.inserted > 0 ? 1 : 0;
        if (lowest < 0)
            lowest = e.position;
    }
    if (lowest < 0)
        return;
    selection.shift_for_edits(edits, false, true);
    // Field regions are empty here, but every insertion counts as a change of them.
    field_regions.set_change_count(field_regions.change_count() + insertions);
    RegionSet& fold_regions = folds->regions;
    if (erasures > 0) {
        // Every erasure counts as a change of the folds, and so does every fold it empties, folds
        // emptied by one erasure at one place counting once (they merge before they go); an
        // empty fold goes with the first erasure.
        const region_edit_map map(edits);
        ptrdiff_t first_erasure = -1;
        for (size_t k = edits.size(); k-- > 0 && first_erasure < 0;)
            if (edits[k].erased > 0)
                first_erasure = static_cast<ptrdiff_t>(k);
        std::vector<std::pair<ptrdiff_t, int64_t>> emptied;
        for (SelectionRegion r : fold_regions) {
            // Where it is right after the erasure that removes it: the edits before that one only
            // move it, and an empty fold out of that erasure's reach stays where it was.
            const int64_t at = r.a;
            const bool was_empty = r.empty();
            const ptrdiff_t zone = map.last_at_or_before(r.begin());
            const ptrdiff_t step = was_empty ? first_erasure : zone;
            map.apply(r, false);
            if (!r.empty())
                continue;
            if (was_empty && zone < first_erasure)
                emptied.emplace_back(step, at);
            else
                emptied.emplace_back(step, r.a - map.before(static_cast<size_t>(step)));
        }
        std::sort(emptied.begin(), emptied.end());
        emptied.erase(std::unique(emptied.begin(), emptied.end()), emptied.end());
        const int32_t count = fold_regions.change_count();
        fold_regions.shift_for_edits(edits, false, true);
        for (size_t i = fold_regions.size(); i-- > 0;) {
            if (fold_regions[i].empty())
                fold_regions.erase(i);
        }
        fold_regions.set_change_count(count + erasures + static_cast<int32_t>(emptied.size()));
    } else {
        fold_regions.shift_for_edits(edits, false, true);
    }
    for (auto& [key, entry] : regions)
        entry.regions.shift_for_edits(edits, (entry.flags & region_empty_stays) != 0, false);
    // Each edit drops the column points after its position; the lowest drops the most.
    while (!columns.points.empty() && columns.points.back().position > lowest)
        columns.points.pop_back();
    if (lowest < columns.line_start) {
        columns.points.clear();
        columns.line_start = -1;
    }
    match_dirty = 1;
}

void TextBufferSelection::select_current_field() {
    if (fields.current < 0 || static_cast<size_t>(fields.current) >= fields.fields.size())
        return;
    const snippet_field& field = fields.fields[static_cast<size_t>(fields.current)];
    RegionSet regions_now = snippet_marks::field_regions(marks, field);
    buffer->break_glue();
    regions_now.set_change_count(selection.change_count() + 1);
    selection = std::move(regions_now);
    buffer->m_field_mirrors.clear();
    for (const snippet_transform& transform : field.transforms) {
        SelectionRegion source(snippet_marks::position(marks, transform.source_start),
                               snippet_marks::position(marks, transform.source_end));
        SelectionRegion target(snippet_marks::position(marks, transform.target_start),
                               snippet_marks::position(marks, transform.target_end));
        bool target_stays = snippet_marks::index_of(marks, transform.target_start) <
                            snippet_marks::index_of(marks, transform.source_start);
        buffer->add_field_mirror(source, target, transform.regex, transform.format,
                                 transform.options, target_stays);
    }
}

void TextBufferSelection::clear_fields() {
    buffer->m_field_mirrors.clear();
    int32_t count = field_regions.change_count();
    field_regions = RegionSet();
    field_regions.set_change_count(count + 1);
    fields = snippet_field_list();
    marks.clear();
    next_mark_id = 0;
}

void TextBufferSelection::check_fields() {
    if (field_regions.empty())
        return;
    for (const SelectionRegion& r : selection) {
        bool inside = std::any_of(
            field_regions.begin(), field_regions.end(),
            [&r](const SelectionRegion& field) { return r.intersects_or_meets_empty(field); });
        if (!inside) {
            clear_fields();
            return;
        }
    }
}

void TextBufferSelection::find_matches(int64_t begin, int64_t end) {
    RegionSet found;
    try {
        buffer->m_storage->find_all_in_regions(match_pattern, TokenStorage::search_regex,
                                               {SelectionRegion(begin, end)}, found);
    } catch (const std::exception&) {
        // A pattern that does not compile, or matching that gives up: keep what was found.
    }
    // The span's ends count as the start and end of a text: a match touching an end inside the
    // text may be part of a longer word ("cat" of "category"). Such a match is kept only when a
    // span reaching a pattern's length around it finds it too.
    const int64_t size = buffer->m_storage->size();
    const auto length = static_cast<int64_t>(match_pattern.size());
    // Added one by one, so that matches found again where the spans overlap merge.
    for (const SelectionRegion& match : found) {
        if ((match.begin() == begin && begin > 0) || (match.end() == end && end < size)) {
            RegionSet again;
            SelectionRegion around(std::max<int64_t>(0, match.begin() - length),
                                   std::min(size, match.end() + length));
            try {
                buffer->m_storage->find_all_in_regions(match_pattern, TokenStorage::search_regex,
                                                       {around}, again);
            } catch (const std::exception&) {
                // Not found again: dropped.
            }
            if (std::none_of(again.begin(), again.end(), [&](const SelectionRegion& m) {
                    return m.begin() == match.begin() && m.end() == match.end();
                }))
                continue;
        }
        match_cache.add(match);
    }
}

const RegionSet& TextBufferSelection::match_selection_regions(const SelectionRegion& region) {
    return match_selection_regions(std::span<const SelectionRegion>(&region, 1));
}

const RegionSet&
TextBufferSelection::match_selection_regions(std::span<const SelectionRegion> pieces) {
    if (pieces.empty())
        return match_cache;
    SelectionRegion region = pieces[0];
    for (const SelectionRegion& piece : pieces)
        region = SelectionRegion::cover(region, piece);
    if (!region.intersects(match_searched))
        match_dirty = 1;
    if (match_dirty) {
        int32_t count = match_cache.change_count();
        match_cache = RegionSet();
        match_cache.set_change_count(count + 1);
        match_searched_pieces = RegionSet();
        match_searched = region;
        match_dirty = 0;
    } else {
        match_searched = SelectionRegion::cover(region, match_searched);
    }
    if (match_pattern.empty())
        return match_cache;
    auto length = static_cast<int64_t>(match_pattern.size());
    for (const SelectionRegion& piece : pieces) {
        // Only the parts of the piece not searched before, each widened by the pattern's length.
        if (match_searched_pieces.contains(piece))
            continue;
        int64_t from = piece.begin();
        bool searched_some = false;
        const std::vector<SelectionRegion>& searched = match_searched_pieces.regions();
        auto it = std::partition_point(searched.begin(), searched.end(),
                                       [&](const SelectionRegion& s) { return s.end() < from; });
        for (; it != searched.end() && it->begin() <= piece.end(); ++it) {
            if (from < it->begin()) {
                find_matches(std::max<int64_t>(0, from - length), it->begin() + length);
                searched_some = true;
            }
            from = std::max(from, it->end());
        }
        if (from < piece.end() || !searched_some)
            find_matches(std::max<int64_t>(0, from - length), piece.end() + length);
    }
    for (const SelectionRegion& piece : pieces)
        match_searched_pieces.add(SelectionRegion(piece.begin(), piece.end(), -1.0));
    return match_cache;
}

region_entry& TextBufferSelection::named_regions(substring name) {
    return regions[buffer->m_region_names.intern(name)];
}

region_entry* TextBufferSelection::find_named_regions(substring name) {
    const unsigned char* key = buffer->m_region_names.find(name);
    if (!key)
        return nullptr;
    auto found = regions.find(key);
    return found == regions.end() ? nullptr : &found->second;
}

bool TextBufferSelection::check_invariant(std::string* why) const {
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    std::string reason;
    if (!selection.check_invariant(&reason))
        return fail("selection: " + reason);
    // Field regions grow over text typed at their edges, so touching fields may come to overlap;
    // only their order is kept.
    for (size_t i = 1; i < field_regions.size(); ++i) {
        if (field_regions[i - 1].begin() > field_regions[i].begin())
            return fail("field regions out of order at " + std::to_string(i));
    }
    if (!folds || !folds->regions.check_invariant(&reason))
        return fail("folds: " + reason);
    for (size_t i = 1; i < marks.size(); ++i) {
        if (marks[i - 1].position > marks[i].position)
            return fail("marks out of order at " + std::to_string(i));
    }
    if (fields.fields.empty() && fields.current != 0)
        return fail("field index without fields");
    if (!fields.fields.empty() &&
        (fields.current < 0 || static_cast<size_t>(fields.current) >= fields.fields.size()))
        return fail("field index " + std::to_string(fields.current) + " out of range");
    const std::vector<TextBufferSelection*>& states = buffer->m_selection_states;
    if (std::find(states.begin(), states.end(), this) == states.end())
        return fail("not in the buffer's list");
    return true;
}

bool ustring_equals_bytes(const ustring& text, substring bytes) {
    if (text.size() != bytes.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<int32_t>(static_cast<signed char>(bytes.begin[i]));
        if (static_cast<int64_t>(text[i]) != byte)
            return false;
    }
    return true;
}

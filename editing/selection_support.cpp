#include "selection_support.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "view_editing.h"

int64_t buffer_line_start(const TextBuffer& buffer, int64_t point) {
    int32_t row = 0, col = 0;
    buffer.storage().rowcol(point, row, col);
    return std::clamp<int64_t>(point, 0, buffer.size()) - col;
}

int64_t buffer_line_end(const TextBuffer& buffer, int64_t point) {
    const TokenStorage& storage = buffer.storage();
    int32_t row = 0, col = 0;
    storage.rowcol(point, row, col);
    int64_t next = storage.find_row_start(row + 1);
    return next < 0 ? storage.size() : next - 1;
}

int64_t buffer_full_line_end(const TextBuffer& buffer, int64_t point) {
    int64_t e = buffer_line_end(buffer, point);
    return buffer.storage().char_at(e) == U'\n' ? e + 1 : e;
}

RegionSet region_set_in_bulk(std::vector<SelectionRegion> regions) {
    if (!std::is_sorted(regions.begin(), regions.end()))
        std::stable_sort(regions.begin(), regions.end());
    // Regions that each lie before the next (split lines, find results) would merge with nothing:
    // they go in as they are.
    bool apart = true;
    for (size_t i = 1; i < regions.size() && apart; ++i)
        apart = regions[i - 1].lies_before(regions[i]);
    if (apart)
        return RegionSet::from_ordered(std::move(regions));
    RegionSet out;
    out.reserve(regions.size());
    // In order, every add lands at the tail: no element moves.
    for (const SelectionRegion& r : regions)
        out.add(r);
    return out;
}

void selection_apply(TextBufferView& view, std::vector<SelectionRegion> regions) {
    view_set_selection(view, region_set_in_bulk(std::move(regions)));
}

/*
 * Edits a sorted vector of half-open ranges in place. The add method finds the range that the new
 * span extends, or the slot where it belongs, and then merges forward; remove erases, trims or
 * splits what it meets. Both rely on the vector being sorted and disjoint.
 */
#include "row_range_set.h"

#include <algorithm>

void row_range_set::add(int32_t a, int32_t b) {
    if (b <= a)
        return;
    size_t i = 0;
    for (; i < ranges.size(); ++i) {
        row_range& r = ranges[i];
        // Earlier ranges end before a, so the span goes here. It may still reach r, which the
        // merge below handles: adding [3, 6) before {5, 9} gives {3, 9}.
        if (r.start > a) {
            ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(i), {a, b});
            break;
        }
        if (r.end >= a) { // overlaps or touches its end
            r.end = std::max(r.end, b);
            break;
        }
    }
    if (i == ranges.size()) {
        ranges.push_back({a, b});
        return;
    }
    // Swallow the following ranges the grown one now reaches.
    while (i + 1 < ranges.size() && ranges[i + 1].start <= ranges[i].end) {
        ranges[i].end = std::max(ranges[i].end, ranges[i + 1].end);
        ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

void row_range_set::remove(int32_t a, int32_t b) {
    // An empty span would split a range around it into two that overlap.
    if (b <= a)
        return;
    // Backwards, so that erasing or inserting at k leaves the indices still to visit unchanged.
    for (size_t k = ranges.size(); k-- > 0;) {
        row_range& r = ranges[k];
        if (r.start >= a && r.end <= b) {
            ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(k));
        } else if (r.start < a && r.end > b) {
            int32_t old_end = r.end;
            r.end = a;
            ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(k) + 1, {b, old_end});
        } else if (r.start >= a && r.start < b) {
            r.start = b;
        } else if (r.end > a && r.end <= b) {
            r.end = a;
        }
    }
}

bool row_range_set::contains(int32_t row) const {
    return std::any_of(ranges.begin(), ranges.end(),
                       [row](const row_range& r) { return r.start <= row && row < r.end; });
}

#include "char_class.h"

#include <algorithm>

#include "case_folding.h"
#include "unicode_category.h"
#include "unicode_tables.h"

// The set operations work on the representation the class already has: two masks combine as
// words; as soon as either side holds ranges, both sides are taken as range lists (a mask turns
// into the runs of its categories from the general-category table) and merged in one sweep.

namespace {

// Appends [lo, hi) to a sorted list that ends at or before lo, merging when it touches.
void append_range(std::vector<char_range>& out, uint32_t lo, uint32_t hi) {
    if (lo >= hi)
        return;
    if (!out.empty() && out.back().hi >= lo) {
        out.back().hi = std::max(out.back().hi, hi);
        return;
    }
    out.push_back({lo, hi});
}

// The non-ASCII code points of the categories in `mask`, as sorted ranges.
std::vector<char_range> category_ranges(uint32_t mask) {
    using namespace unicode_tables;
    std::vector<char_range> out;
    if ((mask & k_all_categories) == 0)
        return out;
    // The last entry only closes the table; every other entry's run lasts until the next one.
    for (size_t i = 0; i + 1 < k_category_run_count; ++i) {
        uint32_t category = k_category_runs[i] & 0x7FF;
        if (!((mask >> category) & 1))
            continue;
        uint32_t lo = std::max<uint32_t>(k_category_runs[i] >> 11, 128);
        uint32_t hi = std::min<uint32_t>(k_category_runs[i + 1] >> 11, k_code_point_end);
        append_range(out, lo, hi);
    }
    return out;
}

// The ASCII members of the categories in `mask`, as bitmap words.
void set_ascii_categories(uint32_t ascii[4], uint32_t mask) {
    for (uint32_t c = 0; c < 128; ++c) {
        if ((mask >> unicode_general_category(c)) & 1)
            ascii[c >> 5] |= 1u << (c & 31);
    }
}

std::vector<char_range> merge_ranges(const std::vector<char_range>& a,
                                     const std::vector<char_range>& b) {
    std::vector<char_range> out;
    out.reserve(a.size() + b.size());
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() || j < b.size()) {
        const char_range& next =
            (j == b.size() || (i < a.size() && a[i].lo <= b[j].lo)) ? a[i++] : b[j++];
        append_range(out, next.lo, next.hi);
    }
    return out;
}

std::vector<char_range> intersect_ranges(const std::vector<char_range>& a,
                                         const std::vector<char_range>& b) {
    std::vector<char_range> out;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        uint32_t lo = std::max(a[i].lo, b[j].lo);
        uint32_t hi = std::min(a[i].hi, b[j].hi);
        append_range(out, lo, hi);
        if (a[i].hi < b[j].hi)
            ++i;
        else
            ++j;
    }
    return out;
}

} // namespace

void char_class::add_range(uint32_t lo, uint32_t hi) {
    for (uint32_t c = lo; c < hi && c < 128; ++c)
        ascii[c >> 5] |= 1u << (c & 31);
    if (hi > 128 && lo < hi) {
        if (ranges.empty())
            convert_to_ranges();
        insert_range(std::max<uint32_t>(lo, 128), std::min(hi, k_code_point_end));
    }
}

void char_class::add_range_folded(uint32_t lo, uint32_t hi) {
    add_range(lo, hi);
    uint32_t orbit[8];
    for (uint32_t c = lo; c < hi && c < k_code_point_end; ++c) {
        if (codepoint_other_case(c) == c)
            continue;
        int n = case_orbit(c, orbit);
        for (int k = 1; k < n; ++k)
            add_range(orbit[k], orbit[k] + 1);
    }
}

void char_class::add_categories(uint32_t mask) {
    if (ranges.empty()) {
        categories |= mask;
    } else {
        for (const char_range& r : category_ranges(mask))
            insert_range(r.lo, r.hi);
    }
    set_ascii_categories(ascii, mask);
}

void char_class::negate() {
    for (uint32_t& word : ascii)
        word = ~word;
    if (ranges.empty()) {
        categories = ~categories;
        return;
    }
    std::vector<char_range> gaps;
    gaps.reserve(ranges.size() + 1);
    uint32_t from = 0;
    for (const char_range& r : ranges) {
        append_range(gaps, from, r.lo);
        from = r.hi;
    }
    append_range(gaps, from, 0x10FFFF);
    // Gaps below 128 never matter (ASCII is answered by the bitmap); keep the invariant.
    std::vector<char_range> clipped;
    for (const char_range& g : gaps)
        append_range(clipped, std::max<uint32_t>(g.lo, 128), g.hi);
    ranges = std::move(clipped);
}

void char_class::unite(const char_class& other) {
    for (int i = 0; i < 4; ++i)
        ascii[i] |= other.ascii[i];
    if (ranges.empty() && other.ranges.empty()) {
        categories |= other.categories;
        return;
    }
    ranges = merge_ranges(to_ranges(), other.to_ranges());
    categories = 0;
}

void char_class::intersect(const char_class& other) {
    for (int i = 0; i < 4; ++i)
        ascii[i] &= other.ascii[i];
    if (ranges.empty() && other.ranges.empty()) {
        categories &= other.categories;
        return;
    }
    ranges = intersect_ranges(to_ranges(), other.to_ranges());
    categories = 0;
}

std::vector<char_range> char_class::to_ranges() const {
    return ranges.empty() ? category_ranges(categories) : ranges;
}

bool operator==(const char_class& a, const char_class& b) {
    for (int i = 0; i < 4; ++i) {
        if (a.ascii[i] != b.ascii[i])
            return false;
    }
    if (a.ranges.empty() && b.ranges.empty())
        return a.categories == b.categories;
    return a.to_ranges() == b.to_ranges();
}

int char_class::case_orbit(uint32_t c, uint32_t out[8]) {
    int n = 0;
    out[n++] = c;
    // Orbits are cycles of at most four members; the bound only guards against a broken table.
    for (uint32_t next = codepoint_other_case(c); next != c && n < 8;
         next = codepoint_other_case(next))
        out[n++] = next;
    return n;
}

void char_class::convert_to_ranges() {
    ranges = category_ranges(categories);
    categories = 0;
}

void char_class::insert_range(uint32_t lo, uint32_t hi) {
    if (lo >= hi)
        return;
    // The first range starting at or after lo; the one before it may already reach lo.
    auto it = std::lower_bound(ranges.begin(), ranges.end(), lo,
                               [](const char_range& r, uint32_t v) { return r.lo < v; });
    if (it != ranges.begin() && std::prev(it)->hi >= lo) {
        --it;
        it->hi = std::max(it->hi, hi);
    } else {
        it = ranges.insert(it, {lo, hi});
    }
    // Absorb every following range that starts at or before the (possibly grown) end.
    auto next = std::next(it);
    auto last = next;
    while (last != ranges.end() && last->lo <= it->hi) {
        it->hi = std::max(it->hi, last->hi);
        ++last;
    }
    ranges.erase(next, last);
}

uint32_t class_table_add(std::vector<char_class>& table, const char_class& c) {
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == c)
            return static_cast<uint32_t>(i);
    }
    table.push_back(c);
    return static_cast<uint32_t>(table.size() - 1);
}

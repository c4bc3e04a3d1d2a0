/*
 * Interval rules for regions that may run backwards, and their byte form. The comparisons work on
 * begin() and end(), so orientation does not affect them, while cover() takes it from its first
 * argument. Touching alone is no intersection, except where intersects_or_meets_empty() adds empty
 * regions on an edge.
 */
#include "selection_region.h"

#include <algorithm>

#include "byte_buffer.h"
#include "byte_reader.h"

SelectionRegion SelectionRegion::cover(const SelectionRegion& x, const SelectionRegion& y) {
    int64_t lo = std::min(x.begin(), y.begin());
    int64_t hi = std::max(x.end(), y.end());
    return x.reversed() ? SelectionRegion(hi, lo) : SelectionRegion(lo, hi);
}

bool SelectionRegion::intersects(const SelectionRegion& y) const {
    auto strictly_inside = [](int64_t p, const SelectionRegion& r) {
        return r.begin() < p && p < r.end();
    };
    // Equal extents need their own test, since neither region then has an end strictly inside the
    // other.
    return (begin() == y.begin() && end() == y.end()) || strictly_inside(y.begin(), *this) ||
           strictly_inside(y.end(), *this) || strictly_inside(begin(), y) ||
           strictly_inside(end(), y);
}

bool SelectionRegion::intersects_or_meets_empty(const SelectionRegion& y) const {
    if (intersects(y))
        return true;
    if (empty() && (a == y.begin() || a == y.end()))
        return true;
    return y.empty() && (y.a == begin() || y.a == end());
}

bool SelectionRegion::contains(const SelectionRegion& y) const {
    return begin() <= y.begin() && y.end() <= end();
}

bool SelectionRegion::lies_before(const SelectionRegion& y) const {
    if (*this == y)
        return false;
    if (!empty() && !y.empty())
        return end() <= y.begin();
    // With an empty region involved, touching is not enough: {0,5} lies before {5,8} but not
    // before {5,5}.
    return end() < y.begin();
}

bool selection_regions_equal(const std::vector<SelectionRegion>& x,
                             const std::vector<SelectionRegion>& y) {
    return x == y;
}

void write_selection_region(byte_buffer& out, const SelectionRegion& region) {
    out.write_i64(region.a);
    out.write_i64(region.b);
    out.write_double(region.xpos);
}

void read_selection_region(byte_reader& in, SelectionRegion& region) {
    // The bytes carry no field names, so this order must match write_selection_region().
    region.a = in.read_i64();
    region.b = in.read_i64();
    region.xpos = in.read_double();
}

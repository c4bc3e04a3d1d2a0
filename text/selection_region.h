#pragma once
// SelectionRegion: a range of text between two code-point positions, the unit of selections,
// folds, find results, named regions, snippet fields and undo records. `a` is where the region was
// started (a selection's anchor) and `b` the other end (its caret); a > b is a reversed region.
// Copied by value.

#include <cstdint>
#include <vector>

class byte_buffer;
class byte_reader;

struct SelectionRegion {
    int64_t a = 0;
    int64_t b = 0;
    // A remembered horizontal layout position for vertical caret movement; -1.0 when unset. Every
    // operation that builds a region from others resets it.
    double xpos = -1.0;

    constexpr SelectionRegion() = default;
    constexpr SelectionRegion(int64_t a_, int64_t b_, double xpos_ = -1.0)
        : a(a_), b(b_), xpos(xpos_) {}

    int64_t begin() const { return a < b ? a : b; }
    int64_t end() const { return a < b ? b : a; }
    int64_t size() const { return end() - begin(); }
    bool empty() const { return a == b; }
    bool reversed() const { return a > b; }

    // By begin, then by end (orientation and xpos play no part).
    friend bool operator<(const SelectionRegion& x, const SelectionRegion& y) {
        return x.begin() < y.begin() || (x.begin() == y.begin() && x.end() < y.end());
    }
    // Same a and same b; xpos is not compared.
    friend bool operator==(const SelectionRegion& x, const SelectionRegion& y) {
        return x.a == y.a && x.b == y.b;
    }

    // The smallest region holding both, reversed when x is, with xpos unset.
    static SelectionRegion cover(const SelectionRegion& x, const SelectionRegion& y);

    // Same begin and end, or an end of one strictly inside the other.
    bool intersects(const SelectionRegion& y) const;
    // intersects, or one of the two is empty and lies on the other's begin or end.
    bool intersects_or_meets_empty(const SelectionRegion& y) const;
    // Both ends of y lie in [begin, end].
    bool contains(const SelectionRegion& y) const;
    // This region comes wholly before y in a RegionSet: never when they are identical; when both
    // are non-empty, end <= y.begin (touching is allowed); when either is empty, end < y.begin.
    bool lies_before(const SelectionRegion& y) const;
};

// Same number of regions and, pair by pair, the same a and b (xpos is not compared).
bool selection_regions_equal(const std::vector<SelectionRegion>& x,
                             const std::vector<SelectionRegion>& y);

// The binary form of the plugin channel: a and b as 8-byte integers, xpos as the 8 bytes of the
// double; 24 bytes, little-endian.
void write_selection_region(byte_buffer& out, const SelectionRegion& region);
// Reads the binary form. Missing bytes read as zero: an end that is cut off is 0 and a missing
// xpos is 0.0, with the reader left at its end.
void read_selection_region(byte_reader& in, SelectionRegion& region);

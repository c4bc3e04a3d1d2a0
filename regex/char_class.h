#pragma once
// char_class: one character class of a regex program, answering membership of a code point in a
// few instructions. ASCII is a 128-bit bitmap. Everything above it is either a mask of Unicode
// general categories (while no explicit non-ASCII range was ever added) or a sorted list of
// half-open code-point ranges; the first explicit range at or above 128 converts the mask into
// ranges and clears it, and from then on the mask is ignored.
//
// Invariant of `ranges`: sorted, disjoint, not touching ([a,b) and [b,c) are always merged), every
// range non-empty and within [128, 0x110000).
//
// Classes are plain values; a program keeps each distinct class once in its class table
// (`class_table_add`) and instructions refer to them by index. Entry 0 of every table is the word
// class, which the matching machine also uses for word boundaries.

#include <cstddef>
#include <cstdint>
#include <vector>

struct char_range {
    uint32_t lo = 0; // first member
    uint32_t hi = 0; // one past the last member

    friend bool operator==(const char_range&, const char_range&) = default;
};

// Every category bit, 0 Lu .. 29 Cn (unicode_category.h gives the numbering).
constexpr uint32_t k_all_categories = 0x3FFFFFFF;
// One past the largest code point.
constexpr uint32_t k_code_point_end = 0x110000;

struct char_class {
    uint32_t ascii[4] = {0, 0, 0, 0};
    uint32_t categories = 0;
    std::vector<char_range> ranges;

    // Membership of c. `category` is unicode_general_category(c) for c >= 128; callers pass 29
    // for ASCII and for the virtual character at the end of a text.
    bool contains(uint32_t c, int category) const {
        if (c < 128)
            return (ascii[c >> 5] >> (c & 31)) & 1;
        if (ranges.empty())
            return (categories >> category) & 1;
        return ranges_contain(c);
    }

    // Adds [lo, hi). ASCII members go to the bitmap; the rest converts the mask to ranges first.
    void add_range(uint32_t lo, uint32_t hi);
    // add_range, then every other member of the case orbit of each code point of [lo, hi).
    void add_range_folded(uint32_t lo, uint32_t hi);
    // Every code point of category g (0..29), or of every category of `mask`.
    void add_category(int g) { add_categories(1u << g); }
    void add_categories(uint32_t mask);

    // Complement. A range list's complement ends at 0x10FFFF exclusive: U+10FFFF is never a
    // member of a negated range list (a negated mask does contain it).
    void negate();
    // this = this | other, this = this & other.
    void unite(const char_class& other);
    void intersect(const char_class& other);

    // The non-ASCII members as ranges: `ranges`, or the runs of the mask's categories.
    std::vector<char_range> to_ranges() const;

    // Same ASCII bitmap and same non-ASCII members (compared as masks when both use one).
    friend bool operator==(const char_class& a, const char_class& b);

    // Every member of the orbit of c, starting with c itself, each once (at most 8).
    static int case_orbit(uint32_t c, uint32_t out[8]);

private:
    bool ranges_contain(uint32_t c) const;
    void convert_to_ranges();
    void insert_range(uint32_t lo, uint32_t hi);
};

inline bool char_class::ranges_contain(uint32_t c) const {
    // The first range whose hi lies above c; c is a member when that range starts at or below it.
    const char_range* first = ranges.data();
    size_t count = ranges.size();
    while (count > 0) {
        size_t half = count / 2;
        if (first[half].hi <= c) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first != ranges.data() + ranges.size() && first->lo <= c;
}

// Index of `c` in the table: an equal class's index when there is one, else c is appended.
uint32_t class_table_add(std::vector<char_class>& table, const char_class& c);

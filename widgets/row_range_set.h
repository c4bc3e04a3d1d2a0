#pragma once
// row_range_set: a set of row indices as sorted, disjoint, half-open ranges; a table keeps its
// selected rows in one. After every add no two ranges overlap or touch; removes may leave two
// ranges touching (they stay disjoint). Membership and clearing are done by walking `ranges`.

#include <cstdint>
#include <vector>

struct row_range {
    int32_t start = 0;
    int32_t end = 0; // exclusive; start < end
    friend bool operator==(const row_range&, const row_range&) = default;
};

class row_range_set {
public:
    // Adds the rows [start, end); nothing when end <= start.
    void add(int32_t start, int32_t end);
    // Removes the rows [start, end); nothing when end <= start.
    void remove(int32_t start, int32_t end);
    bool contains(int32_t row) const;

    std::vector<row_range> ranges;
};

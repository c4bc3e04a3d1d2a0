#pragma once
// RegionSet: a set of regions kept in text order, merging regions that overlap as they are added.
// It holds every selection, fold set, find-result set and named region set of the text model.
//
// Merging: two non-empty regions merge when they share at least one code point or are identical;
// non-empty regions that only touch stay apart. An empty region merges into a non-empty region
// that holds it or on whose begin or end it lies; two empty regions merge when they are at the
// same position. A merged region covers all the regions it touched, has the orientation of the
// region being added and an unset xpos.
//
// Invariant (check_invariant): each region ends at or before the next one begins, and no two
// neighbours have the same a and b. After add and subtract each region also lies before the next
// (SelectionRegion::lies_before); the shift operations follow an edit of the text and may leave
// an empty region touching a neighbour, which the next merging add absorbs.
//
// change_count counts the modifications made through add, subtract, erase and clamp, so that a
// reader can tell cheaply whether the set changed; the shifts leave it to their callers.
//
// Positions are not validated: regions may lie outside the text until the owner clamps them. Not
// thread-safe, not even for readers: a set that took many adds in the middle keeps them in blocks
// and the first reader of the regions joins the blocks into the one vector again. A reference to
// regions() shows the adds made since it was taken only after the next reader call.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "selection_region.h"

// One edit of a batch, in the positions of the text before the batch: `inserted` code points go
// in at `position`, then the `erased` code points that followed `position` go.
struct region_edit {
    int64_t position = 0;
    int64_t inserted = 0;
    int64_t erased = 0;
};

// A batch's edits in text order, kept small: the positions, in 32 bits while every one fits; and
// the sizes inserted and erased once when every edit has the same (the same text typed at every
// caret, one character erased at each), else one pair per edit. clear() keeps the memory, so that a
// list kept from one batch to the next takes no fresh memory for a batch no larger than one before.
class region_edit_list {
public:
    size_t size() const { return m_wide.empty() ? m_narrow.size() : m_wide.size(); }
    bool empty() const { return size() == 0; }
    int64_t position(size_t k) const { return m_wide.empty() ? int64_t{m_narrow[k]} : m_wide[k]; }
    region_edit operator[](size_t k) const {
        if (m_sizes.empty())
            return region_edit{position(k), m_inserted, m_erased};
        return region_edit{position(k), m_sizes[k].inserted, m_sizes[k].erased};
    }
    // The positions: the narrow ones while the wide ones are empty.
    std::span<const uint32_t> narrow_positions() const { return m_narrow; }
    std::span<const int64_t> wide_positions() const { return m_wide; }
    void push_back(const region_edit& edit);
    void reserve(size_t n) { m_narrow.reserve(n); }
    // Reverses the order (a list made from the last edit to the first).
    void reverse();
    void clear();

private:
    struct sizes {
        int64_t inserted = 0;
        int64_t erased = 0;
    };
    std::vector<uint32_t> m_narrow;
    // Every position, once one does not fit 32 bits; empty before.
    std::vector<int64_t> m_wide;
    // Empty while every edit has the sizes below.
    std::vector<sizes> m_sizes;
    int64_t m_inserted = 0;
    int64_t m_erased = 0;
};

// Where a batch of edits moves regions: the result of making the edits one at a time from the
// last to the first, each an insertion then an erasure (RegionSet::shift_for_insert and
// shift_for_erase), for one region at a time. The edits come in text order: strictly increasing
// positions, and none erasing past the next one's position. Keeps a reference to `edits`.
class region_edit_map {
public:
    explicit region_edit_map(const region_edit_list& edits);
    // Whether any edit inserts or erases anything.
    bool moves() const { return m_inserts || m_erases; }
    bool erases() const { return m_erases; }
    // What the edits before the k-th add to a position after all of them.
    int64_t before(size_t k) const {
        return m_uniform ? static_cast<int64_t>(k) * m_step : m_before[k];
    }
    // The index of the last edit at or before `p`; -1 when none is.
    ptrdiff_t last_at_or_before(int64_t p) const;
    // The same, searching forward from `hint` (the index after the answer for a position at or
    // before `p`, which it becomes for `p`); a hint past `p` searches from the first edit. Regions
    // in order each cost a few steps instead of a search of every edit.
    ptrdiff_t last_at_or_before(int64_t p, size_t& hint) const;
    // Moves `r` (xpos untouched). An empty region at an insertion stays with
    // keep_empty_at_position. `hint` as for last_at_or_before, for the region's begin.
    void apply(SelectionRegion& r, bool keep_empty_at_position) const;
    void apply(SelectionRegion& r, bool keep_empty_at_position, size_t& hint) const;

private:
    const region_edit_list& m_edits;
    // m_before[k]: what the edits before the k-th add to a position after all of them. Left
    // empty when every edit adds the same m_step (the same text typed at every caret, or one
    // character erased at each): before(k) is then k times it.
    std::vector<int64_t> m_before;
    bool m_uniform = true;
    int64_t m_step = 0;
    bool m_inserts = false;
    bool m_erases = false;
};

class RegionSet {
public:
    using const_iterator = std::vector<SelectionRegion>::const_iterator;

    RegionSet() = default;
    // A set holding `region`; change_count 1.
    explicit RegionSet(const SelectionRegion& region) { add(region); }

    size_t size() const { return m_blocks.empty() ? m_regions.size() : m_block_total; }
    bool empty() const { return size() == 0; }
    const SelectionRegion& operator[](size_t i) const { return regions()[i]; }
    const_iterator begin() const { return regions().begin(); }
    const_iterator end() const { return regions().end(); }
    const std::vector<SelectionRegion>& regions() const {
        if (!m_blocks.empty())
            join_blocks();
        return m_regions;
    }

    int32_t change_count() const { return m_change_count; }
    void set_change_count(int32_t n) { m_change_count = n; }
    void bump_change_count() { ++m_change_count; }

    // Inserts `region`, merging it with the regions it touches (see above). O(log n) comparisons
    // and a move of at most a block of regions: an add far from the end turns a large set into
    // blocks, which stay until the next reader.
    void add(const SelectionRegion& region);
    // Appends `region` at the end without merging or ordering, bumping change_count: for producers
    // (searches) that deliver regions already in order and want them kept apart.
    void append_unmerged(const SelectionRegion& region) {
        if (!m_blocks.empty())
            join_blocks();
        m_regions.push_back(region);
        ++m_change_count;
    }
    // A set of `regions` as they are, each lying before the next (unchecked), with the change
    // count appending them one at a time gives.
    static RegionSet from_ordered(std::vector<SelectionRegion> regions) {
        RegionSet set;
        set.m_change_count = static_cast<int32_t>(regions.size());
        set.m_regions = std::move(regions);
        return set;
    }
    // Empties the set and hands over the vector of its regions, with its memory, to be refilled
    // and made a set again with from_ordered.
    std::vector<SelectionRegion> take_regions() {
        if (!m_blocks.empty())
            join_blocks();
        m_change_count = 0;
        return std::move(m_regions);
    }
    // add of each region in order.
    void add_all(std::span<const SelectionRegion> regions);
    // Removes the code points of `region` from the set: regions inside it go, regions it cuts are
    // trimmed to its ends (keeping their orientation), a region it lies strictly inside is split
    // into two forward regions; every region it touches loses its xpos.
    void subtract(const SelectionRegion& region);
    // True when one region of the set holds both ends of `region`.
    bool contains(const SelectionRegion& region) const;
    // Pulls every a and b into [0, size] and removes a region equal to its predecessor.
    void clamp(int64_t size);
    // Removes the region at `index` and returns `index`, now the position of the next region.
    size_t erase(size_t index);
    // Room for n regions; more than a vector can hold throws std::length_error.
    void reserve(size_t n);

    // Follows an insertion of `count` (> 0) code points at `position`. A non-empty region's begin
    // moves when it is at or after the position and its end when it is after it: text inserted at
    // a region's begin lands before it, at its end after it, and inside it extends it. An empty
    // region moves when it is after the position, or at it unless keep_empty_at_position. With
    // reset_xpos every xpos is unset. Order and change_count are untouched.
    void shift_for_insert(int64_t position, int64_t count, bool keep_empty_at_position,
                          bool reset_xpos);
    // Follows the erasure of `range` (either orientation): ends inside it move to its begin, ends
    // after it move back by its size, and a region that became equal to its predecessor is
    // removed; with reset_xpos the others lose their xpos. change_count is untouched.
    void shift_for_erase(const SelectionRegion& range, bool reset_xpos);
    // Follows a batch of edits in one pass, with the result of making them one at a time from the
    // last to the first (each an insertion then an erasure, by the two shifts above). The edits
    // come in text order: strictly increasing positions, and none erasing past the next one's
    // position.
    void shift_for_edits(const region_edit_list& edits, bool keep_empty_at_position,
                         bool reset_xpos);

    // True when the invariant above holds; otherwise false, with the reason in *why when given.
    bool check_invariant(std::string* why = nullptr) const;

private:
    // add on the blocks.
    void add_to_blocks(const SelectionRegion& region);
    // Cuts m_regions into blocks.
    void make_blocks();
    // Joins the blocks into m_regions (which readers see) and drops them.
    void join_blocks() const;

    // The regions in order while m_blocks is empty; stale while it is not.
    mutable std::vector<SelectionRegion> m_regions;
    // When not empty, the regions in order, block after block, none of the blocks empty. Adds in
    // the middle of a large set insert into one block instead of moving the whole tail.
    mutable std::vector<std::vector<SelectionRegion>> m_blocks;
    // The number of regions in the blocks.
    size_t m_block_total = 0;
    int32_t m_change_count = 0;
};

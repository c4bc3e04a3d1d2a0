/*
 * Keeps text regions in order through merging adds, subtractions and edits of the text. The
 * regions sit in one flat vector until an add would move a long tail; from then on adds work on a
 * list of short blocks, and operations that need the flat vector join the blocks first. Small
 * helpers move one region or one position, and the single shifts and the batch shift share them.
 * For a batch, a region_edit_list holds the edits in text order, and a region_edit_map built over
 * it finds the one or two edits whose own rules matter to a region and adds the net sizes of the
 * edits before them.
 */
#include "region_set.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Blocks are cut at this size and split when they pass twice it; a flat set moves at most this
// many regions behind an add before it turns into blocks.
constexpr size_t block_size = 256;

} // namespace

// Two binary searches find the touched run, so the regions must already be in order. With [1,3],
// [5,8], [10,12] in the set, adding [7,11] touches the last two and leaves [5,12] in their place,
// while adding [3,5] touches neither neighbour by the merging rules and goes in between.
void RegionSet::add(const SelectionRegion& region) {
    ++m_change_count;
    if (!m_blocks.empty()) {
        add_to_blocks(region);
        return;
    }
    // The regions the new one touches form one run: those before it lie before the new region,
    // and the new region lies before those after it.
    auto first =
        std::partition_point(m_regions.begin(), m_regions.end(),
                             [&](const SelectionRegion& e) { return e.lies_before(region); });
    auto last = std::partition_point(
        first, m_regions.end(), [&](const SelectionRegion& e) { return !region.lies_before(e); });
    const auto tail = static_cast<size_t>(m_regions.end() - last);
    // A run of exactly one region is overwritten in place and moves no tail, so even a large set
    // stays flat then. Any other run length would shift the whole tail.
    if (tail > block_size && last - first != 1) {
        make_blocks();
        add_to_blocks(region);
        return;
    }
    if (first == last) {
        m_regions.insert(first, region);
        return;
    }
    // The merged region takes the orientation of the one being added, so the fold starts from it.
    SelectionRegion merged = region;
    for (auto it = first; it != last; ++it)
        merged = SelectionRegion::cover(merged, *it);
    *first = merged;
    m_regions.erase(first + 1, last);
}

// Cuts from the front, so just the last block can be short: 600 regions give blocks of 256, 256
// and 88. The flat vector is cleared but keeps its memory for the next join.
void RegionSet::make_blocks() {
    m_block_total = m_regions.size();
    for (size_t i = 0; i < m_regions.size(); i += block_size) {
        const size_t n = std::min(block_size, m_regions.size() - i);
        const auto from = m_regions.begin() + static_cast<ptrdiff_t>(i);
        m_blocks.emplace_back(from, from + static_cast<ptrdiff_t>(n));
    }
    m_regions.clear();
}

// Const because readers trigger it; both containers are mutable. m_block_total is left as it was,
// since size() reads it only while blocks exist.
void RegionSet::join_blocks() const {
    m_regions.clear();
    m_regions.reserve(m_block_total);
    for (const std::vector<SelectionRegion>& block : m_blocks)
        m_regions.insert(m_regions.end(), block.begin(), block.end());
    m_blocks.clear();
}

// Needs at least one block, and none empty, because the searches read the last region of a block.
// Each end of the touched run is found by a search over the blocks and then one inside a block.
void RegionSet::add_to_blocks(const SelectionRegion& region) {
    std::vector<std::vector<SelectionRegion>>& blocks = m_blocks;
    auto before = [&](const SelectionRegion& e) { return e.lies_before(region); };
    auto not_after = [&](const SelectionRegion& e) { return !region.lies_before(e); };
    // The run of regions the new one touches, as in add: from (bf, f) up to (bl, l).
    const auto bf =
        static_cast<size_t>(std::partition_point(blocks.begin(), blocks.end(),
                                                 [&](const std::vector<SelectionRegion>& b) {
                                                     return before(b.back());
                                                 }) -
                            blocks.begin());
    // Every region lies before the new one, so it is appended. A last block already holding 512
    // regions is left alone and a new one started, which keeps appends from splitting blocks.
    if (bf == blocks.size()) {
        if (blocks.back().size() >= 2 * block_size)
            blocks.emplace_back().reserve(2 * block_size);
        blocks.back().push_back(region);
        ++m_block_total;
        return;
    }
    std::vector<SelectionRegion>& fb = blocks[bf];
    const auto f =
        static_cast<size_t>(std::partition_point(fb.begin(), fb.end(), before) - fb.begin());
    // Finds the first block whose last region lies after the new one; the run ends inside that
    // block, or at its very start with l = 0.
    size_t bl = static_cast<size_t>(
        std::partition_point(
            blocks.begin() + static_cast<ptrdiff_t>(bf), blocks.end(),
            [&](const std::vector<SelectionRegion>& b) { return not_after(b.back()); }) -
        blocks.begin());
    size_t l = 0;
    // No region lies after the new one, so the run reaches the end of the last block.
    if (bl == blocks.size()) {
        bl = blocks.size() - 1;
        l = blocks[bl].size();
    } else {
        const std::vector<SelectionRegion>& lb = blocks[bl];
        // In the block where the run starts, the regions before f lie before the new one and are
        // left out of the search.
        const size_t from = bl == bf ? f : 0;
        l = static_cast<size_t>(
            std::partition_point(lb.begin() + static_cast<ptrdiff_t>(from), lb.end(), not_after) -
            lb.begin());
    }
    // An empty run means nothing is touched, and (bf, f) is the place that keeps the order.
    if (bl == bf && l == f) {
        fb.insert(fb.begin() + static_cast<ptrdiff_t>(f), region);
        ++m_block_total;
        // A block reaching 513 regions is split into 256 and 257. Inserting into the block list
        // can move the blocks, so fb must not be used after it.
        if (fb.size() > 2 * block_size) {
            std::vector<SelectionRegion> back(fb.begin() + static_cast<ptrdiff_t>(block_size),
                                              fb.end());
            fb.resize(block_size);
            blocks.insert(blocks.begin() + static_cast<ptrdiff_t>(bf) + 1, std::move(back));
        }
        return;
    }
    SelectionRegion merged = region;
    for (size_t b = bf; b <= bl; ++b) {
        const std::vector<SelectionRegion>& block = blocks[b];
        const size_t from = b == bf ? f : 0;
        const size_t to = b == bl ? l : block.size();
        for (size_t i = from; i < to; ++i)
            merged = SelectionRegion::cover(merged, block[i]);
    }
    fb[f] = merged;
    if (bl == bf) {
        // The l - f touched regions become one: with f = 3 and l = 6 the total falls by two.
        m_block_total -= l - f - 1;
        fb.erase(fb.begin() + static_cast<ptrdiff_t>(f) + 1,
                 fb.begin() + static_cast<ptrdiff_t>(l));
        return;
    }
    // The run spans several blocks: the first keeps its regions up to the merged one, the blocks
    // between go whole, and the last loses its first l. Each count is taken off the total before
    // the sizes it is read from change.
    m_block_total -= fb.size() - f - 1;
    fb.resize(f + 1);
    for (size_t b = bf + 1; b < bl; ++b)
        m_block_total -= blocks[b].size();
    std::vector<SelectionRegion>& lb = blocks[bl];
    m_block_total -= l;
    lb.erase(lb.begin(), lb.begin() + static_cast<ptrdiff_t>(l));
    // A last block that was used up is dropped too, since no block may stay empty.
    const size_t drop_to = lb.empty() ? bl + 1 : bl;
    blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(bf) + 1,
                 blocks.begin() + static_cast<ptrdiff_t>(drop_to));
    // A run across blocks leaves a short block: it joins the next when both fit in one.
    std::vector<SelectionRegion>& kept = blocks[bf];
    if (bf + 1 < blocks.size() && kept.size() + blocks[bf + 1].size() <= block_size) {
        kept.insert(kept.end(), blocks[bf + 1].begin(), blocks[bf + 1].end());
        blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(bf) + 1);
    }
}

// The span must not view this set's own regions, because an add can move or clear the vector under
// it.
void RegionSet::add_all(std::span<const SelectionRegion> regions) {
    for (const SelectionRegion& r : regions)
        add(r);
}

// Takes each region in turn as swallowed, split, trimmed or untouched. The count rises even when
// nothing is touched, and once more for a split, through add.
void RegionSet::subtract(const SelectionRegion& region) {
    if (!m_blocks.empty())
        join_blocks();
    ++m_change_count;
    const int64_t x0 = region.begin();
    const int64_t x1 = region.end();
    // Kept regions are compacted towards the front, so that removing many costs one pass.
    size_t kept = 0;
    for (size_t i = 0; i < m_regions.size(); ++i) {
        SelectionRegion r = m_regions[i];
        const int64_t r0 = r.begin();
        const int64_t r1 = r.end();
        // Swallowed regions include an empty one on either end of the range. Testing this first
        // also means that a trimmed region below is never left empty.
        if (x0 <= r0 && r1 <= x1)
            continue;
        // Subtracting [5,6] from [3,8] leaves [3,5] here and adds [6,8]. The regions after this
        // one begin at or past its end, beyond the range, so the loop can stop; the erase closes
        // the gap in front of them before add searches the set.
        if (r0 < x0 && x1 < r1) {
            m_regions[kept++] = SelectionRegion(r0, x0);
            m_regions.erase(m_regions.begin() + static_cast<ptrdiff_t>(kept),
                            m_regions.begin() + static_cast<ptrdiff_t>(i + 1));
            add(SelectionRegion(x1, r1));
            return;
        }
        // The range covers the region's end or just touches it: [3,8] less [5,10] becomes [3,5].
        // The end is a in a reversed region and b otherwise. If x0 equals the end, just the xpos
        // is lost.
        if (r0 < x0 && x0 <= r1) {
            (r.reversed() ? r.a : r.b) = x0;
            r.xpos = -1.0;
        } else if (r0 <= x1 && x1 <= r1) {
            (r.reversed() ? r.b : r.a) = x1;
            r.xpos = -1.0;
        }
        m_regions[kept++] = r;
    }
    m_regions.resize(kept);
}

// Works on the blocks as they are, so a query between adds does not force a join.
bool RegionSet::contains(const SelectionRegion& region) const {
    // Ends never decrease along the set, so of the regions beginning at or before the region's
    // begin, the last reaches furthest.
    auto begins_after = [](int64_t p, const SelectionRegion& e) { return p < e.begin(); };
    const std::vector<SelectionRegion>* block = &m_regions;
    if (!m_blocks.empty()) {
        auto next = std::upper_bound(m_blocks.begin(), m_blocks.end(), region.begin(),
                                     [&](int64_t p, const std::vector<SelectionRegion>& b) {
                                         return p < b.front().begin();
                                     });
        // The first block already begins after the region, so no region of the set can hold its
        // begin.
        if (next == m_blocks.begin())
            return false;
        block = &*std::prev(next);
    }
    auto after = std::upper_bound(block->begin(), block->end(), region.begin(), begins_after);
    return after != block->begin() && std::prev(after)->contains(region);
}

// Clamping keeps the order but can make neighbours equal: with size 10, [12,12] and [15,15] both
// become [10,10] and one stays. [8,12] and [12,15] become [8,10] and [10,10], which both stay, as
// the invariant allows.
void RegionSet::clamp(int64_t size) {
    if (!m_blocks.empty())
        join_blocks();
    ++m_change_count;
    auto clamp_position = [size](int64_t p) { return p < 0 ? 0 : (p > size ? size : p); };
    for (SelectionRegion& r : m_regions) {
        r.a = clamp_position(r.a);
        r.b = clamp_position(r.b);
    }
    ++m_change_count;
    // Keeps the first of every run of equal neighbours.
    m_regions.erase(std::unique(m_regions.begin(), m_regions.end()), m_regions.end());
}

// The index is not checked and must be below size().
size_t RegionSet::erase(size_t index) {
    if (!m_blocks.empty())
        join_blocks();
    ++m_change_count;
    m_regions.erase(m_regions.begin() + static_cast<ptrdiff_t>(index));
    return index;
}

void RegionSet::reserve(size_t n) {
    if (!m_blocks.empty())
        join_blocks();
    // Thrown before the vector is asked, so the message is the same with every standard library.
    if (n > m_regions.max_size())
        throw std::length_error("vector<T> too long");
    m_regions.reserve(n);
}

namespace {

// For a non-empty region [5,8] and two code points, inserting at 5 gives [7,10], at 6 gives
// [5,10], and at 8 leaves it alone. Whenever the begin moves the end moves too, so the region
// cannot turn over.
void insert_move(SelectionRegion& r, int64_t position, int64_t count, bool keep_empty_at_position) {
    if (r.empty()) {
        if (r.a > position || (r.a == position && !keep_empty_at_position)) {
            r.a += count;
            r.b += count;
        }
    } else {
        int64_t& begin = r.reversed() ? r.b : r.a;
        int64_t& end = r.reversed() ? r.a : r.b;
        if (begin >= position)
            begin += count;
        if (end > position)
            end += count;
    }
}

// With lo 5 and hi 10, position 7 goes to 5 and 12 goes to 7. Positions never swap order, so
// regions in order stay in order.
int64_t erase_move(int64_t p, int64_t lo, int64_t hi) {
    return p < lo ? p : (p <= hi ? lo : p - (hi - lo));
}

// One edit of a batch made on its own: the insertion, then the erasure after it.
void edit_move(SelectionRegion& r, const region_edit& edit, bool keep_empty_at_position) {
    if (edit.inserted > 0)
        insert_move(r, edit.position, edit.inserted, keep_empty_at_position);
    if (edit.erased > 0) {
        // The erased text follows the inserted text, so the range starts past it: at position 10
        // with 3 inserted and 4 erased, it is 13 to 17.
        const int64_t lo = edit.position + edit.inserted;
        const int64_t hi = lo + edit.erased;
        r.a = erase_move(r.a, lo, hi);
        r.b = erase_move(r.b, lo, hi);
    }
}

} // namespace

// An insertion cannot make two different regions equal, so no pass for duplicates follows.
void RegionSet::shift_for_insert(int64_t position, int64_t count, bool keep_empty_at_position,
                                 bool reset_xpos) {
    if (!m_blocks.empty())
        join_blocks();
    for (SelectionRegion& r : m_regions) {
        insert_move(r, position, count, keep_empty_at_position);
        if (reset_xpos)
            r.xpos = -1.0;
    }
}

// The first edit sets the common sizes, and the first one that differs gives every earlier edit
// its own pair. Likewise a position outside 0 to UINT32_MAX moves all positions to the wide
// vector, and later ones follow it there even if they would fit.
void region_edit_list::push_back(const region_edit& edit) {
    const size_t count = size();
    if (count == 0) {
        m_inserted = edit.inserted;
        m_erased = edit.erased;
    } else if (m_sizes.empty() && (edit.inserted != m_inserted || edit.erased != m_erased)) {
        m_sizes.reserve(std::max(m_narrow.capacity(), m_wide.capacity()));
        m_sizes.assign(count, sizes{m_inserted, m_erased});
    }
    if (m_wide.empty() && edit.position >= 0 && edit.position <= int64_t{UINT32_MAX}) {
        m_narrow.push_back(static_cast<uint32_t>(edit.position));
    } else {
        if (m_wide.empty()) {
            m_wide.reserve(std::max(m_narrow.capacity(), count + 1));
            m_wide.assign(m_narrow.begin(), m_narrow.end());
            // Only one of the two position vectors may be filled, since size() and the searches
            // choose by whether the wide one is empty.
            m_narrow.clear();
        }
        m_wide.push_back(edit.position);
    }
    if (!m_sizes.empty())
        m_sizes.push_back(sizes{edit.inserted, edit.erased});
}

void region_edit_list::reverse() {
    std::reverse(m_narrow.begin(), m_narrow.end());
    std::reverse(m_wide.begin(), m_wide.end());
    std::reverse(m_sizes.begin(), m_sizes.end());
}

// The common sizes can stay, because the next push_back finds size 0 and sets them anew.
void region_edit_list::clear() {
    m_narrow.clear();
    m_wide.clear();
    m_sizes.clear();
}

// Only the net size of each edit has to match for the short form: inserting 2 and erasing 1 counts
// the same as inserting 1.
region_edit_map::region_edit_map(const region_edit_list& edits) : m_edits(edits) {
    if (!edits.empty())
        m_step = edits[0].inserted - edits[0].erased;
    for (size_t k = 0; k < edits.size(); ++k) {
        const region_edit e = edits[k];
        m_inserts = m_inserts || e.inserted > 0;
        m_erases = m_erases || e.erased > 0;
        m_uniform = m_uniform && e.inserted - e.erased == m_step;
    }
    if (m_uniform)
        return;
    // One entry more than there are edits, so that before(k + 1) is valid for the last edit. Net
    // sizes 2 and -1 give 0, 2, 1.
    m_before.assign(edits.size() + 1, 0);
    for (size_t k = 0; k < edits.size(); ++k) {
        const region_edit e = edits[k];
        m_before[k + 1] = m_before[k] + e.inserted - e.erased;
    }
}

namespace {

template <class T> ptrdiff_t last_at_or_before_in(std::span<const T> positions, int64_t p) {
    // Compared as 64-bit values, since p may be negative or too large for the narrow type.
    auto it = std::upper_bound(positions.begin(), positions.end(), p,
                               [](int64_t v, T e) { return v < static_cast<int64_t>(e); });
    return static_cast<ptrdiff_t>(it - positions.begin()) - 1;
}

template <class T>
ptrdiff_t last_at_or_before_in(std::span<const T> positions, int64_t p, size_t& hint) {
    const size_t n = positions.size();
    // A hint past the answer is dropped for a search from the start, so a wrong hint costs time
    // but not correctness.
    size_t lo = std::min(hint, n);
    if (lo > 0 && static_cast<int64_t>(positions[lo - 1]) > p)
        lo = 0;
    // Every edit before `lo` is at or before p. Gallop forward to an edit past p (or the end),
    // then search the last stretch.
    size_t bound = lo;
    size_t step = 1;
    // With hint 0 and ten edits at or before p, this probes indexes 0, 2 and 5, then stops at 10,
    // leaving 6 to 9 for the binary search.
    while (bound < n && static_cast<int64_t>(positions[bound]) <= p) {
        lo = bound + 1;
        bound = lo + step;
        step *= 2;
    }
    auto it = std::upper_bound(positions.begin() + static_cast<ptrdiff_t>(lo),
                               positions.begin() + static_cast<ptrdiff_t>(std::min(bound, n)), p,
                               [](int64_t v, T e) { return v < static_cast<int64_t>(e); });
    hint = static_cast<size_t>(it - positions.begin());
    return static_cast<ptrdiff_t>(hint) - 1;
}

} // namespace

ptrdiff_t region_edit_map::last_at_or_before(int64_t p) const {
    if (m_edits.wide_positions().empty())
        return last_at_or_before_in(m_edits.narrow_positions(), p);
    return last_at_or_before_in(m_edits.wide_positions(), p);
}

ptrdiff_t region_edit_map::last_at_or_before(int64_t p, size_t& hint) const {
    if (m_edits.wide_positions().empty())
        return last_at_or_before_in(m_edits.narrow_positions(), p, hint);
    return last_at_or_before_in(m_edits.wide_positions(), p, hint);
}

void region_edit_map::apply(SelectionRegion& r, bool keep_empty_at_position) const {
    size_t hint = 0;
    apply(r, keep_empty_at_position, hint);
}

void region_edit_map::apply(SelectionRegion& r, bool keep_empty_at_position, size_t& hint) const {
    // Made one at a time from the last, the edits after an end leave it alone and the one at or
    // before it is the only one whose own rules apply: it leaves the end at or after its position,
    // so every earlier edit, which ends at or before that position, just moves it by its size.
    const ptrdiff_t k_begin = last_at_or_before(r.begin(), hint);
    // The end is never before the begin, so its search can start from the begin's answer. It uses
    // a copy, so that the caller's hint stays the one for the begin.
    size_t end_hint = hint;
    const ptrdiff_t k_end = last_at_or_before(r.end(), end_hint);
    // Every edit is past the end, and so past the begin too.
    if (k_end < 0)
        return;
    const auto ke = static_cast<size_t>(k_end);
    edit_move(r, m_edits[ke], keep_empty_at_position);
    // Both ends follow the same edit, and the earlier ones move them by the same amount.
    if (k_begin == k_end) {
        r.a += before(ke);
        r.b += before(ke);
        return;
    }
    // The ends lie in different edits' reach, so the region is not empty and its end stays its
    // end.
    int64_t& end = r.reversed() ? r.a : r.b;
    // No edit is at or before the begin, so it stays where it is.
    if (k_begin < 0) {
        end += before(ke);
        return;
    }
    const auto kb = static_cast<size_t>(k_begin);
    // Adds the edits strictly between the two, which move just the end. With one code point
    // inserted at 2, 5 and 9, region [3,12] has kb = 0 and ke = 2: the edit at 9 makes the end 13,
    // this makes it 14, and the edit at 2 gives [4,15].
    end += before(ke) - before(kb + 1);
    edit_move(r, m_edits[kb], keep_empty_at_position);
    r.a += before(kb);
    r.b += before(kb);
}

void RegionSet::shift_for_edits(const region_edit_list& edits, bool keep_empty_at_position,
                                bool reset_xpos) {
    if (!m_blocks.empty())
        join_blocks();
    if (m_regions.empty())
        return;
    const region_edit_map map(edits);
    // A batch that changes nothing leaves every xpos set, even with reset_xpos.
    if (!map.moves())
        return;
    // One hint runs through all the regions, so when they are in order the edit searches move
    // forward together with them.
    size_t hint = 0;
    for (SelectionRegion& r : m_regions) {
        map.apply(r, keep_empty_at_position, hint);
        if (reset_xpos)
            r.xpos = -1.0;
    }
    if (!map.erases())
        return;
    // Regions an erasure made equal stay equal through the other edits; the first is kept.
    size_t kept = 0;
    for (size_t i = 0; i < m_regions.size(); ++i) {
        if (kept > 0 && m_regions[kept - 1] == m_regions[i])
            continue;
        m_regions[kept++] = m_regions[i];
    }
    m_regions.resize(kept);
}

// Erasing [2,9] turns [3,4] and [6,7] both into [2,2], and the second is dropped. Comparing with
// the last kept region is enough, since equal results are neighbours.
void RegionSet::shift_for_erase(const SelectionRegion& range, bool reset_xpos) {
    if (!m_blocks.empty())
        join_blocks();
    const int64_t lo = range.begin();
    const int64_t hi = range.end();
    size_t kept = 0;
    for (size_t i = 0; i < m_regions.size(); ++i) {
        SelectionRegion r = m_regions[i];
        r.a = erase_move(r.a, lo, hi);
        r.b = erase_move(r.b, lo, hi);
        if (kept > 0 && m_regions[kept - 1] == r)
            continue;
        if (reset_xpos)
            r.xpos = -1.0;
        m_regions[kept++] = r;
    }
    m_regions.resize(kept);
}

bool RegionSet::check_invariant(std::string* why) const {
    // Called for its effect: it joins any blocks, so that the loop can read m_regions directly.
    regions();
    for (size_t i = 1; i < m_regions.size(); ++i) {
        const SelectionRegion& x = m_regions[i - 1];
        const SelectionRegion& y = m_regions[i];
        const char* fault = nullptr;
        if (x.end() > y.begin())
            fault = "overlaps or is out of order with";
        else if (x == y)
            fault = "is equal to";
        if (fault) {
            if (why) {
                *why = "region " + std::to_string(i - 1) + " [" + std::to_string(x.a) + ", " +
                       std::to_string(x.b) + "] " + fault + " region " + std::to_string(i) + " [" +
                       std::to_string(y.a) + ", " + std::to_string(y.b) + "]";
            }
            return false;
        }
    }
    return true;
}

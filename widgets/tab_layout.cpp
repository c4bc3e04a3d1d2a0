/*
 * Turns the inputs held in a tab_layout into a position, width and z order per tab. The setters
 * store an input and mark the layout dirty, and geometry() runs compute() when that flag is set,
 * so several changes in a row cost one computation. A strip that does not scroll and a scrolling
 * strip that fits its view go through grow_widths and place_from; a scrolling strip that overflows
 * goes to stack_layout. The growing paths share scratch vectors whose contents mean nothing
 * between computations.
 */
#include "tab_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geometry.h"

namespace {

int64_t sum64(const std::vector<int32_t>& v) {
    int64_t s = 0;
    for (int32_t x : v)
        s += x;
    return s;
}

int32_t clamp_to_int32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Element n / 2 of the ascending order; v is not empty.
int32_t median(const std::vector<int32_t>& v, std::vector<int32_t>& scratch) {
    // Works on a copy because nth_element reorders its range. For an even count this picks the
    // upper middle: 100 and 200 give 200.
    scratch.assign(v.begin(), v.end());
    auto mid = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
    std::nth_element(scratch.begin(), mid, scratch.end());
    return *mid;
}

} // namespace

int32_t saturate_int32(double v) {
    // NaN fails both comparisons below, and casting it to an integer would be undefined.
    if (std::isnan(v))
        return 0;
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

double tab_stack_offset(int32_t k) {
    double s = dpi_scale_round(24);
    if (k <= 0)
        return 0;
    // From six tabs deep all share one offset. Before that the steps shrink: at S = 24, k = 1, 2
    // and 3 give 6.21, 12 and 16.97.
    if (k >= 6)
        return s;
    return s * std::sin(std::min(std::numbers::pi / 2, k * std::numbers::pi / 12));
}

bool tab_layout::set_desired(const std::vector<int32_t>& desired) {
    if (desired == m_desired)
        return false;
    m_desired = desired;
    mark_dirty();
    return true;
}

// The count may differ from the tabs' for now: compute() compares the two only when it runs, so
// set_desired and set_trims can come in either order.
bool tab_layout::set_trims(const std::vector<int32_t>& trims) {
    if (trims == m_trims)
        return false;
    m_trims = trims;
    mark_dirty();
    return true;
}

bool tab_layout::set_overlap(double overlap) {
    if (overlap == m_overlap)
        return false;
    m_overlap = overlap;
    mark_dirty();
    return true;
}

bool tab_layout::set_available(double available) {
    if (available == m_available)
        return false;
    m_available = available;
    mark_dirty();
    return true;
}

bool tab_layout::set_view_range(double start, double end) {
    if (start == m_view_start && end == m_view_end)
        return false;
    m_view_start = start;
    m_view_end = end;
    mark_dirty();
    return true;
}

bool tab_layout::set_tab_width(int32_t width) {
    if (width == m_tab_width)
        return false;
    m_tab_width = width;
    mark_dirty();
    return true;
}

bool tab_layout::set_tab_min_width(int32_t width) {
    if (width == m_tab_min_width)
        return false;
    m_tab_min_width = width;
    mark_dirty();
    return true;
}

void tab_layout::mark_dirty() {
    m_dirty = true;
    m_geometry.clear();
}

double tab_layout::total_width() const {
    // For an empty strip the unsigned size() - 1 below would wrap to a huge count.
    if (m_desired.empty())
        return 0;
    return static_cast<double>(sum64(m_desired)) -
           static_cast<double>(m_desired.size() - 1) * m_overlap;
}

// Caps 60, 100, 300, widths of 48 and room 1034 take three rounds: 60, 60, 60, then 60, 100, 100,
// then 60, 100, 300, with 574 units unspent. Widths at or above their cap stay as they are, so
// compute() can chain calls with different caps and no tab shrinks.
void tab_layout::grow_widths(const std::vector<int32_t>& caps, int64_t room,
                             std::vector<int32_t>& widths) {
    size_t n = std::min(caps.size(), widths.size());
    for (;;) {
        int64_t left = room - sum64(widths);
        if (left <= 0)
            return;
        int64_t k = 0;
        int64_t b = std::numeric_limits<int64_t>::max();
        for (size_t j = 0; j < n; ++j) {
            int64_t gap = static_cast<int64_t>(caps[j]) - widths[j];
            if (gap > 0) {
                ++k;
                b = std::min(b, gap);
            }
        }
        if (k == 0)
            return;
        int64_t r = 0;
        // Too little is left for a full round, so the even share plus the remainder spends it
        // exactly: 10 units for 3 tabs give 4, 3 and 3.
        if (k * b > left) {
            b = left / k;
            r = left % k;
        }
        for (size_t j = 0; j < n; ++j) {
            if (static_cast<int64_t>(caps[j]) - widths[j] <= 0)
                continue;
            int64_t grow = b;
            if (r > 0) {
                ++grow;
                --r;
            }
            // Never past the cap: the gap is at least b, and b + 1 only when b < gap.
            widths[j] = static_cast<int32_t>(widths[j] + grow);
        }
    }
}

void tab_layout::place_from(double x, const std::vector<int32_t>& widths) {
    m_geometry.resize(widths.size());
    for (size_t i = 0; i < widths.size(); ++i) {
        m_geometry[i] = {x, static_cast<double>(widths[i]), static_cast<int32_t>(i), false, true};
        x += widths[i] - m_overlap;
    }
}

void tab_layout::compute() {
    m_dirty = false;
    m_geometry.clear();
    size_t n = m_desired.size();
    if (n == 0)
        return;
    double v = m_view_end - m_view_start;
    double gaps = static_cast<double>(n - 1) * m_overlap;
    if (v > 0 && total_width() <= v) {
        // Widths are summed without their overlaps, so the overlaps count as extra room: three
        // tabs overlapping by 17 in a view of 1000 share 1034.
        int64_t room = saturate_int32(gaps + v);
        m_widths = m_desired;
        int32_t m = median(m_desired, m_sorted);
        // Narrow tabs catch up with the median before any room goes into the preferred width; a
        // median at or above that width would overshoot it, so the stage is skipped.
        if (m < m_tab_width) {
            m_caps.assign(n, m);
            grow_widths(m_caps, room, m_widths);
        }
        m_caps.assign(n, m_tab_width);
        grow_widths(m_caps, room, m_widths);
        place_from(m_view_start, m_widths);
        return;
    }
    if (v > 0) {
        stack_layout();
        return;
    }
    int64_t room = saturate_int32(gaps + m_available);
    // Growth starts from the minimum, so the tabs simply stay there when the room does not cover
    // even that.
    m_widths.assign(n, m_tab_min_width);
    m_caps.resize(n);
    // All tabs reach their trimmed width before any gets its margins back. Desired widths 200 and
    // 100 with trims of 10 become 180 and 80 in a room of 260, and the next stage makes them 190
    // and 90 in a room of 280.
    if (m_trims.size() == n) {
        for (size_t i = 0; i < n; ++i)
            m_caps[i] =
                std::max(m_tab_min_width, clamp_to_int32(static_cast<int64_t>(m_desired[i]) -
                                                         2 * static_cast<int64_t>(m_trims[i])));
        grow_widths(m_caps, room, m_widths);
    }
    for (size_t i = 0; i < n; ++i)
        m_caps[i] = std::max(m_tab_min_width, m_desired[i]);
    grow_widths(m_caps, room, m_widths);
    int32_t m = median(m_caps, m_sorted);
    if (m < m_tab_width) {
        m_caps.assign(n, m);
        grow_widths(m_caps, room, m_widths);
    }
    m_caps.assign(n, m_tab_width);
    grow_widths(m_caps, room, m_widths);
    place_from(0, m_widths);
}

// Places the stacks and the middle first, because steps 4 to 7 adjust each tab against a neighbour
// that must already have its position.
void tab_layout::stack_layout() {
    const std::vector<int32_t>& w = m_desired;
    int32_t n = static_cast<int32_t>(w.size());
    double o = m_overlap;
    double vs = m_view_start;
    double ve = m_view_end;
    m_geometry.assign(static_cast<size_t>(n), tab_geometry{});
    std::vector<tab_geometry>& g = m_geometry;

    // 1. The left stack: the tabs that end left of the view, the first of them fanned out.
    int32_t c = -1;
    double d = 0;
    if (vs > 1e-10) {
        double sum = 0;
        c = n - 1;
        int32_t i = 0;
        for (; i < n; ++i) {
            // sum is where tab i + 1 would start, so the search stops at the first tab whose
            // successor starts at or after the view's start.
            sum += w[i] - o;
            if (sum >= vs)
                break;
        }
        if (i < n) {
            c = i;
            d = tab_stack_offset(c);
            // The next tab joins when it would start under the fan or within one step of it. With
            // tabs of 100 overlapping by 17 and vs = 800, tab 9 gives sum = 830, below 800 + 24 +
            // 6.21, so c becomes 10.
            if (vs + d + tab_stack_offset(1) > sum && c < n - 1) {
                c = c + 1;
                d = tab_stack_offset(c);
            }
        } else {
            // Scrolled past every tab: they all lie in the left stack.
            d = tab_stack_offset(c);
        }
        for (int32_t j = c; j >= 0; --j) {
            int32_t k = c - j;
            // The innermost tab has k = 0 and z = c + 2, just behind the first middle tab with z =
            // c + 1; deeper tabs lie further back.
            g[j].x = vs + d - tab_stack_offset(k);
            g[j].z = c + 2 + k;
            g[j].stacked = true;
            g[j].visible = k < 6;
        }
    }

    // 2. The middle, up to the first tab that reaches past the view's end.
    double x = 0;
    for (int32_t k = 0; k <= c; ++k)
        x += w[k] - o;
    int32_t first = n;
    for (int32_t i = c + 1; i < n; ++i) {
        g[i] = {x, static_cast<double>(w[i]), i, false, true};
        if (x + w[i] > ve) {
            first = i;
            break;
        }
        x += w[i] - o;
    }

    // 3. The right stack.
    double h = 0;
    if (first < n) {
        h = tab_stack_offset(n - first - 1);
        // The tab before joins only when it is a middle one: in a view narrower than a tab the
        // innermost left-stacked tab would otherwise lie in both stacks.
        if (first > c + 1 && g[first - 1].x + g[first - 1].width > ve - h - tab_stack_offset(1)) {
            --first;
            h = tab_stack_offset(n - first - 1);
        }
        for (int32_t j = first; j < n; ++j) {
            int32_t m = j - first;
            // The outermost tab's offset equals h, so the stack ends on ve.
            g[j] = {ve - h + tab_stack_offset(m) - w[j], static_cast<double>(w[j]), j, true, m < 6};
        }
    }

    // 4. A left-stacked tab never reaches past the right end of its inner neighbour.
    for (int32_t j = c; j >= 0; --j) {
        // Going outwards from c means the inner neighbour's width is already cut when it is read
        // here.
        g[j].width = w[j];
        if (j + 1 < n)
            g[j].width = std::min<double>(w[j], g[j + 1].x + g[j + 1].width - g[j].x);
    }
    // 5. From the middle on, a tab that starts left of its predecessor is cut on its left.
    for (int32_t i = c + 1; i < n; ++i) {
        g[i].width = w[i];
        if (i > 0 && g[i - 1].x > g[i].x) {
            // Only the left edge moves: a tab at 1150 of width 100 behind one at 1160 becomes 1160
            // and 90.
            g[i].width -= g[i - 1].x - g[i].x;
            g[i].x = g[i - 1].x;
        }
    }
    // 6. The innermost left-stacked tab reaches under the first middle tab.
    if (c != -1 && c < n - 1)
        g[c].width = std::max(g[c].width, o + g[c + 1].x - g[c].x);
    // 7. The innermost right-stacked tab reaches under the last middle tab.
    if (first > 0 && first < n) {
        double end = g[first - 1].x + g[first - 1].width - o;
        if (g[first].x > end) {
            g[first].width += g[first].x - end;
            g[first].x = end;
        }
    }
    m_left_stack_end = vs + d;
    m_right_stack_start = ve - h;
    m_last_left_stacked = c;
    m_first_right_stacked = first;
}

std::optional<tab_geometry> tab_layout::geometry(int32_t index) {
    if (m_dirty)
        compute();
    if (index < 0 || static_cast<size_t>(index) >= m_geometry.size())
        return std::nullopt;
    return m_geometry[static_cast<size_t>(index)];
}

// Reads only the inputs, so it works on a dirty layout without computing it. Index 2 after widths
// 60 and 100 with an overlap of 17 gives x = 160 - 34 = 126.
tab_geometry tab_layout::rest_geometry(int32_t index) const {
    int32_t n = static_cast<int32_t>(m_desired.size());
    if (index < 0)
        index = 0;
    if (index >= n)
        return {m_view_end, 0, index, false, true};
    int64_t sum = 0;
    for (int32_t k = 0; k < index; ++k)
        sum += m_desired[k];
    return {static_cast<double>(sum) - index * m_overlap, static_cast<double>(m_desired[index]),
            index, false, true};
}

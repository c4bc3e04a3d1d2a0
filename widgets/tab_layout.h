#pragma once
// tab_layout: where the tabs of a tab strip go. From the tabs' desired widths, the overlap between
// neighbours, the preferred and minimum tab widths and either the strip's inner width (a strip
// that does not scroll) or the visible range of a strip that scrolls, it computes one
// tab_geometry per tab.
//
// Method: widths are handed out one unit at a time, round robin, up to a cap per tab (grow_widths
// does it in bulk). A tab first gives up its margin trims, then its width down to the minimum,
// before anything overflows; widths that fit grow evenly towards the median width and then
// towards the preferred width, never beyond the room. In a scrolling strip whose tabs overflow
// the view, the tabs scrolled out of view are stacked at both edges in a sine-eased fan.
//
// Guarantees: a geometry for every tab; in a strip that does not scroll no width below the
// minimum (so tabs that cannot fit overflow the strip). Every double that becomes an integer is
// saturated to the int32 range (NaN becomes 0), and widths are summed in 64 bits, so hostile
// theme values and huge strips give odd geometry, never undefined behaviour.
//
// A plain value with no controls. The geometry is computed lazily: every setter that changes an
// input marks the layout dirty, which empties the geometry until the next geometry() call.
// Linear in the number of tabs per round of grow_widths; the rounds are bounded by the number of
// distinct caps. UI thread only (like its owner), no shared state.

#include <cstdint>
#include <optional>
#include <vector>

struct tab_geometry {
    // Left edge, relative to the strip's content margin.
    double x = 0;
    double width = 0;
    // The tab's z order: lower is in front.
    int32_t z = 0;
    // The tab lies in one of the edge stacks.
    bool stacked = false;
    bool visible = false;
    friend bool operator==(const tab_geometry&, const tab_geometry&) = default;
};

// The fan offset of the tab k deep in an edge stack: S × sin(min(π/2, k × π/12)) for 0 < k < 6,
// S for k >= 6, 0 for k <= 0; S = dpi_scale_round(24).
double tab_stack_offset(int32_t k);

// A double to int32, truncated toward zero and saturated; NaN gives 0.
int32_t saturate_int32(double v);

class tab_layout {
public:
    // ---- inputs (each marks the layout dirty when the value changes; true then) ----
    bool set_desired(const std::vector<int32_t>& desired);
    // One entry per tab: the tab's "max_margin_trim"; any other count means no trims.
    bool set_trims(const std::vector<int32_t>& trims);
    bool set_overlap(double overlap);
    // The strip's inner width, used when the strip does not scroll.
    bool set_available(double available);
    // The visible range in layout coordinates; end - start <= 0 means the strip does not scroll.
    bool set_view_range(double start, double end);
    bool set_tab_width(int32_t width);
    bool set_tab_min_width(int32_t width);
    // Empties the geometry; the next geometry() computes it again.
    void mark_dirty();

    const std::vector<int32_t>& desired() const { return m_desired; }
    const std::vector<int32_t>& trims() const { return m_trims; }
    double overlap() const { return m_overlap; }
    double available() const { return m_available; }
    double view_start() const { return m_view_start; }
    double view_end() const { return m_view_end; }
    int32_t tab_width() const { return m_tab_width; }
    int32_t tab_min_width() const { return m_tab_min_width; }
    bool dirty() const { return m_dirty; }
    bool scrolls() const { return m_view_end - m_view_start > 0; }

    // ---- results ----
    // Recomputes the geometry of every tab.
    void compute();
    // Tab i's geometry (recomputed first when dirty), or none past the end.
    std::optional<tab_geometry> geometry(int32_t index);
    // Where tab i would lie with every tab at its desired width from 0, unstacked; past the end
    // x = view_end and width 0.
    tab_geometry rest_geometry(int32_t index) const;
    // Σ desired − (n − 1) × overlap; 0 for no tabs.
    double total_width() const;
    // Of the last stacked layout.
    double left_stack_end() const { return m_left_stack_end; }
    double right_stack_start() const { return m_right_stack_start; }
    int32_t last_left_stacked() const { return m_last_left_stacked; }
    int32_t first_right_stacked() const { return m_first_right_stacked; }

    // Hands out room − Σ widths among the entries below their caps: each round every entry with a
    // gap grows by the smallest gap (or by an even share of what is left, the first entries
    // taking the remainder one unit each), until nothing is left or every entry is at its cap.
    // caps and widths have the same length.
    static void grow_widths(const std::vector<int32_t>& caps, int64_t room,
                            std::vector<int32_t>& widths);
    // The stacked geometry of a scrolling strip whose tabs overflow its view.
    void stack_layout();

private:
    void place_from(double x, const std::vector<int32_t>& widths);

    std::vector<tab_geometry> m_geometry;
    std::vector<int32_t> m_desired;
    std::vector<int32_t> m_trims;
    double m_view_start = 0;
    double m_view_end = 0;
    double m_overlap = 0;
    double m_available = 0;
    double m_left_stack_end = 0;
    double m_right_stack_start = 0;
    int32_t m_last_left_stacked = -1;
    int32_t m_first_right_stacked = 0;
    int32_t m_tab_width = 0;
    int32_t m_tab_min_width = 0;
    bool m_dirty = true;
    // Scratch kept between computations so that a relayout does not allocate.
    std::vector<int32_t> m_widths;
    std::vector<int32_t> m_caps;
    std::vector<int32_t> m_sorted;
};

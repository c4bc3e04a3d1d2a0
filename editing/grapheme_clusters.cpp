/*
 * Looks up the break class of the code points on either side of a position and decides from the
 * pair whether a cluster may end there. Joiners before a pictograph and runs of regional
 * indicators also need a scan backwards. The rules are tried in order and the first match decides.
 * Both stepping functions move one code point at a time until that test agrees, so the two
 * directions stop at the same places.
 */
#include "grapheme_clusters.h"

#include <algorithm>

gcb_property grapheme_break_property(char32_t c) {
    const grapheme_break_range* end = grapheme_break_ranges + grapheme_break_range_count;
    // This finds the first range that starts after c, so only the range before it can hold c.
    const grapheme_break_range* it =
        std::upper_bound(grapheme_break_ranges, end, c,
                         [](char32_t v, const grapheme_break_range& r) { return v < r.lo; });
    if (it == grapheme_break_ranges)
        return gcb_other;
    --it;
    return c <= it->hi ? it->property : gcb_other;
}

namespace {

bool is_control(gcb_property p) {
    return p == gcb_control || p == gcb_cr || p == gcb_lf;
}

} // namespace

bool grapheme_boundary_at(const grapheme_text& text, int64_t position) {
    const int64_t size = text.size();
    if (position <= 0 || position >= size)
        return true;
    const gcb_property before = grapheme_break_property(text.at(position - 1));
    const gcb_property after = grapheme_break_property(text.at(position));
    // CR LF stays together; any other control breaks on both sides.
    if (before == gcb_cr && after == gcb_lf)
        return false;
    // Must come before the extend rule: a combining mark after a line feed starts its own cluster.
    if (is_control(before) || is_control(after))
        return true;
    // Hangul syllable sequences.
    if (before == gcb_l &&
        (after == gcb_l || after == gcb_v || after == gcb_lv || after == gcb_lvt))
        return false;
    if ((before == gcb_lv || before == gcb_v) && (after == gcb_v || after == gcb_t))
        return false;
    if ((before == gcb_lvt || before == gcb_t) && after == gcb_t)
        return false;
    if (after == gcb_extend || after == gcb_zwj || after == gcb_spacingmark)
        return false;
    if (before == gcb_prepend)
        return false;
    // Emoji joined by ZWJ: Extended_Pictographic Extend* ZWJ x Extended_Pictographic.
    if (before == gcb_zwj && after == gcb_extended_pictographic) {
        // The joiner itself is at position - 1, so the scan starts one further back.
        int64_t p = position - 2;
        while (p >= 0 && grapheme_break_property(text.at(p)) == gcb_extend)
            --p;
        if (p >= 0 && grapheme_break_property(text.at(p)) == gcb_extended_pictographic)
            return false;
    }
    // Regional indicators pair up from the start of their run.
    if (before == gcb_regional_indicator && after == gcb_regional_indicator) {
        int64_t run = 0;
        for (int64_t p = position - 1;
             p >= 0 && grapheme_break_property(text.at(p)) == gcb_regional_indicator; --p)
            ++run;
        // With one indicator before the position the pair is still open (1, no break); with two it
        // is complete (2, break).
        return run % 2 == 0;
    }
    return true;
}

int64_t next_grapheme_boundary(const grapheme_text& text, int64_t position) {
    const int64_t size = text.size();
    int64_t p = std::clamp<int64_t>(position, 0, size);
    if (p == size)
        return p;
    // Moves before testing, because the starting position may itself be a boundary.
    ++p;
    while (p < size && !grapheme_boundary_at(text, p))
        ++p;
    return p;
}

int64_t previous_grapheme_boundary(const grapheme_text& text, int64_t position) {
    int64_t p = std::clamp<int64_t>(position, 0, text.size());
    if (p == 0)
        return p;
    --p;
    while (p > 0 && !grapheme_boundary_at(text, p))
        --p;
    return p;
}

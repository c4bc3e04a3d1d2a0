#pragma once
// Extended grapheme clusters (Unicode text segmentation, the rules of Unicode 15.0): what a caret
// step, Delete and Backspace treat as one character. Combining and spacing marks, Hangul syllable
// sequences, emoji modifiers and joiner sequences, and pairs of regional indicators (flags) stay
// whole, so the caret never stops inside what the renderer draws as one glyph cluster.

#include <cstddef>
#include <cstdint>

enum gcb_property : uint8_t {
    gcb_other,
    gcb_cr,
    gcb_lf,
    gcb_control,
    gcb_extend,
    gcb_zwj,
    gcb_regional_indicator,
    gcb_prepend,
    gcb_spacingmark,
    gcb_l,
    gcb_v,
    gcb_t,
    gcb_lv,
    gcb_lvt,
    gcb_extended_pictographic,
};

struct grapheme_break_range {
    char32_t lo;
    char32_t hi;
    gcb_property property;
};
// Sorted, disjoint (grapheme_break_table.cpp, generated).
extern const grapheme_break_range grapheme_break_ranges[];
extern const size_t grapheme_break_range_count;

gcb_property grapheme_break_property(char32_t c);

// Random access to a text of `size` code points.
class grapheme_text {
public:
    virtual ~grapheme_text() = default;
    virtual int64_t size() const = 0;
    // Only asked for positions in [0, size).
    virtual char32_t at(int64_t position) const = 0;
};

// Whether a cluster boundary lies at `position` (always at 0 and at the size; never outside).
bool grapheme_boundary_at(const grapheme_text& text, int64_t position);
// The next boundary after `position` (clamped), or the size.
int64_t next_grapheme_boundary(const grapheme_text& text, int64_t position);
// The boundary before `position` (clamped), or 0.
int64_t previous_grapheme_boundary(const grapheme_text& text, int64_t position);

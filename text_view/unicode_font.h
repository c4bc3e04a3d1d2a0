#pragma once
// UnicodeFont: a measuring font. Widths are cached per font (code points 32-127 in a table, the
// others in a hash table) and measured through the font on a miss.
//
// Until real fonts exist, a font gives every code point the same advance, which is all the text
// model's layouts need from it.

#include <unordered_map>

#include "measuring_font.h"

class UnicodeFont final : public MeasuringFont {
public:
    // Every code point advances `advance` pixels; rows are `height` pixels high.
    UnicodeFont(float advance, float height);

    float char_width(char32_t cp) override;
    float measure(usubstring run) override;
    float height() const override { return m_height; }

    // Widths measured through the font so far (cache misses).
    int measured_count() const { return m_measured; }

private:
    float measure_uncached(char32_t cp);

    float m_advance;
    float m_height;
    float m_ascii[96]; // code points 32-127; negative = not measured yet
    std::unordered_map<char32_t, float> m_other;
    int m_measured = 0;
};

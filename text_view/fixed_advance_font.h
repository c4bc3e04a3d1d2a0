#pragma once
// A font for tests and benchmarks of the text view: every code point advances the same width, a
// run is the sum of its code points, and nothing is drawn. It counts its measurements, so tests
// see which widths came from the cache.

#include "unicode_font.h"

class fixed_advance_font final : public UnicodeFont {
public:
    fixed_advance_font(float advance, float size) : UnicodeFont(size), m_advance(advance) {}

    float ascent() override { return size() * 0.8f; }
    float descent() override { return size() * 0.2f; }
    float text_width(usubstring run) override {
        float width = 0;
        for (char32_t cp : run.view())
            width += char_width(cp);
        return width;
    }
    glyph_box glyph_bounds(char32_t) override { return {0, 0, m_advance, size()}; }
    void draw_text(Canvas*, vec2, usubstring, uint32_t, bool, uint32_t) override {}

    // Widths measured through the font so far (cache misses).
    int measured_count() const { return m_measured; }

protected:
    float measure_char(char32_t) override {
        ++m_measured;
        return m_advance;
    }

private:
    float m_advance;
    int m_measured = 0;
};

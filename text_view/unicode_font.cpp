#include "unicode_font.h"

#include <algorithm>

UnicodeFont::UnicodeFont(float advance, float height) : m_advance(advance), m_height(height) {
    std::fill(std::begin(m_ascii), std::end(m_ascii), -1.0f);
}

float UnicodeFont::measure_uncached(char32_t cp) {
    (void)cp;
    ++m_measured;
    return m_advance;
}

float UnicodeFont::char_width(char32_t cp) {
    if (cp >= 32 && cp < 128) {
        float& cached = m_ascii[cp - 32];
        if (cached < 0)
            cached = measure_uncached(cp);
        return cached;
    }
    auto [it, inserted] = m_other.try_emplace(cp, 0.0f);
    if (inserted)
        it->second = measure_uncached(cp);
    return it->second;
}

float UnicodeFont::measure(usubstring run) {
    float width = 0;
    for (char32_t cp : run.view())
        width += char_width(cp);
    return width;
}

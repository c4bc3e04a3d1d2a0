#include "unicode_font.h"

#include <algorithm>

UnicodeFont::UnicodeFont(float size) : m_size(size) {
    std::fill(std::begin(m_ascii), std::end(m_ascii), -1.0f);
}

float UnicodeFont::char_width(char32_t cp) {
    if (cp >= 32 && cp < 128) {
        float cached = m_ascii[cp - 32];
        if (cached != -1.0f)
            return cached;
    } else if (cp <= 0x7fffffff) {
        if (float* found = m_advances.find(static_cast<int32_t>(cp)))
            return *found;
    }
    return cache_advance(cp);
}

float UnicodeFont::cache_advance(char32_t cp) {
    float advance = measure_char(cp);
    if (cp >= 32 && cp < 128) {
        m_ascii[cp - 32] = advance;
        return advance;
    }
    // Values past INT32_MAX would meet the map's empty key: measured every time instead.
    if (cp > 0x7fffffff)
        return advance;
    int32_t key = static_cast<int32_t>(cp);
    if (float* found = m_advances.find(key))
        *found = advance;
    else
        m_advances.insert(key) = advance;
    return advance;
}

float NullFont::text_width(usubstring run) {
    // As wide as its characters one by one, so that layout and hit tests agree.
    return 10.0f * static_cast<float>(run.size());
}

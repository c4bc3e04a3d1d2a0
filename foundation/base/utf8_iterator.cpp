#include "utf8_iterator.h"

void utf8_iterator::advance() {
    m_start = m_position;
    if (m_position >= m_end) {
        m_done = true;
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(m_position);
    const auto* end = reinterpret_cast<const unsigned char*>(m_end);
    unsigned char b0 = *p++;
    if (b0 < 0x80) {
        m_code_point = b0;
        m_position = reinterpret_cast<const char*>(p);
        return;
    }
    // Trailing byte count and the range allowed for the first trailing byte, which is what rules
    // out overlong forms, surrogates and values above U+10FFFF.
    int trail;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        trail = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        trail = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        trail = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        m_code_point = replacement;
        m_position = reinterpret_cast<const char*>(p);
        return;
    }
    for (int i = 0; i < trail; ++i) {
        if (p == end || *p < lo || *p > hi) {
            // The maximal subpart ends before this byte.
            m_code_point = replacement;
            m_position = reinterpret_cast<const char*>(p);
            return;
        }
        cp = cp << 6 | (*p++ & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    m_code_point = cp;
    m_position = reinterpret_cast<const char*>(p);
}

std::string utf8_with_replacements(substring text) {
    std::string out;
    out.reserve(text.size());
    for (utf8_iterator it(text); !it.done(); it.advance()) {
        // A U+FFFD already in the text is written the same way.
        if (it.code_point() == utf8_iterator::replacement)
            out += "\xEF\xBF\xBD";
        else
            out.append(it.start(), it.position());
    }
    return out;
}

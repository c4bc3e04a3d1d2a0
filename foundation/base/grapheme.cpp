#include "grapheme.h"

#include "unicode_category.h"

namespace {

constexpr char32_t k_zero_width_joiner = 0x200D;

bool is_regional_indicator(char32_t cp) {
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

} // namespace

bool is_grapheme_extender(char32_t cp) {
    if (cp < 0x300)
        return false;
    if (cp <= 0x36F || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
        (cp >= 0x20D0 && cp <= 0x20FF) || cp == 0xFE0E || cp == 0xFE0F ||
        (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0x1F3FB && cp <= 0x1F3FF))
        return true;
    // Every other combining mark (Indic vowel signs and viramas, Hebrew points, Arabic harakat):
    // shaped apart from its base it would stand on a dotted circle.
    int32_t category = unicode_general_category(cp);
    return category == uc_Mn || category == uc_Mc || category == uc_Me;
}

const char32_t* next_grapheme_cluster(const char32_t* begin, const char32_t* end) {
    if (end - begin <= 1)
        return end > begin ? end : begin;
    if (begin[1] < 0x300)
        return begin + 1;
    const char32_t* p = begin + 1;
    if (is_regional_indicator(begin[0]) && is_regional_indicator(begin[1]))
        p = begin + 2;
    while (p != end) {
        if (is_grapheme_extender(*p)) {
            ++p;
        } else if (*p == k_zero_width_joiner) {
            ++p;
            if (p == end)
                break;
            ++p;
        } else {
            break;
        }
    }
    return p;
}

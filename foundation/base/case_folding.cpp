#include "case_folding.h"

#include "unicode_tables.h"

// The basic plane is served by two-choice hashed tables built ahead of time; above it only Deseret
// and Warang Citi have case in Unicode 7.0, and both are fixed offsets.

namespace {

inline char32_t probe(const uint32_t* table, uint32_t mask, char32_t cp) {
    uint32_t slot = table[cp & mask];
    if ((slot & 0xFFFF) == cp)
        return slot >> 16;
    slot = table[unicode_tables::second_probe(cp, mask)];
    if ((slot & 0xFFFF) == cp)
        return slot >> 16;
    return cp;
}

} // namespace

char32_t codepoint_to_lower(char32_t cp) {
    if (cp < 0x80)
        return unicode_tables::k_lower_ascii[cp];
    if (cp < 0x10000)
        return probe(unicode_tables::k_fold_bmp, 2047, cp);
    if (cp >= 0x10400 && cp <= 0x10427)
        return cp + 0x28;
    if (cp >= 0x118A0 && cp <= 0x118BF)
        return cp + 0x20;
    return cp;
}

char32_t codepoint_other_case(char32_t cp) {
    if (cp < 0x10000)
        return probe(unicode_tables::k_orbit_bmp, 4095, cp);
    if (cp >= 0x10400 && cp <= 0x10427)
        return cp + 0x28;
    if (cp >= 0x10428 && cp <= 0x1044F)
        return cp - 0x28;
    if (cp >= 0x118A0 && cp <= 0x118BF)
        return cp + 0x20;
    if (cp >= 0x118C0 && cp <= 0x118DF)
        return cp - 0x20;
    return cp;
}

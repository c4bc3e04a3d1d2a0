/*
 * Turns class names into bit masks and tests code points against them. lookup_char_class searches
 * a sorted name table, first with the name as given and then folded; code_point_in_class tries the
 * bits of a mask in turn and returns at the first that holds. Bits such as alpha and punct are
 * answered from the general category, using sets of categories packed into one word, while
 * horizontal space, vertical space and xdigit compare code points directly.
 */
#include "unicode_char_class.h"

#include <algorithm>
#include <iterator>

#include "case_folding.h"
#include "unicode_category.h"

namespace {

struct class_name {
    std::u32string_view name;
    char_class_mask mask;
};

// Sorted by code point, for binary search.
constexpr class_name k_classes[] = {
    {U"alnum", 0x60},    {U"alpha", 0x20}, {U"blank", 0x200}, {U"cntrl", 0x4}, {U"d", 0x40},
    {U"digit", 0x40},    {U"graph", 0xE0}, {U"h", 0x1000},    {U"l", 0x10},    {U"lower", 0x10},
    {U"print", 0x2},     {U"punct", 0x80}, {U"s", 0x1},       {U"space", 0x1}, {U"u", 0x8},
    {U"unicode", 0x800}, {U"upper", 0x8},  {U"v", 0x2000},    {U"w", 0x460},   {U"word", 0x460},
    {U"xdigit", 0x100},
};

// lower_bound gives the first entry not less than the name, so equality is checked afterwards:
// "digits" lands on "graph" and yields 0.
char_class_mask find_class(std::u32string_view name) {
    auto it =
        std::lower_bound(std::begin(k_classes), std::end(k_classes), name,
                         [](const class_name& c, std::u32string_view n) { return c.name < n; });
    return it != std::end(k_classes) && it->name == name ? it->mask : 0;
}

// Categories run from 0 to 29, so a set of them fits in 32 bits.
constexpr uint32_t bit(int category) {
    return 1u << category;
}

constexpr uint32_t k_letters = bit(uc_Lu) | bit(uc_Ll) | bit(uc_Lt) | bit(uc_Lm) | bit(uc_Lo);
constexpr uint32_t k_punctuation =
    bit(uc_Pc) | bit(uc_Pd) | bit(uc_Ps) | bit(uc_Pe) | bit(uc_Pi) | bit(uc_Pf) | bit(uc_Po);
constexpr uint32_t k_word =
    k_letters | bit(uc_Mn) | bit(uc_Mc) | bit(uc_Me) | bit(uc_Nd) | bit(uc_Pc);
constexpr uint32_t k_separators = bit(uc_Zs) | bit(uc_Zl) | bit(uc_Zp);
constexpr uint32_t k_unprintable = bit(uc_Cc) | bit(uc_Cs) | bit(uc_Cn);

bool is_horizontal_space(char32_t cp) {
    return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_vertical_space(char32_t cp) {
    return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool is_hex_digit(char32_t cp) {
    return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'F') || (cp >= 'a' && cp <= 'f');
}

} // namespace

char_class_mask lookup_char_class(usubstring name) {
    // No table entry has mask 0, so 0 can stand for "not found".
    if (char_class_mask m = find_class(name.view()))
        return m;
    std::u32string folded(name.begin, name.end);
    for (char32_t& c : folded)
        c = codepoint_to_lower(c);
    return find_class(folded);
}

bool code_point_in_class(char32_t cp, char_class_mask mask) {
    uint32_t cat = bit(unicode_general_category(cp));
    // Control characters have category Cc, which is outside k_separators, so 0x09 to 0x0E and 0x85
    // are listed by value.
    if ((mask & 0x1) && (((cp >= 0x09 && cp <= 0x0E) || cp == 0x85) || (cat & k_separators)))
        return true;
    if ((mask & 0x2) && !(cat & k_unprintable))
        return true;
    if ((mask & 0x4) && (cat & bit(uc_Cc)))
        return true;
    if ((mask & 0x8) && (cat & bit(uc_Lu)))
        return true;
    if ((mask & 0x10) && (cat & bit(uc_Ll)))
        return true;
    if ((mask & 0x20) && (cat & k_letters))
        return true;
    if ((mask & 0x40) && (cat & bit(uc_Nd)))
        return true;
    if ((mask & 0x80) && (cat & k_punctuation))
        return true;
    // This bit is what admits an underscore (Pc) or a combining mark to "w" (0x460); its other
    // bits, 0x20 and 0x40, cover letters and digits.
    if ((mask & 0x400) && (cat & k_word))
        return true;
    // A tab is Cc, not Zs, so it does not count as blank.
    if ((mask & 0x200) && (cat & bit(uc_Zs)))
        return true;
    if ((mask & 0x2000) && is_vertical_space(cp))
        return true;
    if ((mask & 0x1000) && is_horizontal_space(cp))
        return true;
    if ((mask & 0x100) && is_hex_digit(cp))
        return true;
    return false;
}

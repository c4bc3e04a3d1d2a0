/*
 * Pins the class-name lookup and the membership test with tables of expected values, many of them
 * at the edges between classes.
 */
#include "unicode_char_class.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "W" and "Space" match on the folded second try, while "digits" shows that extending a known name
// gives 0.
TEST(UnicodeCharClass, LookupFoldsTheNameOnASecondTry) {
    struct {
        std::u32string name;
        char_class_mask mask;
    } cases[] = {
        {U"digit", 0x40},    {U"DIGIT", 0x40},  {U"digits", 0},     {U"w", 0x460},
        {U"W", 0x460},       {U"alnum", 0x60},  {U"xdigit", 0x100}, {U"", 0},
        {U"unicode", 0x800}, {U"\u212Aord", 0}, {U"Space", 0x1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookup_char_class(c.name), c.mask) << testing::PrintToString(c.name);
    // U+212A (Kelvin) folds to 'k', which is not a class name either way; U+017F folds to 's'.
    EXPECT_EQ(lookup_char_class(std::u32string(U"\u017F")), 0x1u);
}

// Neighbouring cases mark the edges: 0x0E is space and 0x0F is not; the combining mark U+0301 is a
// word character but not alpha; a tab is horizontal space but neither blank nor vertical space.
// U+FF10, a fullwidth digit, is not xdigit, because that class takes ASCII alone.
TEST(UnicodeCharClass, Membership) {
    struct {
        char32_t cp;
        char_class_mask mask;
        bool member;
    } cases[] = {
        {U'\t', 0x1, true},     {0x0E, 0x1, true},      {0x0F, 0x1, false},
        {0x85, 0x1, true},      {0x3000, 0x1, true},    {0x2028, 0x1, true},
        {U'a', 0x2, true},      {0x7F, 0x2, false},     {0x378, 0x2, false},
        {U' ', 0x2, true},      {0x7F, 0x4, true},      {U'A', 0x8, true},
        {U'a', 0x8, false},     {0x01C5, 0x20, true},   {0x0661, 0x40, true},
        {U'-', 0x80, true},     {U'_', 0x460, true},    {0x0301, 0x400, true},
        {0x0301, 0x20, false},  {0xA0, 0x200, true},    {U'\t', 0x200, false},
        {0x2029, 0x2000, true}, {U'\t', 0x2000, false}, {U'\t', 0x1000, true},
        {0x202F, 0x1000, true}, {U'F', 0x100, true},    {U'g', 0x100, false},
        {0xFF10, 0x100, false}, {U'a', 0x800, false},   {U'a', 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code_point_in_class(c.cp, c.mask), c.member)
            << std::hex << static_cast<uint32_t>(c.cp) << " mask " << c.mask;
}

} // namespace

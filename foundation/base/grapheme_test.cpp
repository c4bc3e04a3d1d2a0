#include "grapheme.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Grapheme, ClusterEnds) {
    struct {
        std::u32string text;
        size_t end;
    } cases[] = {
        {U"", 0},
        {U"a", 1},
        {U"ab", 1},
        {U"\U0001F1E9\U0001F1EA"
         U"A",
         2},                                    // a flag is two regional indicators
        {U"\U0001F1E9\U0001F1EA\U0001F1EB", 2}, // a third indicator starts a new flag
        {U"e\u0301\u200Dxy", 4},                // joiner takes the next code point
        {U"e\u0301\u0302", 3},
        {U"e\u200D", 2},               // joiner at the very end
        {U"\U0001F44D\U0001F3FD!", 2}, // skin-tone modifier
        {U"\u2764\uFE0F\u200D\U0001F525x", 4},
        {U"a\u00E9", 1}, // below U+0300: never joins
        {U"\u0301\u0301", 2},
        {U"\u05E9\u05B8\u05C1x", 3},      // shin with qamats and shin dot
        {U"\u0645\u064E\u0631\u0652", 2}, // meem with fatha, then reh with sukun
        {U"\u0915\u093F\u0902a", 3},      // ka, vowel sign i (spacing), anusvara
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const char32_t* b = c.text.data();
        EXPECT_EQ(next_grapheme_cluster(b, b + c.text.size()) - b, static_cast<ptrdiff_t>(c.end));
    }
}

TEST(Grapheme, Extenders) {
    for (char32_t cp :
         {0x300, 0x36F, 0x1AB0, 0x1DFF, 0x20D0, 0xFE0E, 0xFE0F, 0xFE20, 0x1F3FB, 0x1F3FF,
          // Marks of every script (general categories Mn, Mc and Me): Hebrew points, Arabic
          // harakat, Devanagari vowel signs, virama and anusvara, Thai, Tamil, a Cyrillic
          // enclosing sign.
          0x5B8, 0x5C1, 0x64E, 0x652, 0x670, 0x93F, 0x94D, 0x902, 0x903, 0xE31, 0xBCD, 0x488})
        EXPECT_TRUE(is_grapheme_extender(cp)) << std::hex << static_cast<uint32_t>(cp);
    for (char32_t cp : {0x2FF, 0x370, 0x200D, 0xFE10, 0x1F3FA, 0x1F400, 0x41, 0x5D0, 0x627, 0x660,
                        0x915, 0x966, 0xE01})
        EXPECT_FALSE(is_grapheme_extender(cp)) << std::hex << static_cast<uint32_t>(cp);
}

} // namespace

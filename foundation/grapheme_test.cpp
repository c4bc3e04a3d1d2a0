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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const char32_t* b = c.text.data();
        EXPECT_EQ(next_grapheme_cluster(b, b + c.text.size()) - b, static_cast<ptrdiff_t>(c.end));
    }
}

TEST(Grapheme, Extenders) {
    for (char32_t cp :
         {0x300, 0x36F, 0x1AB0, 0x1DFF, 0x20D0, 0xFE0E, 0xFE0F, 0xFE20, 0x1F3FB, 0x1F3FF})
        EXPECT_TRUE(is_grapheme_extender(cp)) << std::hex << static_cast<uint32_t>(cp);
    for (char32_t cp : {0x2FF, 0x370, 0x200D, 0xFE10, 0x1F3FA, 0x1F400, 0x41})
        EXPECT_FALSE(is_grapheme_extender(cp)) << std::hex << static_cast<uint32_t>(cp);
}

} // namespace

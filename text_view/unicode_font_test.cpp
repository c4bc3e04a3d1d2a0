#include "fixed_advance_font.h"

#include <gtest/gtest.h>

#include <string>

TEST(UnicodeFont, GivesEveryCodePointItsAdvanceAndMeasuresEachOnce) {
    fixed_advance_font font(7.5f, 15.0f);
    EXPECT_EQ(font.height(), 15.0f);
    const char32_t samples[] = {U'a', U' ', U'~', U'\t', U'\n', 0x00e9, 0x4e2d, 0x1f600};
    for (char32_t cp : samples)
        EXPECT_EQ(font.char_width(cp), 7.5f) << static_cast<uint32_t>(cp);
    int measured = font.measured_count();
    EXPECT_EQ(measured, 8);
    for (char32_t cp : samples)
        font.char_width(cp);
    EXPECT_EQ(font.measured_count(), measured) << "widths are cached";
    std::u32string run = U"ab\u4e2d";
    EXPECT_EQ(font.measure(usubstring(run)), 22.5f);
    EXPECT_EQ(font.measure(usubstring()), 0.0f);
}

/*
 * Checks the text an exception builds from a message and a packed position: the three forms, the
 * cut of a message that is too long, and the cut beside a multi-byte character.
 */
#include "parse_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseException, FormatsTheThreeTexts) {
    struct Case {
        source_position position;
        const char* text;
    };
    // Positions are zero-based and the text is one-based, so 4 prints as 5. A lost line hides a
    // valid column, while a lost column still leaves the line.
    const Case cases[] = {
        {no_source_position, "Bad thing"},
        {make_source_position(4, 0xFFFF), "Bad thing at line 5"},
        {make_source_position(4, 9), "Bad thing at line 5 column 10"},
        // Lines past 32767 are unsigned halves, not negative numbers.
        {make_source_position(40000, 50000), "Bad thing at line 40001 column 50001"},
        // A part that does not fit 16 bits is not given rather than wrapped.
        {make_source_position(70000, 3), "Bad thing"},
        {make_source_position(3, 70000), "Bad thing at line 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(ParseException("Bad thing", c.position).what(), c.text);
        EXPECT_STREQ(ParseException(std::string("Bad thing"), c.position).what(), c.text);
    }
}

TEST(ParseException, CutsALongMessageButKeepsThePosition) {
    const std::string message(400, 'm');
    const ParseException e(message, make_source_position(1, 2));
    const std::string text = e.what();
    EXPECT_EQ(text.size(), ParseException::text_capacity - 1);
    // The suffix is 19 bytes long, so it must be the last thing in the 255-byte text.
    EXPECT_EQ(text.substr(text.size() - 19), " at line 2 column 3");
    EXPECT_EQ(ParseException(message).what(), message.substr(0, 255));
}

TEST(ParseException, NeverCutsInsideACharacter) {
    std::string message(254, 'm');
    // The 258 bytes exceed the room of 255, and a cut there would keep the first byte of the
    // two-byte character at 254. The whole character goes, leaving 254.
    message += "\xC3\xA9\xC3\xA9";
    const std::string text = ParseException(message).what();
    EXPECT_EQ(text, std::string(254, 'm'));
}

} // namespace

#include "px_clipboard.h"

#include <gtest/gtest.h>

#include <string>

TEST(PxClipboard, ExtraBlockIsALittleEndianCountAndTheBytes) {
    EXPECT_EQ(px_clipboard_extra_block("ab"), std::string("\x02\x00\x00\x00"
                                                          "ab",
                                                          6));
    std::string big(300, 'x');
    EXPECT_EQ(px_clipboard_extra_block(big).substr(0, 4), std::string("\x2C\x01\x00\x00", 4));
    EXPECT_EQ(px_clipboard_extra_target("lumarin-text-extra"), "application/x-lumarin-text-extra");
}

TEST(PxClipboard, ExtraFromBlocksOfAnyShape) {
    struct row {
        std::string block;
        std::string expected;
    };
    const row rows[] = {
        {std::string("\x03\x00\x00\x00"
                     "abc",
                     7),
         "abc"},
        // Shorter than the count itself: no extra data (the count is not read past the end).
        {"", ""},
        {std::string("\x05", 1), ""},
        {std::string("\x05\x00\x00", 3), ""},
        // The count claims more than the block holds: only what is there.
        {std::string("\x10\x00\x00\x00"
                     "ab",
                     6),
         "ab"},
        {std::string("\xFF\xFF\xFF\xFF"
                     "z",
                     5),
         "z"},
        // Bytes beyond the count are not extra data.
        {std::string("\x01\x00\x00\x00"
                     "ab",
                     6),
         "a"},
        {std::string("\x02\x00\x00\x00\x00\xFF", 6), std::string("\x00\xFF", 2)},
    };
    for (const row& r : rows)
        EXPECT_EQ(px_clipboard_extra_from_block(r.block), r.expected);
}

TEST(PxClipboard, TextIsCutAtNulAndMadeValid) {
    EXPECT_EQ(px_clipboard_text_from_bytes(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(px_clipboard_text_from_bytes("a\xC0\xAF"
                                           "b"),
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(px_clipboard_text_from_bytes("\xE6\x97\xA5\r\n"), "\xE6\x97\xA5\r\n");
    EXPECT_EQ(px_clipboard_text_from_latin1("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(px_clipboard_text_from_latin1(std::string("a\0b", 3)), "a");
}

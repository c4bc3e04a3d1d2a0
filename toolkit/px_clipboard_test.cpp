#include "px_clipboard.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

// Text read in parts is checked part by part; at every way of cutting these texts into two or
// three parts the answer is GLib's for the whole text.
TEST(PxUtf8PartCheck, AgreesWithAWholeCheckAtEveryCut) {
    const std::string texts[] = {
        "",
        "plain",
        "h\xC3\xA9llo \xE6\x97\xA5 \xF0\x9F\x99\x82",
        "a\xFF"
        "b",
        "cut \xE2\x82",
        "\xF0\x9F\x99",
        std::string("nul\0after", 9),
        std::string("\xE2\x82\0", 3),
        "\xC3(",
        "\xED\xA0\x80 surrogate",
        "over\xF4\x90\x80\x80long",
        "\xC0\xAF",
    };
    for (const std::string& text : texts) {
        bool whole = g_utf8_validate_len(text.data(), text.size(), nullptr);
        size_t n = text.size();
        for (size_t i = 0; i <= n; ++i)
            for (size_t j = i; j <= n; ++j) {
                px_utf8_part_check c;
                std::string_view all(text);
                for (size_t cut : {i, j, n})
                    c.check(all.substr(0, cut));
                EXPECT_EQ(c.all_valid(n), whole) << text << " cut at " << i << ", " << j;
                EXPECT_LE(c.valid, n);
            }
    }
}

/*
 * Checks the UTF-32 text functions, together with the find, comparison and starts_with of
 * usubstring, mostly through tables of inputs and expected results. Each test builds its own data,
 * so the tests share no state and need no order. Strings with an embedded code point 0 are built
 * with an explicit length, because construction from a bare pointer would stop at the first 0.
 */
#include "ustring.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "arena.h"
#include "char_buffer.h"
#include "value.h"

namespace {

TEST(UString, ConversionsAreAllOrNothing) {
    EXPECT_EQ(substring_to_ustring("h\xc3\xa9"), U"h\u00E9");
    EXPECT_EQ(string_to_ustring(std::string("a\0b", 3)), ustring(U"a\0b", 3));
    EXPECT_EQ(cstring_to_ustring("x\xf0\x9f\x98\x80"), U"x\U0001F600");
    // The sequence at the end is cut short, and the valid "ok" before it is dropped too rather
    // than returned as a partial result.
    EXPECT_EQ(substring_to_ustring("ok\xc3"), U"");
    // These three bytes would spell the surrogate U+D800, which UTF-8 does not allow.
    EXPECT_EQ(cstring_to_ustring("\xed\xa0\x80"), U"");

    char_buffer buffer;
    EXPECT_EQ(substring_to_usubstring("abc", buffer).to_ustring(), U"abc");
    EXPECT_TRUE(substring_to_usubstring("\x80", buffer).empty());

    EXPECT_EQ(ustring_to_string(U"h\u00E9"), "h\xc3\xa9");
    EXPECT_EQ(ustring_to_string(ustring(U"a\xD800")), "");
    EXPECT_EQ(usubstring_to_string(ustring(U"a\x110000")), "");
    EXPECT_EQ(usubstring_to_utf8_buffer(U"\u20AC", buffer).to_string(), "\xe2\x82\xac");
    std::ostringstream out;
    ostream_write_ustring(out, U"\u00E9!");
    EXPECT_EQ(out.str(), "\xc3\xa9!");
}

TEST(UString, GetUstringFromValue) {
    ustring out = U"kept";
    // A value that is not a string reports false and must leave the output as it was, which the
    // preset "kept" makes visible.
    EXPECT_FALSE(value::construct_from_int(5).get_ustring(out));
    EXPECT_EQ(out, U"kept");
    EXPECT_TRUE(value::construct_from_cstring("\xc3\xa9").get_ustring(out));
    EXPECT_EQ(out, U"\u00E9");
    EXPECT_TRUE(value::construct_from_cstring("\xff").get_ustring(out)); // true, but empty
    EXPECT_EQ(out, U"");
}

TEST(UString, Numbers) {
    // The two limits matter most: the magnitude of INT32_MIN does not fit in an int32_t, and its
    // eleven code points are the longest output.
    const std::pair<int32_t, ustring> cases[] = {
        {0, U"0"}, {7, U"7"}, {-1, U"-1"}, {INT32_MIN, U"-2147483648"}, {INT32_MAX, U"2147483647"},
    };
    for (const auto& [n, text] : cases) {
        EXPECT_EQ(int_to_ustring(n), text);
        char32_t buffer[32];
        EXPECT_EQ(int_to_ucstring(n, buffer), static_cast<int>(text.size()));
        EXPECT_EQ(buffer[text.size()], 0u);
    }
    // The last two rows hold numbers beyond 32 bits, which must end at the nearest limit whatever
    // the width of long.
    const std::pair<ustring, int32_t> parses[] = {
        {U"42", 42},
        {U"  -17x", -17},
        {U"+5", 5},
        {U"x1", 0},
        {U"", 0},
        {U"\t9", 9},
        {U"99999999999", INT32_MAX},
        {U"-99999999999", INT32_MIN},
    };
    for (const auto& [text, n] : parses)
        EXPECT_EQ(usubstring_to_int(text), n) << usubstring_to_string(text);
}

TEST(UString, Find) {
    ustring hay = U"abcbc";
    usubstring h(hay);
    // The result is a pointer into the haystack, so the first of the two matches, at 1 rather than
    // 3, is expected as an address.
    EXPECT_EQ(h.find(ustring(U"bc")), hay.data() + 1);
    EXPECT_EQ(h.find(ustring()), hay.data());
    EXPECT_EQ(usubstring().find(usubstring()), nullptr); // empty haystack: its (null) begin
    EXPECT_EQ(h.find(ustring(U"abcbcx")), nullptr);
    EXPECT_EQ(h.find(ustring(U"cc")), nullptr);
    // Code point 0 is text like any other.
    ustring with_nul(U"a\0b\0c", 5);
    // The 0 at index 1 is followed by 'b', so the search has to pass over it and match at index 3.
    EXPECT_EQ(usubstring(with_nul).find(ustring(U"\0c", 2)), with_nul.data() + 3);
    EXPECT_EQ(usubstring(with_nul).find(ustring(U"\0d", 2)), nullptr);
}

TEST(UString, CompareByLength) {
    struct {
        ustring a, b;
        bool less, equal;
    } cases[] = {
        {U"ab", U"abc", true, false},
        {U"abc", U"abd", true, false},
        {U"abc", U"ab", false, false},
        {U"abc", U"abc", false, true},
        {U"", U"", false, true},
        {U"\xFFFFFFFF", U"a", false, false},                     // compared as unsigned values
        {ustring(U"a\0x", 3), ustring(U"a\0y", 3), true, false}, // NUL does not end the compare
    };
    for (const auto& c : cases) {
        // Names the failing row. The row with 0xFFFFFFFF shows an empty left side, since that
        // value has no UTF-8 form.
        SCOPED_TRACE(usubstring_to_string(c.a) + " vs " + usubstring_to_string(c.b));
        EXPECT_EQ(usubstring(c.a) < usubstring(c.b), c.less);
        EXPECT_EQ(usubstring(c.a) == usubstring(c.b), c.equal);
    }
    ustring a(U"a\0x", 3);
    EXPECT_TRUE(usubstring(a).starts_with(ustring(U"a\0", 2)));
    EXPECT_FALSE(usubstring(a).starts_with(ustring(U"a\0y", 3)));
    EXPECT_FALSE(usubstring(U"ab").starts_with(ustring(U"abc")));
    EXPECT_TRUE(usubstring(U"ab").starts_with(usubstring()));
}

TEST(UString, CaseFolding) {
    // Each code point maps to exactly one other: capital sharp s to the small one, the Kelvin sign
    // to a plain k, and the micro sign to Greek mu.
    EXPECT_EQ(usubstring_to_lower(ustring(U"Stra\u1E9Ee \u212A\u00B5")), U"stra\u00DFe k\u03BC");
    EXPECT_EQ(usubstring_to_lower(usubstring()), U"");
}

TEST(UString, TrimBlanks) {
    // U+0120 has the low byte 0x20 and would be lost if code points were narrowed before the test;
    // the no-break space U+00A0 is not a blank here.
    const std::pair<ustring, ustring> cases[] = {
        {U" \tx y\t ", U"x y"},   {U"\t\t", U""}, {U"x\u0120", U"x\u0120"},
        {U"\u00A0x", U"\u00A0x"}, {U"", U""},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(usubstring_trim_blanks(in).to_ustring(), want);
}

TEST(UString, ReplaceAll) {
    struct {
        ustring text, needle, replacement, result;
    } cases[] = {
        {U"aaa", U"a", U"aa", U"aaaaaa"}, {U"aaa", U"", U"x", U"aaa"},
        {U"abcabc", U"bc", U"", U"aa"},   {U"abab", U"ab", U"ba", U"baba"},
        {U"xyz", U"q", U"r", U"xyz"},
    };
    // Each row is copied, so the replacement changes the copy and not the table.
    for (auto c : cases) {
        ustring_replace_all(c.text, c.needle, c.replacement);
        EXPECT_EQ(c.text, c.result);
    }
    // Needle and replacement may be views into the text being changed.
    ustring self = U"abcab";
    // The needle is "ab" and the replacement "c". After the first replacement the text is "ccab",
    // so a needle still read through its view would have become "cc".
    ustring_replace_all(self, usubstring(self.data(), self.data() + 2),
                        usubstring(self.data() + 2, self.data() + 3));
    EXPECT_EQ(self, U"ccc");
}

TEST(UString, CopyToArena) {
    arena a(16);
    a.alloc(3); // leave the cursor unaligned
    ustring text = U"hello, arena";
    usubstring copy = usubstring_copy_to_arena(text, a);
    EXPECT_EQ(copy, usubstring(text));
    // A different address shows that the characters were copied and not merely viewed.
    EXPECT_NE(copy.begin, text.data());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.begin) % 4, 0u);
}

} // namespace

/*
 * Exercises substring's comparisons, searches and trimming, then the two storage helpers,
 * char_buffer and arena. The substring cases aim at the edges: bytes above 0x7F, empty needles and
 * embedded NUL bytes. The storage cases pin exact capacities and block sizes, so a change to
 * either growth policy shows up here.
 */
#include "arena.h"
#include "char_buffer.h"
#include "substring.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(Substring, CompareIsUnsignedAndPrefixFirst) {
    EXPECT_LT(substring("ab").compare("abc"), 0);
    // As a signed char 0xC3 would be -61 and sort before 'a' (97); read unsigned it is 195 and
    // sorts after.
    EXPECT_GT(substring("\xC3").compare("a"), 0);
    EXPECT_EQ(substring("abc").compare("abc"), 0);
    EXPECT_GT(substring("B").compare_nocase("a"), 0);
    EXPECT_LT(substring("B").compare("a"), 0);
    EXPECT_EQ(substring("ABC").compare_nocase("abc"), 0);
    // Folded, the two are equal, so raw bytes decide: 'A' (65) comes before 'a' (97).
    EXPECT_LT(substring("ABC").compare_nocase_then_bytes("abc"), 0);
}

TEST(Substring, FindEdgeCases) {
    substring empty;
    EXPECT_EQ(empty.find(""), empty.begin);
    substring text("hello");
    EXPECT_EQ(text.find(""), text.begin);
    EXPECT_EQ(text.find("llo"), text.begin + 2);
    EXPECT_EQ(text.find("hello!"), nullptr);
    EXPECT_EQ(text.find_nocase("LL"), text.begin + 2);
    // The position in the text decides, not the order within the set: 'l' at offset 2 comes before
    // 'o' at offset 4.
    EXPECT_EQ(text.find_first_of("ol"), text.begin + 2);
    EXPECT_EQ(text.count('l'), 2u);
}

// Text may hold NUL bytes; none of the comparisons may stop at one.
TEST(Substring, NulBytesCompareByLength) {
    // The s suffix keeps the embedded NUL; a plain literal converted through const char* would end
    // at it and hide the bytes that differ.
    std::string a = "a\0b"s, b = "a\0c"s, pre = "a\0"s;
    substring sa(a), sb(b), sp(pre);
    EXPECT_FALSE(sa == sb);
    EXPECT_FALSE(sa.starts_with(substring(b)));
    EXPECT_TRUE(sa.starts_with(sp));
    EXPECT_FALSE(sa.ends_with(substring("\0c"s)));
    EXPECT_TRUE(sa.ends_with(substring("\0b"s)));
    EXPECT_EQ(sa.find(substring("\0c"s)), nullptr);
    EXPECT_EQ(sa.find(substring("\0b"s)), sa.begin + 1);
    EXPECT_EQ(sa.find_nocase(substring("\0B"s)), sa.begin + 1);
    EXPECT_EQ(sa.find_first_of("xyz"), nullptr);
    EXPECT_EQ(substring("\0x"s).trim(" ").size(), 2u);
}

TEST(Substring, Trim) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  x  ", "x"}, {"   ", ""}, {"\tx y\t", "x y"}, {"", ""}, {"x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(substring(c.in).trim(" \t").to_string(), c.out);
    }
}

TEST(CharBuffer, InlineThenHeapGrowth) {
    char_buffer b;
    EXPECT_EQ(b.capacity(), 512u);
    EXPECT_FALSE(b.on_heap());
    // One byte short of the inline capacity, so the next push_back fills it exactly.
    std::string s(511, 'x');
    b.append(s);
    EXPECT_FALSE(b.on_heap());
    b.push_back('y');
    // 512 bytes of content plus the terminator need 513, more than the inline storage holds, yet
    // size stays 512.
    b.c_str();
    EXPECT_EQ(b.capacity(), 1024u);
    EXPECT_TRUE(b.on_heap());
    EXPECT_EQ(b.size(), 512u);
    EXPECT_EQ(b.to_string(), s + "y");
    b.assign("abc");
    EXPECT_EQ(b.to_string(), "abc");
    b.appendf("%d-%s", 42, "z");
    EXPECT_EQ(b.to_string(), "abc42-z");
    char_buffer copy = b;
    EXPECT_EQ(copy.to_string(), "abc42-z");
}

TEST(Arena, BlockGrowthAndCopies) {
    arena a(64, 256);
    a.alloc(10);
    EXPECT_EQ(a.newest_block_size(), 64u);
    EXPECT_EQ(a.next_block_size(), 128u);
    a.alloc(1000);
    // The request exceeds the planned 128-byte block, so the block is sized to fit it: 1000
    // rounded up to a multiple of 16 is 1008.
    EXPECT_EQ(a.newest_block_size(), 1008u);
    void* p = a.alloc_aligned(16, 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    substring c = arena_copy_substring("hello", a);
    EXPECT_EQ(c.to_string(), "hello");
    EXPECT_STREQ(arena_copy_cstring("abc", a), "abc");
    a.clear();
    EXPECT_EQ(a.newest_block_size(), 0u);
}

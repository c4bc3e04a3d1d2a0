/*
 * Compares the writer's output with byte sequences spelled out by hand, so a change of format
 * shows up even if a reader were changed to match. The remaining tests follow the storage through
 * its life: leaving a lent array, doubling, explicit reservation and moves, observed through the
 * data pointer, the capacity and the ownership flag.
 */
#include "byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "value.h"

namespace {

std::vector<unsigned char> bytes_of(const byte_buffer& b) {
    return std::vector<unsigned char>(b.data(), b.data() + b.size());
}

TEST(ByteBuffer, WritesTheValueLayoutByteForByte) {
    value_object members;
    members.emplace("a", value::construct_array_move(
                             {value::construct_int(1), value::construct_from_bool(true)}));
    // A default-constructed value is null, so this member contributes its key and a single kind
    // byte.
    members.emplace("b", value());
    byte_buffer out;
    out.write_value(value::construct_object_move(std::move(members)));

    const std::vector<unsigned char> expected = {
        0x06, 0x02, 0x00, 0x00, 0x00,                         // object, 2 members
        0x01, 0x00, 0x00, 0x00, 0x61,                         // "a"
        0x05, 0x02, 0x00, 0x00, 0x00,                         // array, 2 elements
        0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // integer 1
        0x02, 0x01,                                           // true
        0x01, 0x00, 0x00, 0x00, 0x62,                         // "b"
        0x00,                                                 // null
    };
    EXPECT_EQ(bytes_of(out), expected);
}

TEST(ByteBuffer, WritesScalarsLittleEndian) {
    byte_buffer out;
    out.write_u32(0x01020304);
    // In two's complement -2 is 0xFFFFFFFE, so the lowest byte, FE, comes first.
    out.write_i32(-2);
    out.write_u64(0x0102030405060708ull);
    out.write_double(1.0);
    // Negative zero compares equal to zero, so only the bytes can show that the sign bit, the
    // final 0x80, was kept.
    out.write_value(value::construct_double(-0.0));
    out.write_value(value::construct_from_string("hi"));
    const std::vector<unsigned char> expected = {
        0x04, 0x03, 0x02, 0x01,                               //
        0xFE, 0xFF, 0xFF, 0xFF,                               //
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,       //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,       //
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, // real -0.0
        0x04, 0x02, 0x00, 0x00, 0x00, 'h',  'i',              // string "hi"
    };
    EXPECT_EQ(bytes_of(out), expected);
}

TEST(ByteBuffer, WritesLists) {
    byte_buffer out;
    // The empty string still takes its four length bytes.
    out.write_string_list({"ab", ""});
    out.write_u64_list({7});
    const std::vector<unsigned char> expected = {
        0x02, 0x00, 0x00, 0x00,                         // 2 strings
        0x02, 0x00, 0x00, 0x00, 'a',  'b',              // "ab"
        0x00, 0x00, 0x00, 0x00,                         // ""
        0x01, 0x00, 0x00, 0x00,                         // 1 number
        0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 7
    };
    EXPECT_EQ(bytes_of(out), expected);
}

TEST(ByteBuffer, LeavesLentStorageWhenItOverflows) {
    unsigned char lent[64];
    std::memset(lent, 0xAA, sizeof lent);
    byte_buffer out(lent, sizeof lent);
    std::vector<unsigned char> first(40), second(60);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<unsigned char>(i);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<unsigned char>(100 + i);

    // 40 bytes fit in the 64 lent ones, so the buffer keeps writing into the caller's array.
    out.append(first.data(), first.size());
    EXPECT_EQ(out.data(), lent);
    EXPECT_FALSE(out.owned());

    // 40 + 60 = 100 bytes exceed 64, so the capacity doubles to 128 in a block of the buffer's
    // own, and the first 40 bytes move along.
    out.append(second.data(), second.size());
    EXPECT_TRUE(out.owned());
    EXPECT_NE(out.data(), lent);
    EXPECT_EQ(out.capacity(), 128u);
    ASSERT_EQ(out.size(), 100u);
    EXPECT_EQ(std::memcmp(out.data(), first.data(), 40), 0);
    EXPECT_EQ(std::memcmp(out.data() + 40, second.data(), 60), 0);
    // The second append would have started at this byte; the fill pattern shows that the lent
    // array was left alone.
    EXPECT_EQ(lent[40], 0xAA);
}

TEST(ByteBuffer, GrowsGeometricallyFrom256) {
    byte_buffer out;
    EXPECT_EQ(out.capacity(), 0u);
    out.write_u8(1);
    EXPECT_EQ(out.capacity(), 256u);
    // One byte is in use, so 257 are needed and a single doubling gives 512.
    out.extend(256);
    EXPECT_EQ(out.capacity(), 512u);
    // The need is now 257 + 2000 = 2257, which takes the capacity through 1024 and 2048 to 4096.
    out.extend(2000);
    EXPECT_EQ(out.capacity(), 4096u);
    EXPECT_EQ(out.size(), 2257u);

    // An explicit reservation gets exactly the size asked for, with no rounding to a doubled
    // capacity.
    out.reserve(10000);
    EXPECT_EQ(out.capacity(), 10000u);
    EXPECT_EQ(out.data()[0], 1);
    // A smaller request is already met and never shrinks the storage.
    out.reserve(16);
    EXPECT_EQ(out.capacity(), 10000u);
}

TEST(ByteBuffer, MoveTakesTheStorage) {
    byte_buffer a;
    a.write_u32(5);
    const unsigned char* storage = a.data();
    byte_buffer b(std::move(a));
    EXPECT_EQ(b.data(), storage);
    EXPECT_EQ(b.size(), 4u);
    byte_buffer c;
    // Gives the target a block of its own, so that the assignment has to release one before taking
    // over the other.
    c.write_u8(1);
    c = std::move(b);
    EXPECT_EQ(c.data(), storage);
}

} // namespace

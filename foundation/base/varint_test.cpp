/*
 * Checks the length prefix in both directions, against fixed byte strings and by round trips, then
 * reads forms the writer does not produce.
 */
#include "varint.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Varint, WritesTheDocumentedForms) {
    struct test_case {
        uint32_t value;
        std::vector<unsigned char> bytes;
    };
    // The values sit on both sides of each length limit: 0x3FFF is the last that fits two bytes,
    // 0x4000 the first that needs three.
    const test_case cases[] = {
        {0x00, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0x80, 0x80}},
        {0x3FFF, {0xBF, 0xFF}},
        {0x4000, {0xC0, 0x40, 0x00}},
        {0x1FFFFF, {0xDF, 0xFF, 0xFF}},
        {0x200000, {0xE0, 0x20, 0x00, 0x00}},
        {0x0FFFFFFF, {0xEF, 0xFF, 0xFF, 0xFF}},
        {0x10000000, {0xF0, 0x10, 0x00, 0x00, 0x00}},
        {0xFFFFFFFF, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.value);
        unsigned char out[varint_max_size];
        unsigned char* after = varint_write(out, c.value);
        EXPECT_EQ(std::vector<unsigned char>(out, after), c.bytes);

        // A non-zero start, so that reading back 0 proves `back` was written.
        uint32_t back = 12345;
        const unsigned char* read_end =
            varint_read(c.bytes.data(), c.bytes.data() + c.bytes.size(), back);
        EXPECT_EQ(back, c.value);
        EXPECT_EQ(read_end, c.bytes.data() + c.bytes.size());
    }
}

TEST(Varint, RoundTripsAroundEveryBoundary) {
    for (uint32_t edge : {0x80u, 0x4000u, 0x200000u, 0x10000000u}) {
        for (uint32_t v : {edge - 2, edge - 1, edge, edge + 1}) {
            unsigned char out[varint_max_size];
            unsigned char* after = varint_write(out, v);
            uint32_t back = 0;
            // The buffer beyond `after` is uninitialised, so the reader has to stop exactly where
            // the writer did.
            EXPECT_EQ(varint_read(out, after, back), after);
            EXPECT_EQ(back, v);
        }
    }
}

TEST(Varint, FiveByteFormIgnoresTheFirstBytesLowBits) {
    const unsigned char bytes[] = {0xFF, 0x01, 0x02, 0x03, 0x04};
    uint32_t v = 0;
    varint_read(bytes, bytes + 5, v);
    EXPECT_EQ(v, 0x01020304u);
}

TEST(Varint, TruncatedPrefixReadsZerosAndStopsAtTheEnd) {
    // 0xC1 announces two more bytes but only one is there: 0x01, then 0x0102, then a zero byte
    // gives 0x010200.
    const unsigned char bytes[] = {0xC1, 0x02};
    uint32_t v = 0;
    EXPECT_EQ(varint_read(bytes, bytes + 2, v), bytes + 2);
    EXPECT_EQ(v, 0x010200u);
    EXPECT_EQ(varint_read(bytes, bytes, v), bytes);
    EXPECT_EQ(v, 0u);
}

} // namespace

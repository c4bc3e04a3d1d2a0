#include "murmur_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The verification value that SMHasher publishes for the 32-bit MurmurHash2: the keys
// {}, {0}, {0,1}, ..., {0..254} hashed with seeds 256, 255, ..., 1, and the 256 hashes
// (little-endian) hashed again with seed 0. It covers every tail length and many body lengths at
// once.
TEST(MurmurHash2, MatchesSmhasherVerificationValue) {
    unsigned char key[256];
    unsigned char hashes[256 * 4];
    for (int i = 0; i < 256; ++i) {
        key[i] = static_cast<unsigned char>(i);
        uint32_t h = murmur_hash2(key, i, static_cast<uint32_t>(256 - i));
        for (int b = 0; b < 4; ++b)
            hashes[i * 4 + b] = static_cast<unsigned char>(h >> (8 * b));
    }
    EXPECT_EQ(murmur_hash2(hashes, sizeof hashes, 0), 0x27864C1Eu);
}

// Vectors computed with an independent implementation (the murmurhash-js package).
TEST(MurmurHash2, MatchesIndependentImplementation) {
    struct test_case {
        std::string key;
        uint32_t seed;
        uint32_t hash;
    };
    const test_case cases[] = {
        {"", 0, 0x0},
        {"", 7, 0x82bc6669},
        {"a", 7, 0xfbeb9e30},
        {"ab", 7, 0xce70ccbc},
        {"abc", 7, 0x390bf647},
        {"abcd", 7, 0x80c268ee},
        {"hello", 0, 0xe56129cb},
        {"hello", 7, 0x05406e91},
        {"scope", 7, 0xcecf14b1},
        {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x1d84d036},
        {std::string("\xff\xfe\x80\x01\x00", 5), 1, 0x7022ba5c},
        {"0123456789abcdef!", 0xffffffff, 0x80dea580},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.key) + " seed " + std::to_string(c.seed));
        EXPECT_EQ(murmur_hash2(c.key.data(), static_cast<int32_t>(c.key.size()), c.seed), c.hash);
    }
}

TEST(MurmurHash2, EmptyInputIsTheFinalMixOfTheSeed) {
    uint32_t h = 7;
    h ^= h >> 13;
    h *= 0x5bd1e995;
    h ^= h >> 15;
    EXPECT_EQ(murmur_hash2(nullptr, 0, 7), h);
}

TEST(MurmurHash2, ReadsUnalignedInput) {
    alignas(8) char buffer[40];
    const char text[] = "unaligned keys hash alike";
    std::memcpy(buffer + 1, text, sizeof text - 1);
    EXPECT_EQ(murmur_hash2(buffer + 1, sizeof text - 1, 7), murmur_hash2(text, sizeof text - 1, 7));
}

} // namespace

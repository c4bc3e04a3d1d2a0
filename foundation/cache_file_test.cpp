/*
 * Checks that an encoded cache file decodes only while its magic, source identity, sizes and body
 * agree. The refusal cases take one good encoding, made for source size 10 and time 20, and spoil
 * a single thing in each.
 */
#include "cache_file.h"

#include <gtest/gtest.h>

#include <string>

#include "byte_buffer.h"
#include "char_buffer.h"

namespace {

constexpr uint32_t magic = 0xa7fc43c0;

std::string encoded(substring body, int64_t size = 10, int64_t mtime = 20) {
    byte_buffer out;
    EXPECT_TRUE(encode_cache_file(magic, size, mtime, body, out));
    return out.str().to_string();
}

TEST(CacheFile, RoundTripsTheBody) {
    const std::string body(100000, 'x');
    const std::string file = encoded(body);
    EXPECT_LT(file.size(), body.size());
    char_buffer out;
    ASSERT_TRUE(decode_cache_file(file, magic, 10, 20, out));
    EXPECT_EQ(out.to_string(), body);
    // out still holds the first body, so this also shows that an empty body replaces old contents.
    ASSERT_TRUE(decode_cache_file(encoded(""), magic, 10, 20, out));
    EXPECT_TRUE(out.empty());
}

TEST(CacheFile, RefusesStaleOrDamagedFiles) {
    const std::string good = encoded("some cached body bytes");
    auto patched = [&](size_t at, uint8_t v) {
        std::string s = good;
        s[at] = static_cast<char>(v);
        return s;
    };
    struct Case {
        const char* what;
        std::string file;
        int64_t size;
        int64_t mtime;
    };
    // Offsets follow the 32-byte header, with the uncompressed size at 24 and the compressed size
    // at 28. Setting byte 27 to 0x30 states 0x30000016 bytes, under the 1 GiB cap but far over
    // 1032 times the compressed size. The corrupt byte lies in the zlib stream's closing checksum.
    const Case cases[] = {
        {"other size", good, 11, 20},
        {"other time", good, 10, 21},
        {"other magic", patched(0, 0), 10, 20},
        {"non-zero word", patched(4, 1), 10, 20},
        {"uncompressed size wrong", patched(24, 3), 10, 20},
        {"compressed size wrong", patched(28, 1), 10, 20},
        {"truncated", good.substr(0, good.size() - 1), 10, 20},
        {"trailing byte", good + "x", 10, 20},
        {"corrupt body", patched(good.size() - 2, static_cast<uint8_t>(good[good.size() - 2] ^ 0x55)),
         10, 20},
        {"huge uncompressed size", patched(27, 0x30), 10, 20},
        {"header only", good.substr(0, 20), 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char_buffer out;
        out.append("old");
        EXPECT_FALSE(decode_cache_file(c.file, magic, c.size, c.mtime, out));
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace

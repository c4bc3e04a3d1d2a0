/*
 * Compares the hash with the output of the sha256sum command, which must be installed, for data of
 * many sizes, and with known digests for "abc" and for empty input.
 */
#include "sha256.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "digest_test_support.h"

namespace {

TEST(Sha256, MatchesSha256sumOnRandomFiles) {
    digest_test::temp_folder folder;
    for (size_t size : digest_test::interesting_sizes()) {
        SCOPED_TRACE("size " + std::to_string(size));
        auto bytes = digest_test::random_bytes(size, static_cast<uint32_t>(size) + 7);
        auto path = folder.path() / ("f" + std::to_string(size));
        digest_test::write_file(path, bytes);

        char text[sha256_hex_size];
        sha256_hex(bytes.data(), bytes.size(), text);
        EXPECT_EQ(std::string(text),
                  digest_test::first_word_of("sha256sum '" + path.string() + "'"));
    }
}

TEST(Sha256, HexIsLowerCaseAndTerminated) {
    char text[sha256_hex_size];
    // Filled with a non-zero character so that a zero byte already in the buffer cannot stand in
    // for the terminator.
    std::memset(text, 'x', sizeof text);
    sha256_hex("abc", 3, text);
    EXPECT_STREQ(text, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    for (int i = 0; i < 64; ++i)
        EXPECT_FALSE(std::isupper(static_cast<unsigned char>(text[i])));
}

TEST(Sha256, DigestMatchesHexForm) {
    unsigned char digest[sha256_digest_size];
    // With no input there is no whole block and nothing to copy, so the digest comes from one
    // block of padding alone.
    sha256_digest("", 0, digest);
    EXPECT_EQ(digest[0], 0xe3);
    EXPECT_EQ(digest[31], 0x55);
}

} // namespace

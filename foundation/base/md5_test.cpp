/*
 * Checks the MD5 functions against md5sum and Python's hashlib on generated data, and the
 * base64url form against fixed strings too. The same bytes are hashed in memory and written to a
 * file in a temporary folder for the outside tool to read, so md5sum and python3 must be
 * installed.
 */
#include "md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "digest_test_support.h"

namespace {

// Writes two lower-case digits per byte, high half first, to match the way md5sum prints a digest.
std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

TEST(Md5, MatchesMd5sumOnRandomFiles) {
    digest_test::temp_folder folder;
    for (size_t size : digest_test::interesting_sizes()) {
        SCOPED_TRACE("size " + std::to_string(size));
        auto bytes = digest_test::random_bytes(size, static_cast<uint32_t>(size) + 1);
        auto path = folder.path() / ("f" + std::to_string(size));
        digest_test::write_file(path, bytes);

        unsigned char digest[md5_digest_size];
        md5_digest(bytes.data(), bytes.size(), digest);
        // md5sum prints the file name after the digest, so only the first word is compared.
        EXPECT_EQ(hex(digest, sizeof digest),
                  digest_test::first_word_of("md5sum '" + path.string() + "'"));
    }
}

TEST(Md5, Base64urlMatchesPythonOnRandomFiles) {
    digest_test::temp_folder folder;
    // 56 is the first size whose padding needs a second block, and 64 leaves an empty tail after
    // one full block.
    const size_t sizes[] = {0, 1, 56, 64, 1000};
    std::string command =
        "python3 -c 'import base64,hashlib,sys\n"
        "for f in sys.argv[1:]: print(base64.urlsafe_b64encode(hashlib.md5(open(f,\"rb\").read())"
        ".digest()).decode().rstrip(\"=\"))'";
    std::vector<std::string> ours;
    for (size_t size : sizes) {
        auto bytes = digest_test::random_bytes(size, static_cast<uint32_t>(size) + 99);
        auto path = folder.path() / ("f" + std::to_string(size));
        digest_test::write_file(path, bytes);
        // Files are appended in the order of ours, and the script prints one line per argument, so
        // the two outputs can be compared as a whole.
        command += " '" + path.string() + "'";
        char text[md5_base64url_size];
        md5_base64url(bytes.data(), bytes.size(), text);
        ours.push_back(text);
    }
    std::string expected;
    for (const std::string& line : ours)
        expected += line + "\n";
    EXPECT_EQ(digest_test::output_of(command), expected);
}

TEST(Md5, Base64urlOfEmptyInputIs22CharactersAndANul) {
    char text[md5_base64url_size];
    // Filled with a non-zero byte so that the NUL found at the end must have been written by the
    // call.
    std::memset(text, 'x', sizeof text);
    md5_base64url("", 0, text);
    EXPECT_EQ(text[22], '\0');
    // d41d8cd98f00b204e9800998ecf8427e; standard base64 has "+" where base64url has "-".
    EXPECT_STREQ(text, "1B2M2Y8AsgTpgAmY7PhCfg");
}

TEST(Md5, UsesUrlSafeAlphabet) {
    // Standard base64 of the digest of "0" is z80ghJXVZe9m59/5+Ydk2g==.
    char text[md5_base64url_size];
    md5_base64url("0", 1, text);
    EXPECT_STREQ(text, "z80ghJXVZe9m59_5-Ydk2g");
}

} // namespace

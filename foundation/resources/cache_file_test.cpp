/*
 * Checks the cache format at two levels. The CacheFile tests stay in memory: they map paths,
 * encode and decode a body, and expect altered copies of one good file to be refused. The
 * CacheFileTree tests mount a temporary folder as "Cache/" and exchange files with a Python
 * script, so the layout is held against a second implementation and not just against its own
 * encoder.
 */
#include "cache_file.h"

#include <gtest/gtest.h>

#include <string>

#include "byte_buffer.h"
#include "char_buffer.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "sha256.h"

namespace {

constexpr uint32_t magic = 0xa7fc43c0;

std::string encoded(substring body, int64_t size = 10, int64_t mtime = 20) {
    byte_buffer out;
    EXPECT_TRUE(encode_cache_file(magic, size, mtime, body, out));
    return out.str().to_string();
}

// The one mapping of every cache under "Cache/": a package resource mirrors its path, and
// another path follows the caller's rule.
TEST(CacheFile, ResourceCachePaths) {
    struct path_case {
        const char* resource;
        const char* suffix;
        cache_outside_packages outside;
        const char* expected;
    };
    // The first two rows differ only in `outside` yet expect the same path, because that rule is
    // not consulted for a package resource. "Packages" alone lacks the slash of the prefix, so it
    // counts as outside.
    const path_case cases[] = {
        {"Packages/Pkg/A.tmLanguage", ".cache", cache_outside_packages::beside_resource,
         "Cache/Pkg/A.tmLanguage.cache"},
        {"Packages/Pkg/A.tmLanguage", ".cache", cache_outside_packages::not_cached,
         "Cache/Pkg/A.tmLanguage.cache"},
        {"Packages/P/s/B.lumarin-syntax", ".rcache", cache_outside_packages::beside_resource,
         "Cache/P/s/B.lumarin-syntax.rcache"},
        {"Local/x.plist", ".cache", cache_outside_packages::beside_resource, "Local/x.plist.cache"},
        {"Local/x.plist", ".cache", cache_outside_packages::not_cached, ""},
        // Only the whole first component counts as the packages folder.
        {"PackagesX/a", ".cache", cache_outside_packages::not_cached, ""},
        {"Packages", ".rcache", cache_outside_packages::beside_resource, "Packages.rcache"},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.resource);
        EXPECT_EQ(resource_cache_path(c.resource, c.suffix, c.outside), c.expected);
    }
}

TEST(CacheFile, RoundTripsTheBody) {
    // A run of one byte compresses well enough to come close to the ratio check: 100000 bytes need
    // a compressed size of at least 97, as 96 * 1032 is only 99072.
    const std::string body(100000, 'x');
    const std::string file = encoded(body);
    EXPECT_LT(file.size(), body.size());
    char_buffer out;
    ASSERT_TRUE(decode_cache_file(file, magic, 10, 20, out));
    EXPECT_EQ(out.to_string(), body);
    // `out` still holds the 100000 bytes from above, so this also shows that decoding replaces old
    // contents.
    ASSERT_TRUE(decode_cache_file(encoded(""), magic, 10, 20, out));
    EXPECT_TRUE(out.empty());
}

TEST(CacheFile, RefusesStaleOrDamagedFiles) {
    const std::string good = encoded("some cached body bytes");
    // `at` is an offset in the file: magic 0, version 4, identities 8 and 16, content tag 24,
    // uncompressed size 32, compressed size 36, body from 40.
    auto patched = [&](size_t at, uint8_t v) {
        std::string s = good;
        s[at] = static_cast<char>(v);
        return s;
    };
    // The same body under the 32-byte header that had no content tag.
    const std::string old_layout = good.substr(0, 24) + good.substr(32);
    struct Case {
        const char* what;
        std::string file;
        int64_t size;
        int64_t mtime;
    };
    // The rows fail at different checks. A stated size of 3 for the 22-byte body passes the header
    // and fails while inflating. The corrupt byte lies in the zlib stream's closing checksum, so
    // the data itself still inflates. 0x30 in the top size byte states 0x30000016, about 805
    // million: below the 1 GiB limit, so it is the ratio that refuses it. In the older header the
    // two sizes sit where the content tag is read, and so do not match tag 0.
    const Case cases[] = {
        {"other size", good, 11, 20},
        {"other time", good, 10, 21},
        {"other magic", patched(0, 0), 10, 20},
        {"other maker version", patched(4, 1), 10, 20},
        {"other content tag", patched(24, 1), 10, 20},
        {"uncompressed size wrong", patched(32, 3), 10, 20},
        {"compressed size wrong", patched(36, 1), 10, 20},
        {"truncated", good.substr(0, good.size() - 1), 10, 20},
        {"trailing byte", good + "x", 10, 20},
        {"corrupt body",
         patched(good.size() - 2, static_cast<uint8_t>(good[good.size() - 2] ^ 0x55)), 10, 20},
        {"huge uncompressed size", patched(35, 0x30), 10, 20},
        {"the older header without a content tag", old_layout, 10, 20},
        {"header only", good.substr(0, 20), 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char_buffer out;
        // Gives `out` something to lose, so that the check for empty proves the clearing.
        out.append("old");
        EXPECT_FALSE(decode_cache_file(c.file, magic, c.size, c.mtime, out));
        EXPECT_TRUE(out.empty());
    }
}

} // namespace

namespace {

using namespace resource_test;
using digest_test::random_bytes;

// Files written through the resource tree, decoded by Python's struct and zlib; files written by
// Python, good and damaged, read back through the resource tree.
class CacheFileTree : public ::testing::Test {
protected:
    void SetUp() override { tree.mount({{"Cache/", (tmp.path() / "Cache").string()}}); }
    // Error output is merged into the result, so a script that fails in the decoding test shows up
    // as lines that do not match.
    static std::string python(const std::string& arguments) {
        return output_of("python3 " LUMARIN_SOURCE_DIR "/foundation/testdata/cache_file_check.py " +
                         arguments + " 2>&1");
    }

    temp_folder tmp;
    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
};

TEST_F(CacheFileTree, PythonDecodesEveryFileWritten) {
    // Also makes the folders: neither "Cache" nor "Cache/Deep/Er" exists yet.
    std::filesystem::create_directories(tmp.path() / "Cache");
    const std::string random_body = [] {
        std::string s;
        for (unsigned char b : random_bytes(70000, 7))
            s += static_cast<char>(b);
        return s;
    }();
    struct Case {
        const char* path;
        uint32_t magic;
        uint32_t version;
        uint64_t id1, id2, tag;
        std::string body;
    };
    // The extreme values would expose a lost high bit or a narrowed field: a tag with its top and
    // bottom bits set, an identity of all ones, and a version above 16 bits.
    const Case cases[] = {
        {"Cache/Default/Empty.cache", 0x38ED4338, 0, 0, 0, 0, ""},
        {"Cache/Deep/Er/Text.cache", 0x13E9622F, 7, 12345, 0xFFFFFFFFFFFFFFFFull,
         0x8000000000000001ull, "some text\n"},
        {"Cache/Deep/Random.cache", 0xA7FC43C0, 0x10001, 1, 2, 3, random_body},
        {"Cache/Deep/Repeated.cache", 0x72637803, 1, 0, 0, 0, std::string(200000, 'z')},
    };
    // The identities are kept unsigned in the table because the expected text prints them so: all
    // ones reads 18446744073709551615 there, while the key holds -1.
    auto key_of = [](const Case& c) {
        cache_key key;
        key.version = c.version;
        key.identity1 = static_cast<int64_t>(c.id1);
        key.identity2 = static_cast<int64_t>(c.id2);
        key.content_tag = c.tag;
        return key;
    };
    std::string files;
    std::string expected;
    for (const Case& c : cases) {
        ASSERT_TRUE(write_cache_file(tree, c.path, c.magic, key_of(c), c.body)) << c.path;
        // Paths and expected lines grow in the same order, and the final comparison relies on the
        // script reporting in the order of its arguments.
        files += " " + (tmp.path() / c.path).string();
        char hex[sha256_hex_size];
        sha256_hex(c.body.data(), c.body.size(), hex);
        const std::string name = std::filesystem::path(c.path).filename().string();
        // The compressed length is Python's to report; check the rest.
        expected += name + " " + std::to_string(c.magic) + " " + std::to_string(c.version) + " " +
                    std::to_string(c.id1) + " " + std::to_string(c.id2) + " " +
                    std::to_string(c.tag) + " " + std::to_string(c.body.size()) + " " + hex + "\n";
        char_buffer back;
        EXPECT_TRUE(read_cache_file(tree, c.path, c.magic, key_of(c), back));
        EXPECT_EQ(back.to_string(), c.body);
    }
    std::string decoded;
    for (const std::string& line : lines_of(python("decode" + files))) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t end; (end = line.find(' ', start)) != std::string::npos; start = end + 1)
            fields.push_back(line.substr(start, end - start));
        // The loop pushes a field at each space, so the last one, the hash, is still to be added.
        // Of the nine, index 7 is the compressed length and is left out of the comparison.
        fields.push_back(line.substr(start));
        ASSERT_EQ(fields.size(), 9u) << line;
        decoded += fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " +
                   fields[4] + " " + fields[5] + " " + fields[6] + " " + fields[8] + "\n";
    }
    EXPECT_EQ(decoded, expected);
    // An empty body is the 8-byte zlib stream of no input.
    EXPECT_EQ(std::filesystem::file_size(tmp.path() / cases[0].path), 40u + 8u);
}

TEST_F(CacheFileTree, AcceptsAndRefusesPythonsFilesAsTheLayoutSays) {
    const fs::path folder = tmp.path() / "Cache" / "Py";
    std::filesystem::create_directories(folder);
    const uint32_t magic = 0x13E9622F;
    // The trailing numbers are version, both identities and content tag, and must agree with the
    // key built below.
    python("write " + folder.string() + " " + std::to_string(magic) + " 3 10 20 99");
    cache_key key;
    key.version = 3;
    key.identity1 = 10;
    key.identity2 = 20;
    key.content_tag = 99;
    // 18 characters repeated 50 times, 900 bytes, which must equal the body the script stores in
    // accept-good.cache.
    const std::string body = [] {
        std::string s;
        for (int i = 0; i < 50; ++i)
            s += "python cache body ";
        return s;
    }();
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++seen;
        char_buffer out;
        const bool accepted = read_cache_file(tree, "Cache/Py/" + name, magic, key, out);
        // The file name carries the verdict: rfind from position 0 is a test for the prefix
        // "accept-", and any other name must be refused.
        EXPECT_EQ(accepted, name.rfind("accept-", 0) == 0);
        if (name == "accept-good.cache") {
            EXPECT_EQ(out.to_string(), body);
        }
        if (accepted) {
            // An accepted file must fail once a single identity word is off by one, which shows
            // that the key was really compared.
            cache_key other = key;
            other.identity2 = 21;
            EXPECT_FALSE(read_cache_file(tree, "Cache/Py/" + name, magic, other, out));
        }
    }
    // Without this count an empty folder, as after a failed script, would pass; it changes
    // whenever the script writes more or fewer files.
    EXPECT_EQ(seen, 15);
}

} // namespace

/*
 * Checks the start-up cache from both sides: one test records entries, writes the file, inspects
 * it with Python and loads it back, the other feeds the loader files that are each wrong in one
 * way. The helpers build such files by hand: payload_of lays out the entries, cache_file
 * compresses them and puts the header words in front. The cache is process-wide state, so each
 * load replaces what the previous one left, and each test ends with a call to write_startup_cache.
 */
#include "startup_cache.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "byte_buffer.h"
#include "resource_test_support.h"

namespace {

using namespace resource_test;

// The shift brings byte i to the bottom and the cast drops the rest, so the result does not depend
// on the machine's byte order: 0x01020304 becomes 04 03 02 01.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

// A cache file around `payload`, claiming `n` bytes (the payload's length by default); with
// `old_layout`, without the version word, as earlier builds wrote it.
std::string cache_file(const std::string& payload, int64_t n = -1,
                       uint32_t version = startup_cache_format_version, bool old_layout = false) {
    // compressBound gives the worst case, so compress cannot run out of room. `length` goes in as
    // the capacity and comes back as the bytes used, which is why the string is cut afterwards.
    std::string out(compressBound(static_cast<uLong>(payload.size())), '\0');
    uLongf length = static_cast<uLongf>(out.size());
    compress(reinterpret_cast<Bytef*>(out.data()), &length,
             reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(payload.size()));
    out.resize(length);
    // The parameter is 64 bits wide so that -1 can mean "the true length" while every 32-bit
    // claim, such as 0x10000001, can still be passed.
    uint32_t claimed = n < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(n);
    if (old_layout)
        return le32(startup_cache_magic) + le32(claimed) + out;
    return le32(startup_cache_magic) + le32(version) + le32(claimed) + out;
}

// Entries of 8 + 8 + 8 bytes of identity, or, `old_layout`, of the 8 + 8 without a content tag.
std::string payload_of(uint32_t count, const std::vector<std::string>& keys,
                       bool old_layout = false) {
    byte_buffer b;
    // The count is written as given, not taken from `keys`, so that a caller can claim 3 entries
    // and supply 2.
    b.write_u32(count);
    for (const std::string& k : keys) {
        b.write_string(k);
        b.write_i64(42);
        b.write_i64(5);
        if (!old_layout)
            b.write_u64(7);
        b.write_string("bytes");
    }
    return b.str().to_string();
}

TEST(StartupCache, RecordsWritesAndReadsBack) {
    temp_folder tmp;
    std::string path = (tmp.path() / "Startup.cache").string();
    load_startup_cache(path.c_str(), {"*.tmTheme"}, false);
    EXPECT_TRUE(startup_cache_recording());
    EXPECT_EQ(startup_cache_lookup("Packages/A/x"), nullptr); // first start: nothing hits
    startup_cache_record("Packages/A/x", "hello", 5, 1234, 5, 0xfeedull);
    startup_cache_record("Packages/A/y.tmTheme", "theme", 5, 1234, 5);
    // Two names were recorded, but the second matches the "*.tmTheme" pattern given to the load
    // and is not counted.
    EXPECT_EQ(startup_cache_entry_count(), 1u);
    EXPECT_TRUE(write_startup_cache());
    // Writing also ends the recording: the cache is inactive and empty afterwards, so the lookups
    // below can be answered only from the file.
    EXPECT_FALSE(startup_cache_active());
    EXPECT_EQ(startup_cache_entry_count(), 0u);

    // Read through Python's zlib: the file's own format, checked by something we did not write.
    std::string dump =
        output_of("python3 -c \"import sys,zlib,struct; d=open(sys.argv[1],'rb').read(); "
                  "m,v,n=struct.unpack('<III',d[:12]); p=zlib.decompress(d[12:]); "
                  "print(hex(m), v, n==len(p), p[4:8], struct.unpack('<qqQ',p[20:44]), "
                  "p.count(b'hello'))\" " +
                  shell_quoted(path));
    // The payload starts with the 4-byte count, so p[4:8] is the key's length, 12 for
    // "Packages/A/x". The key fills bytes 8 to 19, and the two times-and-size numbers and the tag
    // take the 24 bytes from 20 to 43; 0xfeed prints as 65261.
    EXPECT_EQ(dump, "0x556ecace 2 True b'\\x0c\\x00\\x00\\x00' (1234, 5, 65261) 1\n");

    load_startup_cache(path.c_str(), {}, true);
    EXPECT_EQ(startup_cache_current_mode(), startup_cache_mode_read_only);
    SP<file_data> entry = startup_cache_lookup("Packages/A/x");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->content, "hello");
    EXPECT_EQ(entry->modification_time, 1234);
    EXPECT_EQ(entry->content_tag, 0xfeedu);
    EXPECT_EQ(entry->fresh, 0);
    EXPECT_FALSE(write_startup_cache()); // read-only never writes
}

TEST(StartupCache, DamagedFilesAreIgnoredWhole) {
    temp_folder tmp;
    std::string path = (tmp.path() / "Startup.cache").string();
    // This payload is 80 bytes: 4 for the count and 38 for each entry (4 + 1 key, 24 identity, 4 +
    // 5 content). The two cases with a wrong N therefore claim 81 and 79.
    std::string good_payload = payload_of(2, {"a", "b"});
    std::string good = cache_file(good_payload);
    std::string bad_magic = good;
    bad_magic[0] ^= 1;
    struct damaged_case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"header only", good.substr(0, 12)},
        {"another format version", cache_file(good_payload, -1, startup_cache_format_version + 1)},
        {"the older layout without content tags",
         cache_file(payload_of(2, {"a", "b"}, true), -1, 0, true)},
        {"compressed data cut short", good.substr(0, good.size() - 3)},
        {"wrong magic", bad_magic},
        {"N over 256 MiB", cache_file(good_payload, 0x10000001)},
        {"N above the inflated length", cache_file(good_payload, good_payload.size() + 1)},
        {"N below the inflated length", cache_file(good_payload, good_payload.size() - 1)},
        {"bytes left over", cache_file(good_payload + "x")},
        {"count beyond the payload", cache_file(payload_of(3, {"a", "b"}))},
        {"count of 2^32 - 1", cache_file(payload_of(0xffffffff, {"a"}))},
    };
    // The intact file must load first, which shows that a failure below comes from the one change
    // made. The temporary stream closes at the end of the statement, so the bytes are in the file
    // before the load.
    std::ofstream(path, std::ios::binary) << good;
    load_startup_cache(path.c_str(), {}, false);
    EXPECT_EQ(startup_cache_entry_count(), 2u);
    for (const damaged_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        load_startup_cache(path.c_str(), {}, false);
        // No entry may survive, even where the first ones are readable, and recording must still
        // go on so that a new file can replace the bad one.
        EXPECT_EQ(startup_cache_entry_count(), 0u);
        EXPECT_TRUE(startup_cache_recording());
    }
    // Ends the recording that the last load began, while the temporary folder still exists.
    write_startup_cache();
}

} // namespace

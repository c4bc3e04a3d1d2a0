#include <gtest/gtest.h>

#include <string>

#include "byte_buffer.h"
#include "cache_file.h"
#include "char_buffer.h"
#include "parse_exception.h"
#include "plist.h"
#include "plist_resource.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "value.h"

namespace {

using namespace resource_test;

const std::string grammar_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
    "<key>name</key><string>T</string><key>n</key><integer>7</integer></dict></plist>\n";

TEST(PlistCache, PathsUnderCache) {
    EXPECT_EQ(plist_cache_path("Packages/Pkg/A.tmLanguage"), "Cache/Pkg/A.tmLanguage.cache");
    EXPECT_EQ(plist_cache_path("Local/x.plist"), "Local/x.plist.cache");
}

class PlistResource : public ::testing::Test {
protected:
    temp_folder tmp;
    fs::path source() const { return tmp.path() / "Packages/Pkg/A.tmLanguage"; }
    fs::path cache_file() const { return tmp.path() / "Cache/Pkg/A.tmLanguage.cache"; }

    void SetUp() override {
        write_text(source(), grammar_xml);
        fs::create_directories(tmp.path() / "Cache");
        tree.mount({{"Packages/", (tmp.path() / "Packages").string()},
                    {"Cache/", (tmp.path() / "Cache").string()}});
    }

    // The loaded tree as JSON, or "error: " + the message.
    std::string load() {
        plist_document document;
        plist_value v;
        try {
            load_plist_resource(tree, "Packages/Pkg/A.tmLanguage", v, document, true);
        } catch (const ParseException& e) {
            return std::string("error: ") + e.what();
        }
        char_buffer out;
        v.to_value().to_json(out);
        return out.to_string();
    }

    // The key a cache must carry for the source as the tree sees it now.
    cache_key current_key() {
        file_info info;
        EXPECT_TRUE(tree.stat_file("Packages/Pkg/A.tmLanguage", info));
        cache_key key;
        key.version = plist_cache_version;
        key.identity1 = info.size;
        key.identity2 = info.modification_time;
        key.content_tag = tree.content_tag("Packages/Pkg/A.tmLanguage", info);
        return key;
    }

    // Whether the cache file on disk is valid for the source as the tree sees it now.
    bool cache_is_current() {
        char_buffer body;
        return decode_cache_file(read_text(cache_file()), plist_cache_magic, current_key(), body);
    }

    // Replaces the source by XML that does not parse, keeping its size and time, so that only a
    // cache read can succeed.
    void spoil_source_keeping_identity() {
        write_text(source(), std::string(grammar_xml.size(), '<'));
        tree.rescan();
    }

    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
};

const char* const expected = "{\"n\": 7, \"name\": \"T\"}";

TEST_F(PlistResource, SecondLoadReadsTheCache) {
    EXPECT_EQ(load(), expected);
    EXPECT_TRUE(cache_is_current());
    spoil_source_keeping_identity();
    EXPECT_EQ(load(), expected); // no XML was parsed
}

TEST_F(PlistResource, ANewSourceTimeParsesAgainAndRewritesTheCache) {
    EXPECT_EQ(load(), expected);
    write_text(source(), grammar_xml.substr(0, grammar_xml.find("<key>n<")) + "</dict></plist>\n",
               fixed_time + 100);
    tree.rescan();
    EXPECT_FALSE(cache_is_current());
    EXPECT_EQ(load(), "{\"name\": \"T\"}");
    EXPECT_TRUE(cache_is_current());
}

TEST_F(PlistResource, ADamagedCacheIsParsedAgain) {
    EXPECT_EQ(load(), expected);
    const std::string good = read_text(cache_file());
    // A body that claims far more array elements than it holds, in a well-formed cache file.
    byte_buffer huge;
    std::string body = {1, 0, 0, 0, '\xff', '\xff', '\xff', 0x7f};
    ASSERT_TRUE(encode_cache_file(plist_cache_magic, current_key(), body, huge));
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x10;
    const std::pair<const char*, std::string> damages[] = {
        {"truncated", good.substr(0, good.size() - 3)},
        {"bit flipped", flipped},
        {"huge count", huge.str().to_string()},
    };
    for (const auto& [what, bytes] : damages) {
        SCOPED_TRACE(what);
        write_text(cache_file(), bytes);
        EXPECT_EQ(load(), expected);
        EXPECT_EQ(read_text(cache_file()), good); // rewritten
    }
}

// A package packed reproducibly and rebuilt with a same-size edit keeps every size and time the
// tree reports; the cache must follow the member's content all the same.
TEST(PlistResourceInAPackage, CacheFollowsAPackageRebuiltWithSameSizesAndTimes) {
    temp_folder tmp;
    const fs::path src = tmp.path() / "src";
    const fs::path archive = tmp.path() / "Pkg.lumarin-package";
    const auto preferences = [](int n) {
        return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>tabSize</key>"
               "<integer>" +
               std::to_string(n) + "</integer></dict></plist>\n";
    };
    write_text(src / "Indent.tmPreferences", preferences(4));
    zip_folder(src, archive, "-0 -D");
    fs::create_directories(tmp.path() / "Cache");
    const mount_list mounts = {{"Packages/Pkg/", archive.string()},
                               {"Cache/", (tmp.path() / "Cache").string()}};
    auto load = [&] {
        resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
        tree.mount(mounts);
        plist_document document;
        plist_value v;
        load_plist_resource(tree, "Packages/Pkg/Indent.tmPreferences", v, document, true);
        char_buffer out;
        v.to_value().to_json(out);
        return out.to_string();
    };
    EXPECT_EQ(load(), "{\"tabSize\": 4}");
    ASSERT_TRUE(fs::exists(tmp.path() / "Cache/Pkg/Indent.tmPreferences.cache"));
    write_text(src / "Indent.tmPreferences", preferences(8));
    rezip_keeping_size_and_time(src, archive);
    EXPECT_EQ(load(), "{\"tabSize\": 8}");
}

// A loose file changed moments ago may change again within its clock's tick, keeping size and
// time; until its time has settled the cache is keyed on its bytes too.
TEST_F(PlistResource, AJustChangedLooseFileIsKnownByItsBytes) {
    // A time ahead of the clock has not settled either, however slowly the test runs.
    const struct timespec times[2] = {{time(nullptr) + 3600, 500}, {time(nullptr) + 3600, 500}};
    std::string xml = grammar_xml;
    std::ofstream(source(), std::ios::binary | std::ios::trunc) << xml;
    ASSERT_EQ(utimensat(AT_FDCWD, source().c_str(), times, 0), 0);
    tree.rescan();
    EXPECT_EQ(load(), expected);
    xml.replace(xml.find("<integer>7<"), 11, "<integer>9<");
    std::ofstream(source(), std::ios::binary | std::ios::trunc) << xml;
    ASSERT_EQ(utimensat(AT_FDCWD, source().c_str(), times, 0), 0);
    tree.rescan();
    EXPECT_EQ(load(), "{\"n\": 9, \"name\": \"T\"}");
}

TEST_F(PlistResource, AMissingSourceCannotBeOpened) {
    plist_document document;
    plist_value v;
    try {
        load_plist_resource(tree, "Packages/Pkg/None.tmLanguage", v, document, true);
        ADD_FAILURE() << "no error";
    } catch (const ParseException& e) {
        EXPECT_STREQ(e.what(), "Unable to open Packages/Pkg/None.tmLanguage");
    }
}

} // namespace

/*
 * Compares the zip index with what unzip and zipinfo report for the same archives, and pins down
 * what damaged archives and damaged index blobs give. The tests write files into a temporary
 * folder, zip them or have a python script make the archive, then open a catalogue over the result
 * and look at its names, lookups and member bytes. The helpers turn tool output and members into
 * plain strings, so that both sides can be compared directly. The command-line tools zip, unzip,
 * zipinfo and python3 have to be installed for these tests to pass.
 */
#include "zip_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <regex>

#include "byte_buffer.h"
#include "char_buffer.h"
#include "resource_test_support.h"

namespace {

using namespace resource_test;

// FILETIME counts 100 ns steps since 1601: dividing by 10000000 gives seconds, and taking off
// 11644473600 moves the start to 1970, so 116444736000000000 becomes 0. The time is then broken
// down in the local zone, as zipinfo prints it.
std::string zipinfo_time(int64_t filetime) {
    time_t seconds = static_cast<time_t>(filetime / 10000000 - 11644473600LL);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d.%H%M%S", &local);
    return text;
}

// name -> time as `zipinfo -T` prints it.
std::map<std::string, std::string> zipinfo_times(const fs::path& archive) {
    std::map<std::string, std::string> out;
    // Skips six columns (the fourth is a number), takes the time and, after exactly one space, the
    // rest of the line, so names holding spaces stay whole. Heading and total lines do not have
    // this shape and fall out.
    static const std::regex line(R"(^\S+\s+\S+\s+\S+\s+\d+\s+\S+\s+\S+\s+(\d{8}\.\d{6}) (.*)$)");
    for (const std::string& l : lines_of(output_of("zipinfo -T " + shell_quoted(archive)))) {
        std::smatch m;
        if (std::regex_match(l, m, line))
            out[m[2]] = m[1];
    }
    return out;
}

// Keeps the catalogue's own order. The names are copied, so the result may outlive the catalogue,
// as it does where a test passes a temporary one.
std::vector<std::string> member_names(const zip_catalogue& c) {
    std::vector<std::string> names;
    for (const zip_member& m : c.members())
        names.push_back(m.name.to_string());
    return names;
}

// Checks every member against unzip's listing, zipinfo's times and unzip's bytes.
void check_against_unzip(const fs::path& archive, bool check_bytes = true) {
    SCOPED_TRACE(archive.string());
    SP<zip_catalogue> c(new zip_catalogue(archive.string(), nocase_then_bytes));
    std::vector<std::string> expected = lines_of(output_of("unzip -Z1 " + shell_quoted(archive)));
    std::vector<std::string> got = member_names(*c);
    // unzip lists members in directory order and the catalogue in name order, so both sides are
    // sorted and just the sets of names are compared here.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, expected);

    std::map<std::string, std::string> times = zipinfo_times(archive);
    for (const zip_member& m : c->members()) {
        std::string name = m.name.to_string();
        // A name zipinfo did not list gets an empty string from the map, which fails the
        // comparison instead of passing unnoticed.
        EXPECT_EQ(zipinfo_time(m.modification_time), times[name]) << name;
        // Folder entries end in '/' and have no bytes to compare.
        if (!check_bytes || name.back() == '/')
            continue;
        char_buffer bytes;
        ASSERT_TRUE(c->read_member(m.name, bytes, 1 << 30)) << name;
        std::string tmp = (archive.parent_path() / "member.out").string();
        // The name goes to the shell in single quotes, so source file names must not hold one. The
        // output lands beside the archive, outside the zipped folder, and is overwritten for each
        // member.
        ASSERT_TRUE(
            run("unzip -p " + shell_quoted(archive) + " '" + name + "' > " + shell_quoted(tmp)));
        EXPECT_EQ(bytes.to_string(), read_text(tmp)) << name;
    }
}

class ZipCatalogue : public ::testing::Test {
protected:
    temp_folder tmp;
    fs::path src() const { return tmp.path() / "src"; }

    // Gives one file for each kind of entry worth checking: a name with a space and parentheses, a
    // deeply nested file of 100000 equal bytes that compresses well, a non-ASCII name, an empty
    // file and an empty folder. Two files get times one hour and 40 days past fixed_time, so a
    // mix-up of times between members shows.
    void make_source() {
        write_text(src() / "Preferences.lumarin-settings", "{\"a\": 1}\n");
        write_text(src() / "Default (Linux).lumarin-keymap", "[]\n", fixed_time + 3600);
        write_text(src() / "sub/dir/deep.txt", std::string(100000, 'x'), fixed_time + 86400 * 40);
        write_text(src() / "Ünïcödé 名前.txt", "utf-8 name\n");
        write_text(src() / "empty.txt", "");
        fs::create_directories(src() / "empty folder");
    }
};

// The options choose the archive's form: compressed, stored (-0), forced zip64 records (-fz) and
// no folder entries (-D). The result has to agree with unzip in each form.
TEST_F(ZipCatalogue, MatchesUnzipForEveryKindOfArchive) {
    make_source();
    struct archive_case {
        const char* name;
        const char* options;
    } cases[] = {{"deflated.lumarin-package", ""},
                 {"stored.lumarin-package", "-0"},
                 {"zip64.lumarin-package", "-fz"},
                 {"no-folders.lumarin-package", "-D"}};
    for (const archive_case& a : cases) {
        fs::path archive = tmp.path() / a.name;
        zip_folder(src(), archive, a.options);
        check_against_unzip(archive);
    }
}

// The member count in a plain zip end record has 16 bits, so 70000 members go past its 65535 and
// need the zip64 count.
TEST_F(ZipCatalogue, SeventyThousandMembers) {
    fs::path many = tmp.path() / "many";
    fs::create_directories(many);
    ASSERT_TRUE(run("cd " + shell_quoted(many) +
                    " && python3 -c \"import os\nfor i in range(70000): "
                    "open('f%05d.txt' % i, 'w').write(str(i))\""));
    fs::path archive = tmp.path() / "many.lumarin-package";
    ASSERT_TRUE(
        run("cd " + shell_quoted(many) + " && zip -q -r -X -0 " + shell_quoted(archive) + " ."));
    SP<zip_catalogue> c(new zip_catalogue(archive.string(), nocase_then_bytes));
    std::vector<std::string> expected = lines_of(output_of("unzip -Z1 " + shell_quoted(archive)));
    // Just the expected list is sorted, so this also checks the catalogue's own order. The names
    // are lower case with five padded digits, which makes byte order and the catalogue's order the
    // same.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(member_names(*c), expected);
    // Takes both ends, one from the middle and the two numbers on either side of the 16-bit limit.
    for (int i : {0, 1, 12345, 65535, 65536, 69999}) {
        char name[16];
        std::snprintf(name, sizeof name, "f%05d.txt", i);
        char_buffer bytes;
        ASSERT_TRUE(c->read_member(name, bytes, 100)) << name;
        EXPECT_EQ(bytes.to_string(), std::to_string(i));
    }
}

TEST_F(ZipCatalogue, LookupIsByteExactAndFolderEntriesMatchByName) {
    make_source();
    fs::path archive = tmp.path() / "p.lumarin-package";
    zip_folder(src(), archive);
    SP<zip_catalogue> c(new zip_catalogue(archive.string(), nocase_then_bytes));
    EXPECT_NE(c->find_member("Preferences.lumarin-settings"), nullptr);
    // Two names that differ in case are neighbours under nocase_then_bytes but not equal, so the
    // lookup finds nothing.
    EXPECT_EQ(c->find_member("preferences.lumarin-settings"), nullptr);
    // The folder is stored as "sub/dir/", and a lookup compares the whole stored name, final '/'
    // included.
    EXPECT_EQ(c->find_member("sub/dir"), nullptr);

    std::vector<const zip_member*> found;
    // The pattern is held against the last component without its final '/', so "dir" takes the
    // folder entry but not "sub/dir/deep.txt" below it.
    c->find_members("dir", found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name.to_string(), "sub/dir/");
    EXPECT_EQ(found[0]->size, 0u);
    // find_members appends, so the earlier result has to go before the next count.
    found.clear();
    c->find_members("*.TXT", found); // globs ignore case
    // The three are deep.txt, the file with the non-ASCII name and empty.txt.
    EXPECT_EQ(found.size(), 3u);
}

TEST_F(ZipCatalogue, MaximumSizeIsInclusiveAndChecksBeforeReading) {
    write_text(src() / "ten.txt", "0123456789");
    fs::path archive = tmp.path() / "p.lumarin-package";
    zip_folder(src(), archive);
    SP<zip_catalogue> c(new zip_catalogue(archive.string(), nocase_then_bytes));
    char_buffer bytes;
    EXPECT_TRUE(c->read_member("ten.txt", bytes, 10));
    EXPECT_EQ(bytes.to_string(), "0123456789");
    EXPECT_FALSE(c->read_member("ten.txt", bytes, 9));
    // The buffer still held ten bytes from the read before, so a size of 0 shows that the failed
    // read emptied it.
    EXPECT_EQ(bytes.size(), 0u);
    std::unique_ptr<char[]> array;
    // Starts at a value no read gives, so that both outcomes below must have set it.
    int64_t length = -1;
    EXPECT_TRUE(c->read_member("ten.txt", array, length, 10));
    EXPECT_EQ(std::string(array.get(), static_cast<size_t>(length)), "0123456789");
    EXPECT_FALSE(c->read_member("missing", array, length, 10));
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(ZipCatalogue, IndexBlobRoundTripsWithoutOpeningTheArchive) {
    make_source();
    fs::path archive = tmp.path() / "p.lumarin-package";
    zip_folder(src(), archive);
    SP<zip_catalogue> first(new zip_catalogue(archive.string(), nocase_then_bytes));
    byte_buffer blob;
    ASSERT_TRUE(first->write_index(blob));

    SP<zip_catalogue> second(
        new zip_catalogue(archive.string(), nocase_then_bytes, blob.data(), blob.size()));
    EXPECT_TRUE(second->built_from_blob());
    // Has to come before the first member read, since that read opens the archive.
    EXPECT_FALSE(second->archive_opened());
    EXPECT_EQ(member_names(*second), member_names(*first));
    for (size_t i = 0; i < first->members().size(); ++i) {
        const zip_member& a = first->members()[i];
        const zip_member& b = second->members()[i];
        EXPECT_EQ(a.crc32, b.crc32);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.modification_time, b.modification_time);
        EXPECT_EQ(a.directory_position, b.directory_position);
    }
    char_buffer bytes;
    // The read goes by the position taken from the blob, so correct bytes show that the position
    // still leads to the member.
    EXPECT_TRUE(second->read_member("Preferences.lumarin-settings", bytes, 1000));
    EXPECT_EQ(bytes.to_string(), "{\"a\": 1}\n");
    EXPECT_TRUE(second->archive_opened());
}

TEST_F(ZipCatalogue, DamagedBlobIsIgnoredAndTheDirectoryRead) {
    make_source();
    fs::path archive = tmp.path() / "p.lumarin-package";
    zip_folder(src(), archive);
    SP<zip_catalogue> good(new zip_catalogue(archive.string(), nocase_then_bytes));
    byte_buffer blob;
    ASSERT_TRUE(good->write_index(blob));
    std::string whole = blob.str().to_string();

    std::string huge_count = whole;
    // The first four bytes are the member count; all set, they claim 4294967295 members in a blob
    // of a few hundred bytes.
    huge_count[0] = huge_count[1] = huge_count[2] = huge_count[3] = '\xff';
    std::string unsafe = whole;
    size_t at = unsafe.find("Preferences");
    // Three bytes replace three, so lengths and count still add up and the name
    // "../ferences.lumarin-settings" is the one thing left to reject.
    unsafe.replace(at, 3, "../");
    // In order: one byte short, one byte over, a false count, a name with a ".." component, and
    // nothing at all.
    const std::string damaged[] = {whole.substr(0, whole.size() - 1), whole + "x", huge_count,
                                   unsafe, std::string()};
    for (const std::string& d : damaged) {
        SP<zip_catalogue> c(
            new zip_catalogue(archive.string(), nocase_then_bytes, d.data(), d.size()));
        EXPECT_FALSE(c->built_from_blob());
        EXPECT_EQ(member_names(*c), member_names(*good));
    }
}

TEST(ZipCatalogueHostile, EachDamagedArchiveHasItsOutcome) {
    temp_folder tmp;
    ASSERT_TRUE(run("python3 " LUMARIN_SOURCE_DIR "/foundation/testdata/hostile_zips.py " +
                    shell_quoted(tmp.path())));
    auto open = [&](const char* name) {
        return SP<zip_catalogue>(
            new zip_catalogue((tmp.path() / name).string(), nocase_then_bytes));
    };
    char_buffer bytes;

    EXPECT_EQ(member_names(*open("unsafe_names.zip")),
              (std::vector<std::string>{"dir/", "ok.txt"}));

    SP<zip_catalogue> crc = open("bad_crc.zip");
    EXPECT_TRUE(crc->read_member("good.txt", bytes, 100));
    EXPECT_FALSE(crc->read_member("bad.txt", bytes, 100));
    EXPECT_EQ(bytes.size(), 0u);

    EXPECT_EQ(member_names(*open("cut_directory.zip")),
              (std::vector<std::string>{"m0.txt", "m1.txt", "m2.txt", "m3.txt", "m4.txt"}));

    SP<zip_catalogue> lying = open("lying_count.zip");
    EXPECT_LE(lying->members().size(), 3u);
    // The capacity is checked as well as the size: room reserved from the directory's claimed
    // count would show here even with few members indexed.
    EXPECT_LE(lying->members().capacity(), fs::file_size(tmp.path() / "lying_count.zip"));

    EXPECT_TRUE(open("zip64_past_end.zip")->members().empty());

    SP<zip_catalogue> huge = open("huge_size.zip");
    // The limit is 1 MiB. The oversized member is refused while its neighbour in the same archive
    // still reads.
    EXPECT_FALSE(huge->read_member("big.bin", bytes, 1 << 20));
    EXPECT_TRUE(huge->read_member("small.txt", bytes, 1 << 20));

    // Listing, stat and reading agree on one copy of a name stored several times: the first.
    // Under a case-blind order "SAME.txt" is that name too.
    struct order_case {
        name_order order;
        std::vector<std::string> members;
    };
    // By bytes 'S' sorts before 'o', and "SAME.txt" is a name of its own; with case ignored it
    // merges with "same.txt", leaving two members.
    const order_case orders[] = {
        {[](substring a, substring b) { return a.compare(b); },
         {"SAME.txt", "other.txt", "same.txt"}},
        {[](substring a, substring b) { return a.compare_nocase(b); }, {"other.txt", "same.txt"}},
    };
    for (const order_case& o : orders) {
        SP<zip_catalogue> dup(
            new zip_catalogue((tmp.path() / "duplicate_names.zip").string(), o.order));
        EXPECT_EQ(member_names(*dup), o.members);
        const zip_member* same = dup->find_member("same.txt");
        ASSERT_NE(same, nullptr);
        // Five is the length of "first", so the indexed size and the bytes read below belong to
        // the same copy.
        EXPECT_EQ(same->size, 5u);
        EXPECT_TRUE(dup->read_member("same.txt", bytes, 100));
        EXPECT_EQ(bytes.to_string(), "first");
        // A blob written after duplicates were dropped has to give back the same members under the
        // same order.
        byte_buffer blob;
        ASSERT_TRUE(dup->write_index(blob));
        SP<zip_catalogue> again(new zip_catalogue((tmp.path() / "duplicate_names.zip").string(),
                                                  o.order, blob.data(), blob.size()));
        EXPECT_EQ(member_names(*again), o.members);
    }

    SP<zip_catalogue> missing = open("no such file.zip");
    // An archive that cannot be opened gives an empty catalogue, not a null one, so lookups and
    // reads can still be called and just fail.
    EXPECT_TRUE(missing->members().empty());
    EXPECT_FALSE(missing->read_member("x", bytes, 100));
}

TEST(ZipCatalogueMemory, ReadsAnArchiveHeldInMemory) {
    temp_folder tmp;
    write_text(tmp.path() / "src/a.txt", "alpha");
    zip_folder(tmp.path() / "src", tmp.path() / "m.zip");
    // Declared before the catalogue and so destroyed after it, since the catalogue reads from
    // these bytes without owning them. "m.zip" is just a label for log lines.
    std::string bytes = read_text(tmp.path() / "m.zip");
    SP<zip_catalogue> c = zip_catalogue::from_memory("m.zip", bytes, nocase_then_bytes);
    char_buffer out;
    ASSERT_TRUE(c->read_member("a.txt", out, 100));
    EXPECT_EQ(out.to_string(), "alpha");
}

} // namespace

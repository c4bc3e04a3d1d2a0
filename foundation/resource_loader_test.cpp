/*
 * Checks a resource_loader against real files: zip packages, a loose packages folder and a cache
 * folder that the fixture builds on disk before each test. A test makes a loader, mounts a list of
 * prefixes, then compares listings, reads, writes, resolved paths or listener events with values
 * worked out by hand. Later tests edit the disk and mount or rescan again to see what the loader
 * notices. The startup cache is reached through free functions rather than the loader, so those
 * tests must load it before they mount.
 */
#include "resource_loader.h"

#include <gtest/gtest.h>

#include "arena.h"
#include "char_buffer.h"
#include "resource_test_support.h"
#include "startup_cache.h"

namespace {

using namespace resource_test;

// Records every event as text: "begin", "end", "+path", "-path", "~path".
class recording_listener : public resource_change_listener {
public:
    // The log is borrowed, not owned: it must stay alive for as long as the tree can still call
    // this listener.
    explicit recording_listener(std::vector<std::string>* log) : m_log(log) {}
    void begin_changes() override { m_log->push_back("begin"); }
    void end_changes() override { m_log->push_back("end"); }
    void on_resource_modified(substring p) override { m_log->push_back("~" + p.to_string()); }
    void on_resource_added(substring p) override { m_log->push_back("+" + p.to_string()); }
    void on_resource_removed(substring p) override { m_log->push_back("-" + p.to_string()); }

private:
    std::vector<std::string>* m_log;
};

// Two zip packages, a loose packages folder (with an ignored package, a nested folder that
// shares its name, and User) and a cache folder.
class ResourceTree : public ::testing::Test {
protected:
    // Root of everything the tests write. The source, zip, loose and cache folders are siblings
    // below it, so none of them is scanned as part of another.
    temp_folder tmp;
    fs::path zips() const { return tmp.path() / "zips"; }
    fs::path loose() const { return tmp.path() / "Packages"; }
    fs::path cache() const { return tmp.path() / "Cache"; }
    // The extension has to agree with the one make_tree gives the loader and with the pattern that
    // the exclusion test uses for packages.
    std::string zip_path(const char* name) const {
        return (zips() / (std::string(name) + ".lumarin-package")).string();
    }

    // The same file names are placed in several packages on purpose, with different text in each,
    // so the text a read returns tells which copy answered. write_text stamps these files with one
    // fixed time, so a later difference in size or time comes from the test itself.
    void SetUp() override {
        fs::path d = tmp.path() / "src/Default";
        write_text(d / "Preferences.lumarin-settings", "zip default");
        write_text(d / "Default (Linux).lumarin-keymap", "[]");
        write_text(d / "big.txt", "small zip");
        write_text(d / "sub/x.txt", "x");
        build_zip("Default");
        fs::path t = tmp.path() / "src/Third";
        write_text(t / "Preferences.lumarin-settings", "third");
        write_text(t / "Third.txt", "third text");
        build_zip("Third");

        write_text(loose() / "top.txt", "top");
        write_text(loose() / "Default/Preferences.lumarin-settings", "loose default");
        // 2000 bytes here against 9 in the zip copy, so a size limit between the two separates
        // them.
        write_text(loose() / "Default/big.txt", std::string(2000, 'b'));
        write_text(loose() / "Ignored/Preferences.lumarin-settings", "ignored");
        write_text(loose() / "Third/Sub/Ignored/keep.txt", "kept");
        write_text(loose() / "User/Preferences.lumarin-settings", "user");
        write_text(cache() / "Default/x.cache", "cached");
    }

    // Can be called again to rewrite a package: zip_folder deletes the old archive first, so
    // members removed from the source do not linger. "-D" keeps folder entries out of the zip. If
    // zipping fails inside a test body, the failure is recorded but the body goes on.
    void build_zip(const char* name) {
        fs::create_directories(zips());
        zip_folder(tmp.path() / "src" / name, zip_path(name), "-D");
    }

    // The order matters to callers: listings follow it, volume_at(0) and volume_at(1) are taken to
    // be the zips, and one test inserts another zip at position 2, just before the loose folder.
    mount_list full_list() const {
        return {{"Packages/Default/", zip_path("Default")},
                {"Packages/Third/", zip_path("Third")},
                {"Packages/", loose().string()},
                {"Cache/", cache().string()}};
    }

    std::unique_ptr<resource_loader> make_tree() {
        auto tree = std::make_unique<resource_loader>([](substring) { return nocase_then_bytes; },
                                                      ".lumarin-package");
        // Set before the first mount, so the first scan of the loose folder already leaves the
        // package out.
        tree->set_ignored_packages({"Ignored"});
        return tree;
    }

    static std::vector<std::string> listing(resource_loader& tree, substring pattern = {}) {
        std::vector<file_info> found;
        // Holds the path text that the found records point into, so the paths are copied to
        // strings before it goes out of scope.
        arena paths;
        tree.find_files(pattern, found, paths);
        std::vector<std::string> out;
        for (const file_info& f : found)
            out.push_back(f.path.to_string());
        return out;
    }

    // Folds failure into the text "<failed>", so one comparison covers both outcomes; no test file
    // may contain that text. The default limit is 1048576 bytes.
    static std::string read(resource_loader& tree, substring path, uint64_t max = 1 << 20) {
        char_buffer out;
        return tree.read_file(path, out, max) ? out.to_string() : "<failed>";
    }
};

TEST_F(ResourceTree, ListingFollowsMountOrderAndLooseFilesOverride) {
    auto tree = make_tree();
    tree->mount(full_list());
    // Checked by hand: zip members in name order; the loose folder's own files, then its
    // package folders (the ignored one left out, a nested folder of that name kept); a path
    // offered twice stays where the zip listed it.
    EXPECT_EQ(listing(*tree), (std::vector<std::string>{
                                  "Packages/Default/big.txt",
                                  "Packages/Default/Default (Linux).lumarin-keymap",
                                  "Packages/Default/Preferences.lumarin-settings",
                                  "Packages/Default/sub/x.txt",
                                  "Packages/Third/Preferences.lumarin-settings",
                                  "Packages/Third/Third.txt",
                                  "Packages/top.txt",
                                  "Packages/Third/Sub/Ignored/keep.txt",
                                  "Packages/User/Preferences.lumarin-settings",
                                  "Cache/Default/x.cache",
                              }));
    // The pattern ignores case, while the path read further down with a lower-case "preferences"
    // must fail: matching is loose, identity is byte-exact. The Default entry appears once
    // although both the zip and the loose folder hold it.
    EXPECT_EQ(listing(*tree, "*.LUMARIN-settings"),
              (std::vector<std::string>{"Packages/Default/Preferences.lumarin-settings",
                                        "Packages/Third/Preferences.lumarin-settings",
                                        "Packages/User/Preferences.lumarin-settings"}));

    // The loose folder is mounted after the zip and under a shorter prefix, yet its copy wins.
    EXPECT_EQ(read(*tree, "Packages/Default/Preferences.lumarin-settings"), "loose default");
    // A copy over the limit counts as a miss and the next one is tried: 2000 is above 100, so the
    // 9-byte zip member is returned. With 5000 the loose copy fits and wins again.
    EXPECT_EQ(read(*tree, "Packages/Default/big.txt", 100), "small zip"); // loose too large
    EXPECT_EQ(read(*tree, "Packages/Default/big.txt", 5000), std::string(2000, 'b'));
    EXPECT_EQ(read(*tree, "Packages/Third/Third.txt"), "third text");
    // An ignored package is closed to reads as well as missing from listings, even though the file
    // is on disk.
    EXPECT_EQ(read(*tree, "Packages/Ignored/Preferences.lumarin-settings"), "<failed>");
    EXPECT_EQ(read(*tree, "Packages/Default/preferences.lumarin-settings"), "<failed>");
    EXPECT_EQ(read(*tree, "Cache/Default/x.cache"), "cached");
    EXPECT_EQ(read(*tree, "Other/x"), "<failed>");
}

TEST_F(ResourceTree, StatResolveAndWrite) {
    auto tree = make_tree();
    tree->mount(full_list());
    file_info info;
    ASSERT_TRUE(tree->stat_file("Packages/Third/Third.txt", info));
    // "third text" is 10 bytes, and only the zip holds this file, so the size comes from the zip's
    // index.
    EXPECT_EQ(info.size, 10);
    EXPECT_FALSE(tree->stat_file("Packages/Default/sub", info)); // folders are not resources
    EXPECT_FALSE(tree->stat_file("Packages/User", info));

    char_buffer disk;
    // A zip has no real path to give, so the answer always lies in the loose folder, whether or
    // not a file exists there.
    ASSERT_TRUE(tree->resolve_path("Packages/Default/Preferences.lumarin-settings", disk));
    EXPECT_EQ(disk.to_string(), (loose() / "Default/Preferences.lumarin-settings").string());
    ASSERT_TRUE(tree->resolve_path("Packages/Third/Third.txt", disk)); // where it would be
    EXPECT_EQ(disk.to_string(), (loose() / "Third/Third.txt").string());
    ASSERT_TRUE(tree->resolve_path("Packages/User/New.lumarin-settings", disk));
    EXPECT_EQ(disk.to_string(), (loose() / "User/New.lumarin-settings").string());
    EXPECT_FALSE(tree->resolve_path("Elsewhere/x", disk));

    // A zip-only package takes no write until its loose folder exists; then the file overrides.
    fs::path src = tmp.path() / "src/Zonly";
    write_text(src / "z.txt", "from zip");
    build_zip("Zonly");
    mount_list list = full_list();
    // Position 2 puts the new zip after the other two and before the general "Packages/" mount.
    list.insert(list.begin() + 2, {"Packages/Zonly/", zip_path("Zonly")});
    tree->mount(list);
    // The zip is read-only and the loose folder has no Zonly directory yet, so no volume can take
    // the write. The read after it shows that the failed attempt left the zip's copy in place.
    EXPECT_FALSE(tree->write_file("Packages/Zonly/z.txt", "new", write_atomic));
    EXPECT_EQ(read(*tree, "Packages/Zonly/z.txt"), "from zip");
    // No parents are needed because the loose root already exists.
    ASSERT_TRUE(tree->create_directory("Packages/Zonly", false));
    EXPECT_TRUE(tree->write_file("Packages/Zonly/z.txt", "new", write_atomic));
    // No rescan comes between the write and this read.
    EXPECT_EQ(read(*tree, "Packages/Zonly/z.txt"), "new");
}

TEST_F(ResourceTree, PathsThatLeaveThePackagesAreRefused) {
    // Placed one level above the mounted folders, where the ".." paths below would lead if they
    // were simply joined to a root: "Packages/../outside.txt" would become
    // tmp/Packages/../outside.txt, a file that exists. A refusal therefore cannot be mistaken for
    // a missing file.
    write_text(tmp.path() / "outside.txt", "secret");
    auto tree = make_tree();
    tree->mount(full_list());
    // Joined from pieces so that the std::string keeps all 17 bytes; a single literal read as a C
    // string would end at the NUL, after "Packages/User/a".
    const std::string nul = std::string("Packages/User/a") + '\0' + "b";
    // Some entries would name an existing file once tidied up, such as "Cache/./Default/x.cache"
    // and the one with a doubled slash. They must fail for their spelling, not be normalised.
    const std::string bad[] = {"Packages/Default/../../outside.txt",
                               "Packages/User/../../outside.txt",
                               "Packages/../outside.txt",
                               "Cache/../outside.txt",
                               "Cache/./Default/x.cache",
                               "Packages//etc/passwd",
                               "Packages/User//Preferences.lumarin-settings",
                               (tmp.path() / "outside.txt").string(),
                               nul,
                               "Packages/",
                               ""};
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        char_buffer out;
        file_info info;
        EXPECT_FALSE(tree->read_file(path, out, 1 << 20));
        EXPECT_FALSE(tree->stat_file(path, info));
        EXPECT_FALSE(tree->resolve_path(path, out));
        EXPECT_FALSE(tree->write_file(path, "x", 0));
    }
    // Shows that none of the write attempts replaced the outside file's text with "x".
    EXPECT_EQ(read_text(tmp.path() / "outside.txt"), "secret");
    EXPECT_FALSE(fs::exists(tmp.path() / "x"));
}

TEST_F(ResourceTree, MountChangesReachListenersInBatches) {
    auto tree = make_tree();
    std::vector<std::string> log;
    // `this` is the key under which the listener is registered, and the same key removes it at the
    // end.
    tree->add_change_listener(this, std::make_unique<recording_listener>(&log));
    int scanned = 0;
    mount_list small = {{"Packages/Third/", zip_path("Third")}, {"Cache/", cache().string()}};
    tree->mount(small, [&](resource_loader&) { ++scanned; });
    EXPECT_EQ(scanned, 1);
    // Each newly mounted volume reports its own batch, in mount order, with its files in name
    // order.
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "+Packages/Third/Preferences.lumarin-settings",
                                             "+Packages/Third/Third.txt", "end", "begin",
                                             "+Cache/Default/x.cache", "end"}));

    // The steps run in sequence on one tree, each starting from what the one before left. The
    // removal step expects New.txt and no Preferences because the zip step changed the package
    // that way.
    struct step {
        const char* name;
        std::function<void()> change;
        mount_list list;
        std::vector<std::string> expected;
    } steps[] = {
        {"same list", [] {}, small, {}},
        {"zip rewritten in place",
         [&] {
             // Edits the source and rebuilds the archive at the same path, so the mount list stays
             // equal to the previous one and only the archive differs. In the resulting batch,
             // additions and modifications come in listing order and removals come last.
             fs::path t = tmp.path() / "src/Third";
             fs::remove(t / "Preferences.lumarin-settings");
             write_text(t / "Third.txt", "third text, longer now", fixed_time + 10);
             write_text(t / "New.txt", "new");
             build_zip("Third");
         },
         small,
         {"begin", "+Packages/Third/New.txt", "~Packages/Third/Third.txt",
          "-Packages/Third/Preferences.lumarin-settings", "end"}},
        {"removal", [] {}, {{"Cache/", cache().string()}},
         {"begin", "-Packages/Third/New.txt", "-Packages/Third/Third.txt", "end"}},
    };
    for (step& s : steps) {
        SCOPED_TRACE(s.name);
        log.clear();
        s.change();
        scanned = 0;
        // The callback runs once per mount, even for the step that changes nothing and logs no
        // batch.
        tree->mount(s.list, [&](resource_loader&) { ++scanned; });
        EXPECT_EQ(scanned, 1);
        EXPECT_EQ(log, s.expected);
    }
    EXPECT_EQ(read(*tree, "Packages/Third/Third.txt"), "<failed>");
    // `log` is declared after `tree` and so is destroyed first; removing the listener here keeps
    // the tree from holding one with a dangling log pointer.
    tree->remove_and_delete_change_listener(this);
}

TEST_F(ResourceTree, RewrittenZipReadsItsNewBytes) {
    auto tree = make_tree();
    tree->mount(full_list());
    // Reading once before the rewrite lets the tree use the old index. Kept by mistake, that index
    // would describe a 10-byte member at the old offset, while the new text has 30 bytes.
    EXPECT_EQ(read(*tree, "Packages/Third/Third.txt"), "third text");
    write_text(tmp.path() / "src/Third/Third.txt", "a different, longer third text");
    write_text(tmp.path() / "src/Third/A first member.txt", "shifts every offset");
    build_zip("Third");
    tree->mount(full_list());
    EXPECT_EQ(read(*tree, "Packages/Third/Third.txt"), "a different, longer third text");
}

TEST_F(ResourceTree, FolderRescansReportDifferencesAndPatternListenersFilter) {
    auto tree = make_tree();
    tree->mount(full_list());
    std::vector<std::string> log;
    int coalesced = 0;
    std::vector<std::string> immediate;
    tree->add_change_listener(this, std::make_unique<recording_listener>(&log));
    tree->add_change_listener(this, std::make_unique<coalesced_change_listener>(
                                        "*.lumarin-settings", [&] { ++coalesced; }));
    tree->add_change_listener(this, std::make_unique<immediate_change_listener>(
                                        "*.tmTheme", [&](substring p) {
                                            immediate.push_back(p.to_string());
                                        }));
    write_text(loose() / "User/A.lumarin-settings", "{}");
    write_text(loose() / "User/B.lumarin-settings", "{}");
    write_text(loose() / "User/C.TMTHEME", "x");
    // Both size (4 to 8 bytes) and time differ from the last scan.
    write_text(loose() / "User/Preferences.lumarin-settings", "changed!", fixed_time + 2);
    // Only the loose part of Third goes away. Its zip stays mounted, so the batch below removes
    // keep.txt and nothing else from that package.
    fs::remove_all(loose() / "Third");
    tree->rescan();
    EXPECT_EQ(log, (std::vector<std::string>{
                       "begin", "+Packages/User/A.lumarin-settings",
                       "+Packages/User/B.lumarin-settings", "+Packages/User/C.TMTHEME",
                       "~Packages/User/Preferences.lumarin-settings",
                       "-Packages/Third/Sub/Ignored/keep.txt", "end"}));
    // Three events matched the pattern (A and B added, Preferences modified), yet the function ran
    // once for the batch. The immediate listener is called per event, and its "*.tmTheme" matches
    // C.TMTHEME regardless of case.
    EXPECT_EQ(coalesced, 1);
    EXPECT_EQ(immediate, (std::vector<std::string>{"Packages/User/C.TMTHEME"}));

    log.clear();
    tree->rescan(); // nothing changed: no batch, no call
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(coalesced, 1);

    // Un-ignoring the package brings its files in as one batch.
    tree->set_ignored_packages({});
    EXPECT_EQ(log, (std::vector<std::string>{
                       "begin", "+Packages/Ignored/Preferences.lumarin-settings", "end"}));
    EXPECT_EQ(coalesced, 2);
    tree->remove_and_delete_change_listener(this);
}

TEST_F(ResourceTree, StartupCacheServesAnUnchangedSecondStart) {
    std::string cache_file = (tmp.path() / "Startup.cache").string();
    const char* wanted[] = {"Packages/Default/Preferences.lumarin-settings",
                            "Packages/Third/Third.txt", "Packages/Default/sub/x.txt"};
    std::map<std::string, std::string> first;
    {
        // Comes before the mount so that the zip indexes and file reads below are recorded. No
        // cache file exists yet on this first start.
        load_startup_cache(cache_file.c_str(), {"*.tmTheme"}, false);
        auto tree = make_tree();
        tree->mount(full_list());
        for (const char* p : wanted)
            first[p] = read(*tree, p);
        EXPECT_TRUE(write_startup_cache());
    }
    {
        load_startup_cache(cache_file.c_str(), {"*.tmTheme"}, false);
        // Every zip index, and every file read, is in the cache.
        EXPECT_EQ(startup_cache_entry_count(), 2u + 3u);
        auto tree = make_tree();
        tree->mount(full_list());
        for (const char* p : wanted)
            EXPECT_EQ(read(*tree, p), first[p]);
        for (size_t i = 0; i < 2; ++i) {
            // The cast holds because full_list puts the two zips at positions 0 and 1.
            auto* zip = static_cast<zip_resource_volume*>(tree->volume_at(i));
            EXPECT_TRUE(zip->catalogue()->built_from_blob());
            // Third.txt and sub/x.txt exist only in the zips, so reading them with the archives
            // still unopened shows that their contents came from the cache too.
            EXPECT_FALSE(zip->catalogue()->archive_opened());
        }
        EXPECT_FALSE(write_startup_cache()); // unchanged: not rewritten
    }
    {
        // A start that reads one file less, and a package rewritten: the cache is rewritten.
        write_text(tmp.path() / "src/Third/Third.txt", "rewritten third");
        build_zip("Third");
        load_startup_cache(cache_file.c_str(), {"*.tmTheme"}, false);
        auto tree = make_tree();
        tree->mount(full_list());
        EXPECT_EQ(read(*tree, "Packages/Third/Third.txt"), "rewritten third");
        auto* third = static_cast<zip_resource_volume*>(tree->volume_at(1));
        // The rewritten package no longer fits its cached index, so the index is built from the
        // archive again.
        EXPECT_FALSE(third->catalogue()->built_from_blob());
        EXPECT_TRUE(write_startup_cache());
        load_startup_cache(cache_file.c_str(), {}, false);
        // Two zip indexes plus Third.txt, the one file this start read. The other two files from
        // the first start were not carried over.
        EXPECT_EQ(startup_cache_entry_count(), 2u + 1u);
        write_startup_cache();
    }
}

TEST_F(ResourceTree, ExcludedResourcesAreNeverRecorded) {
    write_text(loose() / "User/Scheme.tmTheme", "theme");
    std::string cache_file = (tmp.path() / "Startup.cache").string();
    // The second pattern covers the packages themselves, so their indexes stay out of the cache as
    // well as the themes.
    load_startup_cache(cache_file.c_str(), {"*.tmTheme", "*.lumarin-package"}, false);
    auto tree = make_tree();
    tree->mount(full_list());
    EXPECT_EQ(read(*tree, "Packages/User/Scheme.tmTheme"), "theme");
    EXPECT_TRUE(tree->write_file("Packages/User/Other.tmTheme", "other", 0));
    EXPECT_EQ(read(*tree, "Packages/User/Preferences.lumarin-settings"), "user");
    // Of the two zips, the theme read, the theme written and the settings read, only the settings
    // file escapes both patterns: 0 + 0 + 0 + 1. Excluded resources still read and write normally.
    EXPECT_EQ(startup_cache_entry_count(), 1u);
    write_startup_cache();
}

} // namespace

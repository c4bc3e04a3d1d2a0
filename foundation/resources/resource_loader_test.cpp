/*
 * Exercises a resource_loader that overlays zip packages, loose package folders and a cache folder
 * as one tree of resource paths: listing, reads, writes, change events and the startup cache. The
 * fixture lays out a small disk tree, then a test makes a loader, mounts a list of volumes and
 * compares the outcome with literal values. Parameterised tests run twice, once synchronously and
 * once on the I/O pool, where completions arrive while the test runs the headless loop. Listeners
 * and read callbacks are handed over to the loader but write into records the test owns, so those
 * records must outlive them. The startup cache is reached through free functions with no handle:
 * it is loaded before mounting and written after the reads.
 */
#include "resource_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "arena.h"
#include "char_buffer.h"
#include "resource_test_support.h"
#include "startup_cache.h"

namespace {

using namespace resource_test;

// Records every event as text: "begin", "end", "+path", "-path", "~path".
class recording_change_listener : public resource_change_listener {
public:
    // The log is borrowed. The loader owns the listener, so a test whose log is declared after its
    // loader has to remove the listener before returning, or the listener would be left with a
    // dangling pointer.
    explicit recording_change_listener(std::vector<std::string>* log) : m_log(log) {}
    void begin_changes() override { m_log->push_back("begin"); }
    void end_changes() override { m_log->push_back("end"); }
    void on_resource_modified(substring p) override { m_log->push_back("~" + p.to_string()); }
    void on_resource_added(substring p) override { m_log->push_back("+" + p.to_string()); }
    void on_resource_removed(substring p) override { m_log->push_back("-" + p.to_string()); }

private:
    std::vector<std::string>* m_log;
};

// The batches of a recorded log, each sorted by nothing but its own order, the batches sorted:
// on the pool, packages load in parallel and their batches may come in any order.
std::vector<std::vector<std::string>> batches_of(const std::vector<std::string>& log) {
    // A "begin" opens a new batch, "end" adds nothing, and events before the first "begin" are
    // dropped. For example begin, +b, +a, end, begin, +A, end gives {{+A}, {+b, +a}}: the batches
    // are sorted, but +b stays ahead of +a. An empty pair still counts as a batch.
    std::vector<std::vector<std::string>> out;
    for (const std::string& e : log) {
        if (e == "begin")
            out.emplace_back();
        else if (e != "end" && !out.empty())
            out.back().push_back(e);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every event outside a begin/end pair, or a pair left open, is a fault.
bool well_bracketed(const std::vector<std::string>& log) {
    // One flag is enough because batches may not nest: a second "begin" before an "end" already
    // fails. An empty log passes, so tests must check separately that events came at all.
    bool open = false;
    for (const std::string& e : log) {
        if (e == "begin") {
            if (open)
                return false;
            open = true;
        } else if (e == "end") {
            if (!open)
                return false;
            open = false;
        } else if (!open) {
            return false;
        }
    }
    return !open;
}

// Two zip packages, a loose packages folder (with an ignored package, a nested folder that
// shares its name, and User) and a cache folder. `pooled` trees have a file system: they load on
// the I/O pool and a headless UI loop, and their folders follow the disk.
class ResourceTree : public ::testing::Test {
protected:
    temp_folder tmp;
    // Must be set before ResourceTree::SetUp runs, since that is where the loop is created. A
    // later change would leave make_tree calling files() on a null loop.
    bool pooled = false;
    // Null for synchronous trees. The tests hold their loaders as locals, so a loader is destroyed
    // before this loop, whose file system it was given.
    std::unique_ptr<watch_test::headless_ui_loop> loop;
    fs::path zips() const { return tmp.path() / "zips"; }
    fs::path loose() const { return tmp.path() / "Packages"; }
    fs::path cache() const { return tmp.path() / "Cache"; }
    std::string zip_path(const char* name) const {
        return (zips() / (std::string(name) + ".lumarin-package")).string();
    }

    void SetUp() override {
        if (pooled)
            loop = std::make_unique<watch_test::headless_ui_loop>();
        // The sources are written under src, outside every mounted folder, so they reach the tree
        // only once build_zip has packed them.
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
        // The zip's copy has 9 bytes and this one 2000, so the size limit of a read decides which
        // is served: 100 gives the zip's copy, 5000 the loose one.
        write_text(loose() / "Default/big.txt", std::string(2000, 'b'));
        write_text(loose() / "Ignored/Preferences.lumarin-settings", "ignored");
        // Only a folder directly under Packages is a package. This one has an ignored name but
        // lies deeper, so its file must stay visible. It is also the only loose file of Third,
        // whose other files come from the zip.
        write_text(loose() / "Third/Sub/Ignored/keep.txt", "kept");
        write_text(loose() / "User/Preferences.lumarin-settings", "user");
        write_text(cache() / "Default/x.cache", "cached");
    }

    // The source folder and the package share one name, so a test edits src/Third and calls this
    // again to replace the package at the path that is already mounted.
    void build_zip(const char* name) {
        fs::create_directories(zips());
        zip_folder(tmp.path() / "src" / name, zip_path(name), "-D");
    }

    // The order is part of what is tested: listings follow it, and the loose folder overrides the
    // zips although it comes after them. The startup cache test also relies on volumes 0 and 1
    // being the zips.
    mount_list full_list() const {
        return {{"Packages/Default/", zip_path("Default")},
                {"Packages/Third/", zip_path("Third")},
                {"Packages/", loose().string()},
                {"Cache/", cache().string()}};
    }

    std::unique_ptr<resource_loader> make_tree() {
        // Every comparison uses nocase_then_bytes, which is why listings show big.txt before
        // "Default (Linux).lumarin-keymap"; by bytes alone the capital D would come first. A null
        // file system makes the tree synchronous.
        auto tree =
            std::make_unique<resource_loader>([](substring) { return nocase_then_bytes; },
                                              ".lumarin-package", pooled ? loop->files() : nullptr);
        // Set before anything is mounted, so the first scan already leaves the package out and no
        // removal is ever announced for it.
        tree->set_ignored_packages({"Ignored"});
        return tree;
    }

    void mount(resource_loader& tree, const mount_list& list) {
        mount_and_wait(tree, list, loop.get());
    }

    // What a recording listener, a coalesced one on settings and an immediate one on themes heard.
    struct listeners {
        // The callbacks registered below keep references into this struct, so it must neither move
        // nor die while they are registered.
        std::vector<std::string> log;
        int coalesced = 0;
        std::vector<std::string> immediate;
    };
    // Registers the three listeners (owner: the fixture), then adds two settings files and a theme
    // to User, modifies its Preferences and removes the package folder Third.
    void listen_and_change_user_files(resource_loader& tree, listeners& heard) {
        // All three share one owner, so a single remove_and_delete_change_listener(this) at the
        // end of a test drops them together.
        tree.add_change_listener(this, std::make_unique<recording_change_listener>(&heard.log));
        tree.add_change_listener(this, std::make_unique<coalesced_change_listener>(
                                           "*.lumarin-settings", [&heard] { ++heard.coalesced; }));
        // The pattern says tmTheme and the file written below ends in TMTHEME, so a call also
        // proves that patterns ignore case.
        tree.add_change_listener(
            this, std::make_unique<immediate_change_listener>("*.tmTheme", [&heard](substring p) {
                heard.immediate.push_back(p.to_string());
            }));
        write_text(loose() / "User/A.lumarin-settings", "{}");
        write_text(loose() / "User/B.lumarin-settings", "{}");
        write_text(loose() / "User/C.TMTHEME", "x");
        // Both the size, from 4 bytes to 8, and the time differ from what SetUp wrote, so the
        // change shows whichever of the two is compared.
        write_text(loose() / "User/Preferences.lumarin-settings", "changed!", fixed_time + 2);
        // This takes away only the loose keep.txt. The files of the mounted Third zip stay, so no
        // removal may be reported for them.
        fs::remove_all(loose() / "Third");
    }

    static std::vector<std::string> listing(resource_loader& tree, substring pattern = {}) {
        std::vector<file_info> found;
        // Declared outside the loop because the paths are copied into strings only afterwards, and
        // the arena has to be alive until then.
        arena paths;
        tree.find_files(pattern, found, paths);
        std::vector<std::string> out;
        for (const file_info& f : found)
            out.push_back(f.path.to_string());
        return out;
    }

    // Turns a failed read into the text "<failed>", so one comparison checks both success and
    // content. No fixture file holds that text. The default limit of 1 << 20 bytes is far above
    // every file here, so size matters only where a test passes its own limit.
    static std::string read(resource_loader& tree, substring path, uint64_t max = 1 << 20) {
        char_buffer out;
        return tree.read_file(path, out, max) ? out.to_string() : "<failed>";
    }
};

// The behaviours both kinds of tree share.
class ResourceTreeModes : public ResourceTree, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // The parameter has to be copied before the base SetUp, which decides from it whether to
        // create the loop.
        pooled = GetParam();
        ResourceTree::SetUp();
    }
};

// The generated names end in Synchronous or OnThePool, so a failure shows at once which kind of
// tree broke.
INSTANTIATE_TEST_SUITE_P(Trees, ResourceTreeModes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnThePool" : "Synchronous");
                         });

class PooledResourceTree : public ResourceTree {
protected:
    void SetUp() override {
        pooled = true;
        ResourceTree::SetUp();
    }
};

TEST_P(ResourceTreeModes, ListingFollowsMountOrderAndLooseFilesOverride) {
    auto tree = make_tree();
    mount(*tree, full_list());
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
    // The pattern's case differs from the files' and still matches. Default's Preferences exists
    // in both the zip and the loose folder, yet is listed once, at the zip's position.
    EXPECT_EQ(listing(*tree, "*.LUMARIN-settings"),
              (std::vector<std::string>{"Packages/Default/Preferences.lumarin-settings",
                                        "Packages/Third/Preferences.lumarin-settings",
                                        "Packages/User/Preferences.lumarin-settings"}));

    EXPECT_EQ(read(*tree, "Packages/Default/Preferences.lumarin-settings"), "loose default");
    // A loose file over the limit does not fail the read; the loader goes on to the next volume
    // that has the path.
    EXPECT_EQ(read(*tree, "Packages/Default/big.txt", 100), "small zip"); // loose too large
    EXPECT_EQ(read(*tree, "Packages/Default/big.txt", 5000), std::string(2000, 'b'));
    EXPECT_EQ(read(*tree, "Packages/Third/Third.txt"), "third text");
    EXPECT_EQ(read(*tree, "Packages/Ignored/Preferences.lumarin-settings"), "<failed>");
    // Patterns ignore case but paths do not: with a small p the same name is not found.
    EXPECT_EQ(read(*tree, "Packages/Default/preferences.lumarin-settings"), "<failed>");
    EXPECT_EQ(read(*tree, "Cache/Default/x.cache"), "cached");
    EXPECT_EQ(read(*tree, "Other/x"), "<failed>");
}

TEST_P(ResourceTreeModes, StatResolveAndWrite) {
    auto tree = make_tree();
    mount(*tree, full_list());
    file_info info;
    ASSERT_TRUE(tree->stat_file("Packages/Third/Third.txt", info));
    // "third text" is 10 bytes long, so this is the member's unpacked size.
    EXPECT_EQ(info.size, 10);
    EXPECT_FALSE(tree->stat_file("Packages/Default/sub", info)); // folders are not resources
    EXPECT_FALSE(tree->stat_file("Packages/User", info));

    char_buffer disk;
    ASSERT_TRUE(tree->resolve_path("Packages/Default/Preferences.lumarin-settings", disk));
    EXPECT_EQ(disk.to_string(), (loose() / "Default/Preferences.lumarin-settings").string());
    // Third.txt exists only in the zip, yet a disk path is returned: resolving maps a path onto
    // the loose folder without asking whether the file is there. The next case does the same for a
    // file that exists nowhere.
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
    // Index 2 puts the new zip after the two others and before the loose folder, keeping all zips
    // ahead of the folder that overrides them.
    list.insert(list.begin() + 2, {"Packages/Zonly/", zip_path("Zonly")});
    mount(*tree, list);
    EXPECT_FALSE(tree->write_file("Packages/Zonly/z.txt", "new", write_atomic));
    EXPECT_EQ(read(*tree, "Packages/Zonly/z.txt"), "from zip");
    // The same write fails before this call and succeeds after it, so writing does not create a
    // package folder by itself. The read in between shows that the refused write left the zip's
    // content in place.
    ASSERT_TRUE(tree->create_directory("Packages/Zonly", false));
    EXPECT_TRUE(tree->write_file("Packages/Zonly/z.txt", "new", write_atomic));
    EXPECT_EQ(read(*tree, "Packages/Zonly/z.txt"), "new");
}

TEST_P(ResourceTreeModes, IgnoredPackagesHideLoosePackageFoldersOnly) {
    // Has the same package name as the ignored loose folder but lies under Cache, so the test can
    // tell hiding by mount from hiding by name alone.
    write_text(cache() / "Ignored/x.cache", "an ignored package's cache");
    auto tree = make_tree();
    mount(*tree, full_list());
    EXPECT_EQ(read(*tree, "Packages/Ignored/Preferences.lumarin-settings"), "<failed>");
    file_info info;
    EXPECT_FALSE(tree->stat_file("Packages/Ignored/Preferences.lumarin-settings", info));
    // The package's caches are reachable both ways: what is written there reads back.
    EXPECT_EQ(read(*tree, "Cache/Ignored/x.cache"), "an ignored package's cache");
    EXPECT_TRUE(tree->stat_file("Cache/Ignored/x.cache", info));
    // The listing has to agree with read_file and stat_file; a cache file that could be read but
    // not listed would be missed by code that searches by pattern.
    EXPECT_EQ(listing(*tree, "x.cache"),
              (std::vector<std::string>{"Cache/Default/x.cache", "Cache/Ignored/x.cache"}));
    ASSERT_TRUE(tree->write_file("Cache/Ignored/y.cache", "written", write_atomic));
    EXPECT_EQ(read(*tree, "Cache/Ignored/y.cache"), "written");
}

TEST_P(ResourceTreeModes, PathsThatLeaveThePackagesAreRefused) {
    // Lies one level above both mounted folders, so Packages/../outside.txt would reach it if the
    // dots were simply handed to the disk.
    write_text(tmp.path() / "outside.txt", "secret");
    auto tree = make_tree();
    mount(*tree, full_list());
    // Joined as std::string pieces because a plain literal would end at the zero byte and leave
    // the harmless path Packages/User/a.
    const std::string nul = std::string("Packages/User/a") + '\0' + "b";
    // Some entries name real files inside the tree, such as Cache/./Default/x.cache and the one
    // with a doubled slash. They are refused as well, so a resource has exactly one accepted
    // spelling. In Packages//etc/passwd the part after the mount prefix is itself an absolute
    // path.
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
        // All four entry points are tried with every path, because a check made in only one of
        // them would leave the others open.
        EXPECT_FALSE(tree->read_file(path, out, 1 << 20));
        EXPECT_FALSE(tree->stat_file(path, info));
        EXPECT_FALSE(tree->resolve_path(path, out));
        EXPECT_FALSE(tree->write_file(path, "x", 0));
    }
    // The return values alone would not show a write that happened and then reported failure, so
    // the disk is checked too.
    EXPECT_EQ(read_text(tmp.path() / "outside.txt"), "secret");
    EXPECT_FALSE(fs::exists(tmp.path() / "x"));
}

TEST_P(ResourceTreeModes, MountChangesReachListenersInBatches) {
    auto tree = make_tree();
    std::vector<std::string> log;
    // Registered before the first mount, so that the files present at the start are heard as
    // additions.
    tree->add_change_listener(this, std::make_unique<recording_change_listener>(&log));
    int scanned = 0;
    auto mount_counting = [&](const mount_list& list) {
        scanned = 0;
        // The callback counts instead of setting a flag, and the wait below ends at the first
        // call. A second call during the extra loop time would make the count 2 and fail the tests
        // for exactly 1.
        tree->mount(list, [&](resource_loader&) { ++scanned; });
        if (pooled)
            loop->run_until([&] { return scanned > 0; });
        // Nothing else arrives afterwards.
        if (pooled)
            loop->run_for(100);
    };
    // On the pool the packages load in parallel: the same batches, in any order.
    auto expect_log = [&](const std::vector<std::string>& expected) {
        // Checked apart from the content because batches_of drops events before the first "begin"
        // and ignores every "end", so it would hide such faults on the pool.
        EXPECT_TRUE(well_bracketed(log));
        if (pooled)
            EXPECT_EQ(batches_of(log), batches_of(expected));
        else
            EXPECT_EQ(log, expected);
    };
    mount_list small = {{"Packages/Third/", zip_path("Third")}, {"Cache/", cache().string()}};
    mount_counting(small);
    EXPECT_EQ(scanned, 1);
    expect_log({"begin", "+Packages/Third/Preferences.lumarin-settings",
                "+Packages/Third/Third.txt", "end", "begin", "+Cache/Default/x.cache", "end"});

    // The steps build on each other. The removal step expects New.txt and Third.txt but not
    // Preferences, because the step before it has already taken that out of the zip.
    struct step {
        const char* name;
        std::function<void()> change;
        mount_list list;
        std::vector<std::string> expected;
    } steps[] = {
        {"same list", [] {}, small, {}},
        {"zip rewritten in place",
         [&] {
             fs::path t = tmp.path() / "src/Third";
             fs::remove(t / "Preferences.lumarin-settings");
             write_text(t / "Third.txt", "third text, longer now", fixed_time + 10);
             write_text(t / "New.txt", "new");
             build_zip("Third");
         },
         small,
         {"begin", "+Packages/Third/New.txt", "~Packages/Third/Third.txt",
          "-Packages/Third/Preferences.lumarin-settings", "end"}},
        {"removal",
         [] {},
         {{"Cache/", cache().string()}},
         {"begin", "-Packages/Third/New.txt", "-Packages/Third/Third.txt", "end"}},
    };
    for (step& s : steps) {
        SCOPED_TRACE(s.name);
        log.clear();
        // The change comes before the mount: giving the same list again is what makes the tree
        // look at the zip anew.
        s.change();
        mount_counting(s.list);
        EXPECT_EQ(scanned, 1);
        // Within a batch, files now present come first in listing order, whether added or
        // modified, and removals come last. For the rewritten zip that is +New, ~Third,
        // -Preferences. An empty expectation also rules out an empty begin/end pair.
        expect_log(s.expected);
    }
    EXPECT_EQ(read(*tree, "Packages/Third/Third.txt"), "<failed>");
    // The log is declared after the tree and so dies first; the listener must be gone by then.
    tree->remove_and_delete_change_listener(this);
}

// A package repacked with a same-size edit keeps every member's size and time; the member is
// still announced as modified, and reads give its new bytes.
TEST_P(ResourceTreeModes, RepackedZipAnnouncesAMemberEditedWithinItsSizeAndTime) {
    const fs::path src = tmp.path() / "src/Third";
    // This text and the later one with 2 are both 8 bytes long, so neither size nor time can give
    // the edit away.
    write_text(src / "Data.json", "{\"x\": 1}");
    zip_folder(src, zip_path("Third"), "-0 -D");
    const mount_list small = {{"Packages/Third/", zip_path("Third")}};
    auto tree = make_tree();
    mount(*tree, small);
    EXPECT_EQ(read(*tree, "Packages/Third/Data.json"), "{\"x\": 1}");
    std::vector<std::string> log;
    // Added after the first mount, so the log holds only what the second mount announces.
    tree->add_change_listener(this, std::make_unique<recording_change_listener>(&log));
    write_text(src / "Data.json", "{\"x\": 2}");
    rezip_keeping_size_and_time(src, zip_path("Third"));
    mount(*tree, small);
    // Naming Data.json alone matters as much as naming it at all: the untouched members of the
    // repacked zip must not be reported.
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "~Packages/Third/Data.json", "end"}));
    EXPECT_EQ(read(*tree, "Packages/Third/Data.json"), "{\"x\": 2}");
    tree->remove_and_delete_change_listener(this);
}

TEST_P(ResourceTreeModes, RewrittenZipReadsItsNewBytes) {
    auto tree = make_tree();
    mount(*tree, full_list());
    EXPECT_EQ(read(*tree, "Packages/Third/Third.txt"), "third text");
    write_text(tmp.path() / "src/Third/Third.txt", "a different, longer third text");
    // The name sorts ahead of the others, so the members behind it move. Reading through the old
    // index would then fetch bytes from the wrong place.
    write_text(tmp.path() / "src/Third/A first member.txt", "shifts every offset");
    build_zip("Third");
    mount(*tree, full_list());
    EXPECT_EQ(read(*tree, "Packages/Third/Third.txt"), "a different, longer third text");
}

// Runs on the synchronous tree alone, where disk changes stay unnoticed until rescan is called.
// That makes the exact order and the number of batches predictable.
TEST_F(ResourceTree, FolderRescansReportDifferencesAndPatternListenersFilter) {
    auto tree = make_tree();
    mount(*tree, full_list());
    listeners heard;
    listen_and_change_user_files(*tree, heard);
    tree->rescan();
    EXPECT_EQ(heard.log, (std::vector<std::string>{"begin", "+Packages/User/A.lumarin-settings",
                                                   "+Packages/User/B.lumarin-settings",
                                                   "+Packages/User/C.TMTHEME",
                                                   "~Packages/User/Preferences.lumarin-settings",
                                                   "-Packages/Third/Sub/Ignored/keep.txt", "end"}));
    // A, B and Preferences all match the pattern, yet they arrive in one batch and cause one call.
    EXPECT_EQ(heard.coalesced, 1);
    EXPECT_EQ(heard.immediate, (std::vector<std::string>{"Packages/User/C.TMTHEME"}));

    heard.log.clear();
    tree->rescan(); // nothing changed: no batch, no call
    EXPECT_TRUE(heard.log.empty());
    EXPECT_EQ(heard.coalesced, 1);

    // Un-ignoring the package brings its files in as one batch.
    tree->set_ignored_packages({});
    EXPECT_EQ(heard.log, (std::vector<std::string>{
                             "begin", "+Packages/Ignored/Preferences.lumarin-settings", "end"}));
    EXPECT_EQ(heard.coalesced, 2);
    tree->remove_and_delete_change_listener(this);
}

TEST_P(ResourceTreeModes, StartupCacheServesAnUnchangedSecondStart) {
    std::string cache_file = (tmp.path() / "Startup.cache").string();
    // One loose file and two zip members, so the cache is tried with content from both kinds of
    // volume.
    const char* wanted[] = {"Packages/Default/Preferences.lumarin-settings",
                            "Packages/Third/Third.txt", "Packages/Default/sub/x.txt"};
    std::map<std::string, std::string> first;
    {
        // Loading comes before the tree is made, because mounting already looks for zip indexes in
        // the cache. On this first start there is no cache file yet.
        load_startup_cache(cache_file.c_str(), {"*.tmTheme"}, false);
        auto tree = make_tree();
        mount(*tree, full_list());
        for (const char* p : wanted)
            first[p] = read(*tree, p);
        EXPECT_TRUE(write_startup_cache());
    }
    {
        load_startup_cache(cache_file.c_str(), {"*.tmTheme"}, false);
        // Every zip index, and every file read, is in the cache.
        EXPECT_EQ(startup_cache_entry_count(), 2u + 3u);
        auto tree = make_tree();
        mount(*tree, full_list());
        for (const char* p : wanted)
            EXPECT_EQ(read(*tree, p), first[p]);
        // The cast holds only for volumes 0 and 1, which full_list makes zips; the volumes after
        // them are folders.
        for (size_t i = 0; i < 2; ++i) {
            auto* zip = static_cast<zip_resource_volume*>(tree->volume_at(i));
            EXPECT_TRUE(zip->catalogue()->built_from_blob());
            // Two of the reads above were of zip members, so this shows that their bytes came from
            // the cache as well as the index, without opening either archive.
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
        mount(*tree, full_list());
        EXPECT_EQ(read(*tree, "Packages/Third/Third.txt"), "rewritten third");
        auto* third = static_cast<zip_resource_volume*>(tree->volume_at(1));
        // The archive no longer matches what the cache recorded, so its index had to be built from
        // the archive itself.
        EXPECT_FALSE(third->catalogue()->built_from_blob());
        EXPECT_TRUE(write_startup_cache());
        load_startup_cache(cache_file.c_str(), {}, false);
        // Two zip indexes and Third.txt. The two files read on earlier starts but not on this one
        // are gone: rewriting keeps only what the latest start used, so the cache does not grow
        // without end.
        EXPECT_EQ(startup_cache_entry_count(), 2u + 1u);
        write_startup_cache();
    }
}

// Packages are packed reproducibly: a rebuilt package may keep its archive's size and time and
// every member's size and time. The cache must still serve what the archive now holds, and the
// rebuilt archive's entries must serve an unchanged start after that.
TEST_P(ResourceTreeModes, StartupCacheFollowsAPackageRebuiltWithSameSizesAndTimes) {
    const std::string cache_file = (tmp.path() / "Startup.cache").string();
    const fs::path src = tmp.path() / "src/Third";
    write_text(src / "Data.json", "{\"x\": 1}");
    zip_folder(src, zip_path("Third"), "-0 -D");
    const char* data = "Packages/Third/Data.json";
    // Plays one program start: load the cache, mount, read, write the cache. The flag tells
    // whether the cache file was written again, which is how the test sees if every entry was
    // served.
    auto start = [&](bool& rewritten) {
        load_startup_cache(cache_file.c_str(), {}, false);
        auto tree = make_tree();
        mount(*tree, full_list());
        std::string bytes = read(*tree, data);
        rewritten = write_startup_cache();
        return bytes;
    };
    bool rewritten = false;
    EXPECT_EQ(start(rewritten), "{\"x\": 1}");
    EXPECT_TRUE(rewritten);
    EXPECT_EQ(start(rewritten), "{\"x\": 1}");
    EXPECT_FALSE(rewritten); // every entry served

    write_text(src / "Data.json", "{\"x\": 2}");
    rezip_keeping_size_and_time(src, zip_path("Third"));
    // If size and time alone decided, the cached 1 would come back here. The start after this one
    // must then be served without a rewrite, so the new entries have to match the rebuilt archive.
    EXPECT_EQ(start(rewritten), "{\"x\": 2}");
    EXPECT_TRUE(rewritten);
    EXPECT_EQ(start(rewritten), "{\"x\": 2}");
    EXPECT_FALSE(rewritten);
}

TEST_P(ResourceTreeModes, ExcludedResourcesAreNeverRecorded) {
    write_text(loose() / "User/Scheme.tmTheme", "theme");
    std::string cache_file = (tmp.path() / "Startup.cache").string();
    // The second pattern matches the packages, so their indexes are kept out too. That leaves one
    // entry of all that is mounted, read and written here: the User preferences.
    load_startup_cache(cache_file.c_str(), {"*.tmTheme", "*.lumarin-package"}, false);
    auto tree = make_tree();
    mount(*tree, full_list());
    EXPECT_EQ(read(*tree, "Packages/User/Scheme.tmTheme"), "theme");
    // A write goes past the reading code, so it is tried separately to show that it does not
    // record an excluded file either.
    EXPECT_TRUE(tree->write_file("Packages/User/Other.tmTheme", "other", 0));
    EXPECT_EQ(read(*tree, "Packages/User/Preferences.lumarin-settings"), "user");
    EXPECT_EQ(startup_cache_entry_count(), 1u);
    write_startup_cache();
}

// What a read's callback saw: its steps, their threads, the path and the bytes.
struct read_record {
    int async_calls = 0;
    // Tests wait on this one because on_read is the last step; once it is above zero, the
    // asynchronous step has already filled in its fields.
    int main_calls = 0;
    bool async_off_test_thread = false;
    bool main_on_test_thread = false;
    std::string path;
    bool failed = false;
    std::string bytes;
};

class recording_tree_read : public read_file_callback {
public:
    explicit recording_tree_read(read_record* r) : m_record(r) {}
    // Runs on a pool thread for a read that goes to the pool, so it touches only the record's own
    // fields and makes no test assertions.
    void on_read_async(substring, const char*, size_t) override {
        ++m_record->async_calls;
        m_record->async_off_test_thread = std::this_thread::get_id() != m_test_thread;
    }
    void on_read(substring path, const char* bytes, size_t size) override {
        ++m_record->main_calls;
        m_record->main_on_test_thread = std::this_thread::get_id() == m_test_thread;
        m_record->path = path.to_string();
        // A null pointer means failure. An empty file is told apart by the pointer and not by the
        // size, which is zero in both cases.
        m_record->failed = bytes == nullptr;
        if (bytes)
            m_record->bytes.assign(bytes, size);
    }

private:
    read_record* m_record;
    // Taken when the callback is constructed, so it has to be constructed on the test's own thread
    // for the two thread checks to mean anything.
    std::thread::id m_test_thread = std::this_thread::get_id();
};

TEST_F(PooledResourceTree, AsynchronousReadsRunOnThePoolAndFallBack) {
    auto tree = make_tree();
    mount(*tree, full_list());
    // Named and not a temporary, because the table below keeps a pointer to its characters.
    const std::string loose_big(2000, 'b');
    struct read_case {
        const char* path;
        // The limit is inclusive: 2000 bytes are served with a limit of 2000, and the single byte
        // of x.txt with a limit of 1.
        uint64_t max_size;
        const char* expected; // null: the read fails
    } cases[] = {
        {"Packages/Third/Third.txt", 1 << 20, "third text"},
        {"Packages/Default/Preferences.lumarin-settings", 1 << 20, "loose default"},
        {"Packages/Default/big.txt", 100, "small zip"}, // the loose copy is too large
        {"Packages/Default/big.txt", 2000, loose_big.c_str()},
        {"Packages/Default/sub/x.txt", 1, "x"},
        {"Packages/Default/missing.txt", 1 << 20, nullptr},
        {"Packages/Ignored/Preferences.lumarin-settings", 1 << 20, nullptr},
        {"Packages/Default/../../zips/Third.lumarin-package", 1 << 20, nullptr},
        {"Cache/Default/x.cache", 1 << 20, "cached"},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.path);
        read_record r;
        tree->read_file_async(c.path, std::make_unique<recording_tree_read>(&r), c.max_size);
        ASSERT_TRUE(loop->run_until([&] { return r.main_calls > 0; }));
        EXPECT_EQ(r.async_calls, 1);
        EXPECT_EQ(r.main_calls, 1);
        EXPECT_EQ(r.path, c.path);
        EXPECT_TRUE(r.main_on_test_thread);
        // A failing read still makes both calls exactly once. Its thread is not checked, since a
        // failure may be told at once on the caller's thread, as happens for Other/x below.
        if (!c.expected) {
            EXPECT_TRUE(r.failed);
            continue;
        }
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.bytes, c.expected);
        EXPECT_TRUE(r.async_off_test_thread); // parsing may happen there
    }

    // No mount point covers the path: told at once, before the call returns.
    read_record none;
    tree->read_file_async("Other/x", std::make_unique<recording_tree_read>(&none), 100);
    EXPECT_EQ(none.async_calls, 1);
    EXPECT_EQ(none.main_calls, 1);
    EXPECT_TRUE(none.failed);

    // A remount while a read is under way does not change the volumes it tries.
    read_record during;
    tree->read_file_async("Packages/Third/Third.txt",
                          std::make_unique<recording_tree_read>(&during), 100);
    // Still zero because the final step needs the loop, which has not run since the call. The
    // remount therefore really falls within the read.
    EXPECT_EQ(during.main_calls, 0);
    tree->mount({{"Cache/", cache().string()}});
    ASSERT_TRUE(loop->run_until([&] { return during.main_calls > 0; }));
    EXPECT_EQ(during.bytes, "third text");
}

TEST_F(PooledResourceTree, AsynchronousReadsUseAndFeedTheStartupCache) {
    std::string cache_file = (tmp.path() / "Startup.cache").string();
    const char* user = "Packages/User/Preferences.lumarin-settings";
    auto start = [&](const char* expected) {
        load_startup_cache(cache_file.c_str(), {}, false);
        auto tree = make_tree();
        mount(*tree, full_list());
        read_record r;
        tree->read_file_async(user, std::make_unique<recording_tree_read>(&r), 100);
        EXPECT_TRUE(loop->run_until([&] { return r.main_calls > 0; }));
        EXPECT_EQ(r.bytes, expected);
        // Holds for the start answered from the cache too: a cached file still has its
        // asynchronous step on the pool, so slow parsing there never moves to the main thread.
        EXPECT_TRUE(r.async_off_test_thread);
        return write_startup_cache();
    };
    EXPECT_TRUE(start("user")); // recorded: two zip indexes and the file
    // Other bytes of the same size and time: only the cache can still answer "user".
    write_text(loose() / "User/Preferences.lumarin-settings", "USER");
    EXPECT_FALSE(start("user")); // every entry used, none fresh: not rewritten
    write_text(loose() / "User/Preferences.lumarin-settings", "USER", fixed_time + 2);
    EXPECT_TRUE(start("USER"));
}

TEST_F(PooledResourceTree, ZipUnmountedBeforeItsIndexLoadsIsNeverAnnounced) {
    std::vector<std::string> log;
    auto tree = make_tree();
    tree->add_change_listener(this, std::make_unique<recording_change_listener>(&log));
    int first = 0;
    int second = 0;
    tree->mount({{"Packages/Third/", zip_path("Third")}}, [&](resource_loader&) { ++first; });
    EXPECT_EQ(first, 0); // the index is built on the pool
    // An empty list leaves nothing to load, so this callback comes before mount returns, even on
    // the pool.
    tree->mount({}, [&](resource_loader&) { ++second; });
    EXPECT_EQ(second, 1); // nothing new was built
    // The first mount's callback still comes although its zip has been dropped meanwhile: a caller
    // waiting for it is not left hanging. Only the change events are withheld.
    ASSERT_TRUE(loop->run_until([&] { return first == 1; }));
    loop->run_for(50);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(tree->mount_count(), 0u);
    tree->remove_and_delete_change_listener(this);

    // A tree destroyed before its loads finish is left alone by them.
    bool called = false;
    auto doomed = make_tree();
    doomed->add_change_listener(this, std::make_unique<recording_change_listener>(&log));
    doomed->mount(full_list(), [&](resource_loader&) { called = true; });
    // The loop has not run since the mount, so the loads cannot have been completed on it yet.
    // Unlike a mount that was merely replaced, a destroyed tree does not call its callback.
    doomed.reset();
    loop->run_for(300);
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.empty());
}

TEST_F(PooledResourceTree, DiskChangesReachListenersWithoutARescan) {
    auto tree = make_tree();
    mount(*tree, full_list());
    listeners heard;
    listen_and_change_user_files(*tree, heard);
    write_text(loose() / "Ignored/New.lumarin-settings",
               "{}"); // an ignored package: never heard of
    // Sets are compared because the watcher may notice the changes in any order and spread over
    // several batches.
    const std::set<std::string> expected = {
        "+Packages/User/A.lumarin-settings", "+Packages/User/B.lumarin-settings",
        "+Packages/User/C.TMTHEME", "~Packages/User/Preferences.lumarin-settings",
        "-Packages/Third/Sub/Ignored/keep.txt"};
    auto seen = [&] {
        std::set<std::string> out;
        for (const std::string& e : heard.log)
            if (e != "begin" && e != "end")
                out.insert(e);
        return out;
    };
    auto all_seen = [&] {
        std::set<std::string> s = seen();
        // std::includes needs both ranges sorted, which iterating over a std::set provides.
        return std::includes(s.begin(), s.end(), expected.begin(), expected.end());
    };
    ASSERT_TRUE(loop->run_until(all_seen)) << ::testing::PrintToString(heard.log);
    loop->run_for(800); // the watcher's later rescans bring nothing else
    // A file seen while still being written may also be reported modified; nothing else may come.
    for (const std::string& e : seen()) {
        // Drops the one-character mark, so any kind of event is accepted for an expected path. A
        // "~" for A.lumarin-settings after its "+" passes, while any event for the ignored package
        // fails.
        std::string path = e.substr(1);
        EXPECT_TRUE(expected.count("+" + path) || expected.count("~" + path) ||
                    expected.count("-" + path))
            << e;
    }
    EXPECT_TRUE(well_bracketed(heard.log));
    EXPECT_GE(heard.coalesced, 1);
    // A batch causes at most one call, and a batch without settings files causes none, so the
    // number of batches is an upper bound.
    EXPECT_LE(heard.coalesced, static_cast<int>(batches_of(heard.log).size()));
    EXPECT_GE(heard.immediate.size(), 1u);
    EXPECT_EQ(heard.immediate[0], "Packages/User/C.TMTHEME");

    // The tree's own view must agree with the events, not just the events with the disk.
    file_info info;
    EXPECT_TRUE(tree->stat_file("Packages/User/A.lumarin-settings", info));
    EXPECT_FALSE(tree->stat_file("Packages/Third/Sub/Ignored/keep.txt", info));
    EXPECT_FALSE(tree->stat_file("Packages/Ignored/New.lumarin-settings", info));

    // Un-ignoring the package brings its files in as one batch.
    heard.log.clear();
    // Both files come in before the call returns, with no loop run between, even on the pool.
    // New.lumarin-settings was written while the package was ignored and is first heard of here.
    tree->set_ignored_packages({});
    EXPECT_EQ(heard.log,
              (std::vector<std::string>{"begin", "+Packages/Ignored/New.lumarin-settings",
                                        "+Packages/Ignored/Preferences.lumarin-settings", "end"}));
    tree->remove_and_delete_change_listener(this);
}

} // namespace

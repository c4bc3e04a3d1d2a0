/*
 * Tests the package order, the mount lists, what the main tree finds and reads through them, and
 * URL access on top of it. The ApplicationTrees fixture writes a fresh set of archives and folders
 * for each test and runs it twice: with no loop, where the trees work on the calling thread, and
 * with a headless loop whose file system feeds them. In both modes lists() prepares the listing
 * tree, and the test mounts the second list it returns in a main tree.
 */
#include "package_mounts.h"

#include <gtest/gtest.h>

#include <mutex>

#include "arena.h"
#include "char_buffer.h"
#include "package_order.h"
#include "resource_test_support.h"
#include "url_protocols.h"

namespace {

using namespace resource_test;

TEST(PackageOrder, DefaultFirstUserLastThenFoldedWithTiesByBytes) {
    // The last rows pin the letter case rules. Lower-case "default" gets no special place and
    // sorts after "Aaa" as a d. "abc" precedes "ABD" because c comes before d once case is folded,
    // though by bytes 'a' (97) follows 'A' (65). "Abc" and "abc" tie when folded, so the bytes
    // decide.
    struct order_case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {{"Default", "Default", 0}, {"Default", "Aaa", -1}, {"Aaa", "Default", 1},
                 {"User", "User", 0},       {"User", "Zzz", 1},     {"Zzz", "User", -1},
                 {"Default", "User", -1},   {"User", "Default", 1}, {"default", "Aaa", 1},
                 {"abc", "ABD", -1},        {"Abc", "abc", -1},     {"abc", "abc", 0}};
    for (const order_case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        int got = package_name_order(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so only its sign counts: -5 gives 0 - 1 = -1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign);
        // With the extension added, the file order must agree with the name order for the same
        // pair.
        std::string fa = std::string(c.a) + ".lumarin-package";
        std::string fb = std::string(c.b) + ".lumarin-package";
        got = package_file_order(fa, fb);
        EXPECT_EQ((got > 0) - (got < 0), c.sign);
    }
}

// Executable-side zips, "Installed Packages" zips (one replacing an executable-side one, one in a
// sub-folder), loose packages with User and an ignored package, and a cache folder.
// Run with trees on the calling thread and with trees on the I/O pool.
class ApplicationTrees : public ::testing::TestWithParam<bool> {
protected:
    temp_folder tmp;
    application_folders folders;
    // Null in the synchronous mode. Declared after tmp, so it is destroyed first, while the folder
    // still exists.
    std::unique_ptr<watch_test::headless_ui_loop> loop;

    async_file_system* files() { return loop ? loop->files() : nullptr; }

    // A listing tree, mounted and loaded, and the two mount lists.
    std::pair<mount_list, mount_list> lists(std::unique_ptr<resource_loader>& listing,
                                            const std::vector<std::string>& ignored) {
        listing = make_listing_tree(files());
        // A tree on the pool does not finish mounting at once, so it is mounted and waited for
        // here. Without a loop it stays unmounted and build_package_mount_lists mounts it, so the
        // two modes take both of that function's branches.
        if (loop)
            mount_and_wait(*listing, listing_mount_list(folders), loop.get());
        return build_package_mount_lists(*listing, folders, ignored);
    }

    void SetUp() override {
        if (GetParam())
            loop = std::make_unique<watch_test::headless_ui_loop>();
        folders = {(tmp.path() / "exe").string(), (tmp.path() / "data").string(),
                   (tmp.path() / "cache").string()};
        make_zip("exe/Packages/Default.lumarin-package", "Preferences.lumarin-settings",
                 "exe default");
        make_zip("exe/Packages/Third.lumarin-package", "t.txt", "third");
        make_zip("exe/Packages/Ignored.lumarin-package", "i.txt", "ignored zip");
        // Differs from the package above only in case. Ignoring "Ignored" must leave this one in,
        // which needs a file system that keeps the two names apart.
        make_zip("exe/Packages/ignored.lumarin-package", "lower.txt", "case twin");
        make_zip("data/Installed Packages/Default.lumarin-package", "Preferences.lumarin-settings",
                 "installed default", "extra.txt");
        make_zip("data/Installed Packages/Sub/Extra.lumarin-package", "e.txt", "extra");
        fs::path loose = tmp.path() / "data/Packages";
        write_text(loose / "Default/Preferences.lumarin-settings", "loose default");
        write_text(loose / "User/Preferences.lumarin-settings", "user");
        write_text(loose / "Ignored/x.txt", "ignored folder");
        write_text(loose / "ignored/y.txt", "case twin folder");
        write_text(loose / "Zeta/z.txt", "after User by name, before it by package order");
        write_text(tmp.path() / "cache/Cache/x.cache", "cache");
    }

    void make_zip(const std::string& archive, const char* member, const char* text,
                  const char* second = nullptr) {
        // The archive's path also names its source folder, so no two archives share sources. That
        // folder lies under src, outside the folders the trees mount, so the unpacked files are
        // not found as loose ones.
        fs::path src = tmp.path() / "src" / archive;
        write_text(src / member, text);
        if (second)
            write_text(src / second, "second");
        fs::create_directories((tmp.path() / archive).parent_path());
        zip_folder(src, tmp.path() / archive, "-D");
    }
};

INSTANTIATE_TEST_SUITE_P(Trees, ApplicationTrees, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnThePool" : "Synchronous");
                         });

TEST_P(ApplicationTrees, MountListsAndListingMatchTheGoldenOrder) {
    std::unique_ptr<resource_loader> listing;
    auto [listing_list, main_list] = lists(listing, {"Ignored"});
    EXPECT_EQ(listing_list, (mount_list{{"/", folders.executable_dir + "/Packages"},
                                        {"/", folders.data_dir + "/Installed Packages"}}));
    // Default comes from the installed folder, in place of the one beside the executable. Extra
    // follows Third, although e sorts before t, because it lies in a sub-folder.
    EXPECT_EQ(
        main_list,
        (mount_list{
            {"Packages/Default/", folders.data_dir + "/Installed Packages/Default.lumarin-package"},
            {"Packages/ignored/", folders.executable_dir + "/Packages/ignored.lumarin-package"},
            {"Packages/Third/", folders.executable_dir + "/Packages/Third.lumarin-package"},
            {"Packages/Extra/", folders.data_dir + "/Installed Packages/Sub/Extra.lumarin-package"},
            {"Packages/", folders.data_dir + "/Packages"},
            {"Cache/", folders.cache_dir + "/Cache"},
        }));

    auto main = make_main_tree(files());
    // The mount list has already dropped the ignored archive, but "Packages/" covers the whole
    // loose folder, so the tree itself must be told to leave out "Ignored" there.
    main->set_ignored_packages({"Ignored"});
    mount_and_wait(*main, main_list, loop.get());
    std::vector<file_info> found;
    arena paths;
    // Preferences of Default exists in the archive and as a loose file, yet is expected once, at
    // the archive's place in the order. The remaining loose files come later, with Zeta before
    // User.
    main->find_files("", found, paths);
    std::vector<std::string> got;
    for (const file_info& f : found)
        got.push_back(f.path.to_string());
    // Checked by hand.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Packages/Default/extra.txt",
                       "Packages/Default/Preferences.lumarin-settings",
                       "Packages/ignored/lower.txt",
                       "Packages/Third/t.txt",
                       "Packages/Extra/e.txt",
                       "Packages/ignored/y.txt",
                       "Packages/Zeta/z.txt",
                       "Packages/User/Preferences.lumarin-settings",
                       "Cache/x.cache",
                   }));
    char_buffer out;
    // The loose folder is mounted after the archives and wins. Once its file is gone and the tree
    // rescanned, the archive's copy shows through again.
    ASSERT_TRUE(main->read_file("Packages/Default/Preferences.lumarin-settings", out, 1000));
    EXPECT_EQ(out.to_string(), "loose default");
    fs::remove(tmp.path() / "data/Packages/Default/Preferences.lumarin-settings");
    main->rescan();
    ASSERT_TRUE(main->read_file("Packages/Default/Preferences.lumarin-settings", out, 1000));
    EXPECT_EQ(out.to_string(), "installed default");
}

// The first step may run on "io_compute" while the test reads the log.
std::mutex read_log_lock;

// Logs both steps of a read, such as "async Packages/Third/t.txt 'third'". It does not own the
// log, which must outlive the read.
class recording_read : public read_file_callback {
public:
    explicit recording_read(std::vector<std::string>* log) : m_log(log) {}
    void on_read_async(substring path, const char* bytes, size_t size) override {
        std::lock_guard<std::mutex> guard(read_log_lock);
        m_log->push_back("async " + path.to_string() + " " + describe(bytes, size));
    }
    void on_read(substring path, const char* bytes, size_t size) override {
        std::lock_guard<std::mutex> guard(read_log_lock);
        m_log->push_back("main " + path.to_string() + " " + describe(bytes, size));
    }

private:
    // Keeps a failed read (null bytes, "null") apart from an empty file (non-null bytes of size 0,
    // "''").
    static std::string describe(const char* bytes, size_t size) {
        return bytes ? "'" + std::string(bytes, size) + "'" : "null";
    }
    std::vector<std::string>* m_log;
};

TEST_P(ApplicationTrees, UrlSchemes) {
    std::unique_ptr<resource_loader> listing;
    auto main = make_main_tree(files());
    mount_and_wait(*main, lists(listing, {}).second, loop.get());
    register_application_url_protocols(*main);
    write_text(tmp.path() / "empty.txt", "");
    std::string file_url = "file://" + (tmp.path() / "empty.txt").string();

    char_buffer out;
    EXPECT_TRUE(read_url("res://Packages/Third/t.txt", out, 100));
    EXPECT_EQ(out.to_string(), "third");
    EXPECT_FALSE(read_url("RES://Packages/Third/t.txt", out, 100)); // schemes are case-sensitive
    EXPECT_FALSE(read_url("res://", out, 100));
    // Collapsing the dots would give "Default/x", which lies under neither "Packages/" nor
    // "Cache/".
    EXPECT_FALSE(read_url("res://Packages/Third/../../Default/x", out, 100));
    EXPECT_TRUE(resolve_url("res://Packages/User/Preferences.lumarin-settings", out));
    EXPECT_EQ(out.to_string(), folders.data_dir + "/Packages/User/Preferences.lumarin-settings");

    std::vector<std::string> log;
    // Waits until n entries are logged in total, two per read. With a loop it runs the loop until
    // then; without one the entries must already be there. The count takes the lock because the
    // async step may be appending on another thread.
    auto logged = [&](size_t n) {
        auto count = [&] {
            std::lock_guard<std::mutex> guard(read_log_lock);
            return log.size() >= n;
        };
        if (loop)
            loop->run_until(count);
        return count();
    };
    read_url_async("RES://x", std::make_unique<recording_read>(&log), 100);
    EXPECT_EQ(log.size(), 2u); // told before the call returns
    read_url_async("res://Packages/Third/t.txt", std::make_unique<recording_read>(&log), 100);
    // Both steps of this read are awaited before the next one starts, which fixes the order of the
    // log compared below.
    ASSERT_TRUE(logged(4));
    read_url_async(file_url, std::make_unique<recording_read>(&log), 100);
    ASSERT_TRUE(logged(6));
    std::string empty_path = (tmp.path() / "empty.txt").string();
    EXPECT_EQ(log, (std::vector<std::string>{
                       "async RES://x null", "main RES://x null",
                       "async Packages/Third/t.txt 'third'", "main Packages/Third/t.txt 'third'",
                       "async " + empty_path + " ''", "main " + empty_path + " ''"}));

    void* bytes = nullptr;
    // Starts at 99 so that the 0 checked below must have been written by the call.
    size_t size = 99;
    ASSERT_TRUE(read_url_to_memory(file_url.c_str(), &bytes, &size));
    EXPECT_NE(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    std::free(bytes);

    clear_url_protocols();
    bytes = nullptr;
    EXPECT_FALSE(read_url_to_memory(file_url.c_str(), &bytes, &size));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_FALSE(read_url("res://Packages/Third/t.txt", out, 100));
}

} // namespace

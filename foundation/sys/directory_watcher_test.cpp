/*
 * Exercises the watcher on real temporary folders and real kernel watches. A test changes the
 * disk, then turns a headless loop with run_for or run_until; until the loop turns, events wait in
 * the kernel queue, which lets a test decide what falls into one batch. The callback appends to a
 * log that the test compares with expected paths and kinds. Where the exact set of watches
 * matters, the inodes the kernel watches are compared with the directories found on disk. Negative
 * checks run the loop for longer than the delay after which an unwanted report would have come.
 */
#include "directory_watcher.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "digest_test_support.h"
#include "log.h"
#include "watch_test_support.h"

namespace {

namespace fs = std::filesystem;
using watch_test::headless_ui_loop;

struct report {
    std::string path;
    int kind;
    bool operator==(const report&) const = default;
};

// Lets gtest print a mismatching report as path and kind. It stands in the same namespace as
// report so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const report& r) {
    return os << "{" << r.path << ", " << r.kind << "}";
}

// Its address goes to the watcher as user_data, so a log must stay alive until its watcher is
// detached.
struct report_log {
    std::vector<report> reports;
    static void callback(const char* path, int kind, void* self) {
        static_cast<report_log*>(self)->reports.push_back({path, kind});
    }
    bool has(const std::string& path, int kind) const {
        for (const report& r : reports)
            if (r.path == path && r.kind == kind)
                return true;
        return false;
    }
    int count_kind(int kind) const {
        int n = 0;
        for (const report& r : reports)
            n += r.kind == kind;
        return n;
    }
};

using watch_test::log_capture;

// The temporary stream is closed at the end of the statement, so the file is complete and its
// events are queued before the next line runs.
void write(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
}

class DirectoryWatcherTest : public ::testing::Test {
protected:
    // The flood rule is set by a free function and outlives the fixture, so the defaults are put
    // back even when a test stopped at a failed ASSERT.
    void TearDown() override {
        set_directory_flood_rule(directory_flood_default_changes, directory_flood_default_check_ms);
    }
    // Creates the watcher and waits until the subtree below the root is watched.
    SP<directory_watcher> watch(bool subtree = true) {
        SP<directory_watcher> w = directory_watcher::create(root(), subtree, m_loop.files(),
                                                            &report_log::callback, &m_log);
        if (w && subtree) {
            // The inodes found include the root itself: with one directory "a" below it, the wait
            // is for 2 watches. Without this wait a test could change a directory that has no
            // watch yet and miss the report.
            size_t want = watch_test::find_directory_inodes(root()).size();
            m_loop.run_until([&] { return w->watched_directory_count() >= want; });
        }
        return w;
    }
    std::string root() const { return m_dir.path().string(); }
    fs::path at(const std::string& relative) const { return m_dir.path() / relative; }

    // Members are destroyed in reverse order, so the folder is still on disk while the loop is
    // torn down.
    digest_test::temp_folder m_dir;
    headless_ui_loop m_loop;
    report_log m_log;
};

} // namespace

TEST_F(DirectoryWatcherTest, ChangesAreReportedPerDirectoryInOneBatch) {
    fs::create_directory(at("a"));
    SP<directory_watcher> w = watch();
    ASSERT_TRUE(w);
    // Creating, rewriting and removing the file all happen before the loop turns. They name the
    // same directory, so the pending set holds "a" once and one report comes out; 400 ms is well
    // past the 100 ms batch delay.
    write(at("a/b.txt"), "x");
    write(at("a/b.txt"), "xy");
    fs::remove(at("a/b.txt"));
    m_loop.run_for(400);
    EXPECT_EQ(m_log.reports, (std::vector<report>{{root() + "/a", 0}}));

    m_log.reports.clear();
    write(at("c.txt"), "c");
    m_loop.run_for(400);
    EXPECT_EQ(m_log.reports, (std::vector<report>{{root(), 0}}));

    // A directory's own modification (its times changed) is not reported on its own.
    m_log.reports.clear();
    chmod(at("a").c_str(), 0750);
    // Only the metadata of "a" changes; no entry is added to or removed from it or the root, so
    // neither directory may be reported.
    fs::last_write_time(at("a"), fs::file_time_type::clock::now());
    m_loop.run_for(400);
    EXPECT_EQ(m_log.reports, std::vector<report>{});
    w->detach();
}

TEST_F(DirectoryWatcherTest, NewDirectoriesAreWatchedAndReportedWithWhatTheyHold) {
    SP<directory_watcher> w = watch();
    ASSERT_TRUE(w);
    // Made in one go: files may land before the new directories' watches exist.
    watch_test::shell("mkdir -p '" + root() + "/a/b/c' && echo 1 > '" + root() +
                      "/a/b/c/f' && echo 2 > '" + root() + "/a/b/g'");
    ASSERT_TRUE(m_loop.run_until([&] {
        return m_log.has(root() + "/a", 0) && m_log.has(root() + "/a/b", 0) &&
               m_log.has(root() + "/a/b/c", 0);
    }));
    // Four watches: the root, a, a/b and a/b/c.
    ASSERT_TRUE(m_loop.run_until([&] { return w->watched_directory_count() == 4; }));
    // Comparing inodes catches what a count cannot: a watch left on a wrong directory while a
    // right one is missing.
    EXPECT_EQ(watch_test::watched_inodes(), watch_test::find_directory_inodes(root()));

    // Moved within the tree: watched again, reported under the new path.
    fs::rename(at("a/b"), at("moved"));
    // Lets the reports of the move itself arrive before the log is cleared, so what is found
    // afterwards comes from the write below.
    m_loop.run_for(300);
    m_log.reports.clear();
    write(at("moved/c/new"), "n");
    ASSERT_TRUE(m_loop.run_until([&] { return m_log.has(root() + "/moved/c", 0); }));
    EXPECT_FALSE(m_log.has(root() + "/a/b/c", 0));
    EXPECT_EQ(watch_test::watched_inodes(), watch_test::find_directory_inodes(root()));

    // Deleted: its subtree's watches go.
    fs::remove_all(at("moved"));
    m_loop.run_for(300);
    EXPECT_EQ(watch_test::watched_inodes(), watch_test::find_directory_inodes(root()));
    w->detach();
    // No loop turn lies between detach and this check: the kernel watches must be gone when detach
    // returns.
    EXPECT_TRUE(watch_test::watched_inodes().empty());
}

TEST_F(DirectoryWatcherTest, RootThatGoesIsReportedAndFollowedWhenItReturns) {
    // A sibling of the root, outside the watched tree, so the rename looks to the watcher like a
    // root that left.
    const std::string away = root() + "-away";
    const std::vector<std::pair<std::string, std::function<void()>>> endings = {
        {"deleted", [&] { fs::remove_all(m_dir.path()); }},
        {"moved away", [&] { fs::rename(m_dir.path(), away); }},
    };
    for (const auto& [what, end_root] : endings) {
        SCOPED_TRACE(what);
        fs::create_directories(at("sub/deeper"));
        log_capture logged;
        // A fresh log for each pass, so a kind-1 report from the previous ending cannot satisfy
        // this one's wait.
        report_log log;
        SP<directory_watcher> w =
            directory_watcher::create(root(), true, m_loop.files(), &report_log::callback, &log);
        ASSERT_TRUE(w);
        ASSERT_TRUE(m_loop.run_until([&] { return w->watched_directory_count() == 3; }));
        end_root();
        // The count falls to 0 although an ancestor is watched while the root is missing: the
        // waiting watch is not counted.
        ASSERT_TRUE(m_loop.run_until(
            [&] { return log.has(root(), 1) && w->watched_directory_count() == 0; }));
        EXPECT_TRUE(logged.lines.empty());

        // Made again in one go: it and what it holds are watched, and a rescan is asked for.
        log.reports.clear();
        fs::create_directories(at("back/inner"));
        ASSERT_TRUE(m_loop.run_until([&] { return log.has(root(), 1); }));
        // Three again, now for the root, back and back/inner.
        ASSERT_TRUE(m_loop.run_until([&] { return w->watched_directory_count() == 3; }));
        write(at("back/inner/f"), "x");
        ASSERT_TRUE(m_loop.run_until([&] { return log.has(root() + "/back/inner", 0); }));
        EXPECT_EQ(watch_test::watched_inodes(), watch_test::find_directory_inodes(root()));
        w->detach();
        EXPECT_TRUE(watch_test::watched_inodes().empty());
        // Does nothing after the "deleted" ending, where this path never existed; after "moved
        // away" it removes the old tree, which lies outside the temporary folder.
        fs::remove_all(away);
        fs::remove_all(at("back"));
    }
}

TEST_F(DirectoryWatcherTest, ALogWrittenAgainAndAgainIsNoFlood) {
    // Checked every 50 ms, so a rescan comes about 550 ms after the last change.
    set_directory_flood_rule(directory_flood_default_changes, 50);
    struct writing {
        const char* what;
        std::function<void(const fs::path&, int)> write_one;
        int rescans;
    };
    // Both cases make 150 writes against a limit of 100. The appends touch one file and count as
    // one change; the new files count as 150, so only they pass the limit.
    const std::vector<writing> cases = {
        {"150 appends to one file",
         [](const fs::path& folder, int) {
             std::ofstream(folder / "log", std::ios::app) << "line\n";
         },
         0},
        {"150 new files",
         [](const fs::path& folder, int i) { std::ofstream(folder / std::to_string(i)) << "x"; },
         1},
    };
    for (const writing& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path folder = at(c.what);
        fs::create_directory(folder);
        report_log log;
        SP<directory_watcher> w = directory_watcher::create(folder.string(), true, m_loop.files(),
                                                            &report_log::callback, &log);
        ASSERT_TRUE(w);
        // Written while the loop is held: one batch.
        for (int i = 0; i < 150; ++i)
            c.write_one(folder, i);
        ASSERT_TRUE(m_loop.run_until([&] { return log.has(folder.string(), 0); }));
        // With no rescan expected there is nothing to wait for, so the loop runs 900 ms, beyond
        // the roughly 550 ms at which a wrong one would show.
        if (c.rescans)
            ASSERT_TRUE(m_loop.run_until([&] { return log.count_kind(1) == 1; }, 3000));
        else
            m_loop.run_for(900);
        EXPECT_EQ(log.count_kind(1), c.rescans);
        w->detach();
    }
}

TEST_F(DirectoryWatcherTest, FloodEndsWithOneRescanAfterItQuietens) {
    SP<directory_watcher> w = watch();
    ASSERT_TRUE(w);
    // Pauses come at i = 0, 15, ... 135, ten of 60 ms each. Batches are reported in between, but
    // no pause reaches 500 ms, so the changes add up to one flood of 150.
    for (int i = 0; i < 150; ++i) {
        write(at("f" + std::to_string(i)), "x");
        if (i % 15 == 0)
            m_loop.run_for(60);
    }
    ASSERT_TRUE(m_loop.run_until([&] { return m_log.count_kind(1) == 1; }, 10000));
    EXPECT_TRUE(m_log.has(root(), 0));
    // Longer than one 2500 ms check, so a second rescan for the same flood would be seen.
    m_loop.run_for(3000);
    EXPECT_EQ(m_log.count_kind(1), 1);
    w->detach();
}

TEST_F(DirectoryWatcherTest, LostEventsAskForAFullRescan) {
    // Only the lost events themselves may ask: the flood rule is out of reach.
    set_directory_flood_rule(std::numeric_limits<int>::max(), directory_flood_default_check_ms);
    SP<directory_watcher> w = watch();
    ASSERT_TRUE(w);
    // The loop is held while more changes happen than the kernel queues; the folder made last is
    // among the changes lost.
    int files = std::max(20000, watch_test::kernel_event_queue_size() + 1000);
    // Each new file queues at least one event, so the count must exceed the queue size: a queue of
    // 16384 gives 20000 files, one of 32768 gives 33768.
    for (int i = 0; i < files; ++i)
        std::ofstream(at("f" + std::to_string(i)));
    fs::create_directory(at("late"));
    ASSERT_TRUE(m_loop.run_until([&] { return m_log.has(root(), 1); }));
    // The event that announced "late" was dropped, so a report for it proves that the tree was
    // listed again and the folder got its watch.
    write(at("late/f"), "x");
    ASSERT_TRUE(m_loop.run_until([&] { return m_log.has(root() + "/late", 0); }));
    w->detach();
}

TEST_F(DirectoryWatcherTest, AfterLostEventsTheTreeIsWatchedAsItIsNow) {
    fs::create_directories(at("gone/a"));
    fs::create_directories(at("gone/b"));
    fs::create_directories(at("stay"));
    SP<directory_watcher> w = watch();
    ASSERT_TRUE(w);
    fs::create_directories(at("new/inner"));
    fs::remove_all(at("gone"));
    fs::rename(at("stay"), at("moved"));
    // Called before the loop turns, so the events of the three changes above are discarded unread
    // and the new listing alone has to discover them.
    simulate_directory_event_overflow();
    ASSERT_TRUE(m_loop.run_until([&] { return m_log.has(root(), 1); }));
    EXPECT_EQ(m_log.count_kind(1), 1);
    // Made during the loss: watched; gone: no stale watch left; moved: under its new path.
    std::multiset<unsigned long> tree = watch_test::find_directory_inodes(root());
    EXPECT_EQ(watch_test::watched_inodes(), tree);
    // The line above checks the kernel's watches, this one the watcher's own records; both must
    // come to four: the root, new, new/inner and moved.
    EXPECT_EQ(w->watched_directory_count(), tree.size());
    m_log.reports.clear();
    write(at("new/inner/f"), "x");
    write(at("moved/g"), "y");
    ASSERT_TRUE(m_loop.run_until(
        [&] { return m_log.has(root() + "/new/inner", 0) && m_log.has(root() + "/moved", 0); }));
    EXPECT_FALSE(m_log.has(root() + "/stay", 0));
    w->detach();
}

TEST_F(DirectoryWatcherTest, FullWatchTableIsLoggedAndOthersGoOn) {
    fs::create_directories(at("one"));
    fs::create_directories(at("two"));
    log_capture logged;
    SP<directory_watcher> w = watch();
    ASSERT_TRUE(w);
    // Set after the first tree is watched, so the single failure falls on the watch for "three".
    inject_directory_watch_failures(1, ENOSPC);
    fs::create_directory(at("three"));
    ASSERT_TRUE(m_loop.run_until([&] { return m_log.has(root(), 1); }));
    {
        std::lock_guard<std::mutex> guard(logged.lock);
        ASSERT_EQ(logged.lines.size(), 1u);
        EXPECT_NE(logged.lines[0].find("fs.inotify.max_user_watches"), std::string::npos);
    }
    m_log.reports.clear();
    write(at("two/x"), "x");
    ASSERT_TRUE(m_loop.run_until([&] { return m_log.has(root() + "/two", 0); }));
    w->detach();
}

TEST_F(DirectoryWatcherTest, LinkTargetsAreReportedUnderTheLinkPath) {
    digest_test::temp_folder elsewhere;
    fs::create_directories(elsewhere.path() / "inner");
    fs::create_directory_symlink(elsewhere.path(), at("link"));
    SP<directory_watcher> w = watch();
    ASSERT_TRUE(w);
    w->watch_if_link(root() + "/link", -1);
    // The root, the link's target and the target's "inner" directory.
    ASSERT_TRUE(m_loop.run_until([&] { return w->watched_directory_count() == 3; }));
    write(elsewhere.path() / "inner" / "f", "x");
    ASSERT_TRUE(m_loop.run_until([&] { return m_log.has(root() + "/link/inner", 0); }));
    w->detach();
}

TEST_F(DirectoryWatcherTest, DetachedWatcherCallsNothing) {
    SP<directory_watcher> w = watch();
    ASSERT_TRUE(w);
    // This event is still queued when detach is called, so both a change made before and one made
    // after must stay unreported.
    write(at("before"), "x");
    w->detach();
    write(at("after"), "x");
    m_loop.run_for(300);
    EXPECT_TRUE(m_log.reports.empty());
    EXPECT_FALSE(directory_watcher::create(root() + "/missing", true, m_loop.files(),
                                           &report_log::callback, &m_log));
    // "before" exists but is a regular file, so there is no directory to watch and create returns
    // null.
    EXPECT_FALSE(directory_watcher::create(root() + "/before", true, m_loop.files(),
                                           &report_log::callback, &m_log));
}

TEST_F(DirectoryWatcherTest, TwoWatchersShareAKernelWatch) {
    SP<directory_watcher> a = watch(false);
    report_log other;
    SP<directory_watcher> b =
        directory_watcher::create(root(), false, m_loop.files(), &report_log::callback, &other);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(watch_test::watched_inodes().size(), 1u);
    // The kernel watch must survive the first detach, since the second watcher still uses it; it
    // goes only with the last one.
    a->detach();
    write(at("x"), "x");
    ASSERT_TRUE(m_loop.run_until([&] { return other.has(root(), 0); }));
    EXPECT_TRUE(m_log.reports.empty());
    b->detach();
    EXPECT_TRUE(watch_test::watched_inodes().empty());
}

// A tree its owner lists: only the root is watched at first; each directory handed over is
// watched at once (handed over again, or outside the tree: nothing more), changes in it are
// reported, and directories that found the watch table full ask for one full rescan between them.
TEST_F(DirectoryWatcherTest, DirectoriesItsOwnerListsAreWatchedAsHandedOver) {
    for (const char* d : {"a/b/c", "d", "e", "f"})
        fs::create_directories(at(d));
    SP<directory_watcher> w =
        directory_watcher::create(root(), true, m_loop.files(), &report_log::callback, &m_log,
                                  false, subtree_listing::by_owner);
    ASSERT_TRUE(w);
    m_loop.run_for(200);
    EXPECT_EQ(w->watched_directory_count(), 1u) << "no listing of its own";
    write(at("a/b/before"), "x");
    m_loop.run_for(300);
    // The root's watch sees only its direct entries, so a file two levels down goes unnoticed
    // until a/b is handed over.
    EXPECT_FALSE(m_log.has(root() + "/a/b", 0));

    for (const char* d : {"a", "a/b", "a/b", "/elsewhere"})
        w->watch_listed_directory(std::string(*d == '/' ? "" : root() + "/") + d);
    w->watch_listed_directory(root());
    // The root, a and a/b. The repeated a/b, the path outside the tree and the root itself add
    // nothing.
    EXPECT_EQ(w->watched_directory_count(), 3u);
    write(at("a/b/after"), "x");
    ASSERT_TRUE(m_loop.run_until([&] { return m_log.has(root() + "/a/b", 0); }));

    // Two directories find the table full: one full rescan; a third is watched as usual.
    m_log.reports.clear();
    inject_directory_watch_failures(2, ENOSPC);
    w->watch_listed_directory(root() + "/d");
    w->watch_listed_directory(root() + "/e");
    w->watch_listed_directory(root() + "/f");
    ASSERT_TRUE(m_loop.run_until([&] { return m_log.has(root(), 1); }));
    m_loop.run_for(300);
    EXPECT_EQ(m_log.count_kind(1), 1);
    // The two injected failures are used up by d and e, so only f joins the three watched before.
    EXPECT_EQ(w->watched_directory_count(), 4u);
    write(at("f/x"), "x");
    ASSERT_TRUE(m_loop.run_until([&] { return m_log.has(root() + "/f", 0); }));
    w->detach();
}

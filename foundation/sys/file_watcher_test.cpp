/*
 * Runs file_watcher against real files in a temporary folder, on a UI loop that the test itself
 * drives. A recording listener turns its calls into strings, so a test waits for a number of calls
 * or a last call and then compares what came. The watcher keeps plain pointers to listeners, so
 * the tests take their listeners off before these go out of scope.
 */
#include "file_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "digest_test_support.h"
#include "watch_test_support.h"

namespace {

namespace fs = std::filesystem;

// Records the calls as "check", "exists <size>" and "missing".
class recording_watch_listener : public file_watch_listener {
public:
    void on_check(substring) override { calls.push_back("check"); }
    void on_exists(substring, const file_info& info) override {
        // Only the size is recorded, so two reports that differ just in modification time look the
        // same in the list.
        calls.push_back("exists " + std::to_string(info.size));
    }
    void on_missing(substring) override { calls.push_back("missing"); }
    std::vector<std::string> calls;
};

// Members are destroyed in reverse order: the watcher goes before the loop whose file system it
// uses, and the folder goes last.
class FileWatcherTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (m_dir.path() / name).string(); }
    void write(const std::string& name, const std::string& text) {
        // The unnamed stream is closed at the end of the statement, so the text is on its way to
        // the system before the next step. The parent folder must already exist, as ofstream makes
        // none.
        std::ofstream(path(name)) << text;
    }

    digest_test::temp_folder m_dir;
    watch_test::headless_ui_loop m_loop;
    file_watcher m_watcher{m_loop.files()};
};

} // namespace

TEST_F(FileWatcherTest, MissingFileThenCreated) {
    recording_watch_listener l;
    m_watcher.add(path("later.txt"), &l);
    // A first check gives two calls, on_check and then its result.
    ASSERT_TRUE(m_loop.run_until([&] { return l.calls.size() == 2; }));
    EXPECT_EQ(l.calls, (std::vector<std::string>{"check", "missing"}));
    write("later.txt", "hello");
    ASSERT_TRUE(m_loop.run_until([&] { return l.calls.size() == 4; }));
    EXPECT_EQ(l.calls, (std::vector<std::string>{"check", "missing", "check", "exists 5"}));
    m_watcher.remove(path("later.txt"), &l);
}

TEST_F(FileWatcherTest, AttributeChangeChecksButReportsNothing) {
    write("f", "abc");
    recording_watch_listener l;
    m_watcher.add(path("f"), &l);
    ASSERT_TRUE(m_loop.run_until([&] { return l.calls.size() == 2; }));
    // A mode change leaves size and modification time alone, so the watcher has a reason to check
    // but no new state to report.
    chmod(path("f").c_str(), 0600);
    ASSERT_TRUE(m_loop.run_until([&] { return l.calls.size() == 3; }));
    // 800 ms is longer than the 500 ms recheck delay, so an unwanted report would have time to
    // show up before the exact comparison.
    m_loop.run_for(800);
    EXPECT_EQ(l.calls, (std::vector<std::string>{"check", "exists 3", "check"}));
    m_watcher.remove(path("f"), &l);
}

TEST_F(FileWatcherTest, TwoSavesWithinTheDelayGiveOneCheck) {
    write("f", "abc");
    recording_watch_listener l;
    m_watcher.add(path("f"), &l);
    ASSERT_TRUE(m_loop.run_until([&] { return l.calls.size() == 2; }));
    write("f", "abcd");
    // 100 ms is well inside the 500 ms delay, so the check must see only the second save: "exists
    // 6", with no "exists 4" before it.
    m_loop.run_for(100);
    write("f", "abcdef");
    // With >= the wait also ends when too many calls arrive; the comparison below then shows them.
    ASSERT_TRUE(m_loop.run_until([&] { return l.calls.size() >= 4; }));
    m_loop.run_for(1200);
    EXPECT_EQ(l.calls, (std::vector<std::string>{"check", "exists 3", "check", "exists 6"}));
    m_watcher.remove(path("f"), &l);
}

TEST_F(FileWatcherTest, ListenersShareAnEntryAndTheLastRemovalStopsTheWatch) {
    write("f", "abc");
    write("g", "abcd");
    recording_watch_listener a, b, c;
    m_watcher.add(path("f"), &a);
    m_watcher.add(path("f"), &b);
    m_watcher.add(path("g"), &c);
    // There is no wait for b: it shares the entry of a and is called in the same round.
    ASSERT_TRUE(m_loop.run_until([&] { return a.calls.size() == 2 && c.calls.size() == 2; }));
    EXPECT_EQ(b.calls, a.calls);
    EXPECT_EQ(m_watcher.watched_directory_count(), 1u);
    // A listener added to a known file hears its state at once.
    recording_watch_listener late;
    m_watcher.add(path("f"), &late);
    EXPECT_EQ(late.calls, (std::vector<std::string>{"check", "exists 3"}));
    m_watcher.remove(path("f"), &late);
    m_watcher.remove(path("f"), &a);
    write("f", "abcdefgh");
    // The new size takes b from two calls to four, while a, removed before the save, stays at two.
    ASSERT_TRUE(m_loop.run_until([&] { return b.calls.size() == 4; }));
    EXPECT_EQ(b.calls.back(), "exists 8");
    EXPECT_EQ(a.calls.size(), 2u);
    m_watcher.remove(path("f"), &b);
    // g still holds the shared directory after the last listener of f has gone.
    EXPECT_EQ(m_watcher.watched_directory_count(), 1u);
    m_watcher.remove(path("g"), &c);
    EXPECT_EQ(m_watcher.watched_directory_count(), 0u);
    EXPECT_TRUE(watch_test::watched_inodes().empty());
}

TEST_F(FileWatcherTest, ListenerRemovingItselfDoesNotDisturbTheOthers) {
    write("f", "abc");
    struct self_removing final : public recording_watch_listener {
        file_watcher* watcher;
        std::string path;
        void on_exists(substring p, const file_info& info) override {
            recording_watch_listener::on_exists(p, info);
            // Removes the listener while the watcher is still going through the list that contains
            // it.
            watcher->remove(path, this);
        }
    } first;
    first.watcher = &m_watcher;
    first.path = path("f");
    recording_watch_listener second;
    // The order matters: first comes before second in the list, so its removal happens while
    // second has yet to be called.
    m_watcher.add(path("f"), &first);
    m_watcher.add(path("f"), &second);
    ASSERT_TRUE(m_loop.run_until([&] { return second.calls.size() == 2; }));
    EXPECT_EQ(first.calls, (std::vector<std::string>{"check", "exists 3"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"check", "exists 3"}));
    m_watcher.remove(path("f"), &second);
}

TEST_F(FileWatcherTest, LinkedFileIsWatchedInItsTargetsDirectory) {
    // The target lives in a folder of its own, so a watch on the link's folder alone would miss
    // the write below.
    digest_test::temp_folder target_dir;
    std::ofstream(target_dir.path() / "real") << "12";
    fs::create_symlink(target_dir.path() / "real", path("link"));
    recording_watch_listener l;
    m_watcher.add(path("link"), &l);
    ASSERT_TRUE(m_loop.run_until([&] { return l.calls.size() == 2; }));
    EXPECT_EQ(l.calls.back(), "exists 2");
    std::ofstream(target_dir.path() / "real") << "12345";
    ASSERT_TRUE(m_loop.run_until([&] { return l.calls.size() == 4; }));
    EXPECT_EQ(l.calls.back(), "exists 5");
    m_watcher.remove(path("link"), &l);
}

TEST_F(FileWatcherTest, ResultsAfterRemovalAreIgnored) {
    write("f", "abc");
    recording_watch_listener l;
    m_watcher.add(path("f"), &l);
    // Removed before the loop has run, so any answer still on its way must find no entry to report
    // to.
    m_watcher.remove(path("f"), &l);
    m_loop.run_for(300);
    EXPECT_TRUE(l.calls.empty());
    EXPECT_EQ(m_watcher.watched_directory_count(), 0u);
}

TEST_F(FileWatcherTest, FolderMadeAgainIsFollowed) {
    // The second ending renames the folder first, so for a moment the watched folder lives on
    // under another path.
    const std::vector<std::pair<std::string, std::string>> endings = {
        {"deleted", "rm -rf 'out'"},
        {"moved away", "mv 'out' 'out-away' && rm -rf 'out-away'"},
    };
    for (const auto& [what, command] : endings) {
        SCOPED_TRACE(what);
        fs::create_directory(path("out"));
        write("out/f", "abc");
        recording_watch_listener l;
        m_watcher.add(path("out/f"), &l);
        ASSERT_TRUE(m_loop.run_until([&] { return l.calls.size() == 2; }));
        watch_test::shell("cd '" + m_dir.path().string() + "' && " + command);
        // Looks at the last call instead of a count, since the number of checks in between depends
        // on how the disk events fall.
        ASSERT_TRUE(m_loop.run_until([&] { return l.calls.back() == "missing"; }));
        fs::create_directory(path("out"));
        write("out/f", "abcde");
        ASSERT_TRUE(m_loop.run_until([&] { return l.calls.back() == "exists 5"; }));
        m_watcher.remove(path("out/f"), &l);
        fs::remove_all(path("out"));
    }
    EXPECT_EQ(m_watcher.watched_directory_count(), 0u);
    EXPECT_TRUE(watch_test::watched_inodes().empty());
}

TEST_F(FileWatcherTest, FileInAFolderMadeLaterIsFollowed) {
    // The first name lacks one folder and the second lacks two, so the watch has to move down one
    // level or two.
    for (const std::string name : {"later/f", "a/b/f"}) {
        SCOPED_TRACE(name);
        recording_watch_listener l;
        m_watcher.add(path(name), &l);
        ASSERT_TRUE(m_loop.run_until([&] { return l.calls.size() == 2; }));
        EXPECT_EQ(l.calls, (std::vector<std::string>{"check", "missing"}));
        // Both levels are made in one go, so b may exist before the watcher has even heard of a.
        fs::create_directories(fs::path(path(name)).parent_path());
        write(name, "abcd");
        ASSERT_TRUE(m_loop.run_until([&] { return l.calls.back() == "exists 4"; }));
        m_watcher.remove(path(name), &l);
    }
    EXPECT_EQ(m_watcher.watched_directory_count(), 0u);
    EXPECT_TRUE(watch_test::watched_inodes().empty());
}

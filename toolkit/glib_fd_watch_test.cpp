/*
 * Runs a real file watcher on a GLib loop and checks that it reports a missing file, then its
 * creation with the right size.
 */
#include "glib_fd_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "async_file_system.h"
#include "digest_test_support.h"
#include "file_watcher.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"

// The file watcher on the UI loop itself: inotify events arrive through a GLib fd source.
TEST(GlibFdWatch, FileWatcherFollowsAFileOnTheUiLoop) {
    digest_test::temp_folder dir;
    std::string path = (dir.path() / "settings").string();
    test_main_loop loop;
    px_install_fd_watch(loop.context());
    work_queue queue;
    glib_work_queue_runner runner(&queue, loop.context());
    default_file_system files(&queue, 2);
    struct listener final : public file_watch_listener {
        // Records each report as one number, the size or -1 for missing, so the final comparison
        // checks both order and content.
        void on_exists(substring, const file_info& info) override { sizes.push_back(info.size); }
        void on_missing(substring) override { sizes.push_back(-1); }
        std::vector<int64_t> sizes;
    } l;
    {
        file_watcher watcher(&files);
        watcher.add(path, &l);
        // Waiting for the first report makes the write below a change to notice, not part of the
        // initial state.
        ASSERT_TRUE(loop.pump_until([&] { return l.sizes.size() == 1; }));
        // The temporary stream closes at the end of this statement, so both bytes are in the file
        // before the loop is pumped again.
        std::ofstream(path) << "{}";
        ASSERT_TRUE(loop.pump_until([&] { return l.sizes.size() == 2; }));
        watcher.remove(path, &l);
    }
    EXPECT_EQ(l.sizes, (std::vector<int64_t>{-1, 2}));
}

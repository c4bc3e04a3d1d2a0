// The dialogs on a real X server, answered the way a user would: xdotool finds the dialog by its
// title and presses keys. Deferred window teardown waits while a dialog is open.
#include "px_dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "digest_test_support.h"
#include "px_runtime.h"

namespace {

// Starts a shell command in the background (it outlives nothing: it ends with its xdotool steps).
void background(const std::string& command) {
    gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"),
                     const_cast<gchar*>(command.c_str()), nullptr};
    ASSERT_TRUE(
        g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr));
}

// Focuses the window titled `title` once it exists, then runs the xdotool steps.
std::string answer(const std::string& title, const std::string& steps) {
    return "xdotool search --sync --onlyvisible --name '^" + title +
           "$' windowfocus --sync; sleep 0.3; " + steps;
}

class PxDialogsXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(px_init()) << "no X display"; }
};

} // namespace

TEST_F(PxDialogsXvfb, SaveChangesEscapeCancelsAndTeardownWaits) {
    bool torn_down = false;
    px_defer_window_call([&] { torn_down = true; });
    background(answer("Save Changes\\?", "xdotool key Escape"));
    EXPECT_EQ(px_save_changes_dialog(nullptr, "notes.txt"), 0);
    EXPECT_FALSE(torn_down);
    px_run_deferred_calls();
    EXPECT_TRUE(torn_down);
}

TEST_F(PxDialogsXvfb, SaveChangesDontSaveDiscards) {
    background(answer("Save Changes\\?", "xdotool key alt+n"));
    EXPECT_EQ(px_save_changes_dialog(nullptr, "notes.txt"), 2);
    background(answer("Save Changes\\?", "xdotool key alt+s"));
    EXPECT_EQ(px_save_changes_dialog(nullptr, "notes.txt"), 1);
}

TEST_F(PxDialogsXvfb, OpenDialogTakesATypedPath) {
    digest_test::temp_folder dir;
    std::string file = (dir.path() / "chosen file.txt").string();
    std::ofstream(file) << "x";
    background(answer("Open File", "xdotool key ctrl+l; sleep 0.3; xdotool type --delay 5 '" +
                                       file + "'; sleep 0.3; xdotool key Return"));
    px_file_dialog_result r =
        px_open_file_dialog(nullptr, {{"Text", {"txt"}}}, dir.path().string(), false);
    EXPECT_TRUE(r.chosen);
    EXPECT_EQ(r.paths, std::vector<std::string>{file});
    EXPECT_EQ(px_modal_depth, 0);
}

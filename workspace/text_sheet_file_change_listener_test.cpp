// The reload check on real files: inotify reports the changes through the file watcher, the
// listener's questions are scripted, and a headless window stands for the sheet's window.

#include "text_sheet_file_change_listener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "digest_test_support.h"
#include "directory_watcher.h"
#include "file_buffer_source.h"
#include "file_test_support.h"
#include "file_watcher.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "notification_manager.h"
#include "px_dialogs.h"
#include "recording_window_test_support.h"
#include "settings.h"
#include "text_buffer_test_support.h"
#include "value.h"
#include "watch_test_support.h"
#include "work_queue.h"

namespace {

namespace fs = std::filesystem;
using file_test::buffer_text;
using file_test::read_bytes;
using file_test::write_bytes;

void append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

class TextSheetReload : public ::testing::Test {
protected:
    void SetUp() override {
        set_notification_manager(&m_notes);
        m_window.set_root(m_control);
        write_bytes(m_path, "first\n");
        m_buffer = buffer_test::make_buffer();
        auto source = std::make_unique<FileBufferSource>(m_path, 0);
        source->set_load_synchronously(true);
        m_source = source.get();
        m_buffer->load_from_source(std::move(source));
    }
    void TearDown() override {
        m_listener.reset();
        px_end_dialog_script();
        set_notification_manager(nullptr);
    }

    // The sheet makes its listener once the source is settled; by then the source knows the
    // file.
    void listen() {
        text_sheet_file_change_listener::sheet_hooks hooks;
        hooks.view_settings = [this] { return m_view.get(); };
        hooks.refresh_tab_state = [this] { ++m_tab_refreshes; };
        m_listener = std::make_unique<text_sheet_file_change_listener>(
            m_buffer, m_source, m_control.get(), &m_watcher, hooks, &m_questions);
        // The first result only records the file.
        m_loop.run_for(300);
    }
    // Runs the posted questions, as the UI queue would.
    size_t answer_questions() {
        std::vector<work_queue_entry> due;
        int64_t next = 0;
        m_questions.take_due(due, &next);
        for (work_queue_entry& entry : due)
            entry.item->run();
        return due.size();
    }
    size_t questions_asked() const { return px_scripted_dialog_calls().size(); }

    digest_test::temp_folder m_dir;
    std::string m_path = (m_dir.path() / "watched.txt").string();
    watch_test::headless_ui_loop m_loop;
    file_watcher m_watcher{m_loop.files()};
    work_queue m_questions;
    NotificationManager m_notes{true};
    recording_window m_window;
    SP<control> m_control = make_sp<control>();
    SP<settings> m_view = make_sp<settings>();
    SP<TextBuffer> m_buffer;
    FileBufferSource* m_source = nullptr;
    int m_tab_refreshes = 0;
    std::unique_ptr<text_sheet_file_change_listener> m_listener;
};

} // namespace

// A clean sheet reloads by itself; the program's own save reloads nothing; with
// "always_prompt_for_file_reload" even a clean sheet asks.
TEST_F(TextSheetReload, CleanSheetReloadsAndOwnSaveIsIgnored) {
    px_script_dialogs({{px_response_yes, {}}});
    listen();
    append(m_path, "appended\n");
    ASSERT_TRUE(m_loop.run_until([&] { return buffer_text(*m_buffer) == "first\nappended\n"; }));
    EXPECT_EQ(m_notes.status(), "Reloading " + m_path);
    EXPECT_FALSE(m_buffer->is_dirty());

    m_notes.set_status("");
    m_buffer->insert(0, U"own ", true);
    ASSERT_TRUE(m_buffer->save(encoding_undefined, save_options()));
    m_loop.run_for(1200); // the watcher's delay and the stat of the save
    EXPECT_EQ(m_notes.status(), "");
    EXPECT_EQ(buffer_text(*m_buffer), "own first\nappended\n");
    EXPECT_NE(m_buffer->top_undo_command().command, "revert");
    EXPECT_EQ(questions_asked(), 0u);

    m_view->set("always_prompt_for_file_reload", value::construct_from_bool(true));
    append(m_path, "again\n");
    ASSERT_TRUE(m_loop.run_until([&] { return answer_questions() > 0; }));
    ASSERT_EQ(questions_asked(), 1u);
    EXPECT_EQ(px_scripted_dialog_calls()[0].arguments,
              (std::vector<std::string>{"title=Lumarin Text",
                                        "message=" + m_path +
                                            "\n\nHas changed on disk.\nDo you want to reload it?",
                                        "button=Reload"}));
    EXPECT_EQ(buffer_text(*m_buffer), "own first\nappended\nagain\n");
}

// A sheet with edits asks once per state of the file: Reload reads it, Cancel keeps the edits and
// the same state is not asked about again; a change while the question is open waits for the
// answer and is then asked about on its own.
TEST_F(TextSheetReload, DirtySheetAsksOncePerChange) {
    px_script_dialogs({{px_response_yes, {}},
                       {px_response_closed, {}},
                       {px_response_closed, {}},
                       {px_response_closed, {}}});
    listen();
    m_buffer->insert(0, U"edit ", true);
    append(m_path, "one\n");
    ASSERT_TRUE(m_loop.run_until([&] { return answer_questions() > 0; }));
    EXPECT_EQ(questions_asked(), 1u);
    EXPECT_EQ(buffer_text(*m_buffer), "first\none\n");

    m_buffer->insert(0, U"edit ", true);
    append(m_path, "two\n");
    ASSERT_TRUE(m_loop.run_until([&] { return answer_questions() > 0; }));
    EXPECT_EQ(questions_asked(), 2u);
    m_watcher.check_now(m_path);
    m_loop.run_for(1200);
    EXPECT_EQ(answer_questions(), 0u);
    EXPECT_EQ(questions_asked(), 2u);
    EXPECT_EQ(buffer_text(*m_buffer), "edit first\none\n");
    EXPECT_TRUE(m_buffer->is_dirty());

    // Two changes, the second while the first question waits: one question at a time.
    append(m_path, "three\n");
    ASSERT_TRUE(m_loop.run_until([&] { return m_questions.size() == 1; }));
    append(m_path, "four\n");
    ASSERT_TRUE(m_loop.run_until([&] { return m_listener->changed_while_asking(); }));
    EXPECT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(answer_questions(), 1u); // Cancel: the later change is asked about next
    EXPECT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(answer_questions(), 1u);
    EXPECT_EQ(questions_asked(), 4u);
    EXPECT_FALSE(m_listener->question_open());
    EXPECT_EQ(buffer_text(*m_buffer), "edit first\none\n");
    EXPECT_EQ(px_unanswered_dialogs(), 0);
}

// Changes while the window is not active wait for its activation.
TEST_F(TextSheetReload, InactiveWindowWaitsForActivation) {
    listen();
    m_window.focused = false;
    append(m_path, "later\n");
    ASSERT_TRUE(m_loop.run_until([&] { return m_listener->pending(); }));
    m_loop.run_for(700);
    EXPECT_EQ(buffer_text(*m_buffer), "first\n");

    m_window.focused = true;
    m_control->send_window_focus(true);
    EXPECT_FALSE(m_listener->pending());
    EXPECT_EQ(buffer_text(*m_buffer), "first\nlater\n");
    EXPECT_EQ(m_notes.status(), "Reloading " + m_path);
}

// A file deleted marks the sheet; restored with the same size and time it is clean again
// without a reload.
TEST_F(TextSheetReload, DeletedAndRestoredFile) {
    listen();
    std::string copy = (m_dir.path() / "copy").string();
    ASSERT_EQ(std::system(("cp -p '" + m_path + "' '" + copy + "'").c_str()), 0);
    fs::remove(m_path);
    ASSERT_TRUE(m_loop.run_until([&] { return m_source->stat_state() == file_stat_missing; }));
    EXPECT_EQ(m_tab_refreshes, 1);

    write_bytes(m_path, "frist\n"); // same size
    ASSERT_EQ(std::system(("touch -r '" + copy + "' '" + m_path + "'").c_str()), 0);
    ASSERT_TRUE(m_loop.run_until([&] { return m_source->stat_state() == file_stat_found; }));
    EXPECT_EQ(m_tab_refreshes, 2);
    EXPECT_EQ(buffer_text(*m_buffer), "first\n"); // not read again
    EXPECT_EQ(m_notes.status(), "");
}

// The UI services are started and stopped once per window's life (and once per test here); the
// process's one inotify descriptor outlives them. Each loop in turn must hear about changes, and
// a loop that is gone must keep none of the descriptor's watch (a later watch would block on it).
TEST(FileWatchAcrossUiLoops, EachLoopInTurnHearsTheChanges) {
    digest_test::temp_folder dir;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("loop " + std::to_string(round));
        test_main_loop loop;
        px_init_ui_services(loop.context());
        {
            default_file_system files(&ui_work_queue, 2);
            int changes = 0;
            SP<directory_watcher> watcher = directory_watcher::create(
                dir.path().string(), false, &files,
                [](const char*, int, void* count) { ++*static_cast<int*>(count); }, &changes);
            ASSERT_TRUE(watcher);
            write_bytes((dir.path() / ("file" + std::to_string(round))).string(), "x");
            EXPECT_TRUE(loop.pump_until([&] { return changes > 0; }, 10000));
            watcher->detach();
            loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
        }
        px_shutdown_ui_services();
    }
}

// Opening, closing and saving all in a window, with real files and scripted questions.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "digest_test_support.h"
#include "edit_window.h"
#include "file_buffer_source.h"
#include "file_reader_pool.h"
#include "file_test_support.h"
#include "file_watcher.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "notification_manager.h"
#include "pane_container_control.h"
#include "px_dialogs.h"
#include "px_event.h"
#include "recording_window_test_support.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings_loader.h"
#include "text_buffer.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "text_sheet_file_change_listener.h"
#include "work_queue.h"
#include "workspace_test_support.h"

namespace {

namespace fs = std::filesystem;

// The window list's part in watching: one watcher for the window's open files.
class edit_window_files_watching final : public window_services {
public:
    file_watcher* text_file_watcher() override { return watcher; }
    file_watcher* watcher = nullptr;
};

class EditWindowFiles : public workspace_test::packaged_test {
protected:
    void SetUp() override {
        start_ui();
        set_notification_manager(&notes);
        start_file_reading(4);
        window = make_sp<edit_window>(environment, loader, services);
    }
    void TearDown() override {
        px_end_dialog_script();
        window = nullptr;
        set_notification_manager(nullptr);
        end_file_reading();
        end_ui();
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string p = (folder.path() / name).string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    void loaded(const SP<sheet>& s) {
        ASSERT_TRUE(loop.pump_until([&] { return !s->is_loading(); }));
    }
    // An open file with an edit.
    SP<sheet> dirty_file(const std::string& name) {
        SP<sheet> s = window->open_file(substring(write(name, name + "\n")), -1, 0);
        loaded(s);
        static_cast<text_sheet*>(s.get())->buffer()->insert(0, U"edit ", true);
        return s;
    }
    std::vector<std::string> tab_files(int32_t group = 0) {
        std::vector<std::string> out;
        for (const SP<sheet>& s : window->sheet_list().group(group)->sheets)
            out.push_back(fs::path(s->file_name()).filename().string());
        return out;
    }

    digest_test::temp_folder folder;
    window_services services;
    NotificationManager notes{true};
    SP<edit_window> window;
};

} // namespace

TEST_F(EditWindowFiles, OpenFileFlagsAndNames) {
    std::string readme = write("Readme.txt", "upper\n");
    std::string lower = write("readme.txt", "lower\n");
    std::string notes_file = write("notes:12", "a file with a colon\n");
    std::string code = write("file.c", "int x;\n");

    // Two names that differ in case are two files.
    SP<sheet> a = window->open_file(substring(readme), -1, 0);
    SP<sheet> b = window->open_file(substring(lower), -1, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(window->open_file(substring(readme), -1, 0), a);
    EXPECT_EQ(window->find_open_file(substring(lower)), b);

    // A position suffix is cut; a file whose whole name looks like one opens under that name.
    SP<sheet> c = window->open_file(substring(code + ":12:5"), -1, 1);
    EXPECT_EQ(c->file_name(), code);
    SP<sheet> n = window->open_file(substring(notes_file), -1, 1);
    EXPECT_EQ(n->file_name(), notes_file);
    loaded(n);
    EXPECT_EQ(static_cast<text_sheet*>(n.get())->buffer()->size(), 20);

    // A missing file opens empty, bound to its path.
    std::string missing = (folder.path() / "new.txt").string();
    SP<sheet> m = window->open_file(substring(missing), -1, 0);
    loaded(m);
    EXPECT_EQ(m->file_name(), missing);
    EXPECT_EQ(static_cast<text_sheet*>(m.get())->buffer()->size(), 0);

    // Previews: flag 4 shows without a tab; opened again without it, it becomes a tab; an open
    // with flag 4 of a permanent tab keeps it a tab.
    std::string preview_file = write("preview.txt", "p\n");
    SP<sheet> p = window->open_file(substring(preview_file), -1, 4);
    EXPECT_EQ(window->sheet_list().group(0)->preview, p);
    EXPECT_EQ(window->open_file(substring(preview_file), -1, 0), p);
    EXPECT_EQ(window->sheet_list().group(0)->preview, nullptr);
    EXPECT_EQ(window->sheet_list().locate(p.get()).index >= 0, true);
    EXPECT_EQ(window->open_file(substring(readme), -1, 4), a);
    EXPECT_GE(window->sheet_list().locate(a.get()).index, 0);

    // Semi-transient tabs are marked and lose the mark when opened plainly.
    std::string semi_file = write("semi.txt", "s\n");
    SP<sheet> s = window->open_file(substring(semi_file), -1, 0x10);
    EXPECT_NE(s->flags() & sheet_semi_transient, 0u);
    window->open_file(substring(semi_file), -1, 0);
    EXPECT_EQ(s->flags() & sheet_semi_transient, 0u);

    // "<untitled N>" finds the buffer's sheet; a name beyond 32 bits is a literal path.
    SP<sheet> u = window->new_file();
    int32_t id = static_cast<text_sheet*>(u.get())->buffer()->id();
    EXPECT_EQ(window->open_file(substring("<untitled " + std::to_string(id) + ">"), -1, 0), u);
    SP<sheet> literal = window->open_file(substring("<untitled 99999999999>"), -1, 0);
    EXPECT_NE(literal, u);
    EXPECT_EQ(literal->file_name(), "<untitled 99999999999>");

    // A FIFO, a socket and a device are refused with one message each, without a read that
    // could block (a FIFO without a writer) or never end (/dev/zero).
    std::string fifo = (folder.path() / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string socket_path = (folder.path() / "socket").string();
    int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const std::string& special : {fifo, socket_path, std::string("/dev/zero")}) {
        SCOPED_TRACE(special);
        file_test::log_capture log;
        EXPECT_EQ(window->open_file(substring(special), -1, 0), nullptr);
        EXPECT_EQ(window->find_open_file(substring(special)), nullptr);
        EXPECT_EQ(log.count("Unable to open " + special), 1u);
    }
    ::close(listening);
}

TEST_F(EditWindowFiles, SecondViewInAnotherGroup) {
    window->sheet_list().set_group_count(2);
    std::string f = write("shared.txt", "shared\n");
    SP<sheet> first = window->open_file(substring(f), 0, 0);
    SP<sheet> again = window->open_file(substring(f), 1, 0);
    EXPECT_EQ(again, first); // without flag 8 the open sheet is focused
    SP<sheet> second = window->open_file(substring(f), 1, 8);
    EXPECT_NE(second, first);
    EXPECT_EQ(window->sheet_list().locate(second.get()).group, 1);
    EXPECT_EQ(static_cast<text_sheet*>(second.get())->buffer(),
              static_cast<text_sheet*>(first.get())->buffer());
}

TEST_F(EditWindowFiles, ClosingAsksAndStops) {
    struct close_case {
        const char* what;
        std::vector<px_dialog_response> answers;
        std::function<void(edit_window&)> act;
        std::vector<std::string> left;
    };
    const close_case cases[] = {
        // Tabs are asked from the last; the first refusal stops.
        {"close_all, cancel on the second",
         {px_response_no, px_response_closed},
         [](edit_window& w) { w.close_all(); },
         {"a", "b"}},
        {"close_by_indices, cancel on the first",
         {px_response_closed, px_response_no},
         [](edit_window& w) {
             w.close_by_indices({{0, 0}, {0, 2}, {0, 7}});
         },
         {"a", "b"}},
        {"close_to_right",
         {px_response_no},
         [](edit_window& w) { w.close_to_right(0, 1); },
         {"a", "b"}},
        {"close_others, cancel on the first",
         {px_response_closed},
         [](edit_window& w) { w.close_others(0, 0); },
         {"a", "b", "c"}},
        // Everything is asked before anything closes.
        {"close_all_sheets, cancel on the last",
         {px_response_no, px_response_no, px_response_closed},
         [](edit_window& w) { EXPECT_FALSE(w.close_all_sheets(true, 2)); },
         {"a", "b", "c"}},
        {"close_all_sheets",
         {px_response_no, px_response_no, px_response_no},
         [](edit_window& w) { EXPECT_TRUE(w.close_all_sheets(false, 0)); },
         {}},
    };
    for (const close_case& c : cases) {
        SCOPED_TRACE(c.what);
        window = make_sp<edit_window>(environment, loader, services);
        SP<sheet> a = dirty_file("a");
        dirty_file("b");
        dirty_file("c");
        window->sheet_list().focus_sheet(a); // the active sheet is asked first
        std::vector<px_dialog_answer> answers;
        for (px_dialog_response r : c.answers)
            answers.push_back({r, {}});
        px_script_dialogs(answers);
        c.act(*window);
        EXPECT_EQ(tab_files(), c.left);
        EXPECT_EQ(px_scripted_dialog_calls().size(), c.answers.size());
        EXPECT_EQ(px_unanswered_dialogs(), 0);
        if (std::string(c.what) == "close_all_sheets, cancel on the last") {
            const std::vector<std::string>& first = px_scripted_dialog_calls()[0].arguments;
            ASSERT_FALSE(first.empty());
            EXPECT_NE(first.back().find("a"), std::string::npos) << first.back();
        }
        px_end_dialog_script();
    }
}

TEST_F(EditWindowFiles, CloseWindowHistoryAndSaveAll) {
    // "close" in a fresh window closes the window.
    window->close();
    EXPECT_TRUE(window->close_requested());
    // The clean empty file an emptied group gets closes the window too; an ordinary untitled
    // tab is closed instead.
    for (int32_t flags : {int32_t(sheet_semi_transient | sheet_not_listed), int32_t(0)}) {
        SCOPED_TRACE(flags);
        window = make_sp<edit_window>(environment, loader, services);
        window->new_file(0, flags, substring());
        window->close();
        EXPECT_EQ(window->close_requested(), flags != 0);
    }

    // The first file opened gives the empty file place: the one a new window gets, not an
    // ordinary untitled tab and not the empty file once something was typed in it.
    for (int typed : {0, 1}) {
        SCOPED_TRACE(typed);
        window = make_sp<edit_window>(environment, loader, services);
        window->new_file_in_empty_groups();
        SP<sheet> empty = window->sheet_list().group(0)->sheets.at(0);
        if (typed)
            static_cast<text_sheet*>(empty.get())->buffer()->insert(0, U"x", true);
        SP<sheet> ordinary = window->new_file();
        SP<sheet> opened = window->open_file(substring(write("first.txt", "f\n")), -1, 0);
        std::vector<SP<sheet>> want{ordinary, opened};
        if (typed)
            want.insert(want.begin(), empty);
        EXPECT_EQ(window->sheet_list().group(0)->sheets, want);
    }

    window = make_sp<edit_window>(environment, loader, services);
    std::string tab = write("tab.txt", "t\n");
    std::string preview = write("preview.txt", "p\n");
    window->open_file(substring(tab), -1, 0);
    window->open_file(substring(preview), -1, 4);
    window->close_all();
    EXPECT_EQ(window->sheet_list().transient_sheets().size(), 1u);
    window->close(); // the preview is closed, not the window
    EXPECT_FALSE(window->close_requested());
    EXPECT_TRUE(window->sheet_list().transient_sheets().empty());
    EXPECT_EQ(window->file_history(), (std::vector<std::string>{tab}));

    // save_all stops at the first failure.
    SP<sheet> a = dirty_file("one");
    SP<sheet> b = dirty_file("two");
    SP<sheet> c = dirty_file("three");
    fs::remove(b->file_name());
    fs::create_directory(b->file_name());
    EXPECT_FALSE(window->save_all());
    EXPECT_FALSE(a->is_dirty());
    EXPECT_TRUE(b->is_dirty());
    EXPECT_TRUE(c->is_dirty());

    // save_all_with_files skips untitled buffers and files known to be gone, and goes on after
    // a failure.
    static_cast<text_sheet*>(a.get())->buffer()->insert(0, U"again ", true);
    auto* gone =
        static_cast<FileBufferSource*>(static_cast<text_sheet*>(c.get())->buffer()->source());
    gone->set_file_info(false, file_info());
    SP<sheet> untitled = window->new_file();
    static_cast<text_sheet*>(untitled.get())->buffer()->insert(0, U"x", true);
    px_script_dialogs({});
    window->save_all_with_files();
    EXPECT_FALSE(a->is_dirty());
    EXPECT_TRUE(c->is_dirty());
    EXPECT_TRUE(untitled->is_dirty());
    EXPECT_EQ(px_scripted_dialog_calls().size(), 0u);
}

// The window's sheets hear of outside changes once their file source has settled: a clean one
// reloads, an edited one asks once, a change while the window is in the background waits for
// its activation. Files dropped on a pane open there; several dropped together open as plain
// tabs.
TEST_F(EditWindowFiles, OutsideChangesReloadAndDroppedFilesOpen) {
    default_file_system files(&ui_work_queue, 2);
    file_watcher watcher(&files);
    edit_window_files_watching watching;
    watching.watcher = &watcher;
    SP<edit_window> w = make_sp<edit_window>(environment, loader, watching);
    recording_window native;
    native.set_root(w);
    w->set_frame({0, 0, 800, 600});
    w->run_pending_layout();

    std::string path = write("outside.txt", "first\n");
    SP<sheet> opened = w->open_file(substring(path), -1, 0);
    loaded(opened);
    auto* text = static_cast<text_sheet*>(opened.get());
    TextBuffer& buffer = *text->buffer();
    // Not before the source has settled: the load itself is no outside change.
    EXPECT_EQ(text->change_listener(), nullptr);
    ASSERT_TRUE(loop.pump_until([&] { return text->change_listener() != nullptr; }, 20000));
    loop.pump_until([] { return false; }, 700); // the first check records the file

    auto append = [&](const std::string& more) {
        std::ofstream(path, std::ios::app | std::ios::binary) << more;
    };
    append("two\n");
    ASSERT_TRUE(
        loop.pump_until([&] { return file_test::buffer_text(buffer) == "first\ntwo\n"; }, 20000));
    EXPECT_EQ(notes.status(), "Reloading " + path);
    EXPECT_FALSE(buffer.is_dirty());

    // Edited: one question (Cancel keeps the edit), and the same state is not asked again.
    px_script_dialogs({{px_response_closed, {}}});
    buffer.insert(0, U"edit ", true);
    append("three\n");
    ASSERT_TRUE(loop.pump_until([&] { return px_scripted_dialog_calls().size() == 1; }, 20000));
    watcher.check_now(substring(path));
    loop.pump_until([] { return false; }, 1200);
    EXPECT_EQ(px_scripted_dialog_calls().size(), 1u);
    EXPECT_EQ(file_test::buffer_text(buffer), "edit first\ntwo\n");
    px_end_dialog_script();

    // In the background: nothing until the window is active again, then the question.
    px_script_dialogs({{px_response_yes, {}}});
    native.focused = false;
    append("four\n");
    ASSERT_TRUE(loop.pump_until([&] { return text->change_listener()->pending(); }, 20000));
    loop.pump_until([] { return false; }, 300);
    EXPECT_EQ(px_scripted_dialog_calls().size(), 0u);
    EXPECT_EQ(file_test::buffer_text(buffer), "edit first\ntwo\n");
    native.focused = true;
    w->send_window_focus(true);
    ASSERT_TRUE(loop.pump_until(
        [&] { return file_test::buffer_text(buffer) == "first\ntwo\nthree\nfour\n"; }, 20000));
    EXPECT_EQ(px_scripted_dialog_calls().size(), 1u);
    px_end_dialog_script();

    // Dropped files reach the pane under the pointer.
    std::string one = write("dropped one.txt", "1\n");
    std::string two = write("dropped two.txt", "2\n");
    px_event drop{};
    drop.type = px_event_drop_file;
    drop.position = {400, 300};
    drop.path = one;
    control::dispatch_at_point(message_event, &drop, w.get(), drop.position);
    SP<sheet> first_drop = w->find_open_file(substring(one));
    ASSERT_NE(first_drop, nullptr);
    EXPECT_EQ(w->sheet_list().active_sheet(), first_drop);
    drop.path = two;
    drop.multiple = true;
    control::dispatch_at_point(message_event, &drop, w.get(), drop.position);
    SP<sheet> second_drop = w->find_open_file(substring(two));
    ASSERT_NE(second_drop, nullptr);
    EXPECT_GE(w->sheet_list().locate(second_drop.get()).index, 0);
    loaded(first_drop);
    loaded(second_drop);
    native.set_root(nullptr);
}

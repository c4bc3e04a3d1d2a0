// The window's command table, row by row: each command is found by name through the window's
// lookup, asked its caption, enabled and visible state, run through run_command, and the window's
// state compared afterwards. The parts of the window that other subsystems fill in (folders,
// projects, workspaces, panels, layouts, results) are recorded by a window that overrides them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "char_buffer.h"
#include "clock.h"
#include "command.h"
#include "digest_test_support.h"
#include "edit_window.h"
#include "file_reader_pool.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "menus.h"
#include "notification_manager.h"
#include "px_dialogs.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings_loader.h"
#include "sheet_list.h"
#include "sheet_tab_header_control.h"
#include "status_bar.h"
#include "text_buffer.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "ustring.h"
#include "value_files.h"
#include "work_queue.h"
#include "workspace_test_support.h"

namespace {

namespace fs = std::filesystem;

// The separator depends on whether `out` is still empty, not on the position of the part, so empty
// parts at the front leave no trace: {"a", ""} with "|" gives "a|", while {"", "a"} gives just
// "a". The "tabs=" expectations rely on the first form to show an empty second group.
std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : separator) + p;
    return out;
}

// Fake time, read by the capture-free lambda that SetUp installs, which is why it lives at
// namespace scope. It stands still while a test body runs; only SetUp and TearDown change it.
uint32_t window_commands_tick = 0;

// A command of a given name standing for a plugin's or an add-on's.
class named_command final : public command {
public:
    // Keeps the three pointers as given and copies nothing, so the name, the tag and the string
    // behind `ran` must all outlive the command. Here they are literals and a field of the
    // fixture's services.
    named_command(const char* name, std::string* ran, const char* tag)
        : m_name(name), m_ran(ran), m_tag(tag) {}
    const char* name() const override { return m_name; }
    void run(const value&) override { *m_ran = m_tag; }

private:
    const char* m_name;
    std::string* m_ran;
    const char* m_tag;
};

// Stands in for the application around the window. One instance serves every window a test builds,
// so what it records carries over from scene to scene unless it is cleared, unlike the call list
// kept inside each `hook_window`.
class recording_services final : public window_services {
public:
    std::vector<std::string> opened_folders;
    std::string packages;
    std::string shadow_ran;
    // Off by default, so the table then holds nothing but the window's own commands, which the
    // count of 54 in the first test depends on. The shadowing test switches it on before it builds
    // its window.
    bool with_shadows = false;

    void open_folder(const std::string& folder, const std::string& program) override {
        // Folder and program are folded into one word, "/x" alone or "/x+prog", so an unexpected
        // program would break the match. The `open_dir` row that passes a "file" expects the bare
        // folder.
        opened_folders.push_back(folder + (program.empty() ? "" : "+" + program));
    }
    std::string packages_folder() override { return packages; }
    // The commands are allocated with `new` and handed over through `out`; whoever holds the table
    // deletes them. Both names also exist among the window's own commands, and that clash is what
    // the shadowing test needs.
    void add_plugin_window_commands(edit_window&, std::vector<command*>& out) override {
        if (with_shadows) {
            out.push_back(new named_command("new_file", &shadow_ran, "plugin"));
            out.push_back(new named_command("close_all", &shadow_ran, "plugin"));
        }
    }
    void add_addon_commands(edit_window&, std::vector<command*>& out) override {
        if (with_shadows)
            out.push_back(new named_command("close_all", &shadow_ran, "add-on"));
    }
};

// A window whose folders, project, workspace, panels, layout and results are stand-ins that
// record what the commands ask of them.
class hook_window final : public edit_window {
public:
    using edit_window::edit_window;

    // These fields are the answers the overrides below give to the window. `make_scene` sets them
    // after the files are open, and a command sees a change the next time it asks. `calls` keeps
    // the requests in the order they were made.
    bool folders = false;
    std::string project;
    std::string workspace;
    bool result = false;
    std::vector<std::string> calls;

    bool has_folders() override { return folders; }
    // Has to agree with `has_folders`: a folder path is given only while the flag is set, and an
    // empty string otherwise.
    std::string first_folder() override { return folders ? "/srv/one" : ""; }
    // Clears the flag as well as recording the call, so that a later `has_folders` in the same
    // command sees the folders gone.
    void remove_all_folders() override {
        calls.push_back("remove_all_folders");
        folders = false;
    }
    void prompt_add_folder() override { calls.push_back("prompt_add_folder"); }
    void refresh_folder_list() override { calls.push_back("refresh_folder_list"); }
    // The scene has a single folder, so removing any path empties the list. The `remove_folder`
    // row then expects a `remove_all_folders` call right after this one.
    void remove_folder(substring path) override {
        calls.push_back("remove_folder:" + path.to_string());
        folders = false;
    }
    // Decides by the spelling of the path and never touches the disk: "/srv/one/link" counts as a
    // link, "/srv/one/plain" does not. Neither needs to exist.
    bool is_linked_directory(substring path) override {
        return path.to_string().find("link") != std::string::npos;
    }
    std::string project_file() override { return project; }
    std::string workspace_file() override { return workspace; }
    void save_project_as() override { calls.push_back("save_project_as"); }
    // Records first and then lets the real window do its work, so calls that reach the other
    // overrides from there are listed after "close_project". With folders open the row expects
    // "close_project,remove_all_folders".
    void close_project() override {
        calls.push_back("close_project");
        edit_window::close_project();
    }
    void save_workspace_as() override { calls.push_back("save_workspace_as"); }
    void close_workspace() override { calls.push_back("close_workspace"); }
    void prompt_select_workspace() override { calls.push_back("prompt_select_workspace"); }
    void save_project_and_workspace_as() override {
        calls.push_back("save_project_and_workspace_as");
    }
    // `rows` keeps its 0 when the value is not an integer. The `set_layout` row passes an array
    // there and so expects "set_layout:0", which shows that the call arrived, not what the layout
    // contained.
    bool set_layout_value(const value& layout, bool) override {
        int32_t rows = 0;
        layout.get_int(substring("rows"), rows);
        calls.push_back("set_layout:" + std::to_string(rows));
        return true;
    }
    bool has_result_view() override { return result; }
    // The call is recorded in both cases. Without results the base class runs too, since the "No
    // find or build results available" message that the `force_` rows look for comes from there;
    // with results the message has to stay empty.
    void goto_result(bool forward) override {
        calls.push_back(forward ? "next_result" : "prev_result");
        // The scene's result view is pretend: only its absence reaches the window.
        if (!result)
            edit_window::goto_result(forward);
    }
    // Only records; the shown panel does not change. The toggling rows therefore compare the
    // caption and the call, not a panel that appears or disappears.
    void show_panel(substring name, const value&) override {
        calls.push_back("show_panel:" + name.to_string());
    }
    // Spells out the flag so that a mistyped argument is visible: {"cancel": "yes"} is a string,
    // takes the default and is recorded as "keep".
    void hide_panel(bool cancel) override {
        calls.push_back(std::string("hide_panel:") + (cancel ? "cancel" : "keep"));
    }
};

// What a scene starts with.
enum scene_flags : uint32_t {
    // Each value is a bit of its own, so a row combines them with `|` and `make_scene` tests them
    // one at a time. The order in which parts are built is fixed by `make_scene`, not by the order
    // in the row.
    tabs = 1,       // a.txt, b.txt, c.txt in group 0 (c.txt active)
    two_groups = 2, // a second, empty group
    preview = 4,    // an untitled transient sheet in group 0
    folders = 8,
    project = 16,
    workspace = 32,
    result = 64,
    history = 128,        // old.txt was open and was closed
    dirty = 256,          // b.txt has an unsaved edit
    distraction = 512,    // distraction-free mode is on
    console_shown = 1024, // the console is shown
};

// Each test gets a fresh fixture with its own folder, services and UI, while the loop, the
// environment and the resource loader come from the base class. A test calls `make_scene` to get a
// window, drives it through the command lookup, and reads the outcome back with `probe`. Calling
// `make_scene` again replaces the window but keeps the folder and the services.
class WindowCommands : public workspace_test::packaged_test {
protected:
    // The fake clock goes in before the UI starts, so that anything asking for the time during
    // startup already gets it. File reading has to run before a scene opens files, because `open`
    // waits for them to load.
    void SetUp() override {
        window_commands_tick = 1000;
        set_clock_tick_source([] { return window_commands_tick; });
        start_ui();
        set_notification_manager(&notes);
        start_file_reading(2);
    }
    // The order matters. The window goes first, while the notification manager and the file
    // readers it may use still exist. The clock then jumps ahead so that waiting timers come due,
    // and the queue is emptied before the fake clock is taken away and the UI services shut down.
    void TearDown() override {
        px_end_dialog_script();
        window = nullptr;
        set_notification_manager(nullptr);
        end_file_reading();
        // Status message timers outlive their windows harmlessly: run them now.
        window_commands_tick += 10000;
        // The wait is bounded and its result is not checked, so a queue that fails to empty does
        // not fail the test by itself.
        loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
        set_clock_tick_source(nullptr);
        px_shutdown_ui_services();
    }

    std::string path_of(const std::string& name) { return (folder.path() / name).string(); }
    // The temporary stream is destroyed at the end of its statement, so the text is flushed and
    // the file closed before the path is returned. An existing file is truncated, which lets every
    // row start again from the same contents in the shared folder.
    std::string write(const std::string& name, const std::string& text) {
        std::string p = path_of(name);
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Each file holds its own name and a newline. The wait makes sure that a row never runs
    // against a half-loaded sheet. The check is an EXPECT because ASSERT macros need a function
    // that returns void.
    SP<sheet> open(const std::string& name) {
        SP<sheet> s = window->open_file(substring(write(name, name + "\n")), 0, 0);
        EXPECT_TRUE(loop.pump_until([&] { return !s->is_loading(); }));
        return s;
    }

    // Builds a new window from the flags. The steps depend on each other: groups exist before
    // sheets, the history file is opened and closed before the tabs so that it never counts among
    // them, and the window's modes are set last, over a finished set of sheets.
    void make_scene(uint32_t flags) {
        window = make_sp<hook_window>(environment, loader, services);
        // A bare control is enough for the panel to be found by name. It is the only panel
        // registered here, so "nope" has nothing behind it and its `show_panel` row expects a
        // disabled command.
        window->register_panel(substring("console"), make_sp<control>());
        if (flags & two_groups)
            window->sheet_list().set_group_count(2);
        // The file is closed with `sheet_remove_notify`, which the preview's removal further down
        // leaves out. The recent-file and reopen rows depend on this close being remembered: they
        // expect old.txt to come back as the fourth tab.
        if (flags & history) {
            SP<sheet> old = open("old.txt");
            window->sheet_list().remove_sheet(old, sheet_remove_notify | 1);
        }
        // c.txt is opened last and so ends up active. That is why `next_view` is expected to wrap
        // round to a.txt, and `close_file` to leave b.txt active.
        if (flags & tabs) {
            open("a.txt");
            SP<sheet> b = open("b.txt");
            open("c.txt");
            // The edit goes into the middle tab on purpose. When `close_all` meets a dismissed
            // dialog the row expects "a.txt,b.txt": c.txt is already closed, b.txt has asked and
            // been kept, and a.txt was not reached.
            if (flags & dirty)
                static_cast<text_sheet*>(b.get())->buffer()->insert(0, U"edit ", true);
        }
        // `new_file` makes an ordinary tab, so the sheet is taken out of the list before it
        // becomes the group's preview and is never in both places. `p` keeps it alive in between.
        if (flags & preview) {
            SP<sheet> p = window->new_file(0, 0, substring());
            window->sheet_list().remove_sheet(p, 1);
            window->sheet_list().set_preview(p, 0);
        }
        // The services outlive the window, so folders opened by an earlier row, or while this
        // scene was being built, would otherwise show up in this row's result.
        services.opened_folders.clear();
        window->folders = (flags & folders) != 0;
        window->update_side_bar_visibility();
        // Only the strings matter: the overrides return them as they are, and no such files are
        // created.
        window->project = (flags & project) ? "/srv/p.lumarin-project" : "";
        window->workspace = (flags & workspace) ? "/srv/p.lumarin-workspace" : "";
        window->result = (flags & result) != 0;
        if (flags & distraction)
            window->set_distraction_free(true);
        // Sets the panel directly instead of going through `show_panel`, so the call list is still
        // empty when the command runs. The rows expect exactly one "show_panel:console".
        if (flags & console_shown)
            window->set_shown_panel(window->find_panel(substring("console")));
    }

    // "-" means that there is no sheet, "untitled" a sheet without a file. Only the last part of
    // the path is kept, so a cloned tab prints the same label twice: "c.txt,c.txt".
    std::string sheet_label(const SP<sheet>& s) {
        if (!s)
            return "-";
        std::string file = s->file_name();
        return file.empty() ? "untitled" : fs::path(file).filename().string();
    }

    // The window's state as "key=value" words.
    std::string probe() {
        // Every entry has to be free of blanks, because the table test matches whole words between
        // blanks. New state can be added as another word without disturbing existing rows, since a
        // row checks only the words it names.
        std::vector<std::string> words;
        class sheet_list& list = window->sheet_list();
        std::vector<std::string> groups;
        int32_t count = 0;
        bool any_dirty = false;
        for (int32_t g = 0; g < list.group_count(); ++g) {
            std::vector<std::string> names;
            // A group's `sheets` does not include its preview, so a preview adds nothing to
            // "tabs", "count" or "dirty". A scene with just a preview reports "count=0".
            for (const SP<sheet>& s : list.group(g)->sheets) {
                names.push_back(sheet_label(s));
                any_dirty = any_dirty || s->is_dirty();
                ++count;
            }
            groups.push_back(join(names, ","));
        }
        words.push_back("tabs=" + join(groups, "|"));
        words.push_back("count=" + std::to_string(count));
        words.push_back("group=" + std::to_string(list.active_group()));
        // Passing true lets the preview count as the selected sheet. That is how a scene can
        // report "count=0" and "active=untitled" together.
        words.push_back("active=" +
                        sheet_label(list.selected_sheet_in_group(list.active_group(), true)));
        words.push_back(std::string("dirty=") + (any_dirty ? "1" : "0"));
        words.push_back("calls=" + join(window->calls, ","));
        words.push_back("recent=" + std::to_string(window->file_history().size()));
        words.push_back(std::string("df=") + (window->is_distraction_free() ? "1" : "0"));
        words.push_back(std::string("sb=") + (window->status_bar_attached() ? "1" : "0"));
        words.push_back(std::string("menu=") + (window->is_menu_visible() ? "1" : "0"));
        words.push_back(std::string("mini=") + (window->minimap_shown() ? "1" : "0"));
        // Each text sheet's minimap, in list order: the window's flag reaches every one.
        std::string sheet_minimaps;
        // Previews are included here, unlike in the count above: three tabs and a preview give
        // four digits, so "sheet_mini=0000" shows that the preview was switched off too. Sheets
        // that are not text add no digit.
        for (const SP<sheet>& s : list.all_sheets_with_previews())
            if (auto* text = dynamic_cast<text_sheet*>(s.get()))
                sheet_minimaps += text->minimap_visible() ? "1" : "0";
        words.push_back("sheet_mini=" + sheet_minimaps);
        words.push_back(std::string("tabs_shown=") + (window->tabs_shown() ? "1" : "0"));
        words.push_back(std::string("of=") + (window->open_files_shown() ? "1" : "0"));
        words.push_back(std::string("side=") + (window->side_bar_shown() ? "1" : "0"));
        words.push_back(std::string("closing=") + (window->close_requested() ? "1" : "0"));
        // Works on a copy and turns blanks into '_' so that the message stays one word: "Dir is
        // not a symlink" becomes "Dir_is_not_a_symlink". An empty message gives the bare word
        // "msg=".
        std::string message = window->get_status_bar().message();
        for (char& c : message)
            if (c == ' ')
                c = '_';
        words.push_back("msg=" + message);
        words.push_back("folders_opened=" + join(services.opened_folders, ","));
        return join(words, " ");
    }

    // Members are destroyed in reverse order, so the window, declared last, goes before the
    // services, notifications and folder it was built around, even if TearDown has not already
    // released it.
    digest_test::temp_folder folder;
    recording_services services;
    NotificationManager notes{true};
    SP<hook_window> window;
};

// "@DIR@" in a command string stands for the scene's folder.
std::string with_dir(std::string text, const std::string& dir) {
    // The search starts again from the front after each replacement, so every occurrence is
    // replaced; this ends only because `dir` does not itself contain the marker. The 5 is the
    // length of "@DIR@".
    for (size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@"))
        text.replace(at, 5, dir);
    return text;
}

} // namespace

// Runs each row in a window of its own: build the scene, parse the command string, ask for the
// caption and states, script the dialogs, run the command, let the loop settle, then compare the
// row's words with the probe. At the end the table itself is compared with the names the rows
// used, so a command without a row fails.
TEST_F(WindowCommands, EveryRowFromItsCommandString) {
    struct row {
        const char* command;
        uint32_t scene;
        const char* caption;
        // Also the expected result of `run_command`: a disabled command has to refuse to run and
        // return false.
        bool enabled;
        // Independent of `enabled`. A command may be hidden and still run: `reveal_link_source` on
        // a plain folder is invisible, yet running it is expected to return true and leave a
        // message.
        bool visible;
        // Words separated by blanks, in any order, each of which has to appear whole in the probe.
        // State that is not named here is not checked.
        const char* after; // words of the probe after running it
        // One answer for each dialog the command is expected to open; an answer left over fails
        // the row. Empty for the rows that should open none.
        std::vector<px_dialog_answer> answers = {};
    };
    // "msg=" words spell blanks as '_'.
    const std::vector<row> rows = {
        {"toggle_full_screen", tabs, "Enter Full Screen", true, true, "df=0 count=3"},
        {"toggle_distraction_free", tabs, "Enter Distraction Free Mode", true, true,
         "df=1 sb=0 mini=0 tabs_shown=0 menu=1 side=0"},
        {"toggle_distraction_free", tabs | distraction, "Exit Distraction Free Mode", true, true,
         "df=0 sb=1 mini=1 tabs_shown=1"},
        {"prompt_open_file",
         tabs,
         "Open File",
         true,
         true,
         "count=3 active=a.txt",
         {{px_response_yes, {"@DIR@/a.txt"}}}},
        {"prompt_open_file {\"initial_directory\": 7}",
         tabs,
         "Open File",
         true,
         true,
         "count=3",
         {{px_response_closed, {}}}},
        {"open_file {\"file\": \"${file_path}/b.txt\"}", tabs, "Open File", true, true,
         "count=3 active=b.txt"},
        {"open_file {\"file\": 12}", tabs, "Open File", false, true, "count=3 active=c.txt"},
        {"open_file", 0, "Open File", false, true, "count=0"},
        {"open_recent_file {\"index\": 0}", tabs | history, "@DIR@/old.txt", true, true,
         "tabs=a.txt,b.txt,c.txt,old.txt"},
        {"open_recent_file {\"index\": 0}", tabs, "", true, false, "count=3"},
        {"open_recent_file {\"index\": 1.7}", tabs | history, "", true, false, "count=3"},
        {"open_recent_file {\"index\": \"0\"}", tabs | history, "", true, false, "count=3"},
        {"clear_recent_files", history, "Clear Recent Files", true, true, "recent=0"},
        {"clear_recent_files", tabs, "Clear Recent Files", false, true, "recent=0"},
        {"reopen_last_file", tabs | history, "Reopen Last File", true, true,
         "tabs=a.txt,b.txt,c.txt,old.txt"},
        {"reopen_last_file", tabs, "Reopen Last File", false, true, "count=3"},
        {"new_file", tabs, "New File", true, true, "tabs=a.txt,b.txt,c.txt,untitled"},
        {"new_file {\"syntax\": [1]}", 0, "New File", true, true, "tabs=untitled"},
        {"open_file_from_nav_bar {\"file\": \"@DIR@/a.txt\"}", tabs | two_groups,
         "Open File From Nav Bar", true, true, "count=3 active=a.txt"},
        {"open_file_from_nav_bar {\"file\": \"${file_path}/a.txt\"}", tabs,
         "Open File From Nav Bar", true, true, "count=4"},
        {"clone_file", tabs, "Clone File", true, true, "tabs=a.txt,b.txt,c.txt,c.txt"},
        {"clone_file", preview, "Clone File", false, true, "count=0"},
        {"close_file", tabs, "Close File", true, true, "tabs=a.txt,b.txt active=b.txt"},
        {"close_file", preview, "Close File", true, true, "count=0 active=-"},
        {"close_window", tabs, "Close Window", true, true, "closing=1 count=3"},
        {"close", 0, "Close", true, true, "closing=1"},
        {"close", preview, "Close", true, true, "closing=1 active=untitled"},
        {"close", tabs, "Close", true, true, "closing=0 tabs=a.txt,b.txt"},
        {"close_all", tabs, "Close All", true, true, "count=0 closing=0"},
        {"close_all",
         tabs | dirty,
         "Close All",
         true,
         true,
         "tabs=a.txt,b.txt",
         {{px_response_closed, {}}}},
        {"close_by_indices {\"indices\": [[0, 0], [0, 1]]}", tabs, "Close By Indices", true, true,
         "tabs=c.txt"},
        {"close_by_indices {\"indices\": [[0, 0], [0]]}", tabs, "Close By Indices", true, true,
         "count=3"},
        {"close_by_indices {\"indices\": [[0, 9], [1e300, 0], [0, 2]]}", tabs, "Close By Indices",
         true, true, "tabs=a.txt,b.txt"},
        {"close_by_index {\"group\": 0, \"index\": 1}", tabs, "Close By Index", true, true,
         "tabs=a.txt,c.txt"},
        {"close_by_index {\"group\": 0}", tabs, "Close By Index", true, true, "count=3"},
        {"close_to_right_by_index {\"group\": 0, \"index\": 0}", tabs, "Close To Right By Index",
         true, true, "tabs=a.txt"},
        {"close_to_right_by_index {\"group\": 5, \"index\": 0}", tabs, "Close To Right By Index",
         true, true, "count=3"},
        {"close_others_by_index {\"group\": 0, \"index\": 1.9}", tabs, "Close Others By Index",
         true, true, "tabs=b.txt"},
        {"save_all", tabs | dirty, "Save All", true, true, "dirty=0 count=3"},
        {"set_layout {\"rows\": [0, 0.5, 1], \"cols\": [0, 1]}", tabs, "Set Layout", true, true,
         "calls=set_layout:0"},
        {"next_view", tabs, "Next View", true, true, "active=a.txt"},
        {"prev_view", tabs, "Prev View", true, true, "active=b.txt"},
        {"next_view_in_stack", tabs, "Next View In Stack", true, true, "active=b.txt"},
        {"prev_view_in_stack", tabs, "Prev View In Stack", true, true, "active=a.txt"},
        {"next_view", 0, "Next View", true, true, "active=-"},
        {"toggle_side_bar", tabs, "Hide Side Bar", false, true, "side=0"},
        {"toggle_side_bar", tabs | folders, "Hide Side Bar", true, true, "side=0"},
        {"toggle_status_bar", tabs, "Hide Status Bar", true, true, "sb=0"},
        {"toggle_status_bar", tabs | distraction, "Show Status Bar", true, true, "sb=1 df=1"},
        {"toggle_menu {\"platform\": \"Windows\"}", tabs, "Hide Menu", true, true, "menu=0"},
        {"show_panel {\"panel\": \"console\", \"toggle\": true}", tabs, "Show Console", true, true,
         "calls=show_panel:console"},
        {"show_panel {\"panel\": \"console\", \"toggle\": true}", tabs | console_shown,
         "Hide Console", true, true, "calls=show_panel:console"},
        {"show_panel {\"panel\": \"console\"}", tabs | console_shown, "Show Console", true, true,
         "calls=show_panel:console"},
        {"show_panel {\"panel\": \"nope\"}", tabs, "Show Nope", false, true, "calls="},
        {"hide_panel {\"cancel\": true}", tabs, "Hide Panel", true, true,
         "calls=hide_panel:cancel"},
        {"hide_panel {\"cancel\": \"yes\"}", tabs, "Hide Panel", true, true,
         "calls=hide_panel:keep"},
        {"close_folder_list", tabs, "Close Folder List", false, true, "calls="},
        {"close_folder_list",
         tabs | folders,
         "Close Folder List",
         true,
         true,
         "calls=remove_all_folders",
         {{px_response_yes, {}}}},
        {"close_folder_list",
         tabs | folders,
         "Close Folder List",
         true,
         true,
         "calls=",
         {{px_response_closed, {}}}},
        {"prompt_add_folder", tabs, "Prompt Add Folder", true, true, "calls=prompt_add_folder"},
        {"remove_folder {\"dirs\": [\"/srv/one\"]}", tabs | folders, "Remove Folder", true, true,
         "calls=remove_folder:/srv/one,remove_all_folders"},
        {"remove_folder {\"dirs\": \"/srv/one\"}", tabs | folders, "Remove Folder", true, true,
         "calls="},
        {"refresh_folder_list", tabs, "Refresh Folder List", false, true, "calls="},
        {"refresh_folder_list", tabs | folders, "Refresh Folder List", true, true,
         "calls=refresh_folder_list"},
        {"open_dir {\"dir\": \"${file_path}\", \"file\": \"xterm\"}", tabs, "Open Dir", true, true,
         "folders_opened=@DIR@"},
        {"open_dir {\"dir\": \"${folder}\"}", tabs, "Open Dir", false, true, "folders_opened="},
        {"save_project_as", tabs, "Save Project As", true, true, "calls=save_project_as"},
        {"close_project", tabs, "Close Project", false, true, "calls="},
        {"close_project", tabs | folders, "Close Project", true, true,
         "calls=close_project,remove_all_folders"},
        {"close_project", tabs | project, "Close Project", true, true, "calls=close_project"},
        {"save_workspace_as", tabs, "Save Workspace As", true, true, "calls=save_workspace_as"},
        {"close_workspace", tabs, "Close Workspace", false, true, "calls="},
        {"close_workspace", tabs | workspace, "Close Workspace", true, true,
         "calls=close_workspace"},
        {"prompt_select_workspace", tabs, "Prompt Select Workspace", true, true,
         "calls=prompt_select_workspace"},
        {"save_project_and_workspace_as", tabs, "Save Project And Workspace As", true, true,
         "calls=save_project_and_workspace_as"},
        {"next_result", tabs, "Next Result", false, true, "calls= msg="},
        {"next_result", tabs | result, "Next Result", true, true, "calls=next_result msg="},
        {"prev_result", tabs | result, "Prev Result", true, true, "calls=prev_result"},
        {"force_next_result", tabs, "Force Next Result", true, true,
         "calls=next_result msg=No_find_or_build_results_available"},
        {"force_prev_result", tabs, "Force Prev Result", true, true,
         "calls=prev_result msg=No_find_or_build_results_available"},
        {"focus_group", tabs | two_groups, "Focus Group", true, true, "group=0"},
        {"focus_group {\"group\": 1}", tabs | two_groups, "Focus Group", true, true,
         "group=1 active=-"},
        {"focus_group {\"group\": 1}", tabs, "Focus Group", true, false, "group=0"},
        {"move_to_group {\"group\": 1}", tabs | two_groups, "Move To Group", true, true,
         "tabs=a.txt,b.txt|c.txt"},
        {"move_to_group {\"group\": 0}", tabs | two_groups, "Move To Group", true, true,
         "tabs=a.txt,b.txt,c.txt|"},
        {"move_to_group {\"group\": -3}", tabs | two_groups, "Move To Group", true, true,
         "tabs=a.txt,b.txt,c.txt|"},
        {"toggle_minimap", tabs, "Hide Minimap", true, true, "mini=0 sheet_mini=000"},
        {"toggle_minimap", tabs | preview, "Hide Minimap", true, true, "mini=0 sheet_mini=0000"},
        {"toggle_minimap", tabs | distraction, "Show Minimap", true, true,
         "mini=1 df=1 sheet_mini=111"},
        {"toggle_tabs", tabs, "Hide Tabs", true, true, "tabs_shown=0"},
        {"toggle_show_open_files", tabs, "Show Open Files", true, true, "of=1 side=1"},
        {"select_by_index {\"index\": 0}", tabs, "a.txt", true, true, "active=a.txt"},
        {"select_by_index {\"index\": 9}", tabs, "Select By Index", true, false, "active=c.txt"},
        {"select_by_index", tabs, "Select By Index", true, false, "active=c.txt"},
        {"reveal_link_source {\"dirs\": [\"/srv/one/link\"]}", tabs | folders, "Reveal Link Source",
         true, true, "msg=Dir_source_not_found_in_open_folders"},
        {"reveal_link_source {\"dirs\": [\"/srv/one/plain\"]}", tabs | folders,
         "Reveal Link Source", true, false, "msg=Dir_is_not_a_symlink"},
        {"reveal_link_source {\"dirs\": []}", tabs | folders, "Reveal Link Source", true, false,
         "msg="},
        {"reveal_in_side_bar", tabs | folders, "Reveal In Side Bar", true, true,
         "msg=File_not_found_in_open_folders"},
        {"reveal_in_side_bar", tabs, "Reveal In Side Bar", false, true, "msg="},
        {"reveal_in_side_bar", preview | folders, "Reveal In Side Bar", false, true, "msg="},
        {"resize_window {\"width\": \"wide\", \"height\": -5}", tabs, "Resize Window", true, true,
         "count=3"},
        {"focus_side_bar", tabs, "Focus Side Bar", true, true, "count=3"},
    };

    std::set<std::string> covered;
    for (const row& r : rows) {
        // Only the test's own marker is replaced here. Variables such as "${file_path}" stay in
        // the arguments, because expanding them is part of what the command is being tested for.
        std::string text = with_dir(r.command, folder.path().string());
        SCOPED_TRACE(text);
        make_scene(r.scene);
        substring name;
        value args;
        // A failed ASSERT leaves the whole test, so the remaining rows do not run. The EXPECTs
        // further down report their row and carry on.
        ASSERT_TRUE(parse_command_string(substring(text), name, args));
        covered.insert(name.to_string());
        command* c = window->find_command(name);
        ASSERT_NE(c, nullptr);
        char_buffer caption;
        // Caption and states are asked before the command runs, because running it changes them:
        // `toggle_status_bar` reads "Hide Status Bar" here and would offer to show the bar
        // afterwards.
        EXPECT_EQ(std::string(c->caption(args, caption)),
                  with_dir(r.caption, folder.path().string()));
        EXPECT_EQ(c->is_enabled(args), r.enabled);
        EXPECT_EQ(c->is_visible(args), r.visible);

        // The rows are const, so the answers are copied before the marker in their paths is
        // replaced.
        std::vector<px_dialog_answer> answers = r.answers;
        for (px_dialog_answer& a : answers)
            for (std::string& p : a.paths)
                p = with_dir(p, folder.path().string());
        // The script has to be in place before the command runs, so that a dialog opened on the
        // way finds its answer waiting.
        px_script_dialogs(answers);
        EXPECT_EQ(window->run_command(name, args), r.enabled);
        // Commands may leave work queued on the loop. Running it until an iteration reports
        // nothing more lets those effects land before the state is read.
        while (loop.iterate_once()) {
        }
        EXPECT_EQ(px_unanswered_dialogs(), 0);
        px_end_dialog_script();

        // The blanks at both ends let the first and last words match like the others. Searching
        // for " word " compares whole words: "calls=" matches only an empty call list and not
        // "calls=close_project", and "count=3" does not match "count=30".
        std::string state = " " + probe() + " ";
        std::istringstream words(with_dir(r.after, folder.path().string()));
        for (std::string word; words >> word;)
            EXPECT_NE(state.find(" " + word + " "), std::string::npos)
                << "wanted " << word << " in" << state;
    }
    // Every one of the table's commands has a row.
    std::vector<command*> table;
    make_scene(0);
    // Fills a table that belongs to the test, which is why each command is deleted below.
    window->add_commands(table);
    // Adding a window command means changing this number, adding a row above and adding the name
    // to the order list in the next test.
    EXPECT_EQ(table.size(), 54u);
    for (command* c : table) {
        EXPECT_TRUE(covered.count(c->name())) << c->name();
        delete c;
    }
}

// Checks three things in one window: the exact order of the table with plugin and add-on commands
// around it, that the shipped tab menu names only commands from that table, and which command wins
// when a name occurs more than once.
TEST_F(WindowCommands, TableOrderAndShadowing) {
    const std::vector<std::string> order = {"toggle_full_screen",
                                            "toggle_distraction_free",
                                            "prompt_open_file",
                                            "open_file",
                                            "open_recent_file",
                                            "clear_recent_files",
                                            "reopen_last_file",
                                            "new_file",
                                            "open_file_from_nav_bar",
                                            "clone_file",
                                            "close_file",
                                            "close_window",
                                            "close",
                                            "close_all",
                                            "close_by_indices",
                                            "close_by_index",
                                            "close_to_right_by_index",
                                            "close_others_by_index",
                                            "save_all",
                                            "set_layout",
                                            "next_view",
                                            "prev_view",
                                            "next_view_in_stack",
                                            "prev_view_in_stack",
                                            "toggle_side_bar",
                                            "toggle_status_bar",
                                            "toggle_menu",
                                            "show_panel",
                                            "hide_panel",
                                            "close_folder_list",
                                            "prompt_add_folder",
                                            "remove_folder",
                                            "refresh_folder_list",
                                            "open_dir",
                                            "save_project_as",
                                            "close_project",
                                            "save_workspace_as",
                                            "close_workspace",
                                            "prompt_select_workspace",
                                            "save_project_and_workspace_as",
                                            "next_result",
                                            "prev_result",
                                            "force_next_result",
                                            "force_prev_result",
                                            "focus_group",
                                            "move_to_group",
                                            "toggle_minimap",
                                            "toggle_tabs",
                                            "toggle_show_open_files",
                                            "select_by_index",
                                            "reveal_link_source",
                                            "reveal_in_side_bar",
                                            "resize_window",
                                            "focus_side_bar"};
    services.with_shadows = true;
    make_scene(tabs);
    std::vector<command*> table;
    window->add_commands(table);
    std::vector<std::string> names;
    // The names are copied into strings because the commands are deleted in the next loop, before
    // anything is compared.
    for (command* c : table)
        names.push_back(c->name());
    for (command* c : table)
        delete c;
    // The plugin's commands first, the window's 54 in order, the add-on's last.
    ASSERT_EQ(names.size(), order.size() + 3);
    EXPECT_EQ(names[0], "new_file");
    EXPECT_EQ(names[1], "close_all");
    // Leaves out the two plugin entries in front and the add-on's at the back: 57 names less 3 are
    // the 54 in `order`. The size was asserted first, so these offsets stay within the vector.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end() - 1), order);
    EXPECT_EQ(names.back(), "close_all");

    {
        SCOPED_TRACE("the shipped tab menu runs the window's own commands");
        resource_loader shipped{[](substring) { return resource_test::nocase_then_bytes; },
                                ".lumarin-package"};
        // Maps the package name onto the source tree, so the menu checked is the file kept there,
        // not a copy made for the test.
        shipped.mount(
            {{"Packages/Default/", std::string(LUMARIN_SOURCE_DIR) + "/packages/Default"}});
        value menu;
        ASSERT_TRUE(load_menu_file(substring("Tab Context.lumarin-menu"), shipped, menu));
        // Fills in the clicked tab, here the first one of the first group, which is a.txt. This
        // has to happen before the menu is parsed, because the items' command strings are read
        // back with their arguments below.
        set_tab_menu_arguments(menu, 0, 0);
        // Declared before `root`, so it is destroyed after the items that are parsed with its
        // help.
        arena strings;
        menu_item root;
        parse_menu_items(menu, root, strings);
        int32_t commands = 0;
        // Looks at the top level of the menu only. Items without a command are skipped and not
        // counted.
        for (const menu_item& item : root.children) {
            if (!*item.command)
                continue;
            SCOPED_TRACE(item.command);
            substring name;
            value args;
            ASSERT_TRUE(parse_command_string(substring(item.command), name, args));
            // Being in `order` shows that the name is one of the window's own. The lookup below
            // could not show that alone, since it also finds plugin and add-on commands.
            EXPECT_NE(std::find(order.begin(), order.end(), name.to_string()), order.end());
            command* c = window->find_command(name);
            ASSERT_NE(c, nullptr);
            // The tab's own commands apply to the tab clicked ("reopen_last_file" waits for a
            // closed file).
            if (args.is_object() && args.find_key("index")) {
                EXPECT_TRUE(c->is_enabled(args));
            }
            ++commands;
        }
        // Keeps the loop from passing without checking anything, as it would if the menu came out
        // empty.
        EXPECT_GE(commands, 3);
    }

    // The built-in shadows the plugin's new_file; the add-on's close_all shadows both.
    EXPECT_TRUE(window->run_command(substring("new_file"), value()));
    EXPECT_EQ(services.shadow_ran, "");
    EXPECT_EQ(probe().find("count=4") != std::string::npos, true);
    // `close_all` is at 1, 15 and 56, so the add-on's runs. It only records its tag, so the count
    // of four afterwards shows that the window's own version, which would have closed the tabs,
    // did not run.
    EXPECT_TRUE(window->run_command(substring("close_all"), value()));
    EXPECT_EQ(services.shadow_ran, "add-on");
    EXPECT_NE(probe().find("count=4"), std::string::npos);
}

// Runs `open_file` on paths below the packages folder, on paths that climb out of it and on a new
// file with given contents, then compares the text and the state of the buffer that results. One
// window serves all cases, so each removes its sheet at the end.
TEST_F(WindowCommands, OpenFileReadsPackagedTextOnlyInsideThePackages) {
    // The packages folder has no such file on disk: the sheet shows the packaged resource.
    services.packages = path_of("Packages");
    make_scene(0);
    struct open_case {
        const char* file;
        const char* contents; // null: none given
        const char* text;     // the new sheet's text
        // Expected of the buffer's scratch flag as well. Only the packaged resource is read-only;
        // a path that leaves the packages gives an empty sheet that can be edited.
        bool read_only;
    };
    const std::vector<open_case> cases = {
        {"${packages}/Default/packaged note.txt", nullptr, "first line\nsecond line\n", true},
        // Climbing out of the packages reads nothing.
        {"${packages}/../../etc/hostname", nullptr, "", false},
        {"${packages}/Default/../../../etc/hostname", nullptr, "", false},
        // Given contents go into an empty new file as an editable snippet's text.
        {"@DIR@/new.c", "int ${1:x};", "int x;", false},
    };
    for (const open_case& c : cases) {
        std::string file = with_dir(c.file, folder.path().string());
        SCOPED_TRACE(file);
        value_object map;
        map.emplace("file", value::construct_from_string(file));
        // The key is left out entirely when there are no contents, which is a different case from
        // passing an empty string.
        if (c.contents)
            map.emplace("contents", value::construct_from_string(c.contents));
        ASSERT_TRUE(window->run_command(substring("open_file"),
                                        value::construct_object_move(std::move(map))));
        SP<sheet> s = window->sheet_list().selected_sheet_in_group(0, true);
        ASSERT_TRUE(s);
        // Waits for the load first and then drains the loop, so that text put in after loading has
        // arrived before the buffer is read.
        ASSERT_TRUE(loop.pump_until([&] { return !s->is_loading(); }));
        while (loop.iterate_once()) {
        }
        TextBuffer* buffer = static_cast<text_sheet*>(s.get())->buffer();
        // The snippet "int ${1:x};" has to arrive expanded, with the field replaced by its
        // default: "int x;".
        EXPECT_EQ(ustring_to_string(buffer->text()), c.text);
        EXPECT_EQ(buffer->read_only(), c.read_only);
        EXPECT_EQ(buffer->scratch(), c.read_only);
        // Only forbids a read-only buffer from being dirty. Whether the editable ones count as
        // modified is left open.
        EXPECT_FALSE(buffer->is_dirty() && c.read_only);
        // Holds for the snippet case too: the contents given at opening must not leave a step that
        // undo could take back.
        EXPECT_EQ(buffer->undo_history().undo_stack.size(), 0u);
        // Empties the group again, so that the sheet selected in the next case can only be the one
        // that case opened.
        window->sheet_list().remove_sheet(s, 1);
    }
}

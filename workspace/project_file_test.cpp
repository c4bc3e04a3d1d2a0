// Projects and workspaces in a window: project tables (folders, settings, unknown keys), broken
// project files, and workspace files and switches.

#include "project_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "addon_factory.h"
#include "char_buffer.h"
#include "digest_test_support.h"
#include "edit_window.h"
#include "file_reader_pool.h"
#include "filter_source.h"
#include "filter_window.h"
#include "folder_list.h"
#include "json.h"
#include "named_event.h"
#include "notification_manager.h"
#include "pane_container_control.h"
#include "path.h"
#include "px_dialogs.h"
#include "px_runtime.h"
#include "quick_panel_overlay.h"
#include "resource_test_support.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "ustring.h"
#include "watch_test_support.h"
#include "workspace_test_support.h"

namespace {

namespace project_fs = std::filesystem;

// Binary mode on both the reading and the writing side keeps the bytes as they are, which the
// comparisons of whole files rely on.
std::string project_read(const project_fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void project_write(const project_fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A text that does not parse is recorded as a failure and printed, but the test goes on. Comparing
// parsed values leaves indentation and line breaks out of the checks.
value project_parse(const std::string& text) {
    value v;
    EXPECT_TRUE(parse_json(substring(text), v)) << text;
    return v;
}

// The window services of these tests: a real file system for the folders and the recent list.
class project_services final : public window_services {
public:
    explicit project_services(async_file_system* files) : m_files(files) {}
    async_file_system* folder_file_system() override { return m_files; }
    std::vector<std::string>* recent_workspace_list() override { return &recent; }
    // The windows get a pointer to this list, so a test can fill it beforehand and see afterwards
    // what a window has put at its front.
    std::vector<std::string> recent;

private:
    // Not owned: it comes from the fixture's files member, which has to outlive these services.
    async_file_system* m_files;
};

// Runs real windows without a display, on a temporary folder. SetUp starts the UI, the
// notification manager and the file readers before a test makes its first window; TearDown lets
// the folders settle, drops the windows and then ends those services in the opposite order. Errors
// about projects and workspaces are collected in errors, where the tests count them and compare
// their text.
class ProjectFile : public workspace_test::packaged_test {
protected:
    void SetUp() override {
        start_ui();
        set_notification_manager(&notes);
        start_file_reading(4);
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT may leave its scripted answers in place, and they
        // must not reach the next test.
        px_end_dialog_script();
        for (SP<edit_window>& w : windows) {
            // Folder loads still running are waited for before the folders are removed, while the
            // file readers that serve them are still up.
            settle(*w);
            w->remove_all_folders();
        }
        windows.clear();
        // notes is a member of this fixture and goes away with it, so the global pointer to it is
        // cleared first.
        set_notification_manager(nullptr);
        end_file_reading();
        end_ui();
    }
    edit_window& make_window() {
        // The vector keeps a reference to the window until TearDown. What is returned refers to
        // the window itself and not to its slot in the vector, so it stays valid when a test makes
        // a second window.
        windows.push_back(make_sp<edit_window>(environment, loader, services));
        windows.back()->set_project_error_target(&errors);
        return *windows.back();
    }
    void settle(edit_window& w) {
        // ASSERT_TRUE leaves just this function, so after a timeout the calling test goes on with
        // the failure recorded. The condition needs both halves: no catalog busy and no folder
        // load still pending.
        ASSERT_TRUE(files.run_until(
            [&] {
                for (const folder_list::folder& f : w.folders().folders())
                    if (f.cat->busy())
                        return false;
                return w.folders().pending_loads() == 0;
            },
            60000));
    }
    // The order is the window's own, and the tests compare it as well as the paths.
    std::vector<std::string> folder_paths(edit_window& w) {
        std::vector<std::string> out;
        for (const folder_list::folder& f : w.folders().folders())
            out.push_back(f.path());
        return out;
    }
    std::string dir() const { return folder.path().string(); }

    digest_test::temp_folder folder;
    watch_test::headless_ui_loop files;
    // Built from files, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    project_services services{files.files()};
    NotificationManager notes{true};
    resource_test::recording_target errors;
    // Declared last and so destroyed first: windows left here would still find the services and
    // the error target they point to.
    std::vector<SP<edit_window>> windows;
};

} // namespace

// Project files opened in a window, a folder added, and the file as written.
TEST_F(ProjectFile, ProjectTables) {
    project_fs::path proj = folder.path() / "proj";
    project_fs::create_directories(proj / "src");
    project_fs::create_directories(proj / "lib");
    project_fs::create_directories(folder.path() / "elsewhere");
    // One row opens text as a project file, expects the listed folders, adds one more folder and
    // expects written in the file. The entries of folders are appended directly to the project's
    // directory, so "" is that directory and "/src" a folder in it.
    struct project_case {
        const char* what;
        std::string text;
        std::vector<std::string> folders; // after opening, below the project's folder
        const char* added;                // a folder then added ("" none)
        std::string written;              // the file as JSON afterwards (unchanged: the text)
    };
    // The expected texts follow one rule for paths: a folder inside the project's directory is
    // written relative to it, any other one in full. Keys that the folder list does not handle,
    // such as "zzz", have to come through unchanged.
    const std::vector<project_case> cases = {
        {"the project's own folder, its settings and unknown keys",
         R"({"folders": [{"path": "."}], "settings": {"tab_size": 3},
             "build_systems": [{"name": "make"}], "zzz": {"kept": [1, 2]}})",
         {""},
         "src",
         R"({"build_systems": [{"name": "make"}],
             "folders": [{"path": "."}, {"path": "src"}], "settings": {"tab_size": 3},
             "zzz": {"kept": [1, 2]}})"},
        {"\"project\" in place of \"folders\"",
         R"({"project": [{"path": "src"}]})",
         {"/src"},
         "lib",
         R"({"folders": [{"path": "src"}, {"path": "lib"}], "project": [{"path": "src"}]})"},
        {"the older form is never written back",
         R"({"folders": {"mount_points": [")" + proj.string() + R"(/lib"]}})",
         {"/lib"},
         "src",
         R"({"folders": [{"path": "lib"}, {"path": "src"}]})"},
        {"a folder elsewhere stays absolute; follow_symlinks true is not written",
         R"({"folders": [{"path": "src", "follow_symlinks": true}]})",
         {"/src"},
         "/../elsewhere",
         R"({"folders": [{"path": "src"}, {"path": ")" + dir() + R"(/elsewhere"}]})"},
        {"adding a folder already there writes nothing",
         R"({"folders": [{"path": "src"}]})",
         {"/src"},
         "src",
         ""},
        {"no folders and no project key", R"({"settings": {}})", {}, "", ""},
    };
    for (const project_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share this file name, but each writes its own text and opens it in a new
        // window, so no project data carries over from the row before.
        project_fs::path file = proj / "p.lumarin-project";
        project_write(file, c.text);
        edit_window& w = make_window();
        w.set_project_file(substring(file.string()));
        std::vector<std::string> want;
        for (const std::string& f : c.folders)
            want.push_back(proj.string() + f);
        EXPECT_EQ(folder_paths(w), want);
        // Opening alone must not convert anything: the data equals the text as given, even with
        // the older "mount_points" form, which disappears only when the folders are written.
        EXPECT_EQ(w.project_data(), project_parse(c.text));
        // Kept in a variable because find_key gives a pointer into it, which is still used in the
        // comparison below.
        value given = project_parse(c.text);
        if (const value* s = given.find_key("settings")) {
            // Compares the whole map, so a default or a setting from elsewhere that slipped into
            // the project's own settings would fail here too.
            EXPECT_EQ(value::construct_object_move(w.project_settings()->to_map()), *s);
        }
        if (*c.added) {
            // For "/../elsewhere" this gives ".../proj//../elsewhere", which path_normalize turns
            // into the elsewhere folder beside proj before the window sees it.
            std::string added = proj.string() + "/" + c.added;
            char_buffer normal;
            w.add_folder(path_normalize(substring(added), normal));
        }
        // Nothing was saved explicitly up to here, so a changed file shows that add_folder itself
        // writes the project.
        std::string bytes = project_read(file);
        // An unchanged file is compared byte for byte, so rewriting it with the same content but
        // other spacing would fail. A rewritten file is compared as parsed JSON, since the table's
        // texts do not have the writer's indentation.
        if (c.written.empty())
            EXPECT_EQ(bytes, c.text);
        else
            EXPECT_EQ(project_parse(bytes), project_parse(c.written)) << bytes;
        // Written, read into another window and written again: the same bytes.
        project_fs::path copy = proj / "copy.lumarin-project";
        // Both copies lie in the same directory as the original, so the relative folder paths in
        // them still name the same folders.
        ASSERT_TRUE(w.save_project_to(substring(copy.string())));
        std::string first = project_read(copy);
        edit_window& again = make_window();
        again.set_project_file(substring(copy.string()));
        project_fs::path second = proj / "second.lumarin-project";
        ASSERT_TRUE(again.save_project_to(substring(second.string())));
        EXPECT_EQ(project_read(second), first);
        EXPECT_EQ(first.find("mount_points"), std::string::npos);
    }
    // Checked once for all rows, as errors is not cleared between them: none of these projects may
    // cause a message.
    EXPECT_TRUE(errors.errors.empty());
}

// A project file that does not parse gives one "parse project" message with its path and the
// position python3's json reader names, and stays as it was, even after a folder is added.
TEST_F(ProjectFile, BrokenProjectFilesAreLeftAlone) {
    project_fs::create_directories(folder.path() / "src");
    // The texts break in different ways: a missing bracket, a missing colon on the third line, an
    // end that comes too early and a brace too many after a complete value. The last one is built
    // with an explicit length because a NUL byte would otherwise end the string.
    const std::vector<std::string> texts = {
        "{\"folders\": [}",
        "{\"folders\": [{\"path\": \".\"}],\n  \"settings\": {\"a\": 1,\n  \"b\" 2}}",
        "[1, 2",
        "{\"folders\": [{\"path\": \"src\"}]}\n}",
        std::string("{\"folders\": [\0]}", 15),
    };
    // Where python3's json reader stops in each text, "-" when it refuses the bytes themselves;
    // one run for all of them.
    project_fs::path script = folder.path() / "position.py";
    // The file is opened as bytes, so decoding them is the json module's work. JSONDecodeError is
    // a kind of ValueError and has to be caught first; what is left for the second handler is
    // bytes that cannot be decoded, for which there is no position.
    project_write(script, "import json, sys\n"
                          "for name in sys.argv[1:]:\n"
                          "    try:\n"
                          "        json.loads(open(name, 'rb').read())\n"
                          "        print('ok')\n"
                          "    except json.JSONDecodeError as e:\n"
                          "        print('%d:%d' % (e.lineno, e.colno))\n"
                          "    except ValueError:\n"
                          "        print('-')\n");
    std::string names;
    for (size_t i = 0; i < texts.size(); ++i) {
        project_fs::path p = folder.path() / ("broken" + std::to_string(i) + ".lumarin-project");
        project_write(p, texts[i]);
        names += " '" + p.string() + "'";
    }
    std::istringstream positions(watch_test::shell("python3 '" + script.string() + "'" + names));
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        SCOPED_TRACE(text);
        project_fs::path file = folder.path() / ("broken" + std::to_string(i) + ".lumarin-project");
        // Cleared for each text, so the count of one below belongs to this file alone.
        errors.errors.clear();
        edit_window& w = make_window();
        w.set_project_file(substring(file.string()));
        // Stops the test here when there is no message, because the next line reads the first one.
        ASSERT_EQ(errors.errors.size(), 1u);
        const std::string& message = errors.errors[0];
        EXPECT_NE(message.find("parse project"), std::string::npos) << message;
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        std::string python =
            watch_test::shell("python3 '" + script.string() + "' '" + file.string() + "'");
        // Keeps the first line without its newline, for instance "3:7", so that it can follow the
        // file's path and a colon in the search below.
        python = python.substr(0, python.find('\n'));
        // Without a position from python there is nothing to compare, and the checks on the
        // operation and the path have to do.
        if (python != "-") {
            EXPECT_NE(message.find(file.string() + ":" + python), std::string::npos)
                << message << " python: " << python;
        }
        EXPECT_TRUE(w.project_data().is_null());
        // The window holds no project data now, so writing the folder list would replace the
        // user's broken text with a nearly empty project. The file has to keep its bytes, and the
        // refusal must not add a second message.
        w.add_folder(substring((folder.path() / "src").string()));
        EXPECT_EQ(project_read(file), text);
        EXPECT_EQ(errors.errors.size(), 1u);
        // Once mended and saved the file reads again and the folder list writes it.
        project_write(file, "{\"folders\": [], \"kept\": true}");
        // The file was changed behind the window's back; this event, which carries its path, is
        // what makes the window read it again.
        emit_named_event(
            "did_write_file",
            value::construct_object_move({{"file", value::construct_from_string(file.string())}}));
        w.add_folder(substring((folder.path()).string()));
        // The folder added after the reload is the project's own directory, hence ".". The src
        // added while the file was broken is not expected: reading the project again replaces the
        // folder list.
        EXPECT_EQ(project_parse(project_read(file)),
                  project_parse(R"({"folders": [{"path": "."}], "kept": true})"));
    }
    // A project file that cannot be read at all says so once.
    errors.errors.clear();
    edit_window& w = make_window();
    std::string missing = (folder.path() / "missing.lumarin-project").string();
    w.set_project_file(substring(missing));
    EXPECT_EQ(errors.errors, std::vector<std::string>{"Unable to read project " + missing});
    w.add_folder(substring((folder.path() / "src").string()));
    // Adding a folder must not create a project file that could not be read before.
    EXPECT_FALSE(project_fs::exists(missing));
}

// Workspace files: what reads, what fails and how, and what is written.
TEST_F(ProjectFile, WorkspaceFiles) {
    // read is the result expected from read_workspace_file, and project is what the map must hold
    // under "project" after a successful read.
    struct workspace_case {
        const char* what;
        std::string name; // below the folder; "" a relative path
        std::string text;
        bool read;
        std::string error; // part of the one message, "" none
        std::string project;
    };
    const std::vector<workspace_case> cases = {
        {"a relative path fails silently", "", "{}", false, "", ""},
        {"a missing file fails silently", "gone.lumarin-workspace", "", false, "", ""},
        {"an array is not a map", "a.lumarin-workspace", "[1]", false,
         "parse workspace: invalid workspace format, expected a map", ""},
        {"broken JSON", "b.lumarin-workspace", "{\"project\": ", false, "parse workspace", ""},
        {"without \"project\" the project beside it", "c.lumarin-workspace", "{}", true, "",
         dir() + "/c.lumarin-project"},
        {"with \"project\" kept as it is", "d.lumarin-workspace", R"({"project": "x/p"})", true, "",
         "x/p"},
    };
    for (const workspace_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.name.empty() ? std::string("rel.lumarin-workspace")
                                          : (folder.path() / c.name).string();
        // Two rows have no file on disk: the relative path, which is refused before any file is
        // opened, and the one with no text, which stands for a missing file.
        if (!c.text.empty() && !c.name.empty())
            project_write(path, c.text);
        errors.errors.clear();
        // The entry already there shows both outcomes: a success puts the path in front and makes
        // two entries, a failure leaves this one alone.
        std::vector<std::string> recent = {"older"};
        value out;
        EXPECT_EQ(read_workspace_file(&recent, substring(path), out, &errors), c.read);
        if (c.error.empty()) {
            EXPECT_TRUE(errors.errors.empty());
        } else {
            ASSERT_EQ(errors.errors.size(), 1u);
            EXPECT_NE(errors.errors[0].find(c.error), std::string::npos) << errors.errors[0];
        }
        EXPECT_EQ(recent.size(), c.read ? 2u : 1u);
        if (c.read) {
            EXPECT_EQ(recent.front(), path);
            // The row with "{}" sees the project path that the reader filled in, the row with
            // "x/p" its own value, which is not made absolute.
            EXPECT_EQ(out.find_key("project")->as_string(), c.project);
        }
    }

    // A new workspace file is its owner's only; writing again keeps it whole and leaves no
    // temporary file behind; a folder that does not exist fails with one message.
    std::string path = (folder.path() / "w.lumarin-workspace").string();
    std::vector<std::string> recent;
    value map = project_parse(R"({"project": "", "settings": {"t": "\u00e9"}})");
    ASSERT_TRUE(write_workspace_file(&recent, substring(path), map, &errors));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    value back;
    // A null list is allowed and nothing is remembered. Equality with map also shows that the
    // non-ASCII character survives being written and read.
    ASSERT_TRUE(read_workspace_file(nullptr, substring(path), back, &errors));
    EXPECT_EQ(back, map);
    size_t entries = 0;
    // ends_with gives 0 or 1, so this counts the files whose names end in ".tmp".
    for (const auto& e : project_fs::directory_iterator(folder.path()))
        entries += e.path().filename().string().ends_with(".tmp");
    EXPECT_EQ(entries, 0u);
    errors.errors.clear();
    std::string nowhere = (folder.path() / "no" / "w.lumarin-workspace").string();
    // The directory "no" was never made, so the file cannot be created. The path must not get into
    // recent either, which is checked last.
    EXPECT_FALSE(write_workspace_file(&recent, substring(nowhere), map, &errors));
    EXPECT_EQ(errors.errors, std::vector<std::string>{"Unable to write workspace " + nowhere});
    EXPECT_EQ(recent, std::vector<std::string>{path});
}

// Switching workspaces: unsaved text goes with its workspace and comes back; a failed write of
// the current workspace closes nothing; with no workspace the usual prompts come first.
TEST_F(ProjectFile, SwitchingWorkspaces) {
    // Every text sheet adds its text and a "|", so even an empty one would leave a mark; an empty
    // result means that the list has no text sheet at all.
    auto text_of = [](edit_window& w) {
        std::string all;
        for (const SP<sheet>& s : w.sheet_list().all_sheets())
            if (auto* t = dynamic_cast<text_sheet*>(s.get()))
                all += ustring_to_string(t->buffer()->text()) + "|";
        return all;
    };
    std::string a = (folder.path() / "a.lumarin-workspace").string();
    std::string b = (folder.path() / "b.lumarin-workspace").string();
    project_write(b, "{}");
    edit_window& w = make_window();
    SP<sheet> s = w.new_file(0, 0, substring());
    // This text is in no file, so it can come back later only through the workspace.
    static_cast<text_sheet*>(s.get())->buffer()->insert(0, U"unsaved in a", true);

    // No workspace yet: the unsaved sheet is asked about; a cancel stops the switch.
    px_script_dialogs({{px_response_closed, {}}});
    EXPECT_FALSE(w.switch_workspace(substring(b)));
    // Read before the script is ended below, while the recorded calls belong to it.
    EXPECT_EQ(px_scripted_dialog_calls().size(), 1u);
    EXPECT_EQ(text_of(w), "unsaved in a|");
    EXPECT_TRUE(w.workspace_file().empty());
    px_end_dialog_script();

    // Makes a the window's workspace. The switch to b then writes the unsaved text into a's file,
    // so no answers are scripted for it.
    ASSERT_TRUE(w.save_workspace_to(substring(a)));
    EXPECT_TRUE(w.switch_workspace(substring(b)));
    EXPECT_EQ(w.workspace_file(), b);
    // Only a transient empty file shows.
    EXPECT_EQ(text_of(w), "");
    EXPECT_TRUE(w.switch_workspace(substring(a)));
    // Sheets may still be loading when the switch returns, so the loop runs until none of them is,
    // or the time is up; reading the text earlier could miss it.
    loop.pump_until(
        [&] {
            for (const SP<sheet>& x : w.sheet_list().all_sheets())
                if (x->is_loading())
                    return false;
            return true;
        },
        10000);
    EXPECT_EQ(text_of(w), "unsaved in a|");
    ASSERT_EQ(w.sheet_list().all_sheets().size(), 1u);
    // The text came from the workspace and was never saved to a file of its own, so the sheet has
    // to count as modified again.
    EXPECT_TRUE(w.sheet_list().all_sheets()[0]->is_dirty());
    EXPECT_EQ(services.recent.front(), a);

    // The current workspace's folder is gone: its write fails and nothing is closed.
    project_fs::path gone = folder.path() / "gone";
    project_fs::create_directories(gone);
    std::string in_gone = (gone / "g.lumarin-workspace").string();
    // The save has to succeed first, since it makes this file the window's workspace; with its
    // directory removed, the write that starts the next switch fails.
    ASSERT_TRUE(w.save_workspace_to(substring(in_gone)));
    project_fs::remove_all(gone);
    errors.errors.clear();
    EXPECT_FALSE(w.switch_workspace(substring(b)));
    EXPECT_EQ(w.workspace_file(), in_gone);
    EXPECT_EQ(text_of(w), "unsaved in a|");
    // Exactly one message: the switch stops at the failed write and closes nothing, so the text is
    // still in the window.
    EXPECT_EQ(errors.errors, std::vector<std::string>{"Unable to write workspace " + in_gone});
}

// The save commands ask with their one filter in the last used directory; a cancel changes
// nothing; "save project and workspace as" writes both, the workspace naming the project beside it.
TEST_F(ProjectFile, SaveDialogsWriteWhatWasChosen) {
    project_fs::create_directories(folder.path() / "src");
    edit_window& w = make_window();
    ASSERT_TRUE(w.add_folder(substring((folder.path() / "src").string())));
    settle(w);
    const std::string project = (folder.path() / "x.lumarin-project").string();
    const std::string workspace = (folder.path() / "x.lumarin-workspace").string();
    const std::string other = (folder.path() / "y.lumarin-workspace").string();
    // The answers are used in order: a cancel for saving the project, the project path for saving
    // both, y for saving the workspace, and a cancel for the last save.
    px_script_dialogs({{px_response_closed, {}},
                       {px_response_yes, {project}},
                       {px_response_yes, {other}},
                       {px_response_closed, {}}});
    w.save_project_as();
    EXPECT_TRUE(w.project_file().empty());
    EXPECT_FALSE(project_fs::exists(project));
    // Asks once, for the project. The workspace path is derived from the answer by its extension,
    // so x.lumarin-project leads to x.lumarin-workspace without a second dialog.
    w.save_project_and_workspace_as();
    EXPECT_EQ(w.project_file(), project);
    EXPECT_EQ(w.workspace_file(), workspace);
    EXPECT_EQ(project_parse(project_read(project)),
              project_parse(R"({"folders": [{"path": "src"}]})"));
    value map = project_parse(project_read(workspace));
    ASSERT_TRUE(map.is_object());
    ASSERT_NE(map.find_key("project"), nullptr);
    // Written by name alone, since the project lies beside the workspace.
    EXPECT_EQ(map.find_key("project")->as_string(), "x.lumarin-project");
    struct stat st;
    ASSERT_EQ(stat(workspace.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    w.save_workspace_as();
    // Saving under another name moves the window over to that file; the cancelled save that
    // follows must leave it there.
    EXPECT_EQ(w.workspace_file(), other);
    EXPECT_TRUE(project_fs::exists(other));
    w.save_workspace_as();
    EXPECT_EQ(w.workspace_file(), other) << "cancelled";
    const std::vector<px_dialog_call>& calls = px_scripted_dialog_calls();
    ASSERT_EQ(calls.size(), 4u);
    const std::string project_filter =
        "filters=All Files (*.*)|*.*|Lumarin Text Project (*.lumarin-project)|*.lumarin-project";
    const std::string workspace_filter = "filters=All Files (*.*)|*.*|Lumarin Text Workspace "
                                         "(*.lumarin-workspace)|*.lumarin-workspace";
    // The first two dialogs came from the project commands and the last two from the workspace
    // command, hence the split at 2.
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].kind, "save");
        ASSERT_EQ(calls[i].arguments.size(), 5u);
        EXPECT_EQ(calls[i].arguments[0], i < 2 ? project_filter : workspace_filter);
        EXPECT_EQ(calls[i].arguments[4],
                  i < 2 ? "extension=lumarin-project" : "extension=lumarin-workspace");
    }
    EXPECT_EQ(px_unanswered_dialogs(), 0);
    EXPECT_TRUE(errors.errors.empty());
}

// The workspace chooser: recent workspaces from the most recent, those open elsewhere left out,
// each shown as the project beside it when there is one; choosing one switches to it.
TEST_F(ProjectFile, TheWorkspaceChooserListsAndSwitches) {
    const std::string a = dir() + "/a.lumarin-workspace";
    const std::string b = dir() + "/b.lumarin-workspace";
    const std::string c = dir() + "/c.lumarin-workspace";
    project_write(dir() + "/a.lumarin-project", "{}");
    project_fs::create_directories(dir() + "/b.lumarin-project"); // a folder, not a project file
    // c is dropped as open elsewhere and "" as empty, which leaves two entries. The folder named
    // like b's project is not a regular file, so b is shown by its workspace path.
    std::vector<workspace_choice> got = workspace_choices(
        {a, "", b, c}, [&](const std::string& p) { return p == c; },
        [](const std::string& p) { return project_fs::is_regular_file(p); });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].workspace, a);
    EXPECT_EQ(got[0].text, dir() + "/a.lumarin-project");
    EXPECT_EQ(got[1].workspace, b);
    EXPECT_EQ(got[1].text, b);

    project_write(a, R"({"project": "a.lumarin-project"})");
    project_write(b, "{}");
    // Saving c below puts it in front of these two, which gives the order c, b, a that the rows
    // must show.
    services.recent = {b, a};
    edit_window& w = make_window();
    ASSERT_TRUE(w.save_workspace_to(substring(c)));
    w.prompt_select_workspace();
    pane_container_control* pane = w.active_pane();
    ASSERT_NE(pane, nullptr);
    auto* panel = dynamic_cast<quick_panel_overlay*>(pane->shown_overlay());
    ASSERT_NE(panel, nullptr);
    filter_window* chooser = panel->window_control();
    ASSERT_NE(chooser, nullptr);
    std::vector<std::string> rows;
    filter_source* source = chooser->source();
    // Goes through item_of_row because a row's number need not be the item's index; the test wants
    // the texts in the order shown.
    for (int32_t i = 0; i < source->size(); ++i)
        rows.push_back(source->items()[size_t(source->item_of_row(i))].text.to_string());
    EXPECT_EQ(rows, (std::vector<std::string>{c, b, dir() + "/a.lumarin-project"}))
        << "the window's own workspace is offered; writing it made it the most recent";
    // Row 2 shows a's project path, but committing it has to open the workspace a, the file that
    // the entry stands for.
    chooser->select_row_notifying(2);
    chooser->commit();
    EXPECT_EQ(w.workspace_file(), c) << "the switch waits until the panel is gone";
    EXPECT_EQ(pane->shown_overlay(), nullptr);
    // The switch was put off as a deferred call, and running those calls here carries it out.
    px_run_deferred_calls();
    EXPECT_EQ(w.workspace_file(), a);
    // The workspace names its project as "a.lumarin-project"; the window takes that relative to
    // the workspace's directory and holds the full path.
    EXPECT_EQ(w.project_file(), dir() + "/a.lumarin-project");
    EXPECT_TRUE(errors.errors.empty());
}

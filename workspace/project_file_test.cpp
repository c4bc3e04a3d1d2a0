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
#include "folder_list.h"
#include "json.h"
#include "notification_manager.h"
#include "path.h"
#include "px_dialogs.h"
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

std::string project_read(const project_fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void project_write(const project_fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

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
    std::vector<std::string> recent;

private:
    async_file_system* m_files;
};

class ProjectFile : public workspace_test::packaged_test {
protected:
    void SetUp() override {
        start_ui();
        set_notification_manager(&notes);
        start_file_reading(4);
    }
    void TearDown() override {
        px_end_dialog_script();
        for (SP<edit_window>& w : windows) {
            settle(*w);
            w->remove_all_folders();
        }
        windows.clear();
        set_notification_manager(nullptr);
        end_file_reading();
        end_ui();
    }
    edit_window& make_window() {
        windows.push_back(make_sp<edit_window>(environment, loader, services));
        windows.back()->set_project_error_target(&errors);
        return *windows.back();
    }
    void settle(edit_window& w) {
        ASSERT_TRUE(files.run_until(
            [&] {
                for (const folder_list::folder& f : w.folders().folders())
                    if (f.cat->busy())
                        return false;
                return w.folders().pending_loads() == 0;
            },
            60000));
    }
    std::vector<std::string> folder_paths(edit_window& w) {
        std::vector<std::string> out;
        for (const folder_list::folder& f : w.folders().folders())
            out.push_back(f.path());
        return out;
    }
    std::string dir() const { return folder.path().string(); }

    digest_test::temp_folder folder;
    watch_test::headless_ui_loop files;
    project_services services{files.files()};
    NotificationManager notes{true};
    resource_test::recording_target errors;
    std::vector<SP<edit_window>> windows;
};

} // namespace

// Project files opened in a window, a folder added, and the file as written.
TEST_F(ProjectFile, ProjectTables) {
    project_fs::path proj = folder.path() / "proj";
    project_fs::create_directories(proj / "src");
    project_fs::create_directories(proj / "lib");
    project_fs::create_directories(folder.path() / "elsewhere");
    struct project_case {
        const char* what;
        std::string text;
        std::vector<std::string> folders; // after opening, below the project's folder
        const char* added;                // a folder then added ("" none)
        std::string written;              // the file as JSON afterwards (unchanged: the text)
    };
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
        project_fs::path file = proj / "p.lumarin-project";
        project_write(file, c.text);
        edit_window& w = make_window();
        w.set_project_file(substring(file.string()));
        std::vector<std::string> want;
        for (const std::string& f : c.folders)
            want.push_back(proj.string() + f);
        EXPECT_EQ(folder_paths(w), want);
        EXPECT_EQ(w.project_data(), project_parse(c.text));
        value given = project_parse(c.text);
        if (const value* s = given.find_key("settings")) {
            EXPECT_EQ(value::construct_object_move(w.project_settings()->to_map()), *s);
        }
        if (*c.added) {
            std::string added = proj.string() + "/" + c.added;
            char_buffer normal;
            w.add_folder(path_normalize(substring(added), normal));
        }
        std::string bytes = project_read(file);
        if (c.written.empty())
            EXPECT_EQ(bytes, c.text);
        else
            EXPECT_EQ(project_parse(bytes), project_parse(c.written)) << bytes;
        // Written, read into another window and written again: the same bytes.
        project_fs::path copy = proj / "copy.lumarin-project";
        ASSERT_TRUE(w.save_project_to(substring(copy.string())));
        std::string first = project_read(copy);
        edit_window& again = make_window();
        again.set_project_file(substring(copy.string()));
        project_fs::path second = proj / "second.lumarin-project";
        ASSERT_TRUE(again.save_project_to(substring(second.string())));
        EXPECT_EQ(project_read(second), first);
        EXPECT_EQ(first.find("mount_points"), std::string::npos);
    }
    EXPECT_TRUE(errors.errors.empty());
}

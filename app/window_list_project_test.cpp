// What the window list does for projects, workspaces and add-ons: a project or workspace named on
// the command line opens in the last window unless that one has one already, and a quit tells
// every add-on of every window.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "addon_factory.h"
#include "command_line.h"
#include "digest_test_support.h"
#include "edit_window.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "session_test_support.h"
#include "settings.h"
#include "window_list.h"
#include "work_queue.h"

namespace {

std::string project_test_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class list_project_addon final : public app_addon {
public:
    explicit list_project_addon(std::vector<int32_t>& exits) : m_exits(exits) {}
    void save_session(value_object&) override {}
    void load_session(const value_object&) override {}
    void on_exit(int32_t flag) override { m_exits.push_back(flag); }

private:
    std::vector<int32_t>& m_exits;
};

class list_project_factory final : public addon_factory {
public:
    std::vector<std::unique_ptr<app_addon>> create_addons(app_window&) override {
        std::vector<std::unique_ptr<app_addon>> list;
        list.push_back(std::make_unique<list_project_addon>(exits));
        list.push_back(std::make_unique<list_project_addon>(exits));
        return list;
    }
    std::vector<int32_t> exits;
};

} // namespace

TEST(WindowListProjects, ProjectArgumentsAndQuit) {
    test_main_loop loop;
    px_init_ui_services(loop.context());
    {
        session_test::memory_windows parts;
        digest_test::temp_folder tmp;
        list_project_factory addons;
        window_list::services s = parts.services(std::string());
        s.addons = &addons;
        window_list list(s);
        std::string first = (tmp.path() / "a.lumarin-project").string();
        std::string second = (tmp.path() / "b.lumarin-project").string();
        std::ofstream(first) << R"({"settings": {"tab_size": 7}, "build_systems": []})";
        std::ofstream(second) << "{}";

        command_line record;
        record.projects = {first};
        list.apply_command_line(record);
        ASSERT_EQ(list.windows().size(), 1u);
        edit_window* e = window_list::edit_window_of(*list.windows()[0]);
        EXPECT_EQ(e->project_file(), first);
        int32_t tab_size = 0;
        EXPECT_TRUE(e->project_settings()->get_int("tab_size", tab_size));
        EXPECT_EQ(tab_size, 7);
        // The project's workspace is made beside it, owner-only, and the window switched to it;
        // one that exists already is left as it is.
        std::string made = (tmp.path() / "a.lumarin-workspace").string();
        EXPECT_EQ(e->workspace_file(), made);
        struct stat st;
        ASSERT_EQ(stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(project_test_text(made), "{}");
        std::ofstream(tmp.path() / "b.lumarin-workspace") << R"({"project": "b.lumarin-project"})";
        // The window has a project now: the next one opens beside it.
        record.projects = {second};
        list.apply_command_line(record);
        ASSERT_EQ(list.windows().size(), 2u);
        EXPECT_EQ(window_list::edit_window_of(*list.windows()[1])->project_file(), second);
        EXPECT_EQ(project_test_text(tmp.path() / "b.lumarin-workspace"),
                  R"({"project": "b.lumarin-project"})");
        EXPECT_EQ(window_list::edit_window_of(*list.windows()[1])->workspace_file(),
                  (tmp.path() / "b.lumarin-workspace").string());

        // Workspaces: the last one named opens, in a new window since the last one has a
        // project; a broken one leaves its window without a workspace; the window chooser does
        // not offer a workspace that another window has open.
        std::string ws_a = (tmp.path() / "w.lumarin-workspace").string();
        std::string ws_b = (tmp.path() / "x.lumarin-workspace").string();
        std::string broken = (tmp.path() / "c.lumarin-workspace").string();
        std::ofstream(ws_a) << R"({"project": "a.lumarin-project"})";
        std::ofstream(ws_b) << "{}";
        std::ofstream(broken) << "{\"project\": ";
        record.projects.clear();
        record.workspaces = {ws_b, ws_a};
        list.apply_command_line(record);
        ASSERT_EQ(list.windows().size(), 3u);
        edit_window* third = window_list::edit_window_of(*list.windows()[2]);
        EXPECT_EQ(third->workspace_file(), ws_a);
        EXPECT_EQ(third->project_file(), first) << "the workspace's project, beside it";
        EXPECT_EQ(list.recent_workspaces().front(), ws_a);
        EXPECT_TRUE(list.workspace_open_elsewhere(*e, substring(ws_a)));
        EXPECT_FALSE(list.workspace_open_elsewhere(*third, substring(ws_a)));
        record.workspaces = {broken};
        list.apply_command_line(record);
        ASSERT_EQ(list.windows().size(), 4u);
        EXPECT_EQ(window_list::edit_window_of(*list.windows()[3])->workspace_file(), "");
        // That window shows nothing of its own: the next workspace named opens there.
        record.workspaces = {ws_b};
        list.apply_command_line(record);
        ASSERT_EQ(list.windows().size(), 4u);
        EXPECT_EQ(window_list::edit_window_of(*list.windows()[3])->workspace_file(), ws_b);

        list.quit();
        EXPECT_EQ(addons.exits, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0}));
        parts.factory.drop_roots();
    }
    loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    px_shutdown_ui_services();
}

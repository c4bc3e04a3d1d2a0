// What the window list does for folders, projects, workspaces and add-ons: a project or workspace
// named on the command line opens in the last window unless that one has one already; folders,
// projects and workspaces opened from the dialogs and recent lists pick their window the same way
// and report what cannot be read; a quit tells every add-on of every window.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "addon_factory.h"
#include "char_buffer.h"
#include "command_line.h"
#include "digest_test_support.h"
#include "edit_window.h"
#include "folder_list.h"
#include "glib_work_queue_runner.h"
#include "json.h"
#include "log.h"
#include "main_loop_test_util.h"
#include "notification_manager.h"
#include "px_dialogs.h"
#include "session_test_support.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_sheet.h"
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

// The texts of the errors shown to the user (the notification manager logs each).
class shown_errors final : public log_listener {
public:
    shown_errors() { add_log_listener(this); }
    ~shown_errors() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override {
        std::string t(text);
        if (t.rfind("error: ", 0) == 0)
            lines.push_back(t.substr(7));
    }
    std::vector<std::string> take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;
};

} // namespace

TEST(WindowListProjects, OpenFolderProjectAndWorkspace) {
    test_main_loop loop;
    px_init_ui_services(loop.context());
    NotificationManager notes{true};
    set_notification_manager(&notes);
    // The folder list keeps its folders without scanning them.
    folder_list::set_catalogue_maker_for_testing(
        [](substring, include_exclude_filter, include_exclude_filter, std::vector<file_pattern>,
           bool, std::unique_ptr<catalogue_loaded_callback>) { return SP<catalogue>(); });
    {
        session_test::memory_windows parts;
        digest_test::temp_folder tmp;
        window_list list(parts.services(std::string()));
        shown_errors errors;
        auto edit = [&](size_t i) { return window_list::edit_window_of(*list.windows().at(i)); };
        auto at = [&](const char* name) { return (tmp.path() / name).string(); };
        auto run = [&](const char* name, const char* args) {
            value v;
            if (*args) {
                EXPECT_TRUE(parse_json(substring(args), v));
            }
            command* c = list.find_global_command(substring(name));
            ASSERT_NE(c, nullptr) << name;
            c->run(v);
        };
        auto dirty_window = [&]() {
            window* w = list.new_window(0);
            edit_window* e = window_list::edit_window_of(*w);
            SP<sheet> s = e->new_file(-1, 0, substring());
            static_cast<text_sheet*>(s.get())->buffer()->insert(0, U"unsaved", true);
            return e;
        };
        auto dirty_sheets = [](edit_window& e) {
            size_t n = 0;
            for (const SP<sheet>& s : e.sheet_list().all_sheets())
                n += s->is_dirty();
            return n;
        };
        std::filesystem::create_directories(at("a"));
        std::filesystem::create_directories(at("b"));

        // Folders: a missing one is reported and opens nothing; an empty window takes the first,
        // a window with a folder makes way for a new one; the recent folders hold each once.
        list.open_folder(at("missing"));
        EXPECT_EQ(errors.take(),
                  std::vector<std::string>{"Unable to open folder " + at("missing")});
        EXPECT_TRUE(list.windows().empty());
        EXPECT_EQ(list.recent_folder_count(), 0u);
        // A new window opens with its empty file, which does not count against reusing it.
        list.new_window(0);
        ASSERT_EQ(edit(0)->sheet_list().all_sheets().size(), 1u);
        EXPECT_TRUE(edit(0)->is_empty());
        list.open_folder(at("a"));
        ASSERT_EQ(list.windows().size(), 1u);
        EXPECT_EQ(edit(0)->first_folder(), at("a"));
        list.open_folder(at("b"));
        ASSERT_EQ(list.windows().size(), 2u);
        EXPECT_EQ(edit(1)->first_folder(), at("b"));
        run("open_recent_folder", R"({"index": 1})");
        ASSERT_EQ(list.windows().size(), 3u);
        EXPECT_EQ(edit(2)->first_folder(), at("a"));
        EXPECT_EQ(list.recent_folders(), (std::vector<std::string>{at("a"), at("b")}));
        run("open_recent_folder", R"({"index": 2})");
        EXPECT_EQ(list.windows().size(), 3u) << "an index out of range opens nothing";

        // Projects: with the reuse-only-empty flag a window with a folder makes way; without it
        // the last window takes the project. Missing and broken files: one message each, no
        // window for a missing one, a broken one's bytes kept even after a folder is added.
        std::string p = at("p.lumarin-project"), p2 = at("p2.lumarin-project");
        std::ofstream(p) << R"({"folders": [{"path": "a"}], "settings": {"tab_size": 3}})";
        std::ofstream(p2) << R"({"settings": {"tab_size": 5}})";
        list.open_project(p, true);
        ASSERT_EQ(list.windows().size(), 4u);
        EXPECT_EQ(edit(3)->project_file(), p);
        EXPECT_EQ(edit(3)->first_folder(), at("a"));
        list.open_project(p2, false);
        ASSERT_EQ(list.windows().size(), 4u);
        EXPECT_EQ(edit(3)->project_file(), p2);
        int32_t tab_size = 0;
        EXPECT_TRUE(edit(3)->project_settings()->get_int("tab_size", tab_size));
        EXPECT_EQ(tab_size, 5);
        list.open_project(at("gone.lumarin-project"), false);
        EXPECT_EQ(errors.take(),
                  std::vector<std::string>{"Unable to read project " + at("gone.lumarin-project")});
        EXPECT_EQ(edit(3)->project_file(), p2);
        std::string broken_project = at("broken.lumarin-project");
        const std::string broken_text = "{\"folders\": [{\"path\": \"a\"},\n  oops]}";
        std::ofstream(broken_project) << broken_text;
        list.open_project(broken_project, true);
        ASSERT_EQ(list.windows().size(), 5u);
        std::vector<std::string> said = errors.take();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].rfind("Error trying to parse project", 0), 0u) << said[0];
        EXPECT_NE(said[0].find(broken_project + ":2:"), std::string::npos) << said[0];
        edit(4)->add_folder(substring(at("b")));
        EXPECT_EQ(project_test_text(broken_project), broken_text);

        // Workspaces. A window with unsaved text and no workspace asks first: a cancel keeps it
        // as it was; "Don't Save" lets the switch go on.
        std::string ws = at("w.lumarin-workspace");
        std::ofstream(ws) << R"({"project": "", "file_history": ["/x"]})";
        edit_window* dirty = dirty_window();
        px_script_dialogs({px_dialog_answer{px_response_closed, {}}});
        list.open_workspace(ws, false);
        EXPECT_EQ(px_scripted_dialog_calls().size(), 1u);
        EXPECT_EQ(dirty->workspace_file(), "");
        EXPECT_EQ(dirty_sheets(*dirty), 1u);
        px_script_dialogs({px_dialog_answer{px_response_no, {}}});
        list.open_workspace(ws, false);
        EXPECT_EQ(dirty->workspace_file(), ws);
        EXPECT_EQ(dirty->file_history(), std::vector<std::string>{"/x"});
        EXPECT_EQ(list.recent_workspaces().front(), ws);
        // A workspace that does not parse: its message, nothing asked, nothing closed.
        std::string broken_ws = at("broken.lumarin-workspace");
        std::ofstream(broken_ws) << "{\"project\": ";
        edit_window* second = dirty_window();
        size_t windows = list.windows().size();
        px_script_dialogs({});
        list.open_workspace(broken_ws, false);
        EXPECT_EQ(px_scripted_dialog_calls().size(), 0u);
        said = errors.take();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].rfind("Error trying to parse workspace", 0), 0u) << said[0];
        EXPECT_EQ(second->workspace_file(), "");
        EXPECT_EQ(dirty_sheets(*second), 1u);
        // One open already comes to the front; a missing one is reported; neither makes a window.
        list.open_workspace(ws, true);
        list.open_workspace(at("gone.lumarin-workspace"), true);
        EXPECT_EQ(list.windows().size(), windows);
        EXPECT_EQ(errors.take(), std::vector<std::string>{"Unable to read workspace " +
                                                          at("gone.lumarin-workspace")});

        // A project opens through the workspace beside it, made "{}" and owner-only when missing;
        // a project that cannot be read gets no workspace.
        std::string c = at("c.lumarin-project"), cw = at("c.lumarin-workspace");
        std::ofstream(c) << R"({"settings": {"tab_size": 2}})";
        list.open_project_or_workspace(c, true);
        ASSERT_EQ(list.windows().size(), windows + 1);
        edit_window* third = edit(windows);
        EXPECT_EQ(third->project_file(), c);
        EXPECT_EQ(third->workspace_file(), cw);
        struct stat st;
        ASSERT_EQ(stat(cw.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        list.open_project_or_workspace(at("d.lumarin-project"), true);
        EXPECT_FALSE(std::filesystem::exists(at("d.lumarin-workspace")));
        EXPECT_EQ(errors.take(),
                  std::vector<std::string>{"Unable to read project " + at("d.lumarin-project")});
        EXPECT_EQ(list.windows().size(), windows + 1);

        // The recent list's captions show the project beside a workspace when there is one; a
        // recent workspace that a window has open comes to the front.
        ASSERT_GE(list.recent_workspaces().size(), 2u);
        EXPECT_EQ(list.recent_workspaces()[0], cw);
        EXPECT_EQ(list.recent_workspaces()[1], ws);
        char_buffer caption;
        command* recent = list.find_global_command("open_recent_project_or_workspace");
        value first_entry, second_entry;
        ASSERT_TRUE(parse_json(substring(R"({"index": 0})"), first_entry));
        ASSERT_TRUE(parse_json(substring(R"({"index": 1})"), second_entry));
        EXPECT_EQ(std::string(recent->caption(first_entry, caption)), c);
        caption.clear();
        EXPECT_EQ(std::string(recent->caption(second_entry, caption)), ws);
        run("open_recent_workspace", R"({"index": 1})");
        EXPECT_EQ(list.windows().size(), windows + 1);

        // The prompts: one filter each (both for the third), single choice, in the current
        // directory; a cancel opens nothing; the switch form uses the last window.
        std::string cwd = std::filesystem::current_path().string();
        std::string w2 = at("w2.lumarin-workspace");
        std::ofstream(w2) << R"({"project": ""})";
        px_script_dialogs({px_dialog_answer{px_response_yes, {w2}}, px_dialog_answer{}});
        run("prompt_open_workspace", "");
        run("prompt_switch_project_or_workspace", "");
        ASSERT_EQ(px_scripted_dialog_calls().size(), 2u);
        EXPECT_EQ(px_scripted_dialog_calls()[0].arguments,
                  (std::vector<std::string>{"filters=All Files (*.*)|*.*|Lumarin Text workspace "
                                            "(*.lumarin-workspace)|*.lumarin-workspace",
                                            "folder=" + cwd, "multi=0"}));
        EXPECT_EQ(px_scripted_dialog_calls()[1].arguments[0],
                  "filters=All Files (*.*)|*.*|Lumarin Text Project "
                  "(*.lumarin-project)|*.lumarin-project|Lumarin Text workspace "
                  "(*.lumarin-workspace)|*.lumarin-workspace");
        ASSERT_EQ(list.windows().size(), windows + 2) << "the chosen workspace, a new window";
        EXPECT_EQ(edit(windows + 1)->workspace_file(), w2);
        px_script_dialogs({px_dialog_answer{px_response_yes, {p}}});
        run("prompt_switch_project", "");
        EXPECT_EQ(list.windows().size(), windows + 2);
        EXPECT_EQ(edit(windows + 1)->project_file(), p);
        EXPECT_EQ(px_unanswered_dialogs(), 0);
        px_end_dialog_script();

        // The last window's project in a new window; disabled without one.
        command* again = list.find_global_command("new_window_for_project");
        EXPECT_TRUE(again->is_enabled(value()));
        again->run(value());
        ASSERT_EQ(list.windows().size(), windows + 3);
        EXPECT_EQ(edit(windows + 2)->project_file(), p);
        list.new_window(0);
        EXPECT_FALSE(again->is_enabled(value()));
        EXPECT_TRUE(errors.take().empty());

        parts.factory.drop_roots();
    }
    folder_list::set_catalogue_maker_for_testing({});
    set_notification_manager(nullptr);
    loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    px_shutdown_ui_services();
}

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

// What the desktop asks of the application: files to open (workspaces and projects each in a new
// window, files that one window has open already focused there, the rest in a new window or,
// with "open_files_in_new_window" false, in the last one) and a reopen (an empty file, or a
// window when there is none).
TEST(WindowListProjects, FilesAndReopenFromTheDesktop) {
    test_main_loop loop;
    px_init_ui_services(loop.context());
    {
        session_test::memory_windows parts;
        digest_test::temp_folder tmp;
        window_list::services s = parts.services(std::string());
        s.global_settings = make_sp<settings>();
        window_list list(s);
        auto file = [&](const char* name, const char* text) {
            std::string p = (tmp.path() / name).string();
            std::ofstream(p) << text;
            return p;
        };
        std::string a = file("a.txt", "a\n"), b = file("b.txt", "b\n"), c = file("c.txt", "c\n"),
                    d = file("d.txt", "d\n");
        std::string project = file("p.lumarin-project", "{}");
        std::string workspace = file("w.lumarin-workspace", "{}");
        auto files_of = [&](size_t i) {
            std::vector<std::string> out;
            edit_window* e = window_list::edit_window_of(*list.windows()[i]);
            for (const SP<sheet>& sh : e->sheet_list().group(0)->sheets)
                out.push_back(sh->file_name());
            return out;
        };
        auto active_of = [&](size_t i) {
            SP<sheet> sh =
                window_list::edit_window_of(*list.windows()[i])->sheet_list().active_sheet();
            return sh ? sh->file_name() : std::string();
        };

        list.on_reopen();
        ASSERT_EQ(list.windows().size(), 1u) << "no window: a reopen makes one";
        EXPECT_EQ(files_of(0), std::vector<std::string>{""});
        list.on_reopen();
        ASSERT_EQ(list.windows().size(), 1u) << "a window: a reopen gives it an empty file";
        EXPECT_EQ(files_of(0).size(), 2u);

        list.on_open_files({a, b});
        ASSERT_EQ(list.windows().size(), 2u) << "files go to a new window by default";
        EXPECT_EQ(files_of(1), (std::vector<std::string>{a, b}));
        window_list::edit_window_of(*list.windows()[1])
            ->sheet_list()
            .focus_sheet(
                window_list::edit_window_of(*list.windows()[1])->sheet_list().group(0)->sheets[1]);
        list.on_open_files({a, b});
        ASSERT_EQ(list.windows().size(), 2u) << "files one window has open open nothing new";
        EXPECT_EQ(files_of(1), (std::vector<std::string>{a, b}));
        EXPECT_EQ(active_of(1), a) << "the first file's sheet is focused";

        s.global_settings->set("open_files_in_new_window", value::construct_from_bool(false));
        list.on_open_files({c});
        ASSERT_EQ(list.windows().size(), 2u) << "with the setting false, the last window";
        std::vector<std::string> in_last = files_of(1);
        std::sort(in_last.begin(), in_last.end());
        EXPECT_EQ(in_last, (std::vector<std::string>{a, b, c}));

        list.on_open_files({d, project, workspace});
        ASSERT_EQ(list.windows().size(), 4u);
        EXPECT_EQ(window_list::edit_window_of(*list.windows()[2])->workspace_file(), workspace);
        EXPECT_EQ(window_list::edit_window_of(*list.windows()[3])->project_file(), project);
        std::vector<std::string> last = files_of(3);
        EXPECT_NE(std::find(last.begin(), last.end(), d), last.end())
            << "the rest go to the window made last";

        // A new window's size comes from the session's settings; what is missing, of another
        // kind or below 16 pixels is the default.
        const double wide = dpi_scale_round(640), high = dpi_scale_round(480);
        struct size_case {
            const char* name;
            value width, height;
            double expected_width, expected_height;
        } sizes[] = {
            {"none", value(), value(), wide, high},
            {"integers", value::construct_int(700), value::construct_int(500), 700, 500},
            {"reals are truncated", value::construct_double(700.9), value::construct_double(16.5),
             700, 16},
            {"below 16", value::construct_int(10), value::construct_int(15), wide, high},
            {"another kind", value::construct_from_cstring("700"), value::construct_from_bool(true),
             wide, high},
            {"beyond a 32-bit size", value::construct_int(int64_t(1) << 40),
             value::construct_double(1e300), wide, high},
        };
        for (const size_case& c : sizes) {
            SCOPED_TRACE(c.name);
            for (auto [key, v] :
                 {std::pair<const char*, const value*>{"new_window_width", &c.width},
                  {"new_window_height", &c.height}}) {
                if (v->is_null())
                    list.session_settings()->erase(substring(key));
                else
                    list.session_settings()->set(substring(key), *v);
            }
            ASSERT_NE(list.new_window(1), nullptr);
            EXPECT_EQ(parts.factory.sizes.back(),
                      std::make_pair(c.expected_width, c.expected_height));
        }
        parts.factory.drop_roots();
    }
    loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    px_shutdown_ui_services();
}

namespace {

// An add-on that keeps the find and find-in-files state of its window's map as it was read, and
// writes it back: what a new window inherited shows in its add-on.
class find_state_addon final : public app_addon {
public:
    void save_session(value_object& session) override {
        for (auto& [key, v] : state)
            session[key] = v;
    }
    void load_session(const value_object& session) override {
        state.clear();
        for (const char* key : {"find_state", "find_in_files"})
            if (auto it = session.find(substring(key)); it != session.end())
                state[key] = it->second;
    }
    std::map<std::string, value> state;
};

class find_state_factory final : public addon_factory {
public:
    std::vector<std::unique_ptr<app_addon>> create_addons(app_window&) override {
        std::vector<std::unique_ptr<app_addon>> list;
        list.push_back(std::make_unique<find_state_addon>());
        return list;
    }
};

std::string template_json(const value& v) {
    char_buffer out;
    v.to_json(out);
    return std::string(out.data(), out.size());
}

} // namespace

TEST(WindowListTemplate, NewWindowsStartFromTheLastActiveWindowWithoutItsHistories) {
    test_main_loop loop;
    px_init_ui_services(loop.context());
    {
        session_test::memory_windows parts;
        find_state_factory addons;
        window_list::services s = parts.services(std::string());
        s.global_settings = make_sp<settings>();
        s.addons = &addons;
        window_list list(s);
        auto state_of = [&](window* w) {
            auto* addon =
                dynamic_cast<find_state_addon*>(window_list::edit_window_of(*w)->addons()[0]);
            value_object o(addon->state.begin(), addon->state.end());
            return template_json(value::construct_object_move(std::move(o)));
        };
        value with_histories;
        ASSERT_TRUE(parse_json(substring(R"({
            "find_state": {"find_history": ["f"], "replace_history": ["r"], "regex": true},
            "find_in_files": {"where_history": ["/w"], "other": 1}})"),
                               with_histories));
        const std::string all = template_json(with_histories);
        value stripped;
        ASSERT_TRUE(parse_json(
            substring(R"({"find_state": {"regex": true}, "find_in_files": {"other": 1}})"),
            stripped));
        const std::string without = template_json(stripped);

        // No window yet: the session's template as it stands, its histories hidden.
        list.session_settings()->set("new_window_settings", with_histories);
        window* first = list.new_window(1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(state_of(first), without);
        EXPECT_EQ(template_json(*list.session_settings()->get("new_window_settings")), all)
            << "the copy hides the template in the window's own layer, it does not replace it";

        // The window active last becomes the template: its UI state and add-on state, not its
        // layout, window settings or sheets.
        edit_window* e = window_list::edit_window_of(*first);
        dynamic_cast<find_state_addon*>(e->addons()[0])->load_session(with_histories.as_object());
        e->window_settings()->set("own", value::construct_int(1));
        e->template_settings()->set("kept", value::construct_int(2));
        value two_groups;
        ASSERT_TRUE(parse_json(substring(R"({"cols": [0, 0.5, 1], "rows": [0, 1],
            "cells": [[0, 0, 1, 1], [1, 0, 2, 1]]})"),
                               two_groups));
        ASSERT_TRUE(e->set_layout_value(two_groups, true));
        struct template_case {
            const char* name;
            int32_t flags;
            value inherit;
            const std::string& expected;
        } cases[] = {
            {"a new window", 1, value(), without},
            {"a tab dragged out keeps the histories", 2, value(), all},
            {"inherit_find_history true", 1, value::construct_from_bool(true), all},
            {"inherit_find_history false", 1, value::construct_from_bool(false), without},
            {"inherit_find_history not a boolean", 1, value::construct_from_cstring("true"),
             without},
        };
        for (const template_case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.inherit.is_null())
                s.global_settings->erase("inherit_find_history");
            else
                s.global_settings->set("inherit_find_history", c.inherit);
            // The first window stays the last active one: each case starts from it.
            list.move_to_end(*e);
            window* w = list.new_window(c.flags);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(state_of(w), c.expected);
            edit_window* n = window_list::edit_window_of(*w);
            EXPECT_EQ(n->sheet_list().group_count(), 1) << "the layout is not inherited";
            EXPECT_EQ(n->window_settings()->get("own"), nullptr);
            const value* kept = n->template_settings()->get("kept");
            EXPECT_TRUE(kept && kept->is_integer() && kept->as_int64() == 2);
            const value* t = list.session_settings()->get("new_window_settings");
            ASSERT_TRUE(t && t->is_object());
            for (const char* key : {"layout", "settings", "build_system", "groups", "buffers"})
                EXPECT_EQ(t->find_key(substring(key)), nullptr) << key;
        }
        parts.factory.drop_roots();
    }
    loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    px_shutdown_ui_services();
}

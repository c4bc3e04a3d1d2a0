// The window's project (folders, project settings and the data the add-ons read) and its
// workspace (the whole session map beside the project).

#include <sys/stat.h>

#include "edit_window.h"
#include "filter_source.h"
#include "folder_list.h"
#include "last_used_directory.h"
#include "log.h"
#include "overlay_state.h"
#include "pane_container_control.h"
#include "path.h"
#include "project_file.h"
#include "px_dialogs.h"
#include "px_runtime.h"
#include "quick_panel_overlay.h"
#include "settings.h"
#include "window.h"

namespace {

// The project data's folder entries: "folders", else "project"; null when neither.
value folders_of(const value& data) {
    if (!data.is_object())
        return value();
    if (const value* f = data.find_key("folders"))
        return *f;
    if (const value* p = data.find_key("project"))
        return *p;
    return value();
}

// A path from the save dialog with the one filter, or "" when the user cancels.
std::string ask_save_path(edit_window& w, const char* filter, const char* extension) {
    px_window* owner = w.get_window() ? w.get_window()->native_window() : nullptr;
    px_file_dialog_result chosen =
        px_save_file_dialog(owner, {{filter, {extension}}}, last_used_directory(), "", extension);
    return chosen.chosen && !chosen.paths.empty() ? chosen.paths.front() : std::string();
}

// stat follows symbolic links, so a link to a file counts, while a directory or a dangling link
// does not.
bool regular_file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Holds update_project_folders off for a scope. It is a count and not a flag because scopes nest:
// switch_workspace raises it to 1, apply_project_data inside the restore raises it to 2, and
// leaving the inner scope must not lift the outer one. It refers to the window's own counter, so
// the window has to outlive it.
struct suppress_project_updates {
    explicit suppress_project_updates(int32_t& count) : m_count(count) { ++m_count; }
    ~suppress_project_updates() { --m_count; }
    int32_t& m_count;
};

} // namespace

std::string edit_window::project_dir() const {
    return m_project_path.empty() ? std::string() : path_dirname(m_project_path).to_string();
}

// The title is updated here because reload_project returns early when the new file holds the same
// data as the old one, although the path has changed.
void edit_window::set_project_file(substring path) {
    m_project_path = path.to_string();
    m_project_unread = false;
    reload_project();
    update_title();
}

// m_project_unread becomes true only when there is a path and reading it failed. While it is set,
// update_project_folders and set_project_data change the data in memory but leave the file alone.
void edit_window::reload_project() {
    value data;
    bool read = false;
    if (!m_project_path.empty())
        read = read_project_file(substring(m_project_path), data, m_project_errors);
    m_project_unread = !m_project_path.empty() && !read;
    // Unchanged data ends here: the folders are not compared, the settings layer is untouched and
    // the add-ons are not notified.
    if (data == m_project_data)
        return;
    m_project_data = std::move(data);
    apply_project_data();
    update_side_bar_visibility();
}

// Carries m_project_data into the folder list and the project settings layer.
// update_project_folders goes the other way, from the folder list into the data, so it is
// suppressed here; otherwise a half-changed list could overwrite the data being applied.
void edit_window::apply_project_data() {
    suppress_project_updates quiet(m_project_update_suppression);
    value wanted = folders_of(m_project_data);
    std::string dir = project_dir();
    value current;
    // The present folders are written out in the form the project file uses, against the same
    // directory, so that they can be compared with the wanted entries as plain values.
    m_folder_list->write_folders(current, substring(dir));
    if (has_folders() && current != wanted) {
        // The same folders with other patterns keep their catalogues and rows: only a folder
        // whose filters changed is scanned again.
        if (m_folder_list->update_folders(wanted, substring(dir))) {
            current = wanted; // nothing left to load
        } else {
            // update_folders could not adapt the list, so it is emptied and `current` is written
            // again from the empty list. The test below then sees a difference and loads the
            // wanted folders.
            m_folder_list->remove_all_folders();
            m_folder_list->write_folders(current, substring(dir));
        }
    }
    // When the data names no folders, `wanted` is null and the removal above was all that was
    // needed.
    if (current != wanted && !wanted.is_null())
        m_folder_list->load_folders(wanted, substring(dir));

    // A missing "settings" entry, or one that is not an object, gives an empty map, which clears
    // what an earlier project had set. The comparison below keeps listeners from being notified
    // when the layer would end up the same.
    value_object own;
    if (m_project_data.is_object())
        if (const value* s = m_project_data.find_key("settings"); s && s->is_object())
            own = s->as_object();
    if (value::construct_object_copy(own) !=
        value::construct_object_move(m_project_settings->to_map())) {
        m_project_settings->assign_map(std::move(own));
        m_project_settings->notify_changed();
    }
    notify_project_data_changed(m_project_data);
}

// Takes a change in the folder list into the project data and, when the project has a readable
// file, into that file.
void edit_window::update_project_folders() {
    if (m_project_update_suppression > 0)
        return;
    value copy =
        m_project_data.is_object() ? m_project_data : value::construct_object_move(value_object());
    // "folders" is dropped first and put back only if the window has folders. Emptying the list
    // therefore removes the key and leaves the others, such as "settings", as they were.
    copy.as_object().erase("folders");
    if (has_folders()) {
        value entries;
        m_folder_list->write_folders(entries, substring(project_dir()));
        copy.as_object()["folders"] = std::move(entries);
    }
    if (copy != m_project_data) {
        m_project_data = std::move(copy);
        notify_project_data_changed(m_project_data);
        // A file that could not be read is the user's to mend: writing the list over it would
        // lose whatever else it held.
        if (!m_project_path.empty() && !m_project_unread)
            write_project_file(substring(m_project_path), m_project_data, m_project_errors);
    }
    update_title();
}

// Unlike reload_project, the data comes from the caller, so after it is applied it is also written
// to the project file. Without a file, or with one that could not be read, it stays in memory.
void edit_window::set_project_data(const value& data) {
    if (data == m_project_data)
        return;
    m_project_data = data;
    apply_project_data();
    update_side_bar_visibility();
    if (!m_project_path.empty() && !m_project_unread)
        write_project_file(substring(m_project_path), m_project_data, m_project_errors);
    else
        update_title();
}

bool edit_window::save_project_to(substring path, substring workspace) {
    // The path is set first because folder entries are written relative to its directory. Clearing
    // the unread flag lets the chosen file be written even if the former one could not be read.
    m_project_path = path.to_string();
    m_project_unread = false;
    update_project_folders();
    if (!m_project_data.is_object())
        m_project_data = value::construct_object_move(value_object());
    // update_project_folders writes the file only when the folder entries changed, so this write
    // is what creates the file at a new path when the data stayed the same.
    bool written = write_project_file(path, m_project_data, m_project_errors);
    if (written && !workspace.empty()) {
        m_workspace_path = workspace.to_string();
        written = save_workspace_file(2);
    }
    if (written)
        show_status_message("Saved project " + to_native_path(path));
    update_title();
    return written;
}

// Having no workspace counts as success, so callers can save before another step without testing
// for one. The map is written against the workspace's directory.
bool edit_window::save_workspace_file(int32_t mode) {
    if (m_workspace_path.empty())
        return true;
    value_object map;
    write_session(map, mode, path_dirname(m_workspace_path));
    return write_workspace_file(m_services.recent_workspace_list(), substring(m_workspace_path),
                                value::construct_object_move(std::move(map)), m_project_errors);
}

// The old workspace gets the present state before the path changes. If that save fails, the window
// keeps its old workspace path. Without an old workspace the first save does nothing.
bool edit_window::save_workspace_to(substring path) {
    if (!save_workspace_file(2))
        return false;
    m_workspace_path = path.to_string();
    if (!save_workspace_file(2))
        return false;
    show_status_message("Saved workspace " + to_native_path(path));
    update_title();
    return true;
}

bool edit_window::is_empty() {
    if (has_folders() || !m_project_path.empty())
        return false;
    // A single sheet that lacks flag 4, has a file name or holds unsaved changes makes the window
    // count as not empty.
    for (const SP<sheet>& s : m_sheets->all_sheets())
        if (!(s->flags() & 4) || !s->file_name().empty() || s->is_dirty())
            return false;
    return true;
}

// The steps that can fail or be refused (saving the old workspace, reading the new one, closing
// unsaved sheets) come before the teardown, so a false return leaves the window with its old
// workspace path and project. An empty path closes the workspace.
bool edit_window::switch_workspace(substring path) {
    if (path == substring(m_workspace_path))
        return true;
    bool had_workspace = !m_workspace_path.empty();
    // The sheets go without asking only once their text is safe in the old workspace.
    if (had_workspace && !save_workspace_file(2))
        return false;
    // When another window takes the path, this one keeps its own sheets and project, and the
    // switch counts as done.
    if (!path.empty() && m_services.activate_window_with_workspace(*this, path))
        return true;
    value map = value::construct_object_move(value_object());
    if (!path.empty() &&
        !read_workspace_file(m_services.recent_workspace_list(), path, map, m_project_errors))
        return false;
    // Without a workspace to keep them, unsaved sheets are asked about as when they close.
    if (!had_workspace && !close_all())
        return false;

    // Held until the function returns, because the teardown and the restore both alter the folder
    // list, and those passing states must not reach a project file.
    suppress_project_updates quiet(m_project_update_suppression);
    m_sheets->begin_update();
    m_sheets->remove_all();
    m_sheets->end_update();
    close_project();
    set_layout(grid_layout{}, false);
    // Set before read_session, which needs the new workspace's directory to resolve relative
    // paths. An empty map, as when a workspace is closed, gives one new untitled sheet instead.
    m_workspace_path = path.to_string();
    if (!map.as_object().empty())
        read_session(map, path_dirname(m_workspace_path));
    else
        new_file(m_sheets->active_group(), sheet_semi_transient | sheet_not_listed, substring());
    if (!m_workspace_path.empty())
        show_status_message("Switched to workspace: " +
                            to_native_path(substring(m_workspace_path)));
    update_title();
    update_side_bar_visibility();
    return true;
}

void edit_window::close_workspace() {
    if (!m_workspace_path.empty())
        switch_workspace(substring());
}

void edit_window::save_project_as() {
    std::string path = ask_save_path(*this, "Lumarin Text Project", "lumarin-project");
    if (!path.empty())
        save_project_to(substring(path));
}

// The current workspace is saved before the dialog opens, so this happens even if the user then
// cancels.
void edit_window::save_workspace_as() {
    save_workspace_file(2);
    std::string path = ask_save_path(*this, "Lumarin Text Workspace", "lumarin-workspace");
    if (!path.empty())
        save_workspace_to(substring(path));
}

// One dialog names both files: choosing /w/site.lumarin-project puts the workspace in
// /w/site.lumarin-workspace.
void edit_window::save_project_and_workspace_as() {
    save_workspace_file(2);
    std::string path = ask_save_path(*this, "Lumarin Text Project", "lumarin-project");
    if (!path.empty())
        save_project_to(substring(path), substring(path_replace_extension(
                                             substring(path), substring("lumarin-workspace"))));
}

// Offers the recent workspaces in the dialog the services provide or, when that call returns
// false, in the quick panel of the active pane. Both report an index, which is looked up in
// `paths`.
void edit_window::prompt_select_workspace() {
    static const std::vector<std::string> none;
    std::vector<std::string>* recent = m_services.recent_workspace_list();
    std::vector<workspace_choice> choices = workspace_choices(
        recent ? *recent : none,
        [this](const std::string& w) {
            return m_services.workspace_open_elsewhere(*this, substring(w));
        },
        regular_file_exists);
    auto bytes = std::make_unique<arena>();
    std::vector<filter_item> items;
    // Filled in step with `items`, so an index chosen in the list finds its workspace here. The
    // quick panel's callback takes a copy, since it runs after this function has returned.
    std::vector<std::string> paths;
    for (const workspace_choice& c : choices) {
        items.emplace_back(c.text, *bytes, true);
        paths.push_back(c.workspace);
    }
    SP<filter_source> source(new filter_source(std::move(items), std::move(bytes), "quick_panel"));
    SP<reference> self = m_reference;
    // Stays -1 unless the dialog sets it, and the range test below treats that as no choice.
    int32_t chosen = -1;
    if (m_services.run_switch_project_dialog(*this, select_project_state(), source, chosen)) {
        // The modal loop ran: the window may have gone meanwhile, and the dialog's window is
        // still being taken down, so the switch runs after it.
        if (!self->window || chosen < 0 || size_t(chosen) >= paths.size())
            return;
        std::string path = paths[size_t(chosen)];
        px_defer_call([self, path] {
            if (self->window)
                self->window->switch_workspace(substring(path));
        });
        return;
    }
    pane_container_control* pane = active_pane();
    auto* panel =
        pane ? dynamic_cast<quick_panel_overlay*>(pane->find_overlay(substring("quick_panel")))
             : nullptr;
    if (!panel)
        return;
    // The switch closes the panes' sheets and may replace the panes: it runs after the panel is
    // gone.
    panel->show(nullptr, std::move(source), &select_project_state(), m_environment, -1, false, 0,
                [self, paths](int32_t index) {
                    if (index < 0 || size_t(index) >= paths.size())
                        return;
                    std::string chosen = paths[size_t(index)];
                    px_defer_call([self, chosen] {
                        if (self->window)
                            self->window->switch_workspace(substring(chosen));
                    });
                });
    pane->show_overlay(panel, value());
}

void edit_window::write_project_session(value_object& map, int32_t mode, substring base) {
    if (mode < 1)
        return;
    // Folders go into the session only when no project file holds them. They are written against
    // an empty base, and read_project_session loads them the same way.
    if (has_folders() && m_project_path.empty()) {
        value entries;
        m_folder_list->write_folders(entries, substring());
        map["folders"] = std::move(entries);
    }
    // A project under the workspace's directory is stored relative to it, so the two can be moved
    // together: with base /w, /w/a/site.lumarin-project becomes a/site.lumarin-project.
    // read_project_session joins the base on again.
    std::string project = m_project_path;
    if (!base.empty() && !project.empty())
        project = path_strip_prefix(base, substring(project)).to_string();
    map["project"] = value::construct_from_string(project);
}

void edit_window::read_project_session(const value_object& map, substring base) {
    auto project = map.find(substring("project"));
    if (project != map.end() && project->second.is_string()) {
        std::string p = project->second.as_string();
        if (!p.empty() && !base.empty())
            p = path_join(base, substring(p));
        if (!p.empty())
            set_project_file(substring(p));
    }
    // write_project_session writes "folders" only for a window without a project file, so in a map
    // it made they do not compete with the folders set_project_file has just loaded.
    auto folders = map.find(substring("folders"));
    if (folders != map.end())
        m_folder_list->load_folders(folders->second, substring());
}

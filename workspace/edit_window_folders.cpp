// The window's folders: its folder list, made with the window and emptied before it goes.

#include "edit_window.h"
#include "folder_list.h"
#include "named_event.h"
#include "side_bar_view.h"
#include "value.h"

// Holds the window's folder operations, which forward to one folder list, and turns that list's
// callbacks into window updates. Each callback captures the shared reference instead of the window
// and tests its window pointer when it runs, so a null pointer there makes it do nothing.
// create_folder_list must come before any method that uses the list, because they dereference it
// unchecked.
void edit_window::create_folder_list() {
    m_folder_list = make_sp<class folder_list>(folder_file_system(), m_services.global_settings());
    SP<reference> ref = m_reference;
    // The project reloads only on an exact match with its stored path; an event without a string
    // "file" entry is ignored.
    add_named_event_listener(this, "did_write_file", [ref](const value& v) {
        edit_window* w = ref->window;
        const value* file = v.find_key("file");
        if (w && file && file->is_string() && !w->m_project_path.empty() &&
            file->as_string() == w->m_project_path)
            w->reload_project();
    });
    m_folder_list->on_status = [ref](const std::string& text) {
        if (edit_window* w = ref->window)
            w->show_status_message(text);
    };
    m_folder_list->on_folders_changed = [ref] {
        if (edit_window* w = ref->window) {
            w->update_project_folders();
            w->m_side_bar_view->folders_changed();
            w->update_side_bar_visibility();
            w->m_services.mark_session_dirty();
        }
    };
}

void edit_window::destroy_folder_list() {
    remove_named_event_listeners(this);
    // Callbacks go before the folders do: otherwise emptying the list could run
    // on_folders_changed, which updates the project's folders and marks the session dirty.
    m_folder_list->on_folders_changed = nullptr;
    m_folder_list->on_contents_changed = nullptr;
    m_folder_list->on_change_counted = nullptr;
    m_folder_list->on_all_loaded = nullptr;
    m_folder_list->on_directory_loaded = nullptr;
    m_folder_list->on_status = nullptr;
    m_folder_list->remove_all_folders();
}

async_file_system* edit_window::folder_file_system() {
    return m_services.folder_file_system();
}

bool edit_window::add_folder(substring path) {
    return m_folder_list->add_folder(path, false, {}, {}, {}, {}, true, substring());
}

bool edit_window::has_folders() {
    return !m_folder_list->folders().empty();
}

std::string edit_window::first_folder() {
    return m_folder_list->first_folder_path().to_string();
}

void edit_window::remove_all_folders() {
    m_folder_list->remove_all_folders();
}

void edit_window::refresh_folder_list() {
    m_folder_list->refresh_all();
}

void edit_window::remove_folder(substring path) {
    m_folder_list->remove_folder(path);
}

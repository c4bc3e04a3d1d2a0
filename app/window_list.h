#pragma once
// window_list: the application's windows and what they share, and the global commands, which
// work with no window open (the main menu, key bindings and plugins reach them the same way).
//
// Each window of the list is a toolkit window with the menu bar showing an edit window; files
// named on the command line open in the last active window as text sheets. Sessions, folders,
// projects and workspaces are not restored or opened yet (those entries are logged).
//
// secondary_window_list: the dialogs (the about window) with the same theme and key bindings as
// the editor windows, shown beside them or modally.
//
// UI thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "control.h"
#include "edit_window.h"
#include "ref_counted.h"
#include "substring.h"
#include "window.h"

class key_binding_set;
class menu_loader;
class pointer_binding_set;
class resource_loader;
class settings;
class settings_loader;
class text_control_environment;
class theme;
class window_factory;
struct command_line;

class window_list;

class secondary_window_list : public window_handler {
public:
    explicit secondary_window_list(window_list& owner) : m_owner(owner) {}

    // The content under a title bar, themed like the editor windows.
    SP<control> wrap(SP<control> content);
    // Shows the window; a modal show returns the nested loop's result when the window closes,
    // otherwise 0 at once.
    int32_t show(window& w, bool with_mouse_bindings, bool modal);

    bool close_requested(window&) override { return true; }
    void window_destroyed(window& w) override;

    const std::vector<control*>& windows() const { return m_windows; }

private:
    window_list& m_owner;
    std::vector<control*> m_windows;
};

class window_list : public window_handler, public window_services {
public:
    struct services {
        window_factory* factory = nullptr;
        settings_loader* settings = nullptr;
        key_binding_set* key_bindings = nullptr;
        pointer_binding_set* mouse_bindings = nullptr;
        std::string packages_dir;
        // What the edit windows are built from; without it a window cannot be made.
        text_control_environment* environment = nullptr;
        // The "Preferences.lumarin-settings" chain; may be null.
        SP<::settings> global_settings;
        // The named menus spliced into the status bar's menus; may be null.
        const menu_loader* menus = nullptr;
        // What every window's console shows; may be null.
        console_log_source* console_log = nullptr;
    };

    explicit window_list(const services& s);
    ~window_list() override;

    // A new window (not shown); null when it cannot be made ("Unable to create window"). Unless
    // flag bit 0 is set it opens with an empty transient file.
    window* new_window(int32_t flags);
    // The edit window a native window of the list shows, or null.
    static edit_window* edit_window_of(window& w);
    // Shows a window of the list with the menu bar.
    void show_window(window& w);
    // The global command of that name, or null.
    command* find_global_command(substring name) override;
    const std::vector<std::unique_ptr<command>>& global_commands() const { return m_commands; }
    // The window that was active last, or null.
    window* last_active_window();
    const std::vector<window*>& windows() const { return m_windows; }

    // Applies a start's command line: its files open in the last active window (a new one when
    // there is none), then its commands run, each once.
    void apply_command_line(const command_line& record);
    // A record handed over by another launch; not a version-7 record: "ERROR: invalid command
    // line".
    void on_command_line_received(const void* bytes, size_t size);
    // Asks before the application quits; true allows it.
    bool on_quit_requested() { return true; }
    // Ends the application's loop with code 0.
    void quit();

    void set_theme(SP<theme> t);
    theme* current_theme() const { return m_theme.get(); }
    key_binding_set* key_bindings() const { return m_services.key_bindings; }
    pointer_binding_set* mouse_bindings() const { return m_services.mouse_bindings; }
    window_factory* factory() const { return m_services.factory; }
    settings_loader* settings() const { return m_services.settings; }
    const std::string& packages_dir() const { return m_services.packages_dir; }
    secondary_window_list& secondary_windows() { return m_secondary; }

    // Recent lists (kept by the session, which comes with the edit window).
    size_t recent_folder_count() const { return m_recent_folders.size(); }
    size_t recent_workspace_count() const { return m_recent_workspaces.size(); }
    bool has_recent_items() const {
        return !m_recent_folders.empty() || !m_recent_workspaces.empty();
    }
    void clear_recent_folders() { m_recent_folders.clear(); }
    void clear_recent_workspaces() { m_recent_workspaces.clear(); }
    void clear_recent_folders_and_workspaces() {
        m_recent_folders.clear();
        m_recent_workspaces.clear();
    }
    std::vector<std::string>& recent_folders() { return m_recent_folders; }
    std::vector<std::string>& recent_workspaces() { return m_recent_workspaces; }

    // ---- window_handler ----
    // Asks about the window's unsaved sheets; the last window closing ends the application.
    bool close_requested(window& w) override;
    void window_destroyed(window& w) override;

    // ---- window_services ----
    void move_to_end(edit_window& w) override;
    SP<::settings> global_settings() override { return m_services.global_settings; }
    const menu_loader* named_menus() override { return m_services.menus; }
    std::string packages_folder() override { return m_services.packages_dir; }
    console_log_source* console_log() override { return m_services.console_log; }

private:
    void register_global_commands();

    services m_services;
    SP<theme> m_theme;
    std::vector<window*> m_windows;
    std::vector<std::unique_ptr<command>> m_commands;
    std::vector<std::string> m_recent_folders;
    std::vector<std::string> m_recent_workspaces;
    secondary_window_list m_secondary{*this};
    bool m_quitting = false;
    bool m_destroying = false;
};

// "open_url" opens only these: http, https and mailto URLs (ASCII case ignored in the scheme).
bool url_may_be_opened(substring url);
// "set_user_setting" writes under "Packages/User/" only a plain file name: not empty, without
// '/', '\\' or a NUL, and not "." or "..".
bool user_settings_file_name_allowed(substring file);

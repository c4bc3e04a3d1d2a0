#pragma once
// edit_window: the model and root control of one editor window. It owns the window's sheet list
// (its groups of sheets), the control that shows the active group's selected sheet, the settings
// layers it hands its text sheets, its bottom panels by name, and the command table that key
// bindings, menus and plugins reach by name. It titles its native window after the active sheet.
//
// Delayed work about a window holds its `reference`, never the window: the destructor clears the
// reference's pointer, so work that runs later does nothing.
//
// Command dispatch: a name is looked up in the window's table, then in the window list's global
// commands, then in the plugin host's application commands; a plugin may rewrite the command
// before it runs (a repeated pair, or a chain of more than max_command_rewrites, runs nothing).
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_window.h"
#include "control.h"
#include "grid_layout.h"
#include "ref_counted.h"
#include "settings.h"
#include "sheet_list.h"
#include "value.h"

class command;
class default_window_factory;
class grid_layout_control;
class pane_container_control;
class settings_loader;
class text_control_environment;
class text_sheet;

// What the window list and the plugin host offer a window. Every operation defaults to none.
class window_services {
public:
    struct rewritten_command {
        std::string name; // empty: not rewritten
        value args;
    };
    virtual ~window_services() = default;
    // The window became the most recently active one.
    virtual void move_to_end(class edit_window& /*window*/) {}
    virtual command* find_global_command(substring /*name*/) { return nullptr; }
    virtual command* find_application_command(substring /*name*/) { return nullptr; }
    virtual rewritten_command rewrite_window_command(class edit_window& /*window*/,
                                                     substring /*name*/, const value& /*args*/) {
        return {};
    }
    virtual void on_window_command_ran(class edit_window& /*window*/, substring /*name*/,
                                       const value& /*args*/) {}
    // The daily re-check of updates.
    virtual void run_daily_update_check() {}
    // Settings read by every window ("show_full_path"); may be null.
    virtual SP<settings> global_settings() { return nullptr; }
    // What makes the tab strips' drag images and menus; without it panes have no tab strips.
    virtual default_window_factory* tab_strip_factory() { return nullptr; }
    // Where image sheets read their files and hear of changes; without a file system pictures
    // open as text.
    virtual class async_file_system* image_file_system() { return nullptr; }
    virtual class file_watcher* image_file_watcher() { return nullptr; }
};

class edit_window : public control, public sheet_list::handler, public app_window {
public:
    // A shared record pointing back at the window while it lives.
    class reference : public ref_counted {
    public:
        explicit reference(edit_window* w) : window(w) {}
        edit_window* window;
    };

    static constexpr int32_t max_command_rewrites = 64;
    static constexpr int64_t update_check_interval_ms = 86400000;

    // All three must outlive the window.
    edit_window(text_control_environment& environment, settings_loader& loader,
                window_services& services);
    ~edit_window() override;

    SP<reference> get_reference() const { return m_reference; }

    // ---- layers handed to the window's text sheets and plugins ----
    const SP<settings>& distraction_free_layer() const { return m_distraction_free; }
    const SP<settings>& project_settings() const { return m_project_settings; }
    const SP<settings>& window_settings() const { return m_window_settings; }
    const SP<settings>& template_settings() const { return m_template_settings; }

    // ---- panels (the bottom panel host is minimal until the panels themselves arrive) ----
    void register_panel(substring name, SP<control> panel);
    void set_shown_panel(control* panel) { m_shown_panel = panel; }

    // ---- sheets ----
    // A new empty text sheet in the group (the default syntax when `syntax` is empty).
    SP<sheet> new_file(int32_t group, int32_t flags, substring syntax);
    // Asks the active sheet (a tab, else the preview) to confirm, then closes it.
    void close_file();
    // Attaches a sheet of this window to it and adds it to the group.
    void add_sheet(const SP<sheet>& s, int32_t group, bool select, int32_t index);
    // Posts a close of the active sheet that holds only the reference.
    void post_close_file();

    // ---- opening files (edit_window_files.cpp) ----
    // The sheet showing the path (normalised first) in any group, tab or preview; null when none.
    SP<sheet> find_open_file(substring path);
    // A text sheet wired to this window.
    SP<text_sheet> create_text_sheet();
    // A directory opens nothing yet (folders come with the side bar) and says so once; a FIFO,
    // socket or device is refused with a message; anything else goes to open_file in the active
    // group. Flag 0x10000: directories only.
    void open_file_or_folder(substring path, int32_t flags);

    // ---- closing and saving all (edit_window_files.cpp) ----
    // The "close" command: closes the window when it shows nothing worth keeping, else the
    // active sheet.
    void close();
    // Asks and closes every tab, groups first to last, tabs last to first; stops at a refusal.
    bool close_all();
    // (group, index) pairs; a refusal skips only that sheet.
    void close_by_indices(const std::vector<sheet_location>& places);
    void close_to_right(int32_t group, int32_t index);
    void close_others(int32_t group, int32_t index);
    // Saves every dirty tab in window order; stops at the first failure.
    bool save_all();
    // Saves every dirty text tab whose file is known to exist; failures do not stop it.
    void save_all_with_files();
    // Asks about every tab needing it (the active sheet first), then closes them all; false (with
    // nothing closed) at a refusal. With hot exit and mode 2 the window would keep its unsaved
    // text in the workspace file: until workspace files exist none is written, so that case asks
    // as without hot exit rather than close the window with unsaved text.
    bool close_all_sheets(bool hot_exit, int32_t mode);
    // Files of closed tabs, most recent first.
    const std::vector<std::string>& file_history() const { return m_file_history; }
    // Closing the window itself (the native window's close box); recorded when there is none.
    void close_window();
    bool close_requested() const { return m_close_requested; }

    // ---- groups and layout (edit_window_layout.cpp) ----
    // Applies a layout: one group (and pane) per cell; shrinking moves the tabs of the groups
    // that go into the last remaining one. With new_files every new group gets a transient empty
    // file. A layout that does not hold together is refused with a log line: false.
    bool set_layout(const grid_layout& layout, bool new_files);
    // The same from a command, plugin or session value.
    bool set_layout_value(const value& layout, bool new_files);
    const grid_layout& layout_description() const { return m_layout; }
    // Ignored for an invalid group.
    void focus_group(int32_t group);
    pane_container_control* active_pane() const;
    pane_container_control* pane(int32_t group) const;
    int32_t pane_count() const { return static_cast<int32_t>(m_panes.size()); }
    grid_layout_control* layout_control() const { return m_layout_control.get(); }
    // The tab strips of every pane shown or hidden.
    void set_tabs_shown(bool shown);
    // Plugin API: moves a sheet to a group and tab index; moves in one turn share one batch.
    void set_sheet_index(const SP<sheet>& s, int32_t group, int32_t index);
    // While a session is restored, selected sheets show at once even while they load.
    void begin_session_restore() { ++m_session_restore_count; }
    void end_session_restore() { --m_session_restore_count; }
    // The delay before a still-loading sheet replaces what its group showed.
    static constexpr int64_t delayed_display_ms = 150;

    void update_title();
    // What update_title gives the native window, also without one.
    std::string title_text();

    // The daily update check against the process-wide deadline; true when it ran.
    bool check_for_updates_daily();
    // Test seam: forgets the process-wide deadline.
    static void reset_update_deadline();

    // ---- app_window ----
    class sheet_list& sheet_list() override {
        return *m_sheets;
    }
    class control* as_control() override {
        return this;
    }
    class control* find_panel(substring name) override;
    class control* shown_panel() override {
        return m_shown_panel;
    }
    std::vector<std::string> panel_names() override;
    SP<sheet> open_file(substring path, int32_t group, int32_t flags) override;
    SP<sheet> new_file() override;

    // ---- message_handler ----
    command* find_command(substring name) override;
    bool run_command(substring name, const value& args) override;
    bool query_context(const context_condition& condition) override;

    // ---- control ----
    void add_commands(std::vector<command*>& out) override;
    void layout() override;
    void on_activated() override;
    // The top edge of a shown panel whose constraints let it change height (handle 0).
    void collect_resize_handles(std::vector<resize_handle>& out) override;
    SP<drag_handler> create_resizer(int32_t handle_id, const px_event& event) override;
    // The shown panel's height as the user dragged it; negative: its own height.
    double panel_height() const { return m_panel_height; }

    // ---- sheet_list::handler ----
    void on_sheet_activated(int32_t group, sheet* s) override;
    void on_group_sheet_changed(int32_t group, int32_t index, sheet* s) override;
    void on_sheet_added(sheet& s) override;
    void on_sheet_detached(sheet& s) override;
    void on_sheet_closed(sheet& s) override;
    void on_group_focused(int32_t group) override;

private:
    void attach(sheet& s);
    void create_layout_control();
    // The background of the colour scheme the preferences name, which tints the tab strips.
    color scheme_background();
    void show_sheet_in_pane(int32_t group, sheet* s);
    void show_if_still_selected(int32_t group, sheet* s);
    void new_file_in_empty_groups();

    text_control_environment& m_environment;
    settings_loader& m_loader;
    window_services& m_services;
    SP<reference> m_reference;
    SP<class sheet_list> m_sheets;
    grid_layout m_layout;
    SP<grid_layout_control> m_layout_control;
    // Pane i shows group i.
    std::vector<SP<pane_container_control>> m_panes;
    bool m_tabs_shown = true;
    double m_panel_height = -1;
    int32_t m_session_restore_count = 0;
    SP<settings> m_distraction_free;
    SP<settings> m_project_settings;
    SP<settings> m_window_settings;
    SP<settings> m_template_settings;
    std::map<std::string, SP<control>, std::less<>> m_panels;
    control* m_shown_panel = nullptr;
    std::vector<std::string> m_file_history;
    bool m_close_requested = false;
    bool m_said_folders_wait = false;
};

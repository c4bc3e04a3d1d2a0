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
#include "command_palette_command_source.h"
#include "control.h"
#include "grid_layout.h"
#include "ref_counted.h"
#include "settings.h"
#include "sheet_list.h"
#include "value.h"
#include "window_ui_state.h"

class addon_factory;
class app_addon;
class side_bar_view;
class command;
class folder_list;
class progress_controller;
class status_bar;
class console_log_source;
class console_panel;
class dialog_panel_control;
class dozudev_text_control;
class output_panel;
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
    // The named menus that status bar menus splice ("$file_types"); may be null.
    virtual const class menu_loader* named_menus() { return nullptr; }
    // The plugins' window commands (wrapped as commands), added before the window's own.
    virtual void add_plugin_window_commands(class edit_window& /*window*/,
                                            std::vector<command*>& /*out*/) {}
    // The add-ons' commands, added after the window's own (the last of a name wins).
    virtual void add_addon_commands(class edit_window& /*window*/, std::vector<command*>& /*out*/) {
    }
    // Shows a folder with the desktop's handler; `program` is always empty (no binding, menu or
    // plugin may choose the program that starts).
    virtual void open_folder(const std::string& folder, const std::string& program);
    // The application's "Packages" directory; empty when unknown.
    virtual std::string packages_folder() { return std::string(); }
    // The log a window's console shows; null: the console shows only what is entered.
    virtual console_log_source* console_log() { return nullptr; }
    // The window's session state changed: written with the next auto-save.
    virtual void mark_session_dirty() {}
    // A change that the session should hold at once (a save).
    virtual void save_session_soon() {}
    // What makes the tab strips' drag images and menus; without it panes have no tab strips.
    virtual default_window_factory* tab_strip_factory() { return nullptr; }
    // Where image sheets read their files and hear of changes; without a file system pictures
    // open as text.
    virtual class async_file_system* image_file_system() { return nullptr; }
    virtual class file_watcher* image_file_watcher() { return nullptr; }
    // Where text sheets hear that another program changed their files; without it they never
    // reload.
    virtual class file_watcher* text_file_watcher() { return nullptr; }
    // The recent workspaces shared by every window, most recent first; may be null.
    virtual std::vector<std::string>* recent_workspace_list() { return nullptr; }
    // Brings another window that has this workspace to the front; false when none has it.
    virtual bool activate_window_with_workspace(class edit_window& /*window*/, substring /*path*/) {
        return false;
    }
    // Whether another window has this workspace open (it is then not offered to switch to).
    virtual bool workspace_open_elsewhere(class edit_window& /*window*/, substring /*path*/) {
        return false;
    }
    // What makes the window's add-ons; without it a window has none.
    virtual addon_factory* window_addon_factory() { return nullptr; }
    // Where the window's folders are scanned and watched; without it no folder can be added.
    virtual class async_file_system* folder_file_system() { return nullptr; }
    // The command lists the command palette offers; null: only the window's own entries.
    virtual const class command_loader* palette_commands() { return nullptr; }
    // Shows the modal "Switch Project" dialog over the window with the state and the items, and
    // sets `chosen` to the chosen item or -1 (Escape). False: there is no such dialog here, and
    // the window offers the items in a quick panel instead.
    virtual bool run_switch_project_dialog(class edit_window& /*window*/,
                                           struct overlay_state& /*state*/,
                                           const SP<class filter_source>& /*source*/,
                                           int32_t& /*chosen*/) {
        return false;
    }
};

class edit_window : public control,
                    public sheet_list::handler,
                    public command_palette_command_source,
                    public app_window {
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
    text_control_environment& environment() const { return m_environment; }
    window_services& services() const { return m_services; }

    // ---- layers handed to the window's text sheets and plugins ----
    const SP<settings>& distraction_free_layer() const { return m_distraction_free; }
    const SP<settings>& project_settings() const { return m_project_settings; }
    const SP<settings>& window_settings() const { return m_window_settings; }
    const SP<settings>& template_settings() const { return m_template_settings; }

    // ---- bottom panels (edit_window_panels.cpp) ----
    // One panel at a time shows above the status bar, at its own height but at most
    // max_panel_share of the height above the status bar; its top edge resizes it.
    static constexpr double max_panel_share = 0.8;
    // Registers (replacing) a panel under the name; a dialog panel gets the window as handler.
    void register_panel(substring name, SP<control> panel);
    void set_shown_panel(control* panel) { m_shown_panel = panel; }
    void show_panel(substring name, const value& args) override;
    void show_panel_control(dialog_panel_control* panel, const value& args);
    void hide_panel(bool cancel) override;
    // Hides the shown panel, not as a cancel (the panels' handler operation).
    void close_panel();
    // "output." + name, created when missing; it reads its stored state when there is one.
    output_panel* create_output_panel(substring name, bool unlisted);
    void destroy_output_panel(substring name);
    // Keeps the "output." entries of a session map for panels made later.
    void load_panel_states(const value_object& session);
    // Writes every registered panel's state under its name.
    void save_panel_states(value_object& session);
    console_panel* console() const { return m_console.get(); }
    // The status bar's "panel_visible" attribute.
    bool panel_attribute() const { return m_panel_attribute; }

    // ---- result navigation (edit_window_panels.cpp) ----
    // Makes the control the result view when its settings hold a "result_file_regex".
    void set_result_view(dozudev_text_control* text);
    void set_result_view(class control* view) override;
    dozudev_text_control* result_view() const { return m_result_view.get(); }
    void goto_next_result();
    void goto_prev_result();
    // What opens a result's location in this window while it lives (path, 1-based row and
    // column as values; 0 means the start of the line or file).
    std::function<void(const std::string&, int32_t, int32_t)> result_opener() const;
    // The last status message (the status bar shows it once it exists).
    const std::string& last_status() const { return m_last_status; }
    // Shows `text` in the status bar for a while; the last one is kept for last_status().
    void show_status(const std::string& text);

    // ---- sheets ----
    // A new empty text sheet in the group (-1: the active one; the default syntax when `syntax`
    // is empty).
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

    // ---- furniture (edit_window_furniture.cpp) ----
    // The record in force: the normal one, or the distraction-free one.
    window_ui_state& ui_state() { return *m_ui_state; }
    window_ui_state& normal_ui_state() { return m_normal_ui; }
    window_ui_state& distraction_free_ui_state() { return m_distraction_free_ui; }
    bool is_distraction_free() const { return m_ui_state == &m_distraction_free_ui; }
    // Makes the window match the record, and makes the record current.
    void apply_ui_state(window_ui_state& record);
    void set_distraction_free(bool on);
    void set_minimap_visible(bool visible);
    void set_tabs_visible(bool visible);
    void set_open_files_visible(bool visible);
    bool minimap_shown() const { return m_minimap_shown; }
    bool tabs_shown() const { return m_tabs_shown; }
    bool open_files_shown() const { return m_open_files_shown; }
    void toggle_status_bar();
    bool status_bar_attached() const;
    void toggle_menu();
    bool is_menu_visible();
    // Slides the side bar in or out after the current record and the folders.
    void update_side_bar_visibility();
    // The side bar is shown or on its way in.
    bool side_bar_shown() const;
    // The side bar's x at the time (seconds): 0 shown, -side_bar_width() hidden.
    double side_bar_x(double now) const { return m_side_bar.x_at(now); }
    double side_bar_width() const { return m_side_bar_width; }
    side_bar_view* side_bar() const { return m_side_bar_view.get(); }
    // While a session is restored the side bar jumps.
    void set_restoring_session(bool restoring) { m_restoring_session = restoring; }
    // Both records as one session value, and back (missing or mistyped keys keep the defaults).
    value ui_state_session_value() const;
    void restore_ui_state_session_value(const value& v);
    // The furniture in the window's session map: the normal record's six flags at the top level,
    // "distraction_free" (the other record under the same keys) and "side_bar_width". Reading
    // applies the normal record: a restored window is never in distraction-free mode. A missing or
    // mistyped key keeps what the window has; a width that is not a number in
    // [1, max_side_bar_width] logical pixels is ignored.
    static constexpr double max_side_bar_width = 10000;
    void write_ui_state_session(value_object& map) const;
    void read_ui_state_session(const value& map);
    class status_bar& get_status_bar() {
        return *m_status_bar;
    }
    const SP<progress_controller>& progress() const { return m_progress; }
    // A timed message in the status bar.
    void show_status_message(const std::string& text);
    // Leaving full screen through the window manager ends distraction-free mode.
    bool on_event(const px_event& event) override;
    // The window's variables ("file", "project_path", ...); `native` converts whole paths.
    std::map<std::string, std::string> variables(bool native);

    // ---- what other parts of the window answer (folders, projects, workspaces and results);
    // until they arrive these do nothing and report none ----
    // The window's project folders (edit_window_folders.cpp).
    class folder_list& folders() const {
        return *m_folder_list;
    }
    // Adds a folder as opening one does ("Adding folder ..."); false when it is one already or
    // cannot be scanned.
    bool add_folder(substring path);
    virtual bool has_folders();
    virtual std::string first_folder();
    virtual void remove_all_folders();
    virtual void prompt_add_folder() {}
    virtual void refresh_folder_list();
    virtual void remove_folder(substring path);
    virtual bool is_linked_directory(substring /*path*/) { return false; }
    virtual void reveal_in_side_bar(substring path);
    virtual void reveal_link_source(substring path);
    void focus_side_bar();
    virtual std::string project_file() { return m_project_path; }
    virtual std::string workspace_file() { return m_workspace_path; }
    // No folder, no project file and no sheet with a tab in any group: previews and the untouched
    // empty file a new window opens (flag 4, no name, no unsaved text) do not count. The window
    // list then uses this window for what is opened from outside.
    bool is_empty();
    // The save dialogs of the project and workspace commands start in the last used directory;
    // the chooser lists the recent workspaces no other window has open (edit_window_project.cpp).
    virtual void save_project_as();
    virtual void close_project();
    virtual void save_workspace_as();
    virtual void close_workspace();
    virtual void prompt_select_workspace();
    virtual void save_project_and_workspace_as();
    virtual bool has_result_view() { return result_view() != nullptr; }
    virtual void goto_result(bool forward);
    // Recent files (the files of closed tabs), most recent first.
    void clear_recent_files() { m_file_history.clear(); }
    // ---- session (edit_window_session.cpp) ----
    // The window's session map. Mode 0: the window without its sheets; 1: with its sheets (files
    // by path); 2: as 1 with the unsaved text of their buffers. Paths under `base` (the folder of
    // the file that holds the map; empty: none) are written relative to it.
    // With `deferred`, unsaved texts are listed there instead of copied (sheet_session.h).
    void write_session(value_object& map, int32_t mode, substring base = substring(),
                       std::vector<struct deferred_contents>* deferred = nullptr);
    // Rebuilds the window from a map; keys that are missing or of another kind change nothing.
    // `kept`: where the map's long unsaved texts stand escaped, when its parse kept them so.
    void read_session(const value& map, substring base = substring(),
                      const struct session_kept_texts* kept = nullptr);
    // Stores the window as the template new windows start from: its map without content (mode 0)
    // and without "layout", "settings" and "build_system" as "new_window_settings" in `layer`,
    // and, when the native window knows its size, its client size when restored (logical pixels)
    // as "new_window_width" and "new_window_height".
    void save_new_window_settings(settings& layer);
    // A transient empty file in every group that shows nothing.
    void new_file_in_empty_groups();
    // What the command palettes of all panes remember (saved as "command_palette").
    struct overlay_state& palette_state();
    // What the workspace chooser remembers (saved as "select_project").
    struct overlay_state& select_project_state();
    // Before a quit that keeps unsaved text: asks about every sheet whose text it cannot keep
    // (see sheet_session.h); false when the user cancels.
    bool confirm_unkept_sheets();

    // ---- groups and layout (edit_window_layout.cpp) ----
    // Applies a layout: one group (and pane) per cell; shrinking moves the tabs of the groups
    // that go into the last remaining one, except their transient empty files, which close.
    // With new_files every new group gets a transient empty file. A layout that does not hold
    // together is refused with a log line: false.
    bool set_layout(const grid_layout& layout, bool new_files);
    // An empty file made for a group (marked transient, or semi-transient and unlisted) that has
    // no name and nothing to save.
    static bool is_transient_empty_file(const sheet& s);
    // The same from a command, plugin or session value.
    virtual bool set_layout_value(const value& layout, bool new_files);
    const grid_layout& layout_description() const { return m_layout; }
    // Ignored for an invalid group.
    void focus_group(int32_t group);
    pane_container_control* active_pane() const;
    pane_container_control* pane(int32_t group) const;
    int32_t pane_count() const { return static_cast<int32_t>(m_panes.size()); }
    grid_layout_control* layout_control() const { return m_layout_control.get(); }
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

    // ---- projects and workspaces (edit_window_project.cpp) ----
    // Sets the project file and reads it.
    void set_project_file(substring path);
    // Reads the project file (null data without one, or when the read fails) and applies what
    // changed. A file whose read failed is never written over until a read succeeds or the
    // project is saved under a path.
    void reload_project();
    const value& project_data() const { return m_project_data; }
    // The plugin API: new project data, written to the project file.
    void set_project_data(const value& data);
    // The folder list changed: "folders" of the project data follows it and the file is
    // rewritten (only that key changes).
    void update_project_folders();
    // Writes the project data to a new project path ("Saved project ..."); with a workspace
    // path, the window is also bound to that workspace file, written before the message.
    bool save_project_to(substring path, substring workspace = substring());
    // Writes the workspace file with the mode when there is one; false when that write failed.
    bool save_workspace_file(int32_t mode);
    // Binds the window to a new workspace file and writes it.
    bool save_workspace_to(substring path);
    // Switches to another workspace (none with an empty path). A failed write of the current
    // workspace, a workspace that cannot be read, or a cancelled prompt about unsaved sheets
    // (when there is no current workspace to keep them) stops it with nothing closed; false.
    bool switch_workspace(substring path);
    // Where errors of project and workspace files go (tests); null: the application's manager.
    void set_project_error_target(class notification_target* t) { m_project_errors = t; }

    // ---- add-ons (edit_window_addons.cpp) ----
    // Tells every add-on that the window applied new project data.
    void notify_project_data_changed(const value& project_data);
    // Tells every add-on that the application is about to quit (0 ordinary, 1 for the installer).
    void notify_exit(int32_t flag);
    // ---- command_palette_command_source: every add-on's entries, in add-on order ----
    void list_commands(std::vector<command_palette_entry>& entries, arena& texts) override;

    // ---- app_window ----
    std::vector<app_addon*> addons() override;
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
    // The top edge of a shown panel whose constraints let it change height (handle 0). A dialog
    // panel keeps the dragged height itself; any other panel's is panel_height().
    void collect_resize_handles(std::vector<resize_handle>& out) override;
    SP<drag_handler> create_resizer(int32_t handle_id, const px_event& event) override;
    // The shown panel's height as the user dragged it; negative: its own height.
    double panel_height() const { return m_panel_height; }

    // ---- sheet_list::handler ----
    void on_sheet_activated(int32_t group, sheet* s) override;
    void on_sheet_chosen_again(int32_t group, sheet* s) override;
    void on_group_sheet_changed(int32_t group, int32_t index, sheet* s) override;
    void on_sheet_added(sheet& s) override;
    void on_sheet_detached(sheet& s) override;
    void on_sheet_closed(sheet& s) override;
    // A window being destroyed reports nothing: the services may already be gone.
    void on_session_changed(sheet&) override {
        if (!m_destroying)
            m_services.mark_session_dirty();
    }
    void on_session_changed_now(sheet&) override {
        if (!m_destroying)
            m_services.save_session_soon();
    }
    void on_stack_changed() override {
        if (!m_destroying)
            m_services.mark_session_dirty();
    }
    void on_group_focused(int32_t group) override;

private:
    class panel_closer;
    void attach(sheet& s);
    void set_menu_shown(bool shown);
    void create_standard_panels();
    // Makes the window the handler of a dialog panel.
    void adopt_panel(class control* panel);
    void update_panel_attribute();
    void focus_selected_sheet();
    void create_layout_control();
    // Places the side bar at its slide position and takes its room from `content`.
    void place_side_bar(rect& content);
    // The background of the colour scheme the preferences name, which tints the tab strips.
    color scheme_background();
    void show_sheet_in_pane(int32_t group, sheet* s);
    void show_if_still_selected(int32_t group, sheet* s);
    // The status bar and the title follow the active group's selected sheet.
    void follow_active_sheet();
    void create_folder_list();
    void destroy_folder_list();
    void apply_project_data();
    std::string project_dir() const;
    void write_project_session(value_object& map, int32_t mode, substring base);
    void read_project_session(const value_object& map, substring base);
    class async_file_system* folder_file_system();
    void create_addons();
    void create_addon_overlays(pane_container_control& pane);
    // The quick panel and the command palette of a new pane.
    void create_palette_overlays(pane_container_control& pane);
    void register_addon_panels();
    void add_addon_commands(std::vector<command*>& out);
    void save_addon_sessions(value_object& map);
    void load_addon_sessions(const value_object& map);
    void tell_addons_sheet_activated(sheet* s);

    text_control_environment& m_environment;
    settings_loader& m_loader;
    window_services& m_services;
    SP<reference> m_reference;
    SP<class sheet_list> m_sheets;
    grid_layout m_layout;
    SP<grid_layout_control> m_layout_control;
    // Pane i shows group i.
    std::vector<SP<pane_container_control>> m_panes;
    // What the command palettes of all panes remember.
    std::unique_ptr<struct overlay_state> m_palette_state;
    // The workspace chooser's remembered state.
    std::unique_ptr<struct overlay_state> m_select_project_state;
    double m_panel_height = -1;
    int32_t m_session_restore_count = 0;
    SP<settings> m_distraction_free;
    SP<settings> m_project_settings;
    SP<settings> m_window_settings;
    SP<settings> m_template_settings;
    std::map<std::string, SP<control>, std::less<>> m_panels;
    control* m_shown_panel = nullptr;
    std::unique_ptr<panel_closer> m_panel_closer;
    std::map<std::string, value, std::less<>> m_stored_panel_states;
    SP<console_panel> m_console;
    bool m_panel_attribute = false;
    SP<dozudev_text_control> m_result_view;
    std::string m_last_status;
    std::vector<std::string> m_file_history;
    bool m_close_requested = false;
    bool m_said_folders_wait = false;

    window_ui_state m_normal_ui = window_ui_state::normal_defaults();
    window_ui_state m_distraction_free_ui = window_ui_state::distraction_free_defaults();
    window_ui_state* m_ui_state = &m_normal_ui;
    bool m_minimap_shown = true;
    bool m_tabs_shown = true;
    bool m_open_files_shown = false;
    // Without a native window the menu's state is kept here.
    bool m_menu_hidden = false;
    double m_side_bar_width = 150;
    // Out of sight until something asks for it.
    side_bar_slide m_side_bar = side_bar_slide::at(-150);
    bool m_restoring_session = false;
    SP<progress_controller> m_progress;
    SP<class status_bar> m_status_bar;
    bool m_destroying = false;
    SP<class folder_list> m_folder_list;
    std::string m_project_path;
    std::string m_workspace_path;
    value m_project_data;
    int32_t m_project_update_suppression = 0;
    // The last read of the project file failed: it is not written over.
    bool m_project_unread = false;
    class notification_target* m_project_errors = nullptr;
    // Walked in this order by every per-add-on call.
    std::vector<std::unique_ptr<app_addon>> m_addons;
    // Last, so that it goes first: its rows hold the sheet list and the layout as focus target.
    std::unique_ptr<side_bar_view> m_side_bar_view;
};

// Opens the location in the window while it lives: the path as it is (never parsed for a
// position), the caret at the 1-based row and column (0 or less: the start of the file or line),
// clamped to the text.
void open_result_location(const std::string& path, int32_t row, int32_t column,
                          const SP<edit_window::reference>& window);

// Whether the window's command palette would offer an entry with exactly this command string
// where the focus is now (its syntax and snippet entries not counted).
bool command_palette_has_command(edit_window& w, substring command_string);

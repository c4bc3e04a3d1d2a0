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
#include "ref_counted.h"
#include "settings.h"
#include "sheet_list.h"
#include "value.h"

class command;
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
    // The window's session state changed: written with the next auto-save.
    virtual void mark_session_dirty() {}
    // A change that the session should hold at once (a save).
    virtual void save_session_soon() {}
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

    // ---- session (edit_window_session.cpp) ----
    // The window's session map. Mode 0: the window without its sheets; 1: with its sheets (files
    // by path); 2: as 1 with the unsaved text of their buffers. Paths under `base` (the folder of
    // the file that holds the map; empty: none) are written relative to it.
    // With `deferred`, unsaved texts are listed there instead of copied (sheet_session.h).
    void write_session(value_object& map, int32_t mode, substring base = substring(),
                       std::vector<struct deferred_contents>* deferred = nullptr);
    // Rebuilds the window from a map; keys that are missing or of another kind change nothing.
    void read_session(const value& map, substring base = substring());
    // A transient empty file in every group that shows nothing.
    void new_file_in_empty_groups();
    // Before a quit that keeps unsaved text: asks about every sheet whose text it cannot keep
    // (see sheet_session.h); false when the user cancels.
    bool confirm_unkept_sheets();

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

    // ---- sheet_list::handler ----
    void on_sheet_activated(int32_t group, sheet* s) override;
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

private:
    void attach(sheet& s);
    void show_selected_sheet();

    text_control_environment& m_environment;
    settings_loader& m_loader;
    window_services& m_services;
    SP<reference> m_reference;
    SP<class sheet_list> m_sheets;
    // Shows the active group's selected sheet.
    SP<control> m_pane;
    SP<settings> m_distraction_free;
    SP<settings> m_project_settings;
    SP<settings> m_window_settings;
    SP<settings> m_template_settings;
    std::map<std::string, SP<control>, std::less<>> m_panels;
    control* m_shown_panel = nullptr;
    std::vector<std::string> m_file_history;
    bool m_close_requested = false;
    bool m_said_folders_wait = false;
    bool m_destroying = false;
};

#pragma once
// window_list: the application's windows and what they share, and the global commands, which
// work with no window open (the main menu, key bindings and plugins reach them the same way).
//
// Each window of the list is a toolkit window with the menu bar showing an edit window; files
// named on the command line open in the last active window as text sheets, folders in its side
// bar, and a project or workspace in it unless it already shows something of its own (else in a
// new window). Folders, projects and workspaces opened from the dialogs and the recent lists go
// the same way (open_folder, open_project, open_workspace); one that cannot be read is reported
// through the notification manager and opens no window.
//
// The session (session_file.cpp): "Session.lumarin_session" is written when the editor quits or
// its last window closes, "Auto Save Session.lumarin_session" 30 s after a change; at start the
// auto-save wins when both exist. Both are written atomically (a kill leaves the old or the new
// file, never a mix), 0600 in a 0700 folder. With "hot_exit" on (the default) a quit keeps every
// window's unsaved text in the session and asks nothing, except about a buffer too large to keep;
// a quit whose session could not be written is refused with an error. The auto-save takes a copy
// of the windows' state on the UI thread, and their unsaved texts in slices between frames, each
// turned at once into the bytes the file holds; a thread of its own formats the rest and writes
// the file in one pass.
//
// secondary_window_list: the dialogs (the about window) with the same theme and key bindings as
// the editor windows, shown beside them or modally.
//
// UI thread only.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "control.h"
#include "edit_window.h"
#include "ref_counted.h"
#include "sheet_session.h"
#include "substring.h"
#include "window.h"

class async_file_system;
class default_window_factory;
class file_watcher;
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
        // The folder of the session files; empty: no session is written.
        std::string state_dir;
        // Where pictures are read and open files are watched for outside changes; without them
        // pictures open as text and no sheet reloads.
        async_file_system* file_system = nullptr;
        file_watcher* watcher = nullptr;
        // What makes every window's add-ons; may be null (windows without add-ons).
        addon_factory* addons = nullptr;
        // The command palette's command lists; may be null.
        const command_loader* palette_commands = nullptr;
    };

    // What a window of a hand-off calls once per opened file when that file's sheet closes.
    using answer_function = std::function<void()>;

    static constexpr int32_t auto_save_delay_ms = 30000;
    static constexpr const char* session_file_name = "Session.lumarin_session";
    static constexpr const char* auto_save_file_name = "Auto Save Session.lumarin_session";

    explicit window_list(const services& s);
    ~window_list() override;

    // A new window (not shown); null when it cannot be made ("Unable to create window"). Unless
    // flag bit 0 is set it opens with an empty transient file. Id 0: the next free one.
    window* new_window(int32_t flags, int32_t id = 0);
    // The window's id in the session; 0 for a window not of the list.
    int32_t window_id(window& w) const;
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
    // With an answer function, each opened file's sheet calls it once when it closes.
    void apply_command_line(const command_line& record, answer_function answer = nullptr);
    // ---- folders, projects and workspaces ----
    // The window a workspace file is open in, or null.
    window* find_by_name(substring workspace);
    // Adds the folder to the last active window when that one is empty, else to a new window,
    // and pushes it onto the recent folders. A path that is no folder: "Unable to open folder".
    void open_folder(const std::string& folder);
    using window_services::open_folder;
    // The project goes to the last active window (with `reuse_only_empty`, only when that window
    // is empty), else to a new one. A file that cannot be read: "Unable to read project", and no
    // window is touched.
    void open_project(const std::string& path, bool reuse_only_empty);
    // The window is chosen as for a project and switched to the workspace; a window that has it
    // open already comes to the front instead. Unsaved sheets of a window without a workspace are
    // asked about once the file has read; a cancel, or a file that does not parse, leaves the
    // window as it was. An unreadable file: "Unable to read workspace", and no window is touched.
    void open_workspace(const std::string& path, bool reuse_only_empty);
    // A "lumarin-workspace" path opens as a workspace; anything else is a project, opened through
    // the workspace beside it ("{}", owner-only, made when there is none).
    void open_project_or_workspace(const std::string& path, bool reuse_only_empty);
    // The Open dialog in the current directory with the one filter (both for the third); exactly
    // one chosen path is opened as above.
    void prompt_open_project(bool reuse_only_empty);
    void prompt_open_workspace(bool reuse_only_empty);
    void prompt_open_project_or_workspace(bool reuse_only_empty);

    // A record handed over by another launch; not a version-7 record: "ERROR: invalid command
    // line".
    void on_command_line_received(const void* bytes, size_t size, answer_function answer = nullptr);
    // Asks before the application quits; true allows it (session_file.cpp).
    bool on_quit_requested();
    // Files the desktop asks to open (no source on this platform yet): workspaces and projects
    // each in a new window; the rest focus a window that has them all open already, or go to the
    // last active window when "open_files_in_new_window" is false, else to a new window.
    void on_open_files(const std::vector<std::string>& paths);
    // The desktop asks for the application again: a new empty file in the last active window, or
    // a new window when there is none.
    void on_reopen();

    // ---- session (session_file.cpp) ----
    // "hot_exit" is on unless it is the boolean false.
    bool hot_exit_enabled() const;
    // 2 with hot exit, else 1 when "remember_open_files" is true, else 0.
    int32_t session_mode() const;
    // The session object for a mode. With `deferred`, unsaved texts are left empty and listed
    // there with the index of their window.
    value build_session(int32_t mode,
                        std::vector<std::pair<size_t, deferred_contents>>* deferred = nullptr);
    // Writes the session for the mode to the path; false (logged) when it could not be written.
    bool write_session_file(const std::string& path, int32_t mode);
    // Writes the session in mode 2 and, once that succeeded, deletes the auto-save.
    bool save_hot_exit_session();
    // Writes the session in the settings' mode (0 or 1) and then deletes the auto-save.
    bool save_session_for_quit();
    // Restores the windows from the auto-save (when not null) or the session; true when a window
    // exists afterwards. The kept texts: where each one's long unsaved texts stand escaped, when
    // its parse kept them so (read_session_file).
    bool read_session(const value& auto_save, const value& session,
                      const session_kept_texts* auto_save_kept = nullptr,
                      const session_kept_texts* session_kept = nullptr);
    // A window's state changed: the auto-save runs auto_save_delay_ms later.
    void mark_session_dirty() override;
    // The auto-save runs now.
    void save_session_soon() override;
    // The auto-save step (UI work queue).
    void auto_save_session();
    // Waits for an auto-save being written (tests, quit); texts it is still copying are copied
    // at once.
    void wait_for_auto_save();
    // Whether an auto-save is still copying unsaved texts between frames.
    bool auto_save_copying() const { return m_auto_save_job != nullptr; }
    bool session_dirty() const { return m_session_dirty; }
    bool quitting() const { return m_quitting; }
    int32_t last_window_id() const { return m_last_window_id; }
    const SP<::settings>& session_settings() const { return m_session_settings; }
    // Test seam: what writes the auto-save's bytes (default: an atomic, durable write).
    using file_writer = std::function<bool(const std::string& path, const std::string& bytes)>;
    void set_file_writer_for_testing(file_writer w) { m_file_writer = std::move(w); }
    // Ends the application's loop with code 0.
    void quit();

    void set_theme(SP<theme> t);
    theme* current_theme() const { return m_theme.get(); }
    key_binding_set* key_bindings() const { return m_services.key_bindings; }
    pointer_binding_set* mouse_bindings() const { return m_services.mouse_bindings; }
    window_factory* factory() const { return m_services.factory; }
    text_control_environment* environment() const { return m_services.environment; }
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
    default_window_factory* tab_strip_factory() override;
    async_file_system* image_file_system() override { return m_services.file_system; }
    file_watcher* image_file_watcher() override { return m_services.watcher; }
    file_watcher* text_file_watcher() override { return m_services.watcher; }
    addon_factory* window_addon_factory() override { return m_services.addons; }
    async_file_system* folder_file_system() override { return m_services.file_system; }
    std::vector<std::string>* recent_workspace_list() override { return &m_recent_workspaces; }
    bool activate_window_with_workspace(edit_window& window, substring path) override;
    bool workspace_open_elsewhere(edit_window& window, substring path) override;
    const command_loader* palette_commands() override { return m_services.palette_commands; }
    bool run_switch_project_dialog(edit_window& window, overlay_state& state,
                                   const SP<filter_source>& source, int32_t& chosen) override;

private:
    void register_global_commands();
    // The window whose edit window has `path` as its workspace file, other than `except`; or null.
    window* window_with_workspace(substring path, const edit_window* except);
    // The window something is opened in: the last active one (with `reuse_only_empty`, only when
    // it is empty), else a new one (`created`); null when none could be made.
    window* open_target(bool reuse_only_empty, bool& created);
    // A new window is shown; a reused one comes to the front.
    void present(window& w, bool created);
    // 1 project, 2 workspace, 3 either.
    void prompt_open(int32_t kinds, bool reuse_only_empty);
    std::string state_path(const char* name) const;
    int32_t auto_save_delay() const;
    // The unsaved texts of a session being written, as the UI thread hands them to the writing
    // thread: per text (in the order the session lists them), its bytes as they stand between
    // the string's quotes (append_session_text) in pieces not yet written, and whether all of it
    // came. Written pieces come back as `spare` buffers, so that the copy reuses memory it has
    // touched already instead of new pages.
    struct session_texts {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::deque<std::string>> pieces;
        std::vector<bool> complete;
        std::vector<std::string> spare;
        bool cancelled = false;
        // About how many bytes the texts come to (their code points).
        size_t expected_bytes = 0;
        // An empty buffer for the next piece.
        std::string take_spare();
        // Adds a piece to text i / marks it complete / gives the write up.
        void add(size_t i, std::string piece);
        void finish(size_t i);
        void cancel();
    };
    // Writes the session (with an empty "contents" in each unsaved text's place; `places`: the
    // window and buffer index of each) atomically, each text's pieces written as they come; false
    // (errno set) when it could not be written or was given up.
    bool write_session_bytes(const std::string& path, value session,
                             const std::vector<std::pair<size_t, int32_t>>& places,
                             session_texts& texts);
    void remove_auto_save();
    void schedule_auto_save(int32_t delay_ms);
    // Starts writing the session of the mode to the path on the writing thread; its unsaved texts
    // follow through continue_auto_save.
    void start_session_write(const std::string& path, int32_t mode);
    // Copies the unsaved texts of the session being written for at most a frame's time (all of
    // them with `whole`), or posts itself again; the writing thread writes the file meanwhile. A
    // text edited during its copy gives the write up and starts another auto-save.
    void continue_auto_save(bool whole = false);
    // Gives up an auto-save still copying texts (a quit writes the whole session itself).
    void cancel_auto_save();
    // A session write under way: where its unsaved texts go, the one being copied, and what the
    // writing thread reads them from.
    struct auto_save_job {
        std::vector<std::pair<size_t, deferred_contents>> texts;
        size_t current = 0;
        int64_t position = 0;
        int32_t change_count = 0;
        std::shared_ptr<session_texts> feed;
    };

    services m_services;
    SP<::settings> m_session_settings;
    std::map<window*, int32_t> m_window_ids;
    int32_t m_last_window_id = 0;
    int64_t m_last_auto_save = 0;
    bool m_session_dirty = false;
    bool m_log_indexing = false;
    file_writer m_file_writer;
    std::thread m_auto_save_thread;
    // Set by the writing thread when it is done.
    std::shared_ptr<std::atomic<bool>> m_auto_save_written;
    std::shared_ptr<std::atomic<bool>> m_auto_save_succeeded;
    // Auto-saves given up in a row because a text changed during its copy.
    int32_t m_auto_save_restarts = 0;
    std::unique_ptr<auto_save_job> m_auto_save_job;
    // Work posted for later finds the list through this; cleared when the list goes.
    std::shared_ptr<window_list*> m_alive = std::make_shared<window_list*>(this);
    SP<theme> m_theme;
    std::vector<window*> m_windows;
    std::vector<std::unique_ptr<command>> m_commands;
    std::vector<std::string> m_recent_folders;
    std::vector<std::string> m_recent_workspaces;
    secondary_window_list m_secondary{*this};
    bool m_quitting = false;
    bool m_destroying = false;
};

// A hand-off from another launch that came before the windows existed.
struct pending_hand_off {
    std::string bytes;
    window_list::answer_function answer;
};

// "open_url" opens only these: http, https and mailto URLs (ASCII case ignored in the scheme).
bool url_may_be_opened(substring url);
// "set_user_setting" writes under "Packages/User/" only a plain file name: not empty, without
// '/', '\\' or a NUL, and not "." or "..".
bool user_settings_file_name_allowed(substring file);

#pragma once
// app_loader: the editor's loader. Over the base loader's packages, bindings, menus, settings and
// theme it reads the session files, builds the menus made from resources (colour schemes,
// dictionaries, macros, build systems), and when everything is loaded: writes the start-up cache,
// makes the window list and the menu delegate, opens the first window, applies this start's
// command line, lets the file readers start, stops the log router keeping lines and replays the
// hand-offs that came during the start.
//
// UI thread only.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base_app_loader.h"
#include "key_bindings.h"
#include "value.h"

class SchemeViewStyleServices;
class SnippetManager;
class SpellingManager;
class SyntaxFinder;
class app_menu_delegate;
class command_loader;
class lumarin_text_addon_factory;
class default_window_factory;
class file_watcher;
class log_message_router;
class text_control_environment;
class window_list;
struct command_line;
struct pending_hand_off;
struct session_kept_texts;

// The largest session file read (a session keeps up to 32 Mi characters of unsaved text per
// buffer); a larger one is moved aside as damaged.
constexpr int64_t max_session_file_size = int64_t(1) << 31;

// Reads a session file into `out` (left null when there is none). A file that cannot be read or
// parsed is moved aside whole (session_aside_path), so that the next write cannot destroy what it
// holds, and logged once; false then.
// With `kept`, long unsaved texts are not unescaped but kept where the file's bytes hold them
// (session_kept_texts, which then keeps the bytes).
bool read_session_file(const std::string& path, value& out, session_kept_texts* kept = nullptr);

// Where a damaged session file at `path` is moved: the name, ".damaged " and the UTC time.
std::string session_aside_path(const std::string& path, int64_t time);

class app_loader : public base_app_loader {
public:
    // `state_dir` holds the session files. The record, the hand-offs and the router must outlive
    // the loader (they live in the entry point's frame).
    app_loader(const app_loader_config& config, std::string state_dir, command_line* record,
               std::vector<pending_hand_off>* pending_hand_offs, log_message_router* log_router);
    ~app_loader() override;

    window_list* windows() const { return m_window_list.get(); }
    app_menu_delegate* menu_delegate() const { return m_menu_delegate.get(); }
    const value& session() const { return m_session; }

    // ---- resource_change_listener ----
    void end_changes() override;
    void on_resource_added(substring path) override;
    void on_resource_removed(substring path) override;

    // Makes the four menus listing resources again.
    void register_resource_menus();
    // How often register_resource_menus ran (tests).
    int32_t resource_menu_builds() const { return m_resource_menu_builds; }

protected:
    void key_bindings_reloaded() override;
    void start_reading_state() override;
    void resources_ready() override;
    void loading_finished() override;
    void theme_loaded() override;
    void global_settings_applied() override;

private:
    std::string m_state_dir;
    command_line* m_record;
    std::vector<pending_hand_off>* m_pending_hand_offs;
    log_message_router* m_log_router;
    value m_session;
    value m_auto_save_session;
    std::shared_ptr<session_kept_texts> m_session_kept;
    std::shared_ptr<session_kept_texts> m_auto_save_kept;
    // Reads and parses the session files while the packages load; joined when the loader goes.
    std::thread m_state_reader;
    std::shared_ptr<bool> m_state_wanted = std::make_shared<bool>(true);
    key_binding_set m_active_key_bindings;
    std::unique_ptr<default_window_factory> m_window_factory;
    // The open files the windows watch (pictures and text sheets); over the loader's file system.
    std::unique_ptr<file_watcher> m_file_watcher;
    std::unique_ptr<SyntaxFinder> m_syntax_finder;
    // What the edit windows' text controls are built from, and the scheme styles their views draw
    // with (installed process-wide while they exist).
    std::unique_ptr<text_control_environment> m_environment;
    // The snippets tab triggers and "insert_snippet" find, and the dictionaries and words every
    // buffer checks spelling with; made before the environment's first buffer, gone after it.
    std::unique_ptr<SnippetManager> m_snippets;
    std::unique_ptr<SpellingManager> m_spelling;
    std::unique_ptr<SchemeViewStyleServices> m_view_styles;
    // Shared by every window; outlives the window list.
    std::unique_ptr<lumarin_text_addon_factory> m_addon_factory;
    // The command palette's entries of every window; outlives the window list.
    std::unique_ptr<command_loader> m_command_loader;
    std::unique_ptr<window_list> m_window_list;
    std::unique_ptr<app_menu_delegate> m_menu_delegate;
    bool m_resource_menus_changed = false;
    int32_t m_resource_menu_builds = 0;
};

#pragma once
// find_addon: find and replace in every editor window. It owns the window's find_state, gives the
// window the twelve find commands, the three find panels ("incremental_find", "find", "replace")
// and the "output.find_results" panel, keeps the find panel it shows on the active sheet, and
// writes the find state into the window's session as "find_state" and reads it back.
//
// UI thread only.

#include <memory>

#include "app_addon.h"
#include "find_commands.h"
#include "find_state.h"

class app_window;
class lumarin_text_addon_factory;
class settings_loader;
class text_control_environment;

class find_addon final : public app_addon, private find_command_window {
public:
    // The window, the environment and the loader outlive the add-on.
    find_addon(app_window& window, text_control_environment& environment,
               settings_loader* settings);
    ~find_addon() override;

    find_state& state() { return m_state; }

    // ---- app_addon ----
    std::vector<std::unique_ptr<command>> register_commands() override;
    std::vector<SP<dialog_panel_control>> create_panels() override;
    void save_session(value_object& session) override;
    void load_session(const value_object& session) override;
    void on_sheet_activated(sheet* s) override;
    void take_find_text(const ustring& text) override;

private:
    // ---- find_command_window ----
    SP<TextBufferView> active_text_view() override;
    bool find_panel_shown() override;
    void hide_panel() override;

    find_state m_state;
    text_control_environment& m_environment;
    settings_loader* m_settings;
    app_window& m_window;
};

// Makes every window's add-on factory build a find_addon (the application calls it once).
void install_find_addon();

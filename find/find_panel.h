#pragma once
// find_panel: the bottom panel in which the find string (and in the replace form the replace
// string) is typed, the find options switched with icon buttons, and find and replace run. One
// class serves the window's three panels "find", "incremental_find" and "replace"; all three work
// on the window's one find_state: the fields show its strings, the icons its user options.
//
// Typing in the field searches as you type (always in the incremental form, in the others while
// "Highlight matches" is on) from where the panel was opened; emptying the field puts the caret
// back there, and so does Escape in the incremental form.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialog_panel_control.h"
#include "ref_counted.h"
#include "stream_source.h"

class button_control;
class find_state;
struct find_options;
class history_text_control;
class settings_loader;
class sheet;
class TextBufferView;
class text_control_environment;
class themed_grid_container_control;

class find_panel : public dialog_panel_control {
public:
    enum mode_kind : int32_t { find_mode = 0, incremental_mode = 1, replace_mode = 2 };

    // The state, the environment and the loader (may be null: the fields then get no settings
    // files) outlive the panel.
    find_panel(int32_t mode, find_state& state, text_control_environment& environment,
               settings_loader* loader);
    ~find_panel() override;

    int32_t mode() const { return m_mode; }
    history_text_control* find_field() const { return m_find_field.get(); }
    history_text_control* replace_field() const { return m_replace_field.get(); }
    // The view the panel works on while shown.
    TextBufferView* target_view() const;
    int64_t start_position() const { return m_start; }
    // The panel's buttons by caption ("Find", "Find Prev", "Find All", "Replace", "Replace All",
    // "Close"), null when this form has none.
    button_control* button(const std::string& caption) const;

    // ---- dialog_panel_control ----
    std::string name() const override;
    void show(sheet* selected, const value& args) override;
    bool show_again(const value& args) override;
    void on_hidden() override;
    void on_cancel() override;
    void on_active_sheet_changed(sheet* s) override;

    // ---- control ----
    void add_commands(std::vector<command*>& out) override;

private:
    void set_sheet(sheet* s);
    void update();
    void search_as_you_type();
    void rebuild_field_settings();
    void relayout_when_taller();
    bool field_has_focus() const;
    // Runs a find_state operation as one edit of the target buffer named after the command.
    void run_in_edit(const char* command_name, void (find_state::*operation)());
    void close_after(void (find_state::*operation)(), const char* command_name);
    SP<button_control> add_button(int32_t row, int32_t column, const char* caption,
                                  const char* command_name, std::function<void()> click);
    void add_close_button(int32_t row, int32_t column);

    settings_loader* m_loader;
    int32_t m_mode;
    find_state& m_state;
    find_options& m_user;
    observer m_observer;
    SP<sheet> m_sheet;
    SP<history_text_control> m_find_field;
    SP<history_text_control> m_replace_field;
    int64_t m_start = 0;
    double m_last_height = 0;
    bool m_regex_shown = false;
    bool m_shown = false;
    bool m_in_show = false;
    SP<themed_grid_container_control> m_grid;
    std::vector<std::pair<std::string, SP<button_control>>> m_buttons;
};

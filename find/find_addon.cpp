/*
 * Ties one window to a single find_state: the commands and the three find panels are built over
 * the same m_state, so text typed in a panel is what the next find_next looks for. Commands reach
 * back through the private find_command_window side for the active view and the panel. The state
 * therefore has to outlive both, and so does the window.
 */
#include "find_addon.h"

#include "addon_factory.h"
#include "app_window.h"
#include "command.h"
#include "find_addon_maker.h"
#include "find_panel.h"
#include "output_panel.h"
#include "sheet_list.h"
#include "text_buffer_view.h"
#include "text_sheet.h"

find_addon::find_addon(app_window& window, text_control_environment& environment,
                       settings_loader* settings)
    : m_environment(environment), m_settings(settings), m_window(window) {}

find_addon::~find_addon() = default;

std::vector<std::unique_ptr<command>> find_addon::register_commands() {
    std::vector<command*> raw;
    add_find_commands(m_state, *this, raw);
    std::vector<std::unique_ptr<command>> out;
    // The caller of add_find_commands owns the raw pointers, so each is wrapped here, in the order
    // given.
    for (command* c : raw)
        out.emplace_back(c);
    return out;
}

std::vector<SP<dialog_panel_control>> find_addon::create_panels() {
    std::vector<SP<dialog_panel_control>> out;
    for (int32_t mode :
         {find_panel::incremental_mode, find_panel::find_mode, find_panel::replace_mode})
        out.push_back(make_sp<find_panel>(mode, m_state, m_environment, m_settings));
    // The callback captures this pointer and not the add-on, so it relies on the window alone.
    app_window* window = &m_window;
    // Cleared at the start of a find in files, it becomes the list next_result walks.
    out.push_back(make_sp<output_panel>(
        "output.find_results", false,
        [window](dozudev_text_control* text) { window->set_result_view(text); }, m_environment));
    return out;
}

void find_addon::save_session(value_object& session) {
    session["find_state"] = m_state.to_value();
}

void find_addon::load_session(const value_object& session) {
    auto it = session.find(std::string("find_state"));
    // A session without the key leaves the state as it was.
    if (it != session.end())
        m_state.load_value(it->second);
}

void find_addon::on_sheet_activated(sheet* s) {
    if (find_panel_shown())
        if (auto* panel = dynamic_cast<find_panel*>(m_window.shown_panel()))
            panel->on_active_sheet_changed(s);
}

void find_addon::take_find_text(const ustring& text) {
    pending_notifications pending;
    // notify() has to follow the change: the find panels refresh their fields from the listeners
    // of find_string.
    m_state.set_find_string(text, pending);
    pending.notify();
}

SP<TextBufferView> find_addon::active_text_view() {
    class sheet_list& sheets = m_window.sheet_list();
    SP<sheet> active = sheets.selected_sheet_in_group(sheets.active_group(), true);
    return active ? sheet_text_view(active.get()) : nullptr;
}

bool find_addon::find_panel_shown() {
    // The cast also gives null when no panel is shown.
    auto* panel = dynamic_cast<dialog_panel_control*>(m_window.shown_panel());
    if (!panel)
        return false;
    const std::string name = panel->name();
    return name == "find" || name == "incremental_find" || name == "replace";
}

void find_addon::hide_panel() {
    // Passing false hides without cancel, so find_panel::on_cancel does not undo the selection a
    // command has just made.
    m_window.hide_panel(false);
}

void install_find_addon() {
    set_find_addon_maker([](app_window& window, lumarin_text_addon_factory& factory) {
        return std::make_unique<find_addon>(window, factory.environment(), &factory.settings());
    });
}

// The window's add-ons: made once with the window and called, in their order, where the window
// collects commands, panels, overlays and palette entries, writes and reads its session, changes
// project data, activates a sheet and quits.

#include "addon_factory.h"
#include "command.h"
#include "dialog_panel_control.h"
#include "edit_window.h"
#include "pane_container_control.h"
#include "text_buffer_view.h"

void edit_window::create_addons() {
    if (addon_factory* factory = m_services.window_addon_factory())
        m_addons = factory->create_addons(*this);
}

std::vector<app_addon*> edit_window::addons() {
    std::vector<app_addon*> list;
    list.reserve(m_addons.size());
    for (const std::unique_ptr<app_addon>& a : m_addons)
        list.push_back(a.get());
    return list;
}

void edit_window::create_addon_overlays(pane_container_control& pane) {
    for (const std::unique_ptr<app_addon>& a : m_addons)
        for (SP<overlay_control>& overlay : a->create_overlays(pane))
            if (overlay)
                pane.register_overlay(std::move(overlay));
}

void edit_window::register_addon_panels() {
    for (const std::unique_ptr<app_addon>& a : m_addons)
        for (SP<dialog_panel_control>& panel : a->create_panels())
            if (panel) {
                std::string name = panel->name();
                register_panel(substring(name), std::move(panel));
            }
}

void edit_window::add_addon_commands(std::vector<command*>& out) {
    for (const std::unique_ptr<app_addon>& a : m_addons)
        for (std::unique_ptr<command>& c : a->register_commands())
            if (c)
                out.push_back(c.release());
}

void edit_window::list_commands(std::vector<command_palette_entry>& entries, arena& texts) {
    for (const std::unique_ptr<app_addon>& a : m_addons)
        a->list_commands(entries, texts);
}

void edit_window::save_addon_sessions(value_object& map) {
    for (const std::unique_ptr<app_addon>& a : m_addons)
        a->save_session(map);
}

void edit_window::load_addon_sessions(const value_object& map) {
    for (const std::unique_ptr<app_addon>& a : m_addons)
        a->load_session(map);
}

void edit_window::tell_addons_sheet_activated(sheet* s) {
    // The sheets a closing window removes are nobody's news.
    if (m_destroying)
        return;
    for (const std::unique_ptr<app_addon>& a : m_addons)
        a->on_sheet_activated(s);
}

void edit_window::on_sheet_chosen_again(int32_t /*group*/, sheet* s) {
    // The sheets a closing window removes are nobody's news.
    if (m_destroying)
        return;
    for (const std::unique_ptr<app_addon>& a : m_addons)
        a->on_sheet_chosen_again(s);
}

void edit_window::notify_project_data_changed(const value& project_data) {
    for (const std::unique_ptr<app_addon>& a : m_addons)
        a->on_project_data_changed(project_data);
}

void edit_window::notify_exit(int32_t flag) {
    for (const std::unique_ptr<app_addon>& a : m_addons)
        a->on_exit(flag);
}

// The window's furniture: the two ui-state records, the side bar's slide, the status bar and the
// menu bar, distraction-free mode, and the window's variables.
#include <cmath>

#include "clock.h"
#include "edit_window.h"
#include "log.h"
#include "pane_container_control.h"
#include "px_app_menu.h"
#include "px_event.h"
#include "px_gtk_menu.h"
#include "px_gtk_window_geometry.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet.h"
#include "sheet_list.h"
#include "side_bar_view.h"
#include "status_bar.h"
#include "text_sheet.h"
#include "window.h"
#include "window_variables.h"

namespace {

double now_seconds() {
    return static_cast<double>(clock_now_ms()) / 1000.0;
}

// Without global settings the answer is true.
bool animation_enabled(window_services& services) {
    bool enabled = true;
    if (SP<settings> global = services.global_settings())
        global->get_bool(substring("animation_enabled"), enabled);
    return enabled;
}

} // namespace

// Writes through m_ui_state, so the change lands in whichever record is in force. An unchanged
// value returns before that write.
void edit_window::set_minimap_visible(bool visible) {
    if (visible == m_minimap_shown)
        return;
    m_minimap_shown = visible;
    m_ui_state->show_minimap = visible;
    for (const SP<sheet>& s : m_sheets->all_sheets_with_previews())
        if (auto* text = dynamic_cast<text_sheet*>(s.get()))
            text->set_minimap_visible(visible);
}

void edit_window::set_tabs_visible(bool visible) {
    if (visible == m_tabs_shown)
        return;
    m_tabs_shown = visible;
    m_ui_state->show_tabs = visible;
    for (const SP<pane_container_control>& p : m_panes)
        p->show_tabs(visible);
    set_needs_layout();
}

void edit_window::set_open_files_visible(bool visible) {
    if (visible == m_open_files_shown)
        return;
    m_open_files_shown = visible;
    m_ui_state->show_open_files = visible;
    update_side_bar_visibility();
}

// Goes by the parent and not by the pointer alone, because toggle_status_bar detaches the bar
// while m_status_bar keeps it for the next toggle.
bool edit_window::status_bar_attached() const {
    return m_status_bar && m_status_bar->parent() == this;
}

void edit_window::toggle_status_bar() {
    if (status_bar_attached()) {
        remove_child(m_status_bar.get());
        m_ui_state->status_bar_visible = false;
    } else {
        add_child(m_status_bar.get());
        m_ui_state->status_bar_visible = true;
    }
    set_needs_layout();
    invalidate_all();
}

void edit_window::set_menu_shown(bool shown) {
    px_window* native = get_window() ? get_window()->native_window() : nullptr;
    // Recorded even when there is no native window, so is_menu_visible still answers with the last
    // requested state.
    m_menu_hidden = !shown;
    if (native)
        px_window_set_menu(native, shown ? px_app_menu() : nullptr);
}

bool edit_window::is_menu_visible() {
    return !m_menu_hidden;
}

void edit_window::toggle_menu() {
    // The old hidden flag is the new visibility: a hidden menu (true) becomes visible (true), a
    // shown one (false) becomes hidden.
    bool visible = m_menu_hidden;
    m_ui_state->menu_visible = visible;
    set_menu_shown(visible);
}

// Brings the window's furniture in line with a record and makes that record the current one. The
// setters and toggles write through m_ui_state, so it points at a local copy meanwhile and the
// outgoing record keeps its values. For example, going from a normal record with tabs on to one
// with tabs off writes show_tabs = false into the copy, and the normal record still says true.
void edit_window::apply_ui_state(window_ui_state& record) {
    window_ui_state scratch = *m_ui_state;
    m_ui_state = &scratch;
    set_minimap_visible(record.show_minimap);
    set_tabs_visible(record.show_tabs);
    set_open_files_visible(record.show_open_files);
    if (status_bar_attached() != record.status_bar_visible)
        toggle_status_bar();
    if (is_menu_visible() != record.menu_visible)
        toggle_menu();
    // Must happen before the return, since scratch is a local, and before the side bar update,
    // which reads its wishes through m_ui_state.
    m_ui_state = &record;
    update_side_bar_visibility();
}

void edit_window::set_distraction_free(bool on) {
    window_ui_state& target = on ? m_distraction_free_ui : m_normal_ui;
    // The address of the current record tells the mode, so asking for the mode already in force
    // changes nothing.
    if (&target == m_ui_state)
        return;
    // Clearing first serves both directions: leaving the mode ends with no extra layer, and
    // entering it never stacks a second one.
    m_distraction_free->remove_all_parents();
    if (on) {
        if (SP<settings> layer =
                m_loader.load_settings_sync(substring("Distraction Free.lumarin-settings")))
            m_distraction_free->add_parent(layer);
    }
    m_distraction_free->notify_changed();
    apply_ui_state(target);
}

// Judged by where the slide is heading, so a bar still moving in already counts as shown.
bool edit_window::side_bar_shown() const {
    return m_side_bar.target() == 0;
}

void edit_window::update_side_bar_visibility() {
    if (m_side_bar_view)
        m_side_bar_view->set_open_files_shown(m_ui_state->show_open_files);
    bool wanted = m_ui_state->side_bar_visible;
    // With neither open files nor folders to list, the bar hides, but side_bar_visible in the
    // record is left alone. Adding a folder later therefore brings the bar back through
    // on_folders_changed.
    if (!m_ui_state->show_open_files && !has_folders())
        wanted = false;
    if (wanted == side_bar_shown())
        return;
    // The offset is 0 when shown and minus the width when hidden: a bar 200 wide moves to -200.
    double target = wanted ? 0 : -m_side_bar_width;
    bool animate = !m_restoring_session && animation_enabled(m_services);
    m_side_bar.move_to(target, now_seconds(), animate);
    set_needs_layout();
}

value edit_window::ui_state_session_value() const {
    value_object map;
    map.emplace("normal", ui_state_to_value(m_normal_ui));
    map.emplace("distraction_free", ui_state_to_value(m_distraction_free_ui));
    map.emplace("is_distraction_free",
                value::construct_from_bool(m_ui_state == &m_distraction_free_ui));
    return value::construct_object_move(std::move(map));
}

// Takes the format made by ui_state_session_value. A record absent from the value is read from an
// empty value along with the defaults of its mode.
void edit_window::restore_ui_state_session_value(const value& v) {
    if (!v.is_object())
        return;
    const value* normal = v.find_key(substring("normal"));
    const value* df = v.find_key(substring("distraction_free"));
    m_normal_ui =
        ui_state_from_value(normal ? *normal : value(), window_ui_state::normal_defaults());
    m_distraction_free_ui =
        ui_state_from_value(df ? *df : value(), window_ui_state::distraction_free_defaults());
    bool is_df = false;
    v.get_bool(substring("is_distraction_free"), is_df);
    // The earlier flag is put back at the end instead of false, so a call made inside a larger
    // restore does not end that restore's no-animation state.
    bool was_restoring = m_restoring_session;
    m_restoring_session = true;
    // Applying a record first points away from it, so the restored values win.
    window_ui_state other = *m_ui_state;
    m_ui_state = &other;
    m_distraction_free->remove_all_parents();
    if (is_df) {
        if (SP<settings> layer =
                m_loader.load_settings_sync(substring("Distraction Free.lumarin-settings")))
            m_distraction_free->add_parent(layer);
    }
    m_distraction_free->notify_changed();
    // Also moves m_ui_state off the local copy and onto the chosen member record before the copy
    // goes away.
    apply_ui_state(is_df ? m_distraction_free_ui : m_normal_ui);
    m_restoring_session = was_restoring;
}

// Normal flags go at the top level of the map, replacing entries of the same key, while the
// distraction-free record is nested under its own key. read_ui_state_session relies on this shape.
void edit_window::write_ui_state_session(value_object& map) const {
    value normal = ui_state_to_value(m_normal_ui);
    for (auto& [key, flag] : normal.as_object())
        map[key] = flag;
    map["distraction_free"] = ui_state_to_value(m_distraction_free_ui);
    map["side_bar_width"] = value::construct_double(m_side_bar_width);
}

void edit_window::read_ui_state_session(const value& map) {
    if (!map.is_object())
        return;
    bool was_restoring = m_restoring_session;
    m_restoring_session = true;
    const value* width = map.find_key(substring("side_bar_width"));
    if (width && width->is_number()) {
        // The width may have been stored as an integer or as a double, and both are accepted.
        double w =
            width->is_integer() ? static_cast<double>(width->as_int64()) : width->as_double();
        // Rejects NaN, infinities, widths under 1 and widths over the maximum, leaving the current
        // width. An equal width is skipped too, so the bar is not moved for nothing.
        if (std::isfinite(w) && w >= 1 && w <= max_side_bar_width && w != m_side_bar_width) {
            m_side_bar_width = w;
            // Placed hidden at once; the record below brings it in without animation.
            m_side_bar.set(-w);
            set_needs_layout();
        }
    }
    // The whole map is passed because the normal flags lie at its top level; the present record is
    // handed over as the fallback.
    m_normal_ui = ui_state_from_value(map, m_normal_ui);
    if (const value* df = map.find_key(substring("distraction_free")); df && df->is_object())
        m_distraction_free_ui = ui_state_from_value(*df, m_distraction_free_ui);
    // Either branch ends in the normal record. Leaving distraction-free mode also drops its
    // settings layer, which applying the record alone would not do.
    if (is_distraction_free()) {
        set_distraction_free(false);
    } else {
        // Applying a record first points away from it, so the restored values win.
        window_ui_state other = *m_ui_state;
        m_ui_state = &other;
        apply_ui_state(m_normal_ui);
    }
    m_restoring_session = was_restoring;
}

// Remembers the text as well as showing it; show_status_message leaves m_last_status untouched.
void edit_window::show_status(const std::string& text) {
    m_last_status = text;
    show_status_message(text);
}

void edit_window::show_status_message(const std::string& text) {
    if (m_status_bar)
        m_status_bar->show_message(text);
}

bool edit_window::on_event(const px_event& event) {
    // Type 18: the window manager took the window out of full screen.
    if (event.type == 18)
        set_distraction_free(false);
    // The base class still receives the event after the mode has changed.
    return control::on_event(event);
}

std::map<std::string, std::string> edit_window::variables(bool native) {
    window_variable_sources sources;
    sources.packages_dir = m_services.packages_folder();
    if (SP<sheet> s = m_sheets->selected_sheet_in_group(m_sheets->active_group(), true))
        sources.file = s->file_name();
    if (has_folders())
        sources.folder = first_folder();
    sources.project = project_file();
    return window_variables(sources, native);
}

// ---- stand-ins until folders, projects, groups and results arrive ----

void edit_window::reveal_in_side_bar(substring) {
    if (has_folders())
        show_status_message("File not found in open folders");
}

void edit_window::reveal_link_source(substring path) {
    if (!has_folders())
        return;
    if (!is_linked_directory(path))
        show_status_message("Dir is not a symlink");
    else
        show_status_message("Dir source not found in open folders");
}

void edit_window::focus_side_bar() {}

// Without a project file, closing just empties the folder list. With one, the path is cleared
// before the reload, so that reload_project runs with an empty path, and the title is refreshed
// last.
void edit_window::close_project() {
    if (project_file().empty()) {
        remove_all_folders();
        return;
    }
    m_project_path.clear();
    m_project_unread = false;
    reload_project();
    update_title();
}

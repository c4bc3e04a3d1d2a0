// The bottom panels of an edit window (the panel map, showing one panel at a time, output panels
// made and destroyed by name, the panels' session states) and result navigation
// (the result view and the opener of the locations its lines name).

#include <algorithm>

#include "command.h"
#include "console_panel.h"
#include "dialog_panel_control.h"
#include "edit_window.h"
#include "output_panel.h"
#include "pane_container_control.h"
#include "settings.h"
#include "sheet_text_control.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "view_results.h"

namespace {

// Output panels share m_panels with the standard ones under this prefix, so the panel named "exec"
// is stored as "output.exec". load_panel_states also uses it to decide which keys without a panel
// are worth keeping.
constexpr const char* output_prefix = "output.";

bool arg_bool(const value& args, const char* key, bool fallback) {
    bool v = fallback;
    if (args.is_object())
        args.get_bool(substring(key), v);
    return v;
}

} // namespace

void edit_window::create_standard_panels() {
    SP<console_panel> console = make_sp<console_panel>(m_services.console_log(), m_environment);
    m_console = console;
    console->connect_log();
    register_panel(substring("console"), console);
    register_panel(substring("input"), make_sp<input_panel>(m_environment, &m_loader));
}

// adopt_panel needs the pointer before the move hands it to the map. Registering a name again
// replaces the panel the map held under it.
void edit_window::register_panel(substring name, SP<control> panel) {
    adopt_panel(panel.get());
    m_panels[name.to_string()] = std::move(panel);
}

control* edit_window::find_panel(substring name) {
    auto it = m_panels.find(name.view());
    return it == m_panels.end() ? nullptr : it->second.get();
}

std::vector<std::string> edit_window::panel_names() {
    std::vector<std::string> names;
    for (const auto& [name, panel] : m_panels)
        names.push_back(name);
    return names;
}

// An unknown name, or a panel that is not a dialog_panel_control, is ignored without a message.
void edit_window::show_panel(substring name, const value& args) {
    if (auto* d = dynamic_cast<dialog_panel_control*>(find_panel(name)))
        show_panel_control(d, args);
}

// One panel shows at a time. A different panel is swapped in; the shown panel, when focused, is
// closed or shown again depending on "toggle"; when it is shown but not focused, show() runs again
// with the selected sheet.
void edit_window::show_panel_control(dialog_panel_control* panel, const value& args) {
    SP<control> keep(panel);
    SP<sheet> selected = m_sheets->selected_sheet_in_group(m_sheets->active_group(), true);
    if (panel != m_shown_panel) {
        if (m_shown_panel) {
            // `old` holds the outgoing panel through its hooks. m_shown_panel is cleared before
            // remove_child and on_hidden, so code they reach does not find the outgoing panel
            // still recorded as shown.
            SP<control> old(m_shown_panel);
            m_shown_panel = nullptr;
            remove_child(old.get());
            if (auto* d = dynamic_cast<dialog_panel_control*>(old.get()))
                d->on_hidden();
        }
        // A height of 0 marks a panel not sized yet. It takes its preferred height once, with the
        // theme already set, and later shows keep whatever height it has by then.
        if (panel->panel_height() == 0) {
            if (get_theme())
                panel->set_theme(get_theme());
            panel->set_panel_height(panel->get_size_constraints().preferred.y);
        }
        add_child(panel);
        m_shown_panel = panel;
        panel->show(selected.get(), args);
        set_needs_layout();
    } else if (focused_child() == panel) {
        if (arg_bool(args, "toggle", false))
            close_panel();
        else
            panel->show_again(args);
    } else {
        panel->show(selected.get(), args);
    }
    update_panel_attribute();
}

void edit_window::focus_selected_sheet() {
    SP<sheet> s = m_sheets->selected_sheet_in_group(m_sheets->active_group(), true);
    control* target = s ? s->get_control() : nullptr;
    if (!target)
        if (pane_container_control* p = active_pane())
            target = p->container();
    // A target that has no parent is outside the control tree and is left unfocused.
    if (target && target->parent())
        control::set_focus(target, get_window() ? nullptr : this);
}

// `cancel` only adds on_cancel before on_hidden; the rest is the same for both ways of closing.
// on_hidden runs here while the panel is still a child, unlike the swap in show_panel_control,
// which removes the panel first.
void edit_window::hide_panel(bool cancel) {
    if (!m_shown_panel)
        return;
    SP<control> keep(m_shown_panel);
    auto* d = dynamic_cast<dialog_panel_control*>(keep.get());
    if (cancel && d)
        d->on_cancel();
    if (d)
        d->on_hidden();
    remove_child(keep.get());
    m_shown_panel = nullptr;
    set_needs_layout();
    focus_selected_sheet();
    update_panel_attribute();
}

void edit_window::close_panel() {
    hide_panel(false);
}

void edit_window::update_panel_attribute() {
    m_panel_attribute = m_shown_panel != nullptr;
}

// Asking for an existing output panel returns it as it is, and `unlisted` is then ignored. The map
// owns the panel, so the returned pointer lasts only until destroy_output_panel or a new
// registration under the same name.
output_panel* edit_window::create_output_panel(substring name, bool unlisted) {
    std::string full = output_prefix + name.to_string();
    if (auto* existing = dynamic_cast<output_panel*>(find_panel(substring(full))))
        return existing;
    // The callback holds the shared reference instead of `this`, so a call that comes after the
    // window has gone finds a null window and does nothing.
    SP<reference> ref = m_reference;
    SP<output_panel> panel = make_sp<output_panel>(
        full, unlisted,
        [ref](dozudev_text_control* text) {
            if (edit_window* w = ref->window)
                w->set_result_view(text);
        },
        m_environment);
    // load_panel_states may have met this panel's state before the panel existed. The entry is not
    // erased here, so a panel destroyed and made again starts from it once more.
    auto stored = m_stored_panel_states.find(full);
    if (stored != m_stored_panel_states.end() && stored->second.is_object())
        panel->load_state(stored->second.as_object());
    register_panel(substring(full), panel);
    return panel.get();
}

void edit_window::destroy_output_panel(substring name) {
    std::string full = output_prefix + name.to_string();
    auto it = m_panels.find(full);
    if (it == m_panels.end())
        return;
    // The panel is closed while the map still owns it, because close_panel works through
    // m_shown_panel.
    if (it->second.get() == m_shown_panel)
        close_panel();
    // Erasing by key does not depend on `it`, which the hooks run by close_panel could have left
    // stale by changing the map.
    m_panels.erase(full);
}

// A state goes straight to its panel when there is one. States for output panels not made yet wait
// for create_output_panel, and other keys without a dialog panel are dropped.
void edit_window::load_panel_states(const value_object& session) {
    for (const auto& [key, entry] : session) {
        if (!entry.is_object())
            continue;
        if (auto* d = dynamic_cast<dialog_panel_control*>(find_panel(substring(key))))
            d->load_state(entry.as_object());
        else if (key.rfind(output_prefix, 0) == 0)
            m_stored_panel_states[key] = entry;
    }
}

void edit_window::save_panel_states(value_object& session) {
    for (const auto& [name, panel] : m_panels) {
        auto* d = dynamic_cast<dialog_panel_control*>(panel.get());
        value_object state;
        if (d && d->save_state(state))
            session[name] = value::construct_object_move(std::move(state));
    }
}

// ---- result navigation ----

void edit_window::set_result_view(dozudev_text_control* text) {
    if (!text)
        return;
    // A double click on a result line opens its place in this window.
    text->result_opener = result_opener();
    // The opener is installed on whatever text control is passed, but only one with a non-empty
    // "result_file_regex" becomes the view that next and previous result step through. Otherwise
    // the earlier result view stays.
    substring pattern;
    const SP<settings>& layer = text->view()->view_settings;
    if (layer && layer->get_string(substring("result_file_regex"), pattern) && !pattern.empty())
        m_result_view = SP<dozudev_text_control>(text);
}

void edit_window::set_result_view(class control* view) {
    set_result_view(dynamic_cast<dozudev_text_control*>(view));
}

std::function<void(const std::string&, int32_t, int32_t)> edit_window::result_opener() const {
    SP<reference> ref = m_reference;
    return [ref](const std::string& path, int32_t row, int32_t column) {
        open_result_location(path, row, column, ref);
    };
}

void open_result_location(const std::string& path, int32_t row, int32_t column,
                          const SP<edit_window::reference>& window) {
    edit_window* w = window ? window->window : nullptr;
    if (!w || path.empty())
        return;
    // The path goes as it is: a name holding ':' or digits is not a position.
    SP<sheet> s = w->open_file(substring(path), w->sheet_list().active_group(), 0);
    auto* text = dynamic_cast<text_sheet*>(s.get());
    if (!text)
        return;
    // Rows and columns arrive counted from 1, with 0 for "not given", and goto_row_col takes them
    // from 0. Row 12, column 5 becomes 11, 4. A column without a row means nothing, so row 0,
    // column 7 becomes 0, 0.
    int32_t r = row > 0 ? row - 1 : 0;
    int32_t c = row > 0 && column > 0 ? column - 1 : 0;
    text->goto_row_col(r, c, false);
}

void edit_window::goto_result(bool forward) {
    dozudev_text_control* view = result_view();
    if (!view) {
        show_status("No find or build results available");
        return;
    }
    // Opening a location can change the window's sheets and panels, so the result view is held
    // until the search and the opener are done.
    SP<dozudev_text_control> keep(view);
    auto opener = result_opener();
    view_goto_next_result(
        *view->view(), forward,
        [&opener](const std::string& path, int32_t line, int32_t column, const ustring&) {
            opener(path, line, column);
        },
        [this](const std::string& status) { show_status(status); });
}

void edit_window::goto_next_result() {
    goto_result(true);
}

void edit_window::goto_prev_result() {
    goto_result(false);
}

/*
 * Builds one editor window, wires its sheets to it and routes commands, context queries and
 * activation. The constructor assembles the parts in dependency order, and the destructor detaches
 * them while the members they use still exist. Text sheets receive the window and its settings
 * layers when they join and lose them when they are detached. A command name is resolved to a
 * command, offered to the services for rewriting, and looked up again until it is left as it is.
 * Posted work reaches the window only through the shared reference, which the destructor clears.
 */
#include "edit_window.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

#include "app_addon.h"
#include "build_view_settings_stack.h"
#include "char_buffer.h"
#include "clock.h"
#include "command.h"
#include "console_panel.h"
#include "context_condition.h"
#include "dialog_panel_control.h"
#include "folder_list.h"
#include "grid_layout_control.h"
#include "log.h"
#include "overlay_state.h"
#include "pane_container_control.h"
#include "progress_controller.h"
#include "px_event.h"
#include "px_gtk_window_geometry.h"
#include "px_menu.h"
#include "px_shell.h"
#include "px_window_title.h"
#include "settings.h"
#include "sheet_text_control.h"
#include "side_bar_view.h"
#include "status_bar.h"
#include "syntax_finder.h"
#include "text_buffer.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "window.h"
#include "window_commands.h"
#include "window_layout.h"
#include "work_queue.h"

namespace {

// Process-wide: one update check a day whichever window becomes active. -1: unset.
std::atomic<int64_t> g_update_deadline{-1};

// Joins the name, a newline and the arguments as JSON, so the same command with other arguments
// counts as a different pair when run_command looks for repeats.
std::string command_key(substring name, const value& args) {
    char_buffer json;
    args.to_json(json);
    return name.to_string() + '\n' + std::string(json.data(), json.size());
}

} // namespace

// The second argument is ignored: px_open_folder gets an empty program whatever the caller passes.
void window_services::open_folder(const std::string& folder, const std::string&) {
    px_open_folder(folder, std::string_view());
}

// Lets a panel ask for its own closing without knowing the window class. The window owns the one
// instance and panels keep a plain pointer to it, so the panels are released in the destructor's
// body, before this object goes.
class edit_window::panel_closer final : public dialog_panel_control::handler {
public:
    explicit panel_closer(edit_window& w) : m_window(w) {}
    void close_panel() override { m_window.close_panel(); }

private:
    edit_window& m_window;
};

edit_window::edit_window(text_control_environment& environment, settings_loader& loader,
                         window_services& services)
    : m_environment(environment), m_loader(loader), m_services(services),
      m_reference(make_sp<reference>(this)), m_sheets(make_sp<class sheet_list>()),
      m_distraction_free(make_sp<settings>()), m_project_settings(make_sp<settings>()),
      m_window_settings(make_sp<settings>()), m_template_settings(make_sp<settings>()) {
    set_class("edit_window window");
    create_layout_control();
    m_side_bar_view = std::make_unique<side_bar_view>(*this);
    add_child(m_side_bar_view->area());
    m_sheets->add_handler(this);
    m_progress = make_sp<progress_controller>(application_progress_controller());
    create_folder_list();
    m_side_bar_view->attach_folder_list(*m_folder_list);
    // Before the first pane, which asks them for its overlays.
    create_addons();
    set_layout(grid_layout{}, false);
    control::set_focus(m_layout_control.get(), this);
    status_bar::services bar;
    bar.syntax_name = [this](substring path) {
        return m_environment.syntax_finder().syntax_name(path);
    };
    // A command from the status bar travels like a chosen menu item, through the global menu
    // delegate and not straight into run_command. Without a delegate nothing happens; the native
    // window may be null.
    bar.run_command = [this](const std::string& command) {
        px_menu_delegate* delegate = px_global_menu_delegate();
        px_window* native = get_window() ? get_window()->native_window() : nullptr;
        if (delegate)
            delegate->on_item_chosen(command.c_str(), native);
    };
    bar.show_menu = [this](control& at, const char* name) {
        show_status_menu(m_environment.resources(), m_services.named_menus(), at, name);
    };
    m_status_bar = make_sp<status_bar>(*this, m_window_settings, m_progress, std::move(bar));
    add_child(m_status_bar.get());
    // Must exist before any panel is registered, because adopt_panel hands out this pointer and
    // would otherwise give panels a null handler.
    m_panel_closer = std::make_unique<panel_closer>(*this);
    create_standard_panels();
    register_addon_panels();
    // A table built before the add-ons existed would lack their commands.
    clear_command_map();
}

void edit_window::adopt_panel(control* panel) {
    // A control of another kind, or a null pointer, fails the cast and gets no handler.
    if (auto* d = dynamic_cast<dialog_panel_control*>(panel))
        d->set_handler(m_panel_closer.get());
}

edit_window::~edit_window() {
    m_status_bar->set_sheet(nullptr);
    // Set before the sheets are removed, so that session notices raised by their removal no longer
    // reach the services, which may already be gone.
    m_destroying = true;
    destroy_folder_list();
    // The sheets go while this window is still registered as a handler, so it can unhook each one
    // as it is detached.
    m_sheets->remove_all();
    m_sheets->remove_handler(this);
    // Work that is still queued shares this record; from here on it finds a null window and does
    // nothing.
    m_reference->window = nullptr;
    m_result_view = nullptr;
    // A plain pointer to a control that m_panels may own, so it is cleared before the map releases
    // the panels.
    m_shown_panel = nullptr;
    m_console = nullptr;
    m_panels.clear();
    m_addons.clear();
}

// ---- sheets ----

void edit_window::attach(sheet& s) {
    if (auto* text = dynamic_cast<text_sheet*>(&s)) {
        text->set_window(this, m_project_settings, m_distraction_free, this,
                         m_services.text_file_watcher());
        text->set_minimap_visible(m_minimap_shown);
    }
}

void edit_window::add_sheet(const SP<sheet>& s, int32_t group, bool select, int32_t index) {
    // Attached before it joins the list, so a sheet selected at once already has its window and
    // settings.
    attach(*s);
    m_sheets->add_sheet(s, group, select, index);
}

SP<sheet> edit_window::new_file(int32_t group, int32_t flags, substring syntax) {
    // Group -1 is the active group.
    if (group < 0)
        group = m_sheets->active_group();
    SP<text_sheet> s = make_sp<text_sheet>(m_environment, m_loader);
    s->set_window(this, m_project_settings, m_distraction_free, this,
                  m_services.text_file_watcher());
    SP<settings> layer = make_sp<settings>();
    std::string path = syntax.empty() ? std::string(plain_text_syntax_path) : syntax.to_string();
    // Only a syntax that was asked for is checked. An unregistered one is logged and replaced by
    // plain text, so the caller still gets a usable sheet.
    if (!syntax.empty() && !m_environment.syntax_finder().is_registered(substring(path))) {
        log_line() << "new_file: no syntax at " << path << "; using Plain text";
        path = plain_text_syntax_path;
    }
    s->create_text_control(m_environment.create_buffer(), layer);
    s->text_control()->apply_syntax_settings(*layer, substring(path));
    layer->notify_changed();
    s->set_flags(static_cast<uint32_t>(flags));
    s->refresh_tab_state();
    m_sheets->add_sheet(s, group, true, -1);
    return s;
}

SP<sheet> edit_window::new_file() {
    return new_file(m_sheets->active_group(), 0, substring());
}

void edit_window::close_file() {
    // The counted pointer keeps the sheet alive through the confirmation and its removal from the
    // list.
    SP<sheet> s = m_sheets->selected_sheet_in_group(m_sheets->active_group(), true);
    if (!s)
        return;
    px_window* native = get_window() ? get_window()->native_window() : nullptr;
    if (!s->confirm_close(native))
        return;
    m_sheets->remove_sheet(s, sheet_remove_notify | 1);
}

void edit_window::post_close_file() {
    // The closure holds the reference and not the window or a sheet, so the sheet that is closed
    // is the one active when the work runs, not when it was posted.
    SP<reference> ref = m_reference;
    ui_work_queue.post_function(
        [ref] {
            if (edit_window* w = ref->window)
                w->close_file();
        },
        0);
}

// ---- title ----

namespace {

struct title_parts {
    std::string name;
    std::string path;
    int32_t flags = 0;
};

// The sheet's name with its label, its path and the dirty and full-path flags.
title_parts compose_title(sheet* s, settings* global) {
    title_parts t;
    if (s) {
        t.name = s->name().to_string();
        // A sheet named "a.txt" with the label "draft" is titled "a.txt — draft"; without a sheet
        // the name and path stay empty.
        if (!s->label().empty())
            t.name += " \u2014 " + s->label();
        t.path = s->file_name();
        if (s->is_dirty())
            t.flags |= px_title_dirty;
    }
    // The full path is the default, and it stays so when there are no global settings.
    bool full_path = true;
    if (global)
        global->get_bool("show_full_path", full_path);
    if (full_path)
        t.flags |= px_title_full_path;
    return t;
}

} // namespace

std::string edit_window::title_text() {
    SP<sheet> s = m_sheets->selected_sheet_in_group(m_sheets->active_group(), true);
    SP<settings> global = m_services.global_settings();
    title_parts t = compose_title(s.get(), global.get());
    return px_window_title_text(substring(t.name), substring(t.path), t.flags, substring());
}

void edit_window::update_title() {
    px_window* native = get_window() ? get_window()->native_window() : nullptr;
    if (!native)
        return;
    SP<sheet> s = m_sheets->selected_sheet_in_group(m_sheets->active_group(), true);
    SP<settings> global = m_services.global_settings();
    title_parts t = compose_title(s.get(), global.get());
    px_set_window_title(native, substring(t.name), substring(t.path), t.flags, substring());
}

// ---- activation ----

void edit_window::reset_update_deadline() {
    g_update_deadline = -1;
}

bool edit_window::check_for_updates_daily() {
    int64_t now = clock_now_ms();
    int64_t deadline = g_update_deadline.load();
    // The first activation only starts the clock, one interval ahead, and runs no check.
    if (deadline < 0) {
        g_update_deadline = now + update_check_interval_ms;
        return false;
    }
    if (now < deadline)
        return false;
    m_services.run_daily_update_check();
    // The next whole day after now, counted from the old deadline.
    int64_t days = (now - deadline) / update_check_interval_ms + 1;
    g_update_deadline = deadline + days * update_check_interval_ms;
    return true;
}

void edit_window::on_activated() {
    m_services.move_to_end(*this);
    check_for_updates_daily();
    m_status_bar->on_window_activated();
    control::on_activated();
}

// ---- commands ----

void edit_window::add_commands(std::vector<command*>& out) {
    // The last command added under a name wins, so this order is a ranking: the window's own
    // commands override those of plugins, and add-ons can override both.
    m_services.add_plugin_window_commands(*this, out);
    add_window_commands(*this, out);
    add_addon_commands(out);
    m_services.add_addon_commands(*this, out);
}

command* edit_window::find_command(substring name) {
    if (command* c = control::find_command(name))
        return c;
    if (command* c = m_services.find_global_command(name))
        return c;
    if (command* c = m_services.find_application_command(name))
        return c;
    // The panes' commands ("show_overlay", "hide_overlay") are window-wide keys too: with the
    // focus outside every pane (the side bar, a bottom panel) they go to the active group's pane.
    if (pane_container_control* p = active_pane())
        return p->find_command(name);
    return nullptr;
}

bool edit_window::run_command(substring first_name, const value& first_args) {
    // The command may close this window and drop its last outside reference, yet m_services is
    // still used after it ran.
    SP<control> keep(this);
    std::string name = first_name.to_string();
    value args = first_args;
    std::set<std::string> tried;
    for (int32_t rewrites = 0;; ++rewrites) {
        // A pair seen before means that rewrites go in a circle, such as A to B and back to A. The
        // result is true, so the command counts as handled although nothing ran.
        if (!tried.insert(command_key(substring(name), args)).second)
            return true;
        command* c = find_command(substring(name));
        // Checked again after every rewrite, so a rewrite to an unknown or disabled command also
        // ends with false.
        if (!c || !c->is_enabled(args))
            return false;
        window_services::rewritten_command rewritten =
            m_services.rewrite_window_command(*this, substring(c->name()), args);
        if (rewritten.name.empty()) {
            c->run(args);
            m_services.on_window_command_ran(*this, substring(name), args);
            return true;
        }
        // Catches chains that never repeat a pair, for example a rewrite that changes a number in
        // the arguments each time.
        if (rewrites + 1 >= max_command_rewrites) {
            log_line() << "plugin rewrote command " << first_name.view() << " more than "
                       << max_command_rewrites << " times; nothing run";
            return true;
        }
        name = std::move(rewritten.name);
        args = std::move(rewritten.args);
        log_line() << "plugin rewritten command: " << name;
    }
}

bool edit_window::query_context(const context_condition& condition) {
    substring key = condition.key;
    bool is_panel_key = key == substring("panel_visible") || key == substring("panel_has_focus") ||
                        key == substring("panel");
    if (!is_panel_key)
        return control::query_context(condition);
    // Other operators make no sense for these keys and do not match.
    if (condition.oper != context_condition::equal &&
        condition.oper != context_condition::not_equal)
        return false;
    bool want_equal = condition.oper == context_condition::equal;
    if (key == substring("panel")) {
        // An operand that is not a string matches neither operator here, unlike the two boolean
        // keys below, where one of the wrong kind counts as unequal and so satisfies not_equal.
        if (!condition.operand.is_string())
            return false;
        control* panel = find_panel(condition.operand.str());
        // A name that no panel has is never the shown one, also while none is shown.
        bool equal = panel && panel == m_shown_panel;
        return want_equal ? equal : !equal;
    }
    if (!condition.operand.is_bool())
        return !want_equal;
    // With no panel shown both states are false, so "panel_has_focus" not_equal true holds then.
    bool state = key == substring("panel_visible")
                     ? m_shown_panel != nullptr
                     : m_shown_panel != nullptr && m_shown_panel->has_focus();
    bool equal = state == condition.operand.as_bool();
    return want_equal ? equal : !equal;
}

void edit_window::on_sheet_added(sheet& s) {
    // Also serves sheets that did not come through add_sheet above: new_file sets the window
    // itself but leaves the minimap state to this call.
    attach(s);
}

void edit_window::on_sheet_detached(sheet& s) {
    if (auto* text = dynamic_cast<text_sheet*>(&s))
        text->set_window(nullptr, nullptr, nullptr, nullptr);
}

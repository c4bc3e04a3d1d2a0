// The groups of an edit_window: its layout description, one pane per group, the window's own
// layout, focus between groups and the display of each group's selected sheet.
#include <algorithm>
#include <cmath>
#include <optional>

#include "dialog_panel_control.h"
#include "drag_resizer.h"
#include "edit_window.h"
#include "grid_layout_control.h"
#include "log.h"
#include "pane_container_control.h"
#include "px_runtime.h"
#include "sheet.h"
#include "sheet_tab_header_control.h"
#include "sheet_text_control.h"
#include "side_bar_view.h"
#include "status_bar.h"
#include "styler.h"
#include "styler_manager.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "window_layout.h"
#include "work_queue.h"

namespace {

// The shown panel's top edge.
constexpr int32_t panel_resize_handle = 0;

} // namespace

// Needed before the first set_layout, which uses the control unchecked.
void edit_window::create_layout_control() {
    m_layout_control = make_sp<grid_layout_control>();
    add_child(m_layout_control.get());
}

// A value that does not parse returns false before anything in the window has changed; one that
// parses still has to pass the check in set_layout.
bool edit_window::set_layout_value(const value& v, bool new_files) {
    grid_layout parsed;
    if (!parsed.from_value(v)) {
        log_line() << "set_layout: not a layout; the window keeps its layout";
        return false;
    }
    return set_layout(parsed, new_files);
}

// Either the flag bit of value 4, or semi-transient and not-listed together, marks a transient
// sheet; just one of that pair is not enough. It must also have no file name, no changes and no
// need for a save prompt, so nothing typed is lost when it is dropped.
bool edit_window::is_transient_empty_file(const sheet& s) {
    uint32_t both = sheet_semi_transient | sheet_not_listed;
    bool transient = (s.flags() & 4) != 0 || (s.flags() & both) == both;
    return transient && s.file_name().empty() && !s.is_dirty() && !s.needs_save_prompt();
}

// Replaces the layout while keeping the panes of groups that remain. A failed check returns before
// any change. After that the order matters: outgoing panes release their content, the sheet list
// changes its group count, new panes are built for the added groups, and only then does the layout
// control get the new set of cells.
bool edit_window::set_layout(const grid_layout& layout, bool new_files) {
    std::string reason;
    if (!check_grid_layout(layout, reason)) {
        log_line() << "set_layout: " << reason << "; the window keeps its layout";
        return false;
    }
    // A group that goes takes its untouched empty file with it, as it does its preview: only
    // what a person opened or typed moves on to the last remaining group.
    for (int32_t g = static_cast<int32_t>(layout.cells.size()); g < m_sheets->group_count(); ++g) {
        // Collected first, because removing a sheet while looping over the group's own list would
        // upset the loop.
        std::vector<SP<sheet>> empty;
        for (const SP<sheet>& s : m_sheets->group(g)->sheets)
            if (is_transient_empty_file(*s))
                empty.push_back(s);
        for (const SP<sheet>& s : empty)
            m_sheets->remove_sheet(s, sheet_remove_notify | sheet_remove_no_animation);
    }
    m_layout = layout;
    m_layout_control->set_layout_value(layout);

    // The sheet to focus again once the panes are in place.
    SP<sheet> refocus = m_sheets->selected_sheet_in_group(m_sheets->active_group(), true);
    // If the active group has no selected sheet, the highest-numbered group that has one supplies
    // it. This is read before the group count changes, while the old groups still exist.
    for (int32_t g = m_sheets->group_count() - 1; !refocus && g >= 0; --g)
        refocus = m_sheets->selected_sheet_in_group(g, true);

    int32_t old_count = static_cast<int32_t>(m_panes.size());
    int32_t count = static_cast<int32_t>(layout.cells.size());
    // The panes that go give back the sheets they show before their tabs move.
    for (int32_t g = count; g < old_count; ++g)
        m_panes[static_cast<size_t>(g)]->container()->show(nullptr);
    // Keeps the outgoing panes alive after they leave m_panes: the layout control was given raw
    // pointers to them, so they are released only once set_cell_controls has replaced those.
    std::vector<SP<pane_container_control>> gone;
    if (count < old_count) {
        gone.assign(m_panes.begin() + count, m_panes.end());
        m_panes.resize(static_cast<size_t>(count));
    }
    m_sheets->set_group_count(count);
    default_window_factory* factory = m_services.tab_strip_factory();
    for (int32_t g = old_count; g < count; ++g) {
        // Stays null when there is no factory; the pane is then built without a tab strip, which
        // on_group_sheet_changed allows for.
        SP<sheet_tab_header_control> tabs;
        if (factory)
            tabs = make_sp<sheet_tab_header_control>(*factory, m_sheets, g, m_layout_control.get(),
                                                     &m_environment.resources(),
                                                     m_services.global_settings());
        if (tabs)
            tabs->set_tint(scheme_background());
        SP<pane_container_control> pane =
            make_sp<pane_container_control>(this, m_sheets, g, std::move(tabs));
        create_palette_overlays(*pane);
        create_addon_overlays(*pane);
        pane->show_tabs(m_tabs_shown);
        m_panes.push_back(std::move(pane));
    }
    std::vector<control*> cells;
    for (const SP<pane_container_control>& pane : m_panes)
        cells.push_back(pane.get());
    m_layout_control->set_cell_controls(std::move(cells));
    gone.clear();

    // Groups that took over tabs show their selected sheet.
    for (int32_t g = 0; g < count; ++g) {
        SP<sheet> s = m_sheets->selected_sheet_in_group(g, true);
        if (s && m_panes[static_cast<size_t>(g)]->container()->content() != s->get_control())
            show_sheet_in_pane(g, s.get());
    }
    m_layout_control->set_needs_layout();
    if (refocus)
        m_sheets->focus_sheet(refocus);
    // Only added groups get a file: going from 1 group to 3 fills groups 1 and 2. These flags are
    // the pair is_transient_empty_file looks for, so shrinking the layout again discards the files
    // if they are untouched.
    if (new_files) {
        for (int32_t g = old_count; g < count; ++g)
            new_file(g, sheet_semi_transient | sheet_not_listed, substring());
    }
    return true;
}

// Falls back to opaque white when no styler or no scheme is found.
color edit_window::scheme_background() {
    substring path;
    SP<settings> global = m_services.global_settings();
    if (global)
        global->get_string("color_scheme", path);
    SP<Styler> styler = m_environment.styler_manager().get_styler(path);
    float_color b = styler && styler->scheme() ? styler->scheme()->globals().background
                                               : float_color{1, 1, 1, 1};
    // Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 127.5, plus 0.5 is 128, and 1.3 is
    // clamped and gives 255.
    auto byte = [](float c) {
        return static_cast<uint8_t>(std::floor(std::clamp(c, 0.0f, 1.0f) * 255 + 0.5f));
    };
    return make_color(byte(b.r), byte(b.g), byte(b.b), byte(b.a));
}

void edit_window::focus_group(int32_t group) {
    if (group < 0 || group >= m_sheets->group_count())
        return;
    m_sheets->set_active_group(group);
    if (pane_container_control* p = pane(group))
        control::set_focus(p->container(), this);
}

// Gives null for a group without a pane, so callers can pass an unchecked group number and test
// the result.
pane_container_control* edit_window::pane(int32_t group) const {
    if (group < 0 || group >= static_cast<int32_t>(m_panes.size()))
        return nullptr;
    return m_panes[static_cast<size_t>(group)].get();
}

pane_container_control* edit_window::active_pane() const {
    return pane(m_sheets->active_group());
}

void edit_window::set_sheet_index(const SP<sheet>& s, int32_t group, int32_t index) {
    // Moves made in one turn share one batch of the sheet list.
    static bool batch_open = false;
    if (!batch_open) {
        batch_open = true;
        m_sheets->begin_update();
        SP<class sheet_list> list = m_sheets;
        // Posted with no delay, so the batch closes after the current turn's moves. The captured
        // pointer keeps the list alive until then, and the flag is cleared first so that a move
        // set off by end_update opens a batch of its own.
        ui_work_queue.post_function(
            [list] {
                batch_open = false;
                list->end_update();
            },
            0);
    }
    // Looked up at each call, since earlier moves may have shifted the sheet; one that is no
    // longer in the list is skipped.
    std::optional<sheet_location> at = m_sheets->sheet_index(s.get());
    if (!at)
        return;
    m_sheets->move_sheet(at->group, at->index, group, index, true);
}

void edit_window::collect_resize_handles(std::vector<resize_handle>& out) {
    control* panel = m_shown_panel && m_shown_panel->parent() == this ? m_shown_panel : nullptr;
    if (panel) {
        size_constraints c = panel->get_size_constraints();
        // Equal minimum and maximum heights mean a fixed panel, which gets no handle.
        if (c.min.y != c.max.y) {
            // The slot is the variable a drag changes. A dialog panel supplies its own; other
            // panels share m_panel_height, where a negative value means not set yet and is
            // replaced by the height now shown, so a drag starts from there.
            double* slot = &m_panel_height;
            if (auto* d = dynamic_cast<dialog_panel_control*>(panel))
                slot = d->panel_height_slot();
            else if (m_panel_height < 0)
                m_panel_height = panel->height();
            add_edge_resize_handle(*panel, slot, c.min.y, edge_top, panel_resize_handle, out);
        }
    }
    control::collect_resize_handles(out);
}

SP<drag_handler> edit_window::create_resizer(int32_t handle_id, const px_event& event) {
    control* panel = m_shown_panel && m_shown_panel->parent() == this ? m_shown_panel : nullptr;
    // Handles other than the panel's top edge belong to the base class.
    if (handle_id != panel_resize_handle || !panel)
        return control::create_resizer(handle_id, event);
    size_constraints c = panel->get_size_constraints();
    if (c.min.y == c.max.y)
        return nullptr;
    double* slot = &m_panel_height;
    if (auto* d = dynamic_cast<dialog_panel_control*>(panel)) {
        // The stored height may be above the 80 % the layout shows: drag from what is shown.
        d->set_panel_height(d->height());
        slot = d->panel_height_slot();
    } else if (m_panel_height < 0) {
        m_panel_height = panel->height();
    }
    // Inverted because the dragged edge is the top one: moving it up makes the panel taller.
    return create_edge_resizer(*panel, slot, c.min.y, 0, edge_resizer_inverted, event);
}

// Splits the window into strips for the status bar, the panel and the content, then places the
// side bar before the groups receive the content rectangle. The base layout runs last, when the
// children have their frames.
void edit_window::layout() {
    if (width() <= 0 || height() <= 0) {
        control::layout();
        return;
    }
    // A height of -1 stands for an absent strip, here and for the panel below; a dialog panel's
    // height is therefore held at 0 or more.
    double status_height =
        status_bar_attached() ? m_status_bar->get_size_constraints().preferred.y : -1;
    control* panel = m_shown_panel && m_shown_panel->parent() == this ? m_shown_panel : nullptr;
    double panel_height = -1;
    if (auto* d = dynamic_cast<dialog_panel_control*>(panel))
        panel_height = std::max(0.0, d->panel_height());
    else if (panel)
        panel_height = m_panel_height >= 0 ? m_panel_height : panel->height();
    window_strips strips =
        compute_window_strips(vec2{width(), height()}, status_height, panel_height, dpi_scale());
    if (status_bar_attached())
        m_status_bar->set_frame(strips.status);
    update_panel_attribute();
    if (panel)
        panel->set_frame(strips.panel);
    rect content = strips.content;
    place_side_bar(content);
    m_layout_control->set_frame(content);
    control::layout();
}

void edit_window::show_sheet_in_pane(int32_t group, sheet* s) {
    pane_container_control* p = pane(group);
    if (!p)
        return;
    // A null sheet clears the pane.
    p->container()->show(s ? s->get_control() : nullptr);
}

// A group showing only a preview does not count as empty.
void edit_window::new_file_in_empty_groups() {
    for (int32_t g = 0; g < m_sheets->group_count(); ++g) {
        const sheet_group* group = m_sheets->group(g);
        if (group && group->sheets.empty() && !group->preview)
            new_file(g, sheet_semi_transient | sheet_not_listed, substring());
    }
}

void edit_window::follow_active_sheet() {
    if (m_status_bar)
        m_status_bar->set_sheet(m_sheets->selected_sheet_in_group(m_sheets->active_group(), true));
    update_title();
}

void edit_window::on_sheet_activated(int32_t group, sheet* s) {
    if (pane_container_control* p = pane(group))
        if (!p->has_focus())
            control::set_focus(p, this);
    // A results buffer becomes the result view when activated; an ordinary file does not.
    if (auto* text = dynamic_cast<text_sheet*>(s))
        set_result_view(static_cast<dozudev_text_control*>(text->text_control().get()));
    follow_active_sheet();
    tell_addons_sheet_activated(s);
}

void edit_window::on_group_focused(int32_t group) {
    if (pane_container_control* p = pane(group))
        control::set_focus(p->container(), this);
    follow_active_sheet();
}

// Keeps a group's tab strip and pane in step with its selected sheet. The status bar and title
// follow only when the group is the active one.
void edit_window::on_group_sheet_changed(int32_t group, int32_t index, sheet* s) {
    if (group == m_sheets->active_group())
        follow_active_sheet();
    pane_container_control* p = pane(group);
    if (!p)
        return;
    // The strip selects its tab quietly because the sheet list has already made the change.
    if (sheet_tab_header_control* tabs = p->tab_strip())
        tabs->tabset()->select_tab(index, tab_select_quiet);
    if (!s) {
        SP<reference> ref = m_reference;
        // Deferred so that the sheet list can finish the change in progress. By then the group may
        // have been filled again, which is why the deferred call checks every group afresh instead
        // of trusting this one.
        px_defer_call([ref] {
            if (edit_window* w = ref->window)
                w->new_file_in_empty_groups();
        });
        return;
    }
    if (p->container()->content() == s->get_control())
        return;
    // While a session is being restored, even a loading sheet is shown at once.
    if (!s->is_loading() || m_session_restore_count > 0) {
        show_sheet_in_pane(group, s);
        return;
    }
    // A sheet still loading keeps the old content up a little, so that a fast load never shows
    // a half-read file. The sheet keeps its load callback: it must not hold the sheet itself.
    SP<reference> ref = m_reference;
    sheet* raw = s;
    // Serves only as the key under which the callback is added and later removed; it is never
    // dereferenced, so it may outlive the window.
    const void* owner = this;
    s->add_load_callback(owner, [ref, raw, group] {
        if (edit_window* w = ref->window)
            w->show_if_still_selected(group, raw);
    });
    // Weak, so the waiting function does not keep a closed sheet alive.
    weak_ref<sheet> weak(s);
    ui_work_queue.post_function(
        [ref, weak, group, owner] {
            SP<sheet> held = weak.lock();
            if (!held || !held->is_loading())
                return;
            // The delay ran out first, so the load callback is withdrawn and the sheet is shown
            // part-loaded; the end of the load then does not show it a second time.
            held->remove_callbacks(owner);
            if (edit_window* w = ref->window)
                w->show_if_still_selected(group, held.get());
        },
        static_cast<int32_t>(delayed_display_ms));
}

// Guards both late paths, the load callback and the delay: if another sheet was selected in the
// meantime, the pane keeps what it has.
void edit_window::show_if_still_selected(int32_t group, sheet* s) {
    if (m_sheets->selected_sheet_in_group(group, true).get() == s)
        show_sheet_in_pane(group, s);
}

/*
 * Builds the bottom panel for one of three modes and keeps its fields, the shared find_state and
 * the active sheet's view in step. Typing writes the string into the state; the state's
 * observables call update(), which writes the fields back, swaps the regex settings and, while the
 * find field has focus, searches again from m_start. Buttons go through run_in_edit, which first
 * points the state at this panel's view. show() takes a sheet and on_hidden() lets it go; in
 * between m_shown is true, and m_in_show holds update() back while show() changes several values.
 */
#include "find_panel.h"

#include <algorithm>

#include "button_control.h"
#include "char_buffer.h"
#include "command.h"
#include "find_state.h"
#include "history_text_control.h"
#include "icon_button_panel.h"
#include "label_control.h"
#include "layout_containers.h"
#include "selection_region.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "view_editing.h"
#include "view_find.h"

namespace {

constexpr int32_t find_panel_top_left =
    grid_container_control::align_left | grid_container_control::align_top;
constexpr int32_t find_panel_label_flags = grid_container_control::align_right;

// rebuild_field_settings adds these as parents in this order, with the regex file after them.
constexpr const char* find_panel_base_chain[] = {
    "Base File.lumarin-settings", "Preferences.lumarin-settings", "Widget.lumarin-settings",
    "Widget - Theme.lumarin-settings"};

// One toggle button. The option is an index into m_user.values, and the button is bound to the
// observable found there.
struct find_panel_icon {
    const char* icon;
    const char* tooltip;
    const char* command;
    find_options::index option;
};

constexpr find_panel_icon find_panel_regex = {"icon_regex", "Regular expression", "toggle_regex",
                                              find_options::regex};
constexpr find_panel_icon find_panel_case = {"icon_case", "Case sensitive", "toggle_case_sensitive",
                                             find_options::case_sensitive};
constexpr find_panel_icon find_panel_word = {"icon_whole_word", "Whole word", "toggle_whole_word",
                                             find_options::whole_word};
constexpr find_panel_icon find_panel_wrap = {"icon_wrap", "Wrap", "toggle_wrap",
                                             find_options::wrap};
constexpr find_panel_icon find_panel_in_selection = {
    "icon_in_selection", "In selection", "toggle_in_selection", find_options::in_selection};
constexpr find_panel_icon find_panel_preserve = {
    "icon_preserve_case", "Preserve case", "toggle_preserve_case", find_options::preserve_case};
constexpr find_panel_icon find_panel_highlight = {"icon_highlight", "Highlight matches",
                                                  "toggle_highlight", find_options::highlight};

bool find_panel_view_bool(TextBufferView& view, const char* key, bool fallback) {
    bool v = fallback;
    // A failed get_bool may have touched v, so the fallback is put back.
    if (view.view_settings && !view.view_settings->get_bool(substring(key), v))
        v = fallback;
    return v;
}

// Replaces a field's text by `text`, all of it selected, unless it already holds it.
void find_panel_sync_field(history_text_control* field, const ustring& text) {
    // The replace field exists in replace mode only; the other modes pass null here.
    if (!field)
        return;
    TextBufferView& view = *field->widget()->view();
    TextBuffer& buffer = *view.buffer;
    // Stops the loop of field, state, update() and field again. It also leaves the caret alone
    // while the user types, since the state then already holds the field's text.
    if (buffer.text() == text)
        return;
    buffer.reset(false);
    buffer.begin_edit(substring());
    buffer.insert(0, usubstring(text), true);
    buffer.end_edit(false, false);
    buffer.begin_edit(substring("select_all"));
    view_select_all(view);
    buffer.end_edit(false, false);
}

} // namespace

// The mode is clamped to 0..2, so 5 becomes 2, the replace panel, and name() can index its table
// with it. The state is used again in the destructor and has to outlive the panel.
find_panel::find_panel(int32_t mode, find_state& state, text_control_environment& environment,
                       settings_loader* loader)
    : m_loader(loader), m_mode(std::clamp(mode, 0, 2)), m_state(state), m_user(state.user) {
    const bool replace = m_mode == replace_mode;
    m_find_field = make_sp<history_text_control>(state.find_history, environment, 1);
    if (replace)
        m_replace_field = make_sp<history_text_control>(state.replace_history, environment, 1);
    // Set before rebuild_field_settings, which reads it to decide whether the regex files are
    // loaded.
    m_regex_shown = m_user.get(find_options::regex);
    rebuild_field_settings();

    // Replace mode has 7 columns: two of icons, label, field, two of buttons, close. Find mode has
    // 8: three of icons, field, three buttons, close. Incremental mode drops the three buttons and
    // has 5.
    m_grid = make_sp<themed_grid_container_control>(replace ? 2 : 1,
                                                    replace ? 7 : (m_mode == find_mode ? 8 : 5));
    m_grid->set_class("panel_grid_control");
    // The count has to match the grid's columns above.
    m_grid->column_weights.assign(size_t(replace ? 7 : (m_mode == find_mode ? 8 : 5)), 0.f);
    // The field sits in column 3 in each layout, so it alone takes the spare width.
    m_grid->column_weights[3] = 1.f;
    m_grid->row_weights.assign(replace ? 2 : 1, replace ? 0.5f : 0.f);

    auto icons = [this](int32_t row, int32_t column, std::initializer_list<find_panel_icon> list) {
        SP<icon_button_panel> group = make_sp<icon_button_panel>();
        for (const find_panel_icon& i : list)
            group->add_toggle_button(i.icon, &m_user.values[i.option], i.tooltip, i.command);
        m_grid->add(group.get(), row, column, find_panel_top_left);
    };
    icons(0, 0, {find_panel_regex, find_panel_case, find_panel_word});
    icons(0, 1, {find_panel_wrap, find_panel_in_selection});
    if (replace) {
        icons(1, 0, {find_panel_preserve});
        icons(1, 1, {find_panel_highlight});
        SP<label_control> find_label = make_sp<label_control>("Find:");
        SP<label_control> replace_label = make_sp<label_control>("Replace:");
        m_grid->add(find_label.get(), 0, 2, find_panel_label_flags);
        m_grid->add(replace_label.get(), 1, 2, find_panel_label_flags);
        m_grid->add(m_find_field.get(), 0, 3, find_panel_top_left);
        m_grid->add(m_replace_field.get(), 1, 3, find_panel_top_left);
        // A null name runs find_next without an edit around it, as the find_next command does;
        // replace_next below gets a named one so that it undoes as one step.
        add_button(0, 4, "Find", "find_next",
                   [this] { run_in_edit(nullptr, &find_state::find_next); });
        add_button(0, 5, "Replace", "replace_next",
                   [this] { run_in_edit("replace_next", &find_state::replace_next); });
        add_button(1, 4, "Find All", "find_all",
                   [this] { close_after(&find_state::find_all, "find_all"); });
        add_button(1, 5, "Replace All", "replace_all",
                   [this] { close_after(&find_state::replace_all, "replace_all"); });
        add_close_button(0, 6);
    } else {
        icons(0, 2, {find_panel_highlight});
        m_grid->add(m_find_field.get(), 0, 3, find_panel_top_left);
        if (m_mode == find_mode) {
            add_button(0, 4, "Find", "find_next",
                       [this] { run_in_edit(nullptr, &find_state::find_next); });
            add_button(0, 5, "Find Prev", "find_prev",
                       [this] { run_in_edit(nullptr, &find_state::find_prev); });
            add_button(0, 6, "Find All", "find_all",
                       [this] { close_after(&find_state::find_all, "find_all"); });
            add_close_button(0, 7);
        } else {
            add_close_button(0, 4);
        }
    }
    SP<themed_container_control> holder = make_sp<themed_container_control>();
    holder->set_class("panel_control replace_panel");
    holder->add_child(m_grid.get());
    add_child(holder.get());
    control::set_focus(m_find_field->widget(), this);

    // Typing: while shown, the field's text is the string at once.
    m_find_field->widget()->view()->buffer->add_modified_listener(this, [this] {
        // update() fills the fields of a hidden panel too; without this test that filling would be
        // written back into the state.
        if (!m_shown)
            return;
        pending_notifications pending;
        m_state.set_find_string(m_find_field->widget()->view()->buffer->text(), pending);
        pending.notify();
    });
    if (m_replace_field)
        m_replace_field->widget()->view()->buffer->add_modified_listener(this, [this] {
            if (!m_shown)
                return;
            pending_notifications pending;
            observable_set(m_state.replace_string,
                           m_replace_field->widget()->view()->buffer->text(), pending);
            pending.notify();
        });

    m_observer.set_callback([this] { update(); });
    m_state.find_string.add_listener(&m_observer);
    if (replace)
        m_state.replace_string.add_listener(&m_observer);
    // A change to one of these can alter what is found or how it is shown, so it goes through
    // update() and may repeat the search.
    for (find_options::index i :
         {find_options::in_selection, find_options::regex, find_options::case_sensitive,
          find_options::whole_word, find_options::reverse, find_options::wrap,
          find_options::select_text, find_options::highlight})
        m_user.values[i].add_listener(&m_observer);
}

find_panel::~find_panel() {
    // The listeners capture this, and the buffer may live on through other references, so they are
    // removed by hand.
    m_find_field->widget()->view()->buffer->remove_listeners(this);
    if (m_replace_field)
        m_replace_field->widget()->view()->buffer->remove_listeners(this);
    // The state is shared, so it is detached only while it still looks at this panel's view.
    // Without the m_sheet test, a panel with no sheet would match a state with no view, null
    // against null.
    if (m_sheet && m_state.view() == target_view())
        m_state.detach();
}

std::string find_panel::name() const {
    // Indexed by mode, so the order has to follow the mode constants. find_addon::find_panel_shown
    // compares against these same strings.
    static const char* const names[] = {"find", "incremental_find", "replace"};
    return names[m_mode];
}

TextBufferView* find_panel::target_view() const {
    // The counted reference is a temporary and a bare pointer is returned: the sheet keeps the
    // view alive, and a caller that may lose the sheet has to take its own reference, as
    // run_in_edit does.
    return m_sheet ? sheet_text_view(m_sheet.get()).get() : nullptr;
}

// Gives null for a caption the mode does not have, such as "Find Prev" in replace mode.
button_control* find_panel::button(const std::string& caption) const {
    for (const auto& [c, b] : m_buttons)
        if (c == caption)
            return b.get();
    return nullptr;
}

SP<button_control> find_panel::add_button(int32_t row, int32_t column, const char* caption,
                                          const char* command_name, std::function<void()> click) {
    SP<button_control> b = make_sp<button_control>();
    b->set_text(caption);
    // A click runs the callback; the command name is only stored on the button.
    b->command_name = command_name;
    b->set_callback(std::move(click));
    m_grid->add(b.get(), row, column, find_panel_top_left);
    m_buttons.emplace_back(caption, b);
    return b;
}

void find_panel::add_close_button(int32_t row, int32_t column) {
    SP<button_control> b = add_button(row, column, "Close", "hide_panel", [this] {
        // There may be no handler, and then a click does nothing.
        if (handler* h = panel_handler())
            h->close_panel();
    });
    b->set_class("panel_close_button");
}

void find_panel::run_in_edit(const char* command_name, void (find_state::*operation)()) {
    TextBufferView* view = target_view();
    if (!view)
        return;
    // Held to the end of the function, so the view outlives the operation and the edit scope.
    SP<TextBufferView> keep(view);
    // Done for each click because a command or another panel may have pointed the shared state
    // elsewhere since.
    m_state.set_view(keep, true);
    if (!command_name) {
        (m_state.*operation)();
        return;
    }
    TextBuffer& buffer = *view->buffer;
    buffer.begin_edit(substring(command_name));
    {
        buffer_edit_scope scope(view->buffer, false, false);
        (m_state.*operation)();
    }
}

void find_panel::close_after(void (find_state::*operation)(), const char* command_name) {
    // run_in_edit returns silently without a view; testing here first keeps the panel open when
    // nothing was run.
    if (!target_view())
        return;
    run_in_edit(command_name, operation);
    if (handler* h = panel_handler())
        h->close_panel();
}

void find_panel::rebuild_field_settings() {
    auto build = [this](history_text_control* field, const char* regex_file, const char* flag) {
        if (!field)
            return;
        // A fresh layer each time, so turning regex off drops the regex file instead of leaving it
        // as a parent. Files that do not load are skipped, and without a loader the layer holds
        // just the flag.
        SP<settings> layer = make_sp<settings>();
        if (m_loader) {
            for (const char* name : find_panel_base_chain)
                if (SP<settings> chain = m_loader->load_settings_sync(substring(name)))
                    layer->add_parent(chain);
            if (m_regex_shown)
                if (SP<settings> chain = m_loader->load_settings_sync(substring(regex_file)))
                    layer->add_parent(chain);
        }
        layer->set(substring(flag), value::construct_from_bool(true));
        field->widget()->view()->set_settings(layer);
    };
    build(m_find_field.get(), "Regex Widget.lumarin-settings", "is_find_widget");
    build(m_replace_field.get(), "Regex Replace Widget.lumarin-settings", "is_replace_widget");
}

void find_panel::set_sheet(sheet* s) {
    // Returning early for the same sheet also keeps m_start, so a repeated activation does not
    // move the place where typing searches from.
    if (s == m_sheet.get())
        return;
    SP<TextBufferView> view = s ? sheet_text_view(s) : nullptr;
    // The state leaves the old view before m_sheet drops its reference to the old sheet, which may
    // be the last one.
    m_state.set_view(view, true);
    m_sheet = SP<sheet>(s);
    m_start = 0;
    // Searches start at the beginning of the last region: with [0,3] and [8,11] selected, m_start
    // is 8.
    if (view && !view->selection->selection.empty())
        m_start = view->selection->selection.regions().back().begin();
}

void find_panel::on_active_sheet_changed(sheet* s) {
    if (m_shown)
        set_sheet(s);
}

// Order matters here: defaults are drawn from the view first, then args are applied over them,
// then the string is set and announced. With "two" selected at [4,7] in find mode, m_start becomes
// 4 and the candidate "two".
void find_panel::show(sheet* selected, const value& args) {
    // Each observable changed below would otherwise call update() and could search with half of
    // the new values.
    m_in_show = true;
    m_shown = true;
    set_sheet(selected);
    // Drops what a command left behind, such as a "select_text" of false.
    m_state.effective.assign(m_user);
    TextBufferView* view = target_view();
    m_start = 0;
    pending_notifications pending;
    // Incremental mode starts with an empty string; the other modes keep the last one unless the
    // selection replaces it.
    ustring candidate = m_mode == incremental_mode ? ustring() : m_state.find_string.get();
    if (view && !view->selection->selection.empty()) {
        const SelectionRegion last = view->selection->selection.regions().back();
        m_start = last.begin();
        const bool find_selected = find_panel_view_bool(*view, "find_selected_text", true);
        const bool auto_in_selection = find_panel_view_bool(*view, "auto_find_in_selection", false);
        // Row boundaries inside the region: 0 for a region on one line.
        const int32_t boundaries = view->buffer->row_span(last);
        // A region over three lines has 2 boundaries and turns the option on if the setting allows
        // it; a region on one line turns it off, whatever it was before.
        observable_set(m_user.values[find_options::in_selection],
                       auto_in_selection && boundaries > 0, pending);
        // Text over several lines is taken as an area to search in, not as a string to search for.
        if (m_mode != incremental_mode && find_selected && boundaries == 0 && !last.empty())
            candidate = view->buffer->substr(last);
    }
    observable<bool>& select_text = m_user.values[find_options::select_text];
    if (!select_text.get()) {
        select_text.set(true);
        select_text.notify_listeners();
    }
    m_user.apply_args(args);
    m_state.set_find_string(candidate, pending);
    // Still inside m_in_show, so these notifications skip this panel's update(); the single call
    // below does the work with all values in place.
    pending.notify();
    m_in_show = false;

    update();
    // Comes after update() has put the string into the field, so that select_all covers it and the
    // first key typed replaces it.
    control::set_focus(m_find_field->widget());
    TextBufferView& field = *m_find_field->widget()->view();
    field.buffer->begin_edit(substring("select_all"));
    view_select_all(field);
    field.buffer->end_edit(false, false);
    relayout_when_taller();
}

bool find_panel::show_again(const value& args) {
    if (m_mode != incremental_mode) {
        // Starts over on the same sheet, so a selection made since the last show becomes the new
        // candidate.
        show(m_sheet.get(), args);
        return true;
    }
    // Keeps a changed option from searching again from m_start; find_next then moves on from the
    // current match, so repeating the key steps through the matches.
    m_in_show = true;
    m_user.apply_args(args);
    m_in_show = false;
    run_in_edit(nullptr, &find_state::find_next);
    return true;
}

void find_panel::on_hidden() {
    // Cleared before the sheet is let go, so field changes from here on no longer reach the state.
    // Dropping the sheet also keeps a hidden panel from holding a closed one alive.
    m_shown = false;
    set_sheet(nullptr);
}

// Puts the caret back where the incremental search began. It needs the sheet, so it has to run
// before on_hidden().
void find_panel::on_cancel() {
    TextBufferView* view = target_view();
    if (m_mode != incremental_mode || !view || !field_has_focus())
        return;
    view_select_region(*view, SelectionRegion(m_start, m_start));
    view_show_point(*view, m_start, false, true);
}

bool find_panel::field_has_focus() const {
    const control* c = m_find_field->widget();
    // Climbs from the field to the root: at each level the parent's focused child must be the
    // control just left, and one mismatch means that the focus is elsewhere.
    for (const control* p = c->parent(); p; c = p, p = p->parent())
        if (p->focused_child() != c)
            return false;
    return true;
}

void find_panel::relayout_when_taller() {
    const double h = get_size_constraints().preferred.y;
    if (h == m_last_height)
        return;
    // Stored before the parent is told, so a call that comes back here during layout finds the
    // same height and returns.
    m_last_height = h;
    set_needs_layout();
    if (control* p = parent())
        p->on_child_changed(*this);
}

void find_panel::update() {
    if (m_in_show)
        return;
    // The fields come first, then the regex settings, since both can change the height measured
    // below.
    find_panel_sync_field(m_find_field.get(), m_state.find_string.get());
    find_panel_sync_field(m_replace_field.get(), m_state.replace_string.get());
    if (m_user.get(find_options::regex) != m_regex_shown) {
        m_regex_shown = m_user.get(find_options::regex);
        rebuild_field_settings();
        m_find_field->widget()->invalidate_all();
    }
    relayout_when_taller();
    // Without the focus test, a string set by a command while the user is in the text would move
    // the selection there.
    if (m_shown && field_has_focus() &&
        (m_mode == incremental_mode || m_user.get(find_options::highlight)))
        search_as_you_type();
}

void find_panel::search_as_you_type() {
    TextBufferView* view = target_view();
    if (!view)
        return;
    const ustring text = m_state.find_string.get();
    if (!text.empty()) {
        const bool found =
            view_find_at_and_select(*view, m_state.find_area(), usubstring(text), m_start,
                                    m_user.get(find_options::select_text), m_state.find_flags());
        view->find_highlight = found ? 1 : 0;
        return;
    }
    // An emptied field takes the caret back to the start, as on_cancel does.
    view_select_region(*view, SelectionRegion(m_start, m_start));
    view_show_point(*view, m_start, false, true);
}

void find_panel::add_commands(std::vector<command*>& out) {
    // The toggle commands act on the shared state and are listed ahead of those of the base class.
    m_state.add_toggle_commands(out);
    dialog_panel_control::add_commands(out);
}

/*
 * Keeps a text field, a ranked source and a table in step. An edit of the field's buffer leads to
 * refilter, which re-ranks the source, picks a row, selects it in the table and reports it. Keys,
 * clicks and commands end in choose or cancel, which write the outcome to the shared overlay_state
 * and call the done function. Rows count within the current ranking while items count within the
 * source, so a row number is stale after a re-ranking and has to be carried over as an item.
 */
#include "filter_window.h"

#include <algorithm>

#include "class_info.h"
#include "command.h"
#include "dialog_panel_control.h"
#include "overlay_commands.h"
#include "px_event.h"
#include "scroll_area_control.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "widget_text_control.h"
#include "window.h"

namespace {

// Run and is_enabled share one reading of the arguments, so they agree on what is accepted. The
// window is held by a bare pointer and must outlive the command.
class filter_window_move_command final : public command {
public:
    explicit filter_window_move_command(filter_window* w) : m_window(w) {}
    const char* name() const override { return "move"; }
    void run(const value& args) override {
        bool forward = false;
        if (read(args, forward))
            m_window->move_selection(forward);
    }
    bool is_enabled(const value& args) override {
        bool forward = false;
        return read(args, forward);
    }

private:
    static bool read(const value& args, bool& forward) {
        substring by;
        const value* f = args.find_key("forward");
        // Only a real bool passes for "forward"; the number 1 is refused.
        if (!args.get_string("by", by) || by != substring("lines") || !f || !f->is_bool())
            return false;
        forward = f->as_bool();
        return true;
    }
    filter_window* m_window;
};

} // namespace

filter_window_input_wrapper::filter_window_input_wrapper() {
    set_content_margin(rect{0, 0, 0, 4});
}

void filter_window_input_wrapper::on_theme_changed() {
    themed_container_control::on_theme_changed();
    set_content_margin(rect{0, 0, 0, 4});
}

filter_window::filter_window(handler* h, overlay_state* state, SP<filter_source> source,
                             text_control_environment& environment, int32_t flags,
                             done_function done)
    : m_handler(h), m_state(state), m_source(std::move(source)), m_flags(flags),
      m_done(std::move(done)) {
    SP<settings> layer = make_sp<settings>();
    layer->set("font_face", value::construct_from_string("system"));
    layer->set("font_size", value::construct_from_int(14));
    m_field = make_sp<plugin_text_widget_control>(environment, 0, layer);
    layer->notify_changed();

    TextBufferView& view = *m_field->view();
    if (m_flags & flag_select_last_filter) {
        view.buffer->reset(true);
        m_field->set_text(m_state->last_filter);
        view.buffer->begin_edit(substring("select_all"));
        // Selects the whole old query, so the first typed character replaces it.
        view.selection->selection = RegionSet(SelectionRegion(0, view.buffer->size()));
        view.buffer->end_edit(false, false);
    }
    // Attached after the old query is in the field, because refilter needs m_table, which does not
    // exist yet at this point.
    view.buffer->add_modified_listener(this, [this] {
        // Holds the window through refilter, since the changed function or the handler may drop
        // the owner's reference.
        SP<control> keep(this);
        refilter();
    });

    SP<text_line_control> line = create_text_line_control(m_field);
    // Both looks end in m_field_container, so layout and the size constraints need not know which
    // one was built.
    if (m_flags & flag_switch_project) {
        set_class("switch_project_window window");
        SP<themed_container_control> panel = make_sp<themed_container_control>();
        panel->set_class("panel_control switch_project_panel");
        SP<themed_grid_container_control> grid = make_sp<themed_grid_container_control>(1, 1);
        grid->set_class("panel_grid_control");
        grid->row_weights = {1.0f};
        grid->column_weights = {1.0f};
        grid->add(line.get(), 0, 0,
                  grid_container_control::align_left | grid_container_control::align_top);
        panel->add_child(grid.get());
        m_field_container = panel;
    } else {
        SP<filter_window_input_wrapper> wrapper = make_sp<filter_window_input_wrapper>();
        wrapper->add_child(line.get());
        m_field_container = wrapper;
    }
    add_child(m_field_container.get());

    m_table = make_sp<table_control>(
        m_source, "quick_panel",
        (m_flags & flag_compact) ? "mini_quick_panel_row" : "quick_panel_row", false);
    m_table->fit_rows_to_viewport = true;
    // A click on a row leaves the focus in the field, so typing goes on.
    m_table->focus_on_click = false;
    m_table->set_handler(this);
    m_list = make_sp<scroll_area_control>(m_table.get(), m_table.get());
    add_child(m_list.get());
    // The handler can hear on_highlight from here, before the constructor has returned. The
    // changed function cannot be set yet, so it misses this first ranking.
    refilter();
    control::set_focus(m_field.get());
}

filter_window::~filter_window() {
    // The field and the table are reference counted and may outlive the window, so the bare
    // pointers they hold to it are removed.
    if (m_field)
        m_field->view()->buffer->remove_listeners(this);
    if (m_table)
        m_table->set_handler(nullptr);
    // A handler still set here has heard no choice and was not cleared, so it is told of the
    // cancel now. The member is emptied first, so a call back into the window finds no handler.
    if (handler* h = m_handler) {
        m_handler = nullptr;
        h->on_cancel();
    }
}

const class_info* filter_window::get_class_info() const {
    static const class_info r{"filter_window", control_class_info(), property_table::create()};
    return &r;
}

std::string filter_window::query() const {
    return m_field->buffer_text();
}

int32_t filter_window::selected_row() const {
    if (m_source->size() == 0 || m_table->selection().ranges.empty())
        return -1;
    return m_table->selected_row();
}

substring filter_window::item_text(int32_t item) const {
    return m_source->items()[static_cast<size_t>(item)].text;
}

void filter_window::highlight(int32_t row) {
    if (!m_handler || row < 0 || row >= m_source->size())
        return;
    int32_t item = m_source->item_of_row(row);
    m_handler->on_highlight(item, item_text(item));
}

// A row the user moved to is followed by its item: if row 2 shows item 5 and the new ranking puts
// item 5 at row 0, row 0 is selected and no highlight is reported. Otherwise the history of
// choices picks the row.
void filter_window::refilter() {
    int32_t remembered = -1;
    if (m_moved) {
        // Read before set_filter, after which the same row number may mean another item.
        int32_t row = selected_row();
        if (row >= 0)
            remembered = m_source->item_of_row(row);
    }
    m_source->set_filter(substring(query()));
    int32_t row = -1;
    if (remembered >= 0) {
        int32_t r = m_source->row_of_item(remembered);
        if (r >= 0 && r < m_source->size())
            row = r;
    }
    if (row < 0) {
        // The followed item was filtered out, so later edits use the history again until the next
        // move.
        m_moved = false;
        row = m_source->select_from_history(m_state->history);
        if (m_source->size() > 0)
            highlight(row);
    }
    // Quiet, because the highlight was reported above or the item has not changed; a notifying
    // select would report it again.
    m_table->select(row, select_clear | select_scroll | select_immediate | select_quiet);
    if (m_changed)
        m_changed();
}

void filter_window::move_selection(bool forward) {
    const int32_t rows = m_source->size();
    if (rows == 0)
        return;
    // The ends do not wrap. With no row selected (-1), forward gives 0, and back gives -2, which
    // is clamped to 0.
    int32_t row = std::clamp(selected_row() + (forward ? 1 : -1), 0, rows - 1);
    m_table->select(row, select_clear | select_scroll | select_quiet);
    if (m_handler) {
        highlight(row);
        // Set only when there is a handler; without one, the next refilter goes by the history
        // even after a move.
        m_moved = true;
    }
}

void filter_window::select_row_notifying(int32_t row) {
    if (row < 0 || row >= m_source->size())
        return;
    // Not quiet, so the table calls on_selection_changed, which passes the row on to the handler.
    m_table->select(row, select_clear | select_scroll | select_immediate);
}

// The row must be valid; commit and on_row_clicked see to that before they call.
void filter_window::choose(int32_t row, bool highlight_first) {
    SP<control> keep(this);
    const int32_t item = m_source->item_of_row(row);
    // The query and the text are copied before the callbacks, so they stay good whatever those do
    // to the field or the source.
    const std::string query_text = query();
    const std::string text = item_text(item).to_string();
    m_state->history.record(substring(query_text), substring(text));
    if (handler* h = m_handler) {
        if (highlight_first)
            h->on_highlight(item, substring(text));
        // Emptied before the call, so neither a nested call nor the destructor reports a second
        // outcome.
        m_handler = nullptr;
        h->on_select(item, substring(text));
    }
    m_state->last_filter = query_text;
    if (m_done)
        m_done(*this, item);
}

void filter_window::commit() {
    int32_t row = selected_row();
    if (row < 0) {
        if (m_source->size() == 0)
            return;
        row = 0;
    }
    choose(row, true);
}

void filter_window::cancel() {
    SP<control> keep(this);
    // A query that was given up is not offered again. The handler hears nothing here; its
    // on_cancel comes from the destructor.
    m_state->last_filter.clear();
    if (m_done)
        m_done(*this, -1);
}

// These keys act on the press, but their release is taken too, so the field does not see half of a
// key stroke.
bool filter_window::preview_event(const px_event& event) {
    if (event.type != px_event_key)
        return control::preview_event(event);
    switch (event.key) {
    case px_key_enter:
    case px_key_keypad_enter:
        if (event.down)
            commit();
        return true;
    case px_key_escape:
        if (event.down)
            cancel();
        return true;
    case px_key_up:
    case px_key_down:
        if (event.down)
            move_selection(event.key == px_key_down);
        return true;
    default:
        return control::preview_event(event);
    }
}

void filter_window::layout() {
    const double field_height = m_field_container->get_size_constraints().min.y;
    m_field_container->set_frame(rect{0, 0, width(), field_height});
    // The max keeps the list from getting a negative height: with a field of 30 in a window of 20
    // it runs from 30 to 30.
    m_list->set_frame(rect{0, field_height, width(), std::max(field_height, height())});
    m_state->width = width();
    m_state->height = height();
    control::layout();
}

size_constraints filter_window::get_size_constraints() {
    size_constraints list = m_list->get_size_constraints();
    size_constraints field = m_field_container->get_size_constraints();
    // Layout gives the field its minimum height, so that is what the preferred height adds too.
    // The width comes from the list alone.
    list.min.y += field.min.y;
    list.preferred.y += field.min.y;
    list.max.y += field.max.y;
    return list;
}

void filter_window::add_commands(std::vector<command*>& out) {
    out.push_back(new filter_window_move_command(this));
    out.push_back(new overlay_cancel_command<filter_window>(this));
    out.push_back(new overlay_select_command<filter_window>(this));
    control::add_commands(out);
}

void filter_window::on_selection_changed(int32_t row) {
    if (row < 0) {
        if (m_source->size() == 0)
            return;
        row = 0;
    }
    highlight(row);
}

bool filter_window::on_row_clicked(int32_t row, const px_event& event) {
    // A left button event with zero clicks is the release, and a row is chosen on that; presses
    // and other buttons are left alone.
    if (event.type != px_event_button || event.button != 1 || event.clicks != 0 || row < 0 ||
        row >= m_source->size())
        return false;
    choose(row, false);
    return true;
}

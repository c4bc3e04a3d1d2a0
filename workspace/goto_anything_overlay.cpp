/*
 * Runs the goto field: an edit marks the query as pending, and one pass through update() then
 * filters the file rows, selects one and hands the location part to a plugin. Selecting a row
 * opens its entry through the file handler, which comes back as a sheet activation; m_suppress and
 * m_self_opened tell such activations from the user's own, which hide the overlay. A new target
 * drops the plugin and runs update() again for the new sheet. show() records the state that
 * cancel() restores, and hide() releases the list, the table, the plugin and the target.
 */
#include "goto_anything_overlay.h"

#include <algorithm>
#include <cmath>

#include "arena.h"
#include "class_info.h"
#include "command.h"
#include "dialog_panel_control.h"
#include "filter_window.h"
#include "fuzzy_match.h"
#include "geometry.h"
#include "goto_anything_file_list.h"
#include "layout_containers.h"
#include "overlay_commands.h"
#include "px_event.h"
#include "scroll_area_control.h"
#include "settings.h"
#include "sheet.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "widget_text_control.h"
#include "window.h"
#include "work_queue.h"

namespace {

// Maps the "move" key command to the overlay: by lines it moves the selection, by characters
// forward it opens the selected file. run and is_enabled share read, so arguments that run would
// ignore also report the command as disabled.
class gao_move_command final : public command {
public:
    explicit gao_move_command(goto_anything_overlay* o) : m_overlay(o) {}
    const char* name() const override { return "move"; }
    void run(const value& args) override {
        int kind = 0;
        bool forward = false;
        if (!read(args, kind, forward))
            return;
        if (kind == 1)
            m_overlay->move_lines(forward);
        else
            m_overlay->open_selected();
    }
    bool is_enabled(const value& args) override {
        int kind = 0;
        bool forward = false;
        return read(args, kind, forward);
    }

private:
    // kind 1: by lines; 2: by characters forward.
    static bool read(const value& args, int& kind, bool& forward) {
        substring by;
        const value* f = args.find_key("forward");
        if (!args.get_string("by", by) || !f || !f->is_bool())
            return false;
        forward = f->as_bool();
        if (by == substring("lines")) {
            kind = 1;
            return true;
        }
        if (by == substring("characters") && forward) {
            kind = 2;
            return true;
        }
        return false;
    }
    goto_anything_overlay* m_overlay;
};

// The file list's rows; the folders' files' bytes stay in their kept list, which the rows may
// outlive the overlay's hold on.
class goto_file_source final : public filter_source {
public:
    goto_file_source(std::vector<filter_item> items, std::unique_ptr<arena> bytes,
                     SP<goto_anything_file_list> files)
        : filter_source(std::move(items), std::move(bytes), "quick_panel"),
          m_files(std::move(files)) {}

private:
    SP<goto_anything_file_list> m_files;
};

SP<TextBufferView> goto_view_of(const SP<sheet>& s) {
    text_sheet* ts = goto_text_sheet(s);
    return ts ? ts->view() : nullptr;
}

} // namespace

// The field on top, the current result control below it.
class goto_anything_overlay::body final : public control {
public:
    body(class control* field, class control* result) : m_field(field), m_result(result) {
        add_child(field);
    }
    void set_result(class control* c) {
        if (m_result && m_result->parent() == this)
            remove_child(m_result);
        m_result = c;
        if (c)
            add_child(c);
        set_needs_layout();
        if (parent())
            parent()->on_child_changed(*this);
    }
    void layout() override {
        // The field gets its minimum height and the result the rest. The max keeps the result's
        // rectangle from turning inside out when the body is lower than the field: with a field of
        // 30 and a height of 20 the result runs from 30 to 30.
        const double field_height = m_field->get_size_constraints().min.y;
        m_field->set_frame(rect{0, 0, width(), field_height});
        if (m_result)
            m_result->set_frame(rect{0, field_height, width(), std::max(field_height, height())});
        control::layout();
    }
    size_constraints get_size_constraints() override {
        size_constraints field = m_field->get_size_constraints();
        size_constraints out = field;
        if (m_result) {
            // The width limits come from the result alone. The preferred height adds the field's
            // minimum, because that is what layout gives the field: a result preferring 300 under
            // a field with a minimum of 30 makes 330.
            out = m_result->get_size_constraints();
            out.min.y += field.min.y;
            out.preferred.y += field.min.y;
            out.max.y += field.max.y;
        }
        return out;
    }
    void on_child_changed(class control&) override {
        set_needs_layout();
        if (parent())
            parent()->on_child_changed(*this);
    }

private:
    class control* m_field;
    class control* m_result;
};

goto_anything_overlay::goto_anything_overlay(text_control_environment& environment,
                                             overlay_state* state)
    : m_environment(environment), m_state(state) {
    SP<settings> layer = make_sp<settings>();
    layer->set("font_face", value::construct_from_string("system"));
    layer->set("font_size", value::construct_from_int(14));
    m_field = make_sp<plugin_text_widget_control>(environment, 0, layer);
    layer->notify_changed();
    // Only a flag is set inside the buffer's callback; process_pending consumes it on the next
    // update pass, or earlier when a key needs rows that match the text. The callback captures a
    // bare this, so the destructor has to remove the listener.
    m_field->view()->buffer->add_modified_listener(this, [this] {
        m_pending = true;
        set_needs_update();
    });
    SP<text_line_control> line = create_text_line_control(m_field);
    SP<filter_window_input_wrapper> wrapper = make_sp<filter_window_input_wrapper>();
    wrapper->add_child(line.get());
    m_field_container = wrapper;
    m_body = make_sp<body>(m_field_container.get(), nullptr);
    m_container = make_sp<themed_container_control>();
    m_container->set_class("overlay_control");
    m_container->add_child(m_body.get());
    add_child(m_container.get());
    update(false);
}

// Takes back the bare pointers to this object: the field's buffer, the buffer waited on for
// loading and the table may be held elsewhere and outlive the overlay.
goto_anything_overlay::~goto_anything_overlay() {
    if (m_field)
        m_field->view()->buffer->remove_listeners(this);
    drop_load_wait();
    if (m_table)
        m_table->set_handler(nullptr);
}

std::string goto_anything_overlay::query() const {
    return m_field->buffer_text();
}

void goto_anything_overlay::set_query(const std::string& text) {
    m_field->set_text(text);
}

int32_t goto_anything_overlay::selected_file_row() const {
    if (!m_source || m_source->size() == 0 || m_table->selection().ranges.empty())
        return -1;
    return m_table->selected_row();
}

void goto_anything_overlay::show(sheet* s, const value& args) {
    SP<control> keep(this);
    m_shown = true;
    m_start_sheet = SP<sheet>(s);
    m_start_selection = RegionSet();
    m_start_viewport = vec2{};
    m_start_has_selection = false;
    if (SP<TextBufferView> view = goto_view_of(m_start_sheet)) {
        m_start_selection = view->selection->selection;
        m_start_viewport = view->viewport_position;
        m_start_has_selection = true;
    }
    // With show_files the rows are there for an empty query; otherwise the list is made by the
    // first query with a file part.
    const value* files = args.is_object() ? args.find_key("show_files") : nullptr;
    if (files && files->is_bool() && files->as_bool())
        build_file_list();
    TextBufferView& field = *m_field->view();
    field.buffer->reset(true);
    const value* text = args.is_object() ? args.find_key("text") : nullptr;
    if (text && text->is_string() && !text->as_string().empty()) {
        field.buffer->begin_edit(substring(""));
        const ustring t = string_to_ustring(text->as_string());
        field.buffer->insert(0, usubstring(t), true);
        field.buffer->end_edit(false, false);
    }
    control::set_focus(m_field.get());
    // The start sheet becomes the target under m_suppress, so that a target left from before
    // cannot make this look like the user's switch and hide the overlay. The pass it runs selects
    // no row; the pending pass after it does that for a starting text with a file part.
    m_suppress = true;
    on_sheet_activated(s);
    m_suppress = false;
    m_pending = true;
    process_pending();
}

void goto_anything_overlay::build_file_list() {
    // The early return keeps begin_preview to one call per showing, which hide matches with
    // end_preview under the same m_source condition.
    if (m_source)
        return;
    if (m_file_handler)
        m_file_handler->begin_preview();
    // The folders' files come as collected at an earlier showing while the folders have not
    // changed; only the open sheets are listed anew.
    std::vector<filter_item> items;
    auto bytes = std::make_unique<arena>(1024, 64 * 1024);
    if (m_file_handler)
        m_entries = goto_anything_list(m_file_handler->sheets_in_stack_order(),
                                       m_file_handler->folder_files(), items, *bytes);
    else
        m_entries = goto_anything_list();
    // Items and m_entries are in the same order, so an item index from item_of_row indexes
    // m_entries directly. Replacing one without the other would open the wrong file.
    m_source = make_sp<goto_file_source>(std::move(items), std::move(bytes), m_entries.files());
    m_table = make_sp<table_control>(m_source, "quick_panel", "quick_panel_row", false);
    m_table->fit_rows_to_viewport = true;
    m_table->focus_on_click = false;
    m_table->set_handler(this);
    m_scroll = make_sp<scroll_area_control>(m_table.get(), m_table.get());
}

void goto_anything_overlay::on_update() {
    control::on_update();
    process_pending();
}

void goto_anything_overlay::process_pending() {
    if (!m_pending)
        return;
    // Cleared before the pass, so an edit made during it asks for a new pass instead of being
    // lost.
    m_pending = false;
    update(false);
}

void goto_anything_overlay::update(bool target_changed) {
    if (!parent() && !m_shown)
        return;
    SP<control> keep(this);
    int32_t remembered = -1;
    // A row chosen with the arrows is remembered by its item, since the filter renumbers the rows:
    // item 17 in row 3 may be in row 1 afterwards and stays selected there. This has to be read
    // before set_filter.
    if (m_moved && m_source) {
        const int32_t row = selected_file_row();
        if (row >= 0)
            remembered = m_source->item_of_row(row);
    }
    const std::string text = query();
    const goto_query_parts parts = split_goto_query(substring(text));
    // Once the list exists it is filtered even by an empty file part, so that deleting the name
    // brings back the unfiltered rows.
    if (!parts.file.empty() || m_source) {
        build_file_list();
        m_source->set_filter(parts.file);
    }
    // Rows are selected only when the file list is already the shown result. Passes caused by an
    // activation are kept out, because selecting a row opens its file, and that activation would
    // come back here.
    if (m_scroll && m_result == m_scroll.get() && !m_suppress && !target_changed) {
        if (!parts.file.empty()) {
            int32_t row = remembered >= 0 ? m_source->row_of_item(remembered) : -1;
            if (row < 0 || row >= m_source->size()) {
                m_moved = false;
                row = m_source->select_from_history(m_state->history);
            }
            select_row(row, false);
        } else {
            // An emptied file part shows the start sheet again (with its selection as the
            // location part leaves it), whoever had been previewed.
            m_table->clear_selection();
            m_table->scroll_to_row(0, 0, false);
            if (m_start_sheet && m_target != m_start_sheet && m_file_handler) {
                m_suppress = true;
                m_file_handler->focus_sheet(m_start_sheet);
                m_suppress = false;
                on_sheet_activated(m_start_sheet.get());
            }
            control::set_focus(m_field.get());
        }
    }
    if (!parts.location.empty() && m_target) {
        text_sheet* ts = goto_text_sheet(m_target);
        TextBuffer* buffer = ts ? ts->buffer() : nullptr;
        if (buffer && buffer->loading()) {
            // One callback per wait: further passes while the text loads find the flag set.
            // load_finished then runs update again, which takes the other branch.
            if (!m_waiting_for_load) {
                m_waiting_for_load = true;
                weak_ref<goto_anything_overlay> self(this);
                buffer->add_load_callback(this, [self] {
                    if (goto_anything_overlay* o = self.get_unsafe())
                        o->load_finished();
                });
            }
        } else {
            const char trigger = parts.trigger();
            // A plugin is kept while its trigger stays: going from "@a" to "@ab" updates the same
            // one, while "@a" to ":4" makes a new one. It is bound to m_target when made, so a
            // change of target has to remove it first.
            if (trigger != m_trigger) {
                remove_plugin();
                if (trigger == ':')
                    m_plugin = std::make_unique<goto_line_plugin>(m_target);
                else if (trigger == '@')
                    m_plugin = std::make_unique<goto_symbol_plugin>(m_target,
                                                                    [this] { commit_location(); });
                else
                    m_plugin = std::make_unique<goto_word_plugin>(
                        m_target, [this] { commit_location(); }, m_file_handler);
                m_trigger = trigger;
            }
            // The location part starts with its trigger, which is skipped here: ":40" gives the
            // plugin "40".
            m_plugin->update(substring(parts.location.begin + 1, parts.location.end));
        }
    } else {
        remove_plugin();
    }
    class control* result = m_plugin ? m_plugin->control() : m_scroll.get();
    if (result != m_result)
        set_result(result);
    place();
}

void goto_anything_overlay::set_result(class control* c) {
    m_result = c;
    m_body->set_result(c);
}

void goto_anything_overlay::remove_plugin() {
    if (!m_plugin)
        return;
    // A list plugin owns its control and the body holds a bare pointer to it, so the body has to
    // let go before the plugin is destroyed.
    if (m_result == m_plugin->control())
        set_result(nullptr);
    m_plugin.reset();
    m_trigger = 0;
}

void goto_anything_overlay::select_row(int32_t row, bool animated) {
    if (!m_table)
        return;
    m_table->scroll_to_row(0, 0, false);
    const int32_t rows = m_source->size();
    if (rows == 0)
        return;
    // The clamp takes any row: of 5 rows, 9 selects row 4 and -1 selects row 0.
    m_table->select(std::clamp(row, 0, rows - 1),
                    select_clear | select_scroll | (animated ? 0 : select_immediate));
}

void goto_anything_overlay::on_selection_changed(int32_t row) {
    if (row < 0 || !m_source || row >= m_source->size())
        return;
    open_entry(m_source->item_of_row(row), true);
    control::set_focus(m_field.get());
}

void goto_anything_overlay::open_entry(int32_t entry, bool preview) {
    if (entry < 0 || static_cast<size_t>(entry) >= m_entries.size() || !m_file_handler)
        return;
    SP<control> keep(this);
    const goto_anything_entry e = m_entries[static_cast<size_t>(entry)];
    m_suppress = true;
    if (e.open) {
        m_file_handler->focus_sheet(e.open);
    } else {
        // Marks the coming activation as the overlay's own. An entry with an open sheet is focused
        // instead, and preview plays no part there.
        m_self_opened = true;
        m_file_handler->open_file(substring(e.full), preview);
    }
    m_suppress = false;
    m_self_opened = false;
}

void goto_anything_overlay::load_finished() {
    if (!m_waiting_for_load)
        return;
    text_sheet* ts = goto_text_sheet(m_target);
    if (ts && ts->buffer() && ts->buffer()->loading())
        return;
    drop_load_wait();
    update(false);
}

// Finds the buffer through m_target, so it has to run before m_target changes; on_sheet_activated,
// cancel and hide keep that order.
void goto_anything_overlay::drop_load_wait() {
    if (!m_waiting_for_load)
        return;
    m_waiting_for_load = false;
    if (text_sheet* ts = goto_text_sheet(m_target))
        if (TextBuffer* b = ts->buffer())
            b->remove_listeners(this);
}

void goto_anything_overlay::on_sheet_activated(sheet* s) {
    if (!m_shown)
        return;
    // An activation counts as the overlay's own while it focuses or opens something, or when there
    // is no target yet. The opened flag is used up by the first activation, even one of the
    // present target.
    const bool reaction = m_suppress || !m_target || m_self_opened;
    m_self_opened = false;
    if (s == m_target.get())
        return;
    if (!reaction) {
        // The user activated another sheet: the overlay goes away.
        hide_host();
        return;
    }
    // The order matters: the wait is dropped while m_target is still the old sheet, and the
    // plugin, bound to the old sheet, goes before update makes one for the new sheet.
    drop_load_wait();
    m_target = SP<sheet>(s);
    remove_plugin();
    update(true);
}

void goto_anything_overlay::on_sheet_chosen_again(sheet* s) {
    if (!m_shown || m_suppress || m_self_opened || !s || s != m_target.get())
        return;
    hide_host();
}

void goto_anything_overlay::record_history(int32_t row) {
    const int32_t item = m_source->item_of_row(row);
    // Records the file part, not the whole query: for "tkn:40" the text is "tkn". update consults
    // this history when no row is remembered.
    m_state->history.record(substring(m_source->query_text()),
                            substring(m_entries[static_cast<size_t>(item)].display));
}

void goto_anything_overlay::open_selected() {
    process_pending();
    const int32_t row = selected_file_row();
    if (row < 0)
        return;
    open_entry(m_source->item_of_row(row), false);
    record_history(row);
}

// Given to the list plugins as their commit. It runs inside a table's click, so the hide is
// posted: hiding at once would release the plugin and the table still in use.
void goto_anything_overlay::commit_location() {
    const int32_t row = selected_file_row();
    if (row >= 0)
        open_entry(m_source->item_of_row(row), false);
    post_hide();
}

void goto_anything_overlay::move_lines(bool forward) {
    process_pending();
    if (m_plugin) {
        m_plugin->move(forward);
        return;
    }
    if (!m_source || m_source->size() == 0)
        return;
    // With no selection the row is -1, so down gives 0 and up gives -2, clamped to 0; at either
    // end the selection stays where it is. m_moved makes later passes keep this item while it
    // matches.
    select_row(std::clamp(selected_file_row() + (forward ? 1 : -1), 0, m_source->size() - 1), true);
    m_moved = true;
}

void goto_anything_overlay::cancel() {
    SP<control> keep(this);
    process_pending();
    // Escape always goes back to where the user was, also after previews of other files. The
    // start sheet is made the target before it is focused: as a new target its activation would
    // run the query's location on it ("tkn:40" moving its caret to line 40) on the way out.
    if (m_start_sheet && m_file_handler && m_target != m_start_sheet) {
        drop_load_wait();
        remove_plugin();
        m_target = m_start_sheet;
        m_suppress = true;
        m_file_handler->focus_sheet(m_start_sheet);
        m_suppress = false;
    }
    if (m_start_has_selection)
        if (SP<TextBufferView> view = goto_view_of(m_start_sheet)) {
            const RegionSet& now = view->selection->selection;
            // Location plugins may have moved the selection; it is put back inside a begin and end
            // edit pair, and left alone when it is unchanged.
            if (!selection_regions_equal(now.regions(), m_start_selection.regions())) {
                view->buffer->begin_edit(substring(""));
                view->selection->selection = m_start_selection;
                view->buffer->end_edit(false, false);
            }
            // Scrolled back to where it was, which shows the selection if it showed it then.
            view->set_viewport_position(m_start_viewport, true);
        }
    hide_host();
}

void goto_anything_overlay::hide_host() {
    if (handler* h = overlay_handler())
        h->hide_overlay();
    else
        hide();
}

void goto_anything_overlay::post_hide() {
    weak_ref<goto_anything_overlay> self(this);
    ui_work_queue.post_function(
        [self] {
            if (goto_anything_overlay* o = self.get_unsafe())
                o->hide_host();
        },
        0);
}

void goto_anything_overlay::hide() {
    if (!m_shown)
        return;
    SP<control> keep(this);
    drop_load_wait();
    m_target = nullptr;
    if (m_source) {
        if (m_file_handler)
            m_file_handler->end_preview();
        // The table may be held elsewhere, so it forgets this handler, and the body lets go of the
        // scroll area before the reference here is dropped.
        m_table->set_handler(nullptr);
        if (m_result == m_scroll.get())
            set_result(nullptr);
        m_scroll = nullptr;
        m_table = nullptr;
        m_source = nullptr;
        m_entries = goto_anything_list();
        m_moved = false;
    }
    // Outside the block above, because a query such as "@" can have a plugin without a file list.
    remove_plugin();
    m_start_sheet = nullptr;
    m_shown = false;
}

// Takes Enter, Escape, Up and Down before the default handling. The release is swallowed as well,
// though the action runs on the press.
bool goto_anything_overlay::preview_event(const px_event& event) {
    if (event.type != px_event_key)
        return control::preview_event(event);
    switch (event.key) {
    case px_key_enter:
    case px_key_keypad_enter:
        if (event.down) {
            SP<control> keep(this);
            process_pending();
            if (m_source && !m_plugin) {
                int32_t row = selected_file_row();
                // An empty query leaves no row selected, so Enter takes the first one; with text
                // that matches nothing the row stays -1 and no entry is opened.
                if (row < 0 && query().empty() && m_source->size() > 0)
                    row = 0;
                if (row >= 0) {
                    open_entry(m_source->item_of_row(row), false);
                    record_history(row);
                }
                // A file kept before it has loaded has had no line placed yet: the caret goes
                // there once the text is in.
                if (m_waiting_for_load && m_target) {
                    const std::string q = query();
                    const goto_query_parts parts = split_goto_query(substring(q));
                    // A plugin made just for this call, since hide_host ends the wait and with it
                    // the callback that would have placed the line.
                    if (parts.trigger() == ':')
                        goto_line_plugin(m_target).update(
                            substring(parts.location.begin + 1, parts.location.end));
                }
            } else if (m_source && m_plugin) {
                const int32_t row = selected_file_row();
                if (row >= 0)
                    open_entry(m_source->item_of_row(row), false);
            }
            hide_host();
        }
        return true;
    case px_key_escape:
        if (event.down)
            cancel();
        return true;
    case px_key_up:
    case px_key_down:
        if (event.down)
            move_lines(event.key == px_key_down);
        return true;
    default:
        return control::preview_event(event);
    }
}

bool goto_anything_overlay::on_row_clicked(int32_t row, const px_event& event) {
    if (event.type != px_event_button || event.button != 1 || event.clicks != 0 || !m_source ||
        row < 0 || row >= m_source->size())
        return false;
    open_entry(m_source->item_of_row(row), false);
    record_history(row);
    post_hide();
    return true;
}

void goto_anything_overlay::place() {
    control* p = parent();
    if (!p)
        return;
    const double pw = p->width();
    const double ph = p->height();
    // At scale 1 in a parent of 500 by 300, the width is min(400, 600) = 400, the height at most
    // min(240, 400) = 240, and x is (500 - 400) * 0.5 = 50. The top edge is left where it was.
    const double w = std::floor(std::min(pw * 4 / 5, dpi_scale_round(600)));
    const double max_height = std::floor(std::min(ph * 4 / 5, dpi_scale_round(400)));
    const double h = std::min(max_height, get_size_constraints().preferred.y);
    const double x = std::floor((pw - w) * 0.5);
    const double top = frame().y0;
    set_frame(rect{x, top, x + w, top + h});
}

size_constraints goto_anything_overlay::get_size_constraints() {
    return m_container->get_size_constraints();
}

void goto_anything_overlay::layout() {
    m_container->set_frame(rect{0, 0, width(), height()});
    control::layout();
}

void goto_anything_overlay::on_theme_changed() {
    control::on_theme_changed();
    place();
}

void goto_anything_overlay::add_commands(std::vector<command*>& out) {
    out.push_back(new gao_move_command(this));
    out.push_back(new overlay_cancel_command<goto_anything_overlay>(this));
    out.push_back(new overlay_select_command<goto_anything_overlay>(this));
    control::add_commands(out);
}

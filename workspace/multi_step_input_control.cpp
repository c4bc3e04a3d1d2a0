/*
 * Drives a loop over three parallel vectors, m_texts, m_values and m_rows, which grow and shrink
 * together. build_step asks the source what follows the values so far and builds fresh controls;
 * typing only marks the control for an update, and on_update then refilters the list or previews
 * the text. Enter or a row click goes through commit to push_step, which validates, confirms and
 * calls build_step again, until the source reports no_step and run is called. preview_value
 * remembers its last candidate in m_previewed. Because build_step clears that memory, drop_step
 * has to come before it when going back.
 */
#include "multi_step_input_control.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "char_buffer.h"
#include "dialog_panel_control.h"
#include "filter_label_control.h"
#include "geometry.h"
#include "html/html_document.h"
#include "html_control.h"
#include "html_phantom.h"
#include "px_event.h"
#include "scroll_area_control.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "unicode.h"
#include "widget_text_control.h"

namespace {

// A quote or backslash gets a backslash in front, so a font name that holds one cannot end the
// string early and spill into the rest of the rule.
std::string multi_step_css_string(substring text) {
    std::string out = "\"";
    for (char c : text.view()) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n' || c == '\r' || c == '\f') {
            // A line break cannot stand in a CSS string: written as its escape.
            char buf[8];
            // The trailing space ends the hex escape; without it a following hex digit would be
            // read as part of the number. A newline before "b" becomes "\a b", not "\ab".
            std::snprintf(buf, sizeof buf, "\\%x ", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The item's text up to its first tab.
substring multi_step_item_text(substring text) {
    // The result points into the caller's bytes and is valid only as long as they are. Without a
    // tab it is the whole text.
    const char* tab = static_cast<const char*>(memchr(text.begin, '\t', text.size()));
    return substring(text.begin, tab ? tab : text.end);
}

} // namespace

std::string multi_step_block_html(bool first, substring display) {
    return std::string(first ? "<body id=command-palette-command>"
                             : "<body id=command-palette-input>") +
           html_escape(display) + "</body>";
}

std::string multi_step_preview_css(substring font_face, double font_size, color fg) {
    char size[32];
    // Rounded to whole pixels: 13.6 and 14 both give 14px.
    std::snprintf(size, sizeof size, "%.0f", font_size);
    char hex[10];
    color_to_hex(float_color_from_color(fg), hex);
    return "html {background-color: #00000000; font-family: " + multi_step_css_string(font_face) +
           "; font-size: " + size + "px; color: " + hex + "}";
}

html_control_style_info multi_step_block_style(const TextBufferView& view) {
    const view_color bg = view.draw.colors.background;
    const view_color fg = view.draw.colors.foreground;
    // Each channel is blended on its own, alpha included: background 0.2 and foreground 1.0 give
    // 0.17 + 0.15 = 0.32.
    auto mix = [](float b, float f) { return 0.85f * b + 0.15f * f; };
    char hex[10];
    color_to_hex(float_color{mix(bg.r, fg.r), mix(bg.g, fg.g), mix(bg.b, fg.b), mix(bg.a, fg.a)},
                 hex);
    const settings* layer = view.view_settings.get();
    html_control_style_info style;
    style.css = std::string("body { border-radius: 4px; padding: 0px 4px; background-color: ") +
                hex + " }" +
                text_control_html_css(layer ? layer->get("font_face") : nullptr,
                                      layer ? layer->get("font_size") : nullptr, substring());
    // The flags of the listed words are ORed together. A missing or non-array setting adds none,
    // and entries that are not strings are skipped.
    if (const value* options = layer ? layer->get("font_options") : nullptr;
        options && options->is_array())
        for (const value& word : options->as_array())
            if (word.is_string())
                style.font_flags |= font_options_size_flag(substring(word.as_string()));
    return style;
}

// ---- value_filter_source ----

value_filter_source::value_filter_source(std::vector<filter_item> items,
                                         std::unique_ptr<arena> bytes,
                                         multi_step_input_data_source* data,
                                         std::vector<value> values)
    : filter_source(std::move(items), std::move(bytes), "quick_panel"), m_data(data),
      m_values(std::move(values)) {
    single_line = true;
}

// Lets the data source make the row and falls back to the base class's row when it returns null.
// m_values was filled when the filter was made, so it holds the values of the steps before this
// one.
SP<control> value_filter_source::create_row(int32_t row) {
    if (row < 0 || uint32_t(row) >= visible_count())
        return nullptr;
    // A row counts only what the filter shows; the source is given the index into the full item
    // list.
    const int32_t item = item_of_row(row);
    SP<control> made =
        m_data->create_row(m_values, query(), fold_query, item, items()[size_t(item)].text);
    if (!made)
        return filter_source::create_row(row);
    size_constraints c = made->get_size_constraints();
    made->set_frame(rect{0, 0, c.preferred.x, c.preferred.y});
    return made;
}

// ---- multi_step_input_control ----

multi_step_input_control::multi_step_input_control(
    std::unique_ptr<multi_step_input_data_source> source, field_factory factory,
    overlay_state* state, const value& initial, bool text_given)
    : m_source(std::move(source)), m_factory(std::move(factory)), m_state(state) {
    // The first step is built before initial is looked at, because the index refers to the entry
    // list that build_step puts in m_items.
    build_step(false, text_given);
    if (initial.is_integer() && m_filter) {
        const int32_t item = int32_t(initial.as_int64());
        // An index outside the list is ignored and the entry list stays open.
        if (item >= 0 && size_t(item) < m_items.size()) {
            substring text = multi_step_item_text(substring(m_items[size_t(item)]));
            value v = m_source->value_of_row(m_values, item, text);
            push_step(std::string(), v, m_source->describe(v, text), false);
        }
    }
}

multi_step_input_control::~multi_step_input_control() {
    // The listener captures this and the table keeps it as its handler. Both objects are
    // reference-counted and may outlive the control, so they are detached here.
    if (m_field)
        m_field->view()->buffer->remove_listeners(this);
    if (m_table)
        m_table->set_handler(nullptr);
}

// Resets what belongs to one step and leaves the completed steps and m_list_width alone. The
// preview memory is cleared without a cancel_step call, so a caller that wants the source told
// must do that first, as drop_step does.
void multi_step_input_control::remove_step_controls() {
    if (m_field)
        m_field->view()->buffer->remove_listeners(this);
    if (m_table)
        m_table->set_handler(nullptr);
    for (const SP<control>& c : children())
        remove_child(c.get());
    m_field = nullptr;
    m_field_line = nullptr;
    m_filter = nullptr;
    m_table = nullptr;
    m_list = nullptr;
    m_preview = nullptr;
    m_preview_text.clear();
    m_preview_shown = false;
    m_moved = false;
    m_previewed.clear();
    m_has_previewed = false;
    m_items.clear();
}

// Replaces the current controls with those of the step the source names for m_values. It can
// recurse: an empty list pushes a value and a back_step drops values, and both lead to another
// build_step. rebuild tells the parent of the change at the end.
void multi_step_input_control::build_step(bool rebuild, bool text_given) {
    remove_step_controls();
    input_step step;
    const int32_t kind = m_source->step(m_values, step);
    if (step.selected < 0 || size_t(step.selected) >= step.items.size())
        step.selected = 0;
    if (kind == multi_step_input_data_source::no_step) {
        // Moved into locals and cleared first, so the control holds no completed steps while the
        // command runs, and run's arguments do not hang on members.
        std::vector<std::string> texts = std::move(m_texts);
        std::vector<value> values = std::move(m_values);
        m_texts.clear();
        m_values.clear();
        m_rows.clear();
        m_source->run(texts, values);
        return;
    }
    if (kind == multi_step_input_data_source::back_step) {
        // The value that led here goes first, then the one before it, whose step is asked again:
        // with values A, B, C the source is next asked what follows A.
        drop_step();
        if (!m_values.empty()) {
            drop_step();
            build_step(rebuild, false);
        }
        return;
    }

    m_field = m_factory();
    const SP<settings>& layer = m_field->settings_layer();
    layer->set("font_face", value::construct_from_string("system"));
    layer->set("font_size", value::construct_from_int(14));
    layer->notify_changed();

    std::string initial = step.text;
    // The step's own text wins; only the first step falls back to the filter saved by an earlier
    // commit.
    if (initial.empty() && is_entry_step() && m_state)
        initial = m_state->last_filter;
    TextBufferView& view = *m_field->view();
    if (!initial.empty()) {
        m_field->set_text(initial);
        if (!text_given) {
            // With everything selected, the first keystroke replaces the proposed text. Text given
            // by the caller stays unselected, so typing does not wipe it.
            view.buffer->begin_edit(substring("select_all"));
            view.selection->selection = RegionSet(SelectionRegion(0, view.buffer->size()));
            view.buffer->end_edit(false, false);
        }
    }
    // Each completed step's block in front of the text.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        std::string html = m_rows[i];
        const TextBufferView* styled = &view;
        auto phantom = std::make_unique<html_phantom>(
            html, 0, [styled] { return multi_step_block_style(*styled); }, nullptr);
        phantom->padding[2] = 4;
        view.buffer->add_phantom(nullptr, SelectionRegion(0, 0), std::move(phantom), 0);
    }
    char_buffer placeholder;
    m_field->placeholder =
        utf8_to_utf32_buffer(substring(step.placeholder), placeholder).to_ustring();

    m_preview = make_sp<html_control>();
    html_control_style_info style;
    style.css = multi_step_preview_css(substring("system"), 14, 0xff000000);
    m_preview->set_style_info(style);

    SP<text_line_control> line = create_text_line_control(m_field);
    m_field_line = line;

    if (kind == multi_step_input_data_source::list_step) {
        if (step.items.empty()) {
            // A list with nothing to choose is completed with a default value, and force skips
            // validate so that it cannot be refused. By the time push_step returns, it has built
            // the following step, so this call must stop: its locals refer to controls already
            // replaced.
            push_step(std::string(), value(), "null", true);
            return;
        }
        // Attached after the initial text is set, so filling the field does not count as typing.
        view.buffer->add_modified_listener(this, [this] { set_needs_update(); });
        m_items = std::move(step.items);
        auto bytes = std::make_unique<arena>(4096);
        std::vector<filter_item> items;
        items.reserve(m_items.size());
        for (const std::string& t : m_items)
            items.emplace_back(substring(t), *bytes, true);
        m_filter = make_sp<value_filter_source>(std::move(items), std::move(bytes), m_source.get(),
                                                m_values);
        m_table = make_sp<table_control>(m_filter, "quick_panel", "mini_quick_panel_row", false);
        m_table->fit_rows_to_viewport = true;
        m_table->focus_on_click = false;
        m_table->set_handler(this);
        m_list = make_sp<scroll_area_control>(m_table.get(), m_table.get());
        // The width only grows, so the panel does not get narrower when a later step has shorter
        // items.
        m_list_width =
            std::max(m_list_width, filter_items_max_text_width(m_filter->items(), get_theme(),
                                                               false, "mini_quick_panel_row",
                                                               m_filter->label_class().c_str()));
        add_child(m_field_line.get());
        add_child(m_list.get());
        add_child(m_preview.get());
        // This applies the field's initial text, and only then can step.selected be looked up as a
        // row. If the text filters that item out, row ends as -1 and preview_row takes the first
        // row instead.
        refilter();
        int32_t row = m_filter->row_of_item(step.selected);
        if (row >= m_filter->size())
            row = -1;
        if (row >= 0)
            m_table->select(row, select_clear | select_scroll | select_immediate | select_quiet);
        preview_row(row);
    } else {
        view.buffer->add_modified_listener(this, [this] { set_needs_update(); });
        add_child(m_field_line.get());
        add_child(m_preview.get());
        // The listener reports later edits only, so the initial text is previewed here.
        preview_value(value::construct_from_string(query()));
    }
    control::set_focus(m_field.get());
    set_needs_layout();
    if (rebuild && parent())
        parent()->on_child_changed(*this);
}

bool multi_step_input_control::field_focused() const {
    // Along this control's own focus path: the window need not be active.
    for (const control* c = this; c; c = c->focused_child())
        if (c == m_field.get())
            return true;
    return false;
}

std::string multi_step_input_control::query() const {
    return m_field ? m_field->buffer_text() : std::string();
}

int32_t multi_step_input_control::selected_row() const {
    if (!m_filter || m_filter->size() == 0 || m_table->selection().ranges.empty())
        return -1;
    return m_table->selected_row();
}

// Completes the current step. In a list step the value comes from the row, a negative row means
// the first, and an empty list leaves the step open. In a text step the typed text is the value
// and row is ignored.
void multi_step_input_control::commit(const std::string& typed, int32_t row) {
    if (m_filter) {
        if (row < 0) {
            if (m_filter->size() == 0)
                return;
            row = 0;
        }
        const int32_t item = m_filter->item_of_row(row);
        substring text = multi_step_item_text(m_filter->items()[size_t(item)].text);
        // This has to come before push_step, which adds a value and so ends the entry step. An
        // empty query is not recorded.
        if (is_entry_step() && m_state && !typed.empty()) {
            m_state->history.record(substring(typed), text);
            m_state->last_filter = typed;
        }
        value v = m_source->value_of_row(m_values, item, text);
        push_step(typed, v, m_source->describe(v, text), false);
    } else {
        value v = value::construct_from_string(typed);
        push_step(typed, v, m_source->describe(v, substring(typed)), false);
    }
}

// The step is added to all three vectors before validate, which judges the whole list, and is
// taken out of all three again if the source refuses. The controls then stay as they are.
void multi_step_input_control::push_step(const std::string& typed, const value& v,
                                         const std::string& display, bool force) {
    m_texts.push_back(typed);
    m_values.push_back(v);
    m_rows.push_back(multi_step_block_html(m_rows.empty(), substring(display)));
    if (!force && !m_source->validate(m_values)) {
        m_texts.pop_back();
        m_values.pop_back();
        m_rows.pop_back();
        return;
    }
    // Enter can arrive before on_update has previewed the latest text, so the source is shown the
    // final values before confirm. The result is dropped because build_step replaces the preview
    // anyway.
    if (!m_has_previewed || m_values != m_previewed)
        m_source->preview(m_values);
    m_source->confirm(m_values);
    build_step(true, false);
}

// Takes back the last completed step but leaves the controls, so the caller runs build_step
// afterwards. A preview that goes beyond the completed values is cancelled first, while
// m_previewed still holds it.
void multi_step_input_control::drop_step() {
    if (m_values.empty())
        return;
    if (m_has_previewed && m_previewed.size() > m_values.size()) {
        m_source->cancel_step(m_previewed);
        m_previewed.clear();
        m_has_previewed = false;
    }
    m_texts.pop_back();
    m_values.pop_back();
    m_rows.pop_back();
}

// Unwinds from the newest: with A and B completed and C previewed, the source gets cancel_step for
// A B C, then A B, then A. Unlike drop_step, this cancels completed steps too.
void multi_step_input_control::cancel_steps() {
    if (m_has_previewed && m_previewed.size() > m_values.size()) {
        m_source->cancel_step(m_previewed);
        m_previewed.clear();
        m_has_previewed = false;
    }
    while (!m_values.empty()) {
        m_source->cancel_step(m_values);
        m_texts.pop_back();
        m_values.pop_back();
        m_rows.pop_back();
    }
    if (m_state)
        m_state->last_filter.clear();
}

void multi_step_input_control::move_selection(bool forward) {
    if (!m_filter || m_filter->size() == 0)
        return;
    // The ends do not wrap. With nothing selected, selected_row gives -1, so down leads to 0 and
    // up to -2, clamped to 0. The clamp needs at least one row, hence the early return.
    const int32_t row =
        std::clamp(selected_row() + (forward ? 1 : -1), 0, int32_t(m_filter->size()) - 1);
    m_table->select(row, select_clear | select_scroll | select_quiet);
    m_moved = true;
    preview_row(row);
}

void multi_step_input_control::refilter() {
    if (!m_filter)
        return;
    const std::string text = query();
    // on_update calls this whatever caused the update, so unchanged text with a row selected must
    // leave the selection alone.
    if (text == m_filter->query_text() && m_filter->size() > 0 &&
        !m_table->selection().ranges.empty())
        return;
    int32_t remembered = -1;
    // set_filter renumbers the rows, so a row the user moved to is remembered by its item. If item
    // 7 was on row 2 and still matches, the selection follows it to its new row.
    if (m_moved) {
        int32_t row = selected_row();
        if (row >= 0)
            remembered = m_filter->item_of_row(row);
    }
    m_filter->set_filter(substring(text));
    int32_t row = remembered >= 0 ? m_filter->row_of_item(remembered) : -1;
    // The item was filtered out or the user had not moved. The history then picks the row on the
    // first step, and row 0 is taken on later ones.
    if (row < 0 || row >= m_filter->size()) {
        m_moved = false;
        row = is_entry_step() && m_state ? m_filter->select_from_history(m_state->history) : 0;
    }
    if (parent())
        parent()->on_child_changed(*this);
    if (m_filter->size() > 0)
        m_table->select(row, select_clear | select_scroll | select_immediate | select_quiet);
    preview_row(row);
}

// Turns a row into the value commit would produce for it, with the same rule that a negative row
// means the first. An empty list previews a default value.
void multi_step_input_control::preview_row(int32_t row) {
    value v;
    if (m_filter) {
        if (row < 0 && m_filter->size() > 0)
            row = 0;
        if (row >= 0 && row < m_filter->size()) {
            const int32_t item = m_filter->item_of_row(row);
            v = m_source->value_of_row(m_values, item,
                                       multi_step_item_text(m_filter->items()[size_t(item)].text));
        }
    }
    preview_value(v);
}

// The source sees the completed values plus this candidate. An unchanged candidate returns early,
// so repeated updates do not call preview again.
void multi_step_input_control::preview_value(const value& v) {
    std::vector<value> candidate = m_values;
    candidate.push_back(v);
    if (m_has_previewed && candidate == m_previewed)
        return;
    m_previewed = candidate;
    m_has_previewed = true;
    input_preview p = m_source->preview(candidate);
    m_preview_text = p.text;
    if (m_preview)
        m_preview->set_html(substring(p.text),
                            p.plain ? html_control::plain_text : html_control::html_content);
    const bool shown = !p.text.empty();
    if (shown != m_preview_shown) {
        m_preview_shown = shown;
        if (m_preview)
            m_preview->set_visible(shown);
        set_needs_layout();
    }
}

bool multi_step_input_control::preview_event(const px_event& event) {
    if (event.type != px_event_key)
        return themed_container_control::preview_event(event);
    // Running a command may drop the palette, and this control with it.
    SP<control> keep(this);
    switch (event.key) {
    case px_key_backspace:
        // With text in the field or the focus elsewhere, Backspace is left to others.
        if (!m_field || !field_focused() || !query().empty())
            return false;
        if (event.down && !m_values.empty()) {
            drop_step();
            build_step(true, false);
        }
        return true;
    case px_key_enter:
    case px_key_keypad_enter:
        // Only the press acts, but the release is consumed as well.
        if (event.down)
            commit(query(), m_filter ? selected_row() : -1);
        return true;
    case px_key_up:
    case px_key_down:
        if (event.down)
            move_selection(event.key == px_key_down);
        return true;
    default:
        return themed_container_control::preview_event(event);
    }
}

void multi_step_input_control::on_update() {
    themed_container_control::on_update();
    if (m_filter)
        refilter();
    else if (m_field)
        preview_value(value::construct_from_string(query()));
}

void multi_step_input_control::on_theme_changed() {
    themed_container_control::on_theme_changed();
    if (m_filter)
        m_list_width =
            std::max(m_list_width, filter_items_max_text_width(m_filter->items(), get_theme(),
                                                               false, "mini_quick_panel_row",
                                                               m_filter->label_class().c_str()));
}

void multi_step_input_control::layout() {
    const double s = dpi_scale_round(4);
    const rect margin = content_margin();
    const rect area{margin.x0, margin.y0, width() - margin.x1, height() - margin.y1};
    double bottom = area.y1;
    if (m_preview && m_preview_shown) {
        // The height of HTML depends on its width, so the preview gets its final width and a dummy
        // height of 1 before it is measured.
        m_preview->set_frame(rect{area.x0, area.y1, area.x1, area.y1 + 1});
        double h = m_preview->get_size_constraints().preferred.y;
        m_preview->set_frame(rect{area.x0, area.y1 - h, area.x1, area.y1});
        bottom = area.y1 - h - s;
    }
    double field_bottom = area.y0;
    if (m_field_line) {
        double h = m_field_line->get_size_constraints().min.y;
        m_field_line->set_frame(rect{area.x0, area.y0, area.x1, area.y0 + h});
        field_bottom = area.y0 + h;
    }
    // The list takes what is left. With an area from 0 to 300, a gap of 4, a field 24 high and a
    // preview 40 high, it spans 28 to 256. std::max keeps its height from going negative when
    // space runs out.
    if (m_list)
        m_list->set_frame(
            rect{area.x0, field_bottom + s, area.x1, std::max(field_bottom + s, bottom)});
    control::layout();
}

// Adds up the pieces that layout stacks, with one gap for the list and one for the preview.
// Measuring the preview overwrites its frame, which layout sets again.
size_constraints multi_step_input_control::size_constraints_for(double parent_width) {
    const double s = dpi_scale_round(4);
    const rect margin = content_margin();
    double padding = 0;
    if (m_table) {
        rect p = m_table->row_padding();
        padding = p.x0 + p.x1;
    }
    const double w =
        quick_panel_width(parent_width, m_list_width,
                          quick_panel_margins{margin.x0, margin.y0, margin.x1, margin.y1}, padding);
    double h = margin.y0 + margin.y1;
    if (m_field_line)
        h += m_field_line->get_size_constraints().min.y;
    if (m_list)
        h += m_list->get_size_constraints().preferred.y + s;
    if (m_preview && m_preview_shown) {
        m_preview->set_frame(rect{0, 0, w, 1});
        h += m_preview->get_size_constraints().preferred.y + s;
    }
    size_constraints c;
    c.min = {0, h};
    c.preferred = {w, h};
    return c;
}

size_constraints multi_step_input_control::get_size_constraints() {
    return size_constraints_for(parent() ? parent()->width() : 0);
}

void multi_step_input_control::on_selection_changed(int32_t row) {
    // Makes refilter keep this item selected while the text changes, as long as it still matches.
    m_moved = true;
    preview_row(row);
}

bool multi_step_input_control::on_row_clicked(int32_t row, const px_event& event) {
    if (event.type != px_event_button || event.button != 1 || event.clicks != 0 || !m_filter ||
        row < 0 || row >= m_filter->size())
        return false;
    // commit may run the command and release this control; the reference keeps it alive until the
    // call returns.
    SP<control> keep(this);
    commit(query(), row);
    return true;
}

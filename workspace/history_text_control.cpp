/*
 * Puts a text field beside a dropdown button and lets the user step through a history whose index
 * 0 is the newest entry. m_browse_index says which entry is on show, and m_typed keeps the user's
 * own text while browsing is away from -1. Arrow presses, menu choices and changes of the history
 * all end in new content for the widget. The control is registered as the history's listener from
 * construction to destruction.
 */
#include "history_text_control.h"

#include <algorithm>
#include <cstring>

#include "arena.h"
#include "button_control.h"
#include "menus.h"
#include "px_event.h"
#include "px_gtk_menu.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "view_editing.h"
#include "window.h"
#include "work_queue.h"

namespace {

// The size + 1 takes the terminator along, since menu items hold plain C strings; the copy lives
// as long as the arena.
const char* arena_copy(arena& strings, const std::string& s) {
    char* p = static_cast<char*>(strings.alloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

int32_t row_of(const TextBuffer& buffer, int64_t pos) {
    int32_t row = 0, col = 0;
    buffer.storage().rowcol(pos, row, col);
    return row;
}

} // namespace

history_text_control::history_text_control(history_list& history,
                                           text_control_environment& environment, int32_t option)
    : m_history(history) {
    m_widget = make_sp<plugin_text_widget_control>(environment, option, nullptr);
    m_field = create_text_line_control(m_widget);
    m_button = make_sp<button_control>();
    m_button->set_class("dropdown_button_control");
    m_button->set_min_size(vec2{dropdown_size, dropdown_size});
    m_button->set_text("\u25be");
    m_button->set_callback([this] {
        // The menu runs its own loop: not inside the click that asked for it.
        SP<control> keep(this);
        // The queued function holds keep, so the control still exists when the menu opens, even if
        // its window has let go of it by then.
        ui_work_queue.post_function([keep, this] { open_dropdown(); }, 0);
    });
    add_child(m_field.get());
    add_child(m_button.get());
    m_history.add_listener(this);
    control::set_focus(m_widget.get(), this);
}

history_text_control::~history_text_control() {
    m_history.remove_listener(this);
}

std::string history_text_control::text() const {
    return m_widget->buffer_text();
}

void history_text_control::set_text(const std::string& text) {
    m_widget->set_text(text);
}

// The index is clamped because the history may have shrunk: with 3 entries a stored 5 counts as 2,
// the oldest, and nothing happens. With an empty history it stays -1.
void history_text_control::show_older() {
    const int32_t n = int32_t(m_history.size());
    int32_t index = std::clamp(m_browse_index, -1, n - 1);
    if (index + 1 >= n)
        return;
    // Saved just on the step from -1 to 0; on later steps the field holds a history entry, which
    // would overwrite the user's text.
    if (index == -1)
        m_typed = text();
    m_browse_index = index + 1;
    set_text(m_history[size_t(m_browse_index)]);
}

void history_text_control::show_newer() {
    const int32_t n = int32_t(m_history.size());
    int32_t index = std::clamp(m_browse_index, -1, n - 1);
    if (index == -1)
        return;
    m_browse_index = index - 1;
    set_text(m_browse_index == -1 ? m_typed : m_history[size_t(m_browse_index)]);
}

// Without a reset the newest entry counts as shown, so the next Up goes to index 1 and Down to the
// emptied m_typed. The comparison spares the field an edit when it already holds that entry.
void history_text_control::on_changed(bool reset) {
    if (reset) {
        m_widget->view()->buffer->reset(true);
        m_widget->invalidate_all();
        m_browse_index = -1;
    } else {
        m_browse_index = 0;
        if (!m_history.empty() && m_history[0] != text())
            set_text(m_history[0]);
    }
    m_typed.clear();
}

bool history_text_control::preview_event(const px_event& event) {
    if (event.type != px_event_key || (event.key != px_key_up && event.key != px_key_down))
        return control::preview_event(event);
    if (!event.down)
        return true;
    TextBufferView& v = *m_widget->view();
    const RegionSet& selection = v.selection->selection;
    // With several carets or a selected range the arrows stay with the editor.
    if (selection.size() != 1 || !selection[0].empty())
        return false;
    const TextBuffer& buffer = *v.buffer;
    const int32_t caret_row = row_of(buffer, selection[0].b);
    // In a one-row field both row tests hold, so both arrows browse. The press counts as handled
    // even when no older entry is left.
    if (event.key == px_key_up && caret_row == 0) {
        show_older();
        return true;
    }
    if (event.key == px_key_down && caret_row == row_of(buffer, buffer.size())) {
        show_newer();
        return true;
    }
    return false;
}

std::vector<std::pair<std::string, std::string>> history_text_control::dropdown_items() const {
    std::vector<std::pair<std::string, std::string>> items;
    for (size_t i = 0; i < m_history.size() && i < dropdown_entries; ++i) {
        std::string caption = m_history[i];
        // Line breaks go from the caption alone; the command text keeps them for the field.
        std::replace(caption.begin(), caption.end(), '\n', ' ');
        items.emplace_back(std::move(caption), m_history[i]);
    }
    return items;
}

void history_text_control::open_dropdown() {
    // The arena and the delegate are locals, so whatever shows the menu must be done with both
    // before it returns.
    arena strings(4096);
    menu_item root;
    for (const auto& [caption, command] : dropdown_items()) {
        menu_item item;
        item.caption = arena_copy(strings, caption);
        item.command = arena_copy(strings, command);
        root.children.push_back(std::move(item));
    }
    rect b = m_button->frame_in_window();
    vec2 point{b.x0, b.y1};
    history_text_popup_menu_delegate delegate(*this);
    if (m_show_menu) {
        m_show_menu(root, delegate, point);
        return;
    }
    window* w = get_window();
    if (w && w->native_window())
        px_show_context_menu(w->native_window(), point, root, &delegate);
}

size_constraints history_text_control::get_size_constraints() {
    size_constraints f = m_field->get_size_constraints();
    size_constraints b = m_button->get_size_constraints();
    // One line of the field inside its margin of 4.
    const double line = m_widget->get_size_constraints().min.y + 2 * field_margin;
    size_constraints c;
    c.min = {f.min.x + b.min.x, std::max({f.min.y, b.min.y, line})};
    c.preferred = {f.preferred.x + b.preferred.x, std::max({f.preferred.y, b.preferred.y, line})};
    return c;
}

void history_text_control::layout() {
    size_constraints b = m_button->get_size_constraints();
    double bw = std::max(b.preferred.x, dropdown_size), bh = std::max(b.preferred.y, dropdown_size);
    // At width 200 with a 16 wide button, right is 180: the field spans 4 to 180 and the button
    // 180 to 196.
    double right = std::max(0.0, width() - bw - field_margin);
    m_field->set_frame(rect{field_margin, field_margin, right, height() - field_margin});
    m_button->set_frame(rect{right, (height() - bh) / 2, right + bw, (height() + bh) / 2});
    control::layout();
}

void history_text_popup_menu_delegate::on_item_chosen(const char* command, px_window*) {
    if (command)
        m_field.set_text(command);
}

/*
 * Turns streamed bytes into text for an output view, and runs a one-line prompt whose answers
 * travel through callbacks. For output, raw bytes collect in a pending string, the part that ends
 * on a whole UTF-8 sequence is decoded, and the result goes in at the end of a buffer whose
 * read-only flag is lifted only for that edit. For the prompt, one buffer listener reports edits
 * directly, while Enter, hiding or a replacing prompt post their callback to the UI work queue.
 * Callbacks are dropped as soon as a prompt ends, so a finished prompt cannot also report a
 * cancel.
 */
#include "output_panel.h"

#include <cassert>

#include "label_control.h"
#include "layout_containers.h"
#include "px_event.h"
#include "settings.h"
#include "settings_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "utf8_iterator.h"
#include "work_queue.h"

// Only modifiers inside px_mod_keyboard disqualify the press; other bits in the modifiers field
// are ignored, and a key release does not count.
bool is_plain_enter_press(const px_event& event) {
    return event.type == px_event_key && event.down &&
           (event.key == px_key_enter || event.key == px_key_keypad_enter) &&
           (event.modifiers & px_mod_keyboard) == 0;
}

// ---- output_panel ----

output_panel::output_panel(std::string name, bool unlisted, activation activate,
                           text_control_environment& environment)
    : m_name(std::move(name)), m_unlisted(unlisted), m_activate(std::move(activate)) {
    m_widget = make_sp<plugin_text_widget_control>(environment, 1, nullptr);
    m_area = make_sp<output_scroll_area_control>(m_widget.get(), m_widget.get());
    SP<themed_container_control> box = make_sp<themed_container_control>();
    box->set_class("panel_control output_panel");
    box->add_child(m_area.get());
    add_child(box.get());
    control::set_focus(m_widget.get(), this);
}

output_panel::~output_panel() = default;

void output_panel::clear() {
    TextBufferView& v = *m_widget->view();
    // A half sequence left from the old output must go too, or it would be joined to the first
    // bytes of the next run.
    m_pending.clear();
    v.buffer->reset(false);
    m_area->scroll_to(vec2{0, 0}, false, true);
    if (region_entry* match = v.selection->find_named_regions(substring("match")))
        match->regions = RegionSet();
    assert(m_activate);
    m_activate(m_widget.get());
}

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 sequence that is not complete yet.
size_t incomplete_tail(std::string_view bytes) {
    const size_t n = bytes.size();
    // Walks back over at most three bytes, because a lead byte further away than that already has
    // the longest possible tail behind it.
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xc0) == 0x80)
            continue; // a continuation byte: look further back
        // The lead byte tells how long its sequence should be, and back is how much of it has
        // arrived. For E2 82 the loop stops at E2 with back 2 and need 3, so 2 bytes are held;
        // once AC follows, back is 3 and nothing is held. ASCII bytes, C0 and C1 need 1 and are
        // never held.
        size_t need = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 1;
        return need > back ? back : 0;
    }
    // Reached for empty input or when no lead byte was found: the tail is then a finished
    // four-byte sequence or stray continuation bytes, and waiting would help neither.
    return 0;
}

} // namespace

void output_panel::append(std::string_view chunk) {
    TextBufferView& view = *m_widget->view();
    TextBuffer& buffer = *view.buffer;
    // A pipe cuts its output anywhere: a sequence split between two chunks waits for its end.
    m_pending.append(chunk);
    // At most three bytes are held back, so the pending string stays tiny between calls however
    // large the chunks are.
    const size_t keep = incomplete_tail(m_pending);
    std::string_view bytes(m_pending.data(), m_pending.size() - keep);
    ustring text = string_to_ustring(
        utf8_with_replacements(substring(bytes.data(), bytes.data() + bytes.size())));
    // The view named bytes points into m_pending, so the erase has to come after the text is
    // decoded. What remains is exactly the held tail.
    m_pending.erase(0, m_pending.size() - keep);
    bool read_only = buffer.read_only();
    // The view may be read-only to the user; the flag is lifted for this insertion and its former
    // value put back at the end.
    buffer.set_read_only(false);
    // A caret at the end would be pushed along with the output: it stays where it was, so that
    // next_result starts from it.
    RegionSet selection = view.selection->selection;
    buffer.begin_edit(substring());
    buffer.insert(buffer.size(), usubstring(text), true);
    // Restored while the edit is still open, so the edit closes with the selection it began with.
    view.selection->selection = std::move(selection);
    buffer.end_edit(false, false);
    // A depth above 0 means an enclosing edit is still open, and its history is left alone until a
    // later append finds none.
    if (buffer.undo_history().edit_depth == 0)
        buffer.clear_undo_history();
    buffer.set_read_only(read_only);
}

void output_panel::on_activated() {
    dialog_panel_control::on_activated();
    if (m_activate)
        m_activate(m_widget.get());
}

// ---- input_panel ----

namespace {

constexpr const char* widget_chain[] = {"Base File.lumarin-settings",
                                        "Preferences.lumarin-settings", "Widget.lumarin-settings",
                                        "Widget - Theme.lumarin-settings"};

} // namespace

input_panel::input_panel(text_control_environment& environment, settings_loader* loader)
    : m_environment(environment), m_loader(loader) {
    m_widget = make_sp<plugin_text_widget_control>(environment, 1, nullptr);
    // The listener looks up m_on_change at each call, so one registration serves successive
    // prompts. It captures this panel, which is why the destructor removes it: the buffer could
    // otherwise call into a destroyed panel if something else kept it alive.
    m_widget->view()->buffer->add_modified_listener(this, [this] {
        if (m_on_change)
            m_on_change(m_widget->view()->buffer->text());
    });
    m_field = create_text_line_control(m_widget);
    m_label = make_sp<label_control>("Default Label");
    add_child(m_label.get());
    add_child(m_field.get());
    set_class("panel_control input_panel");
    control::set_focus(m_widget.get(), this);
}

input_panel::~input_panel() {
    m_widget->view()->buffer->remove_listeners(this);
}

TextBufferView* input_panel::show_input(const std::string& caption, const std::string& initial,
                                        text_callback on_done, text_callback on_change,
                                        cancel_callback on_cancel) {
    TextBufferView& v = *m_widget->view();
    // Tested before anything is touched, so a refused call leaves the current prompt's callbacks,
    // text and caption as they were.
    if (v.buffer->undo_history().edit_depth != 0)
        return nullptr;
    // Must come before the assignments below, which overwrite the old prompt's callback.
    if (m_on_cancel)
        ui_work_queue.post_function(m_on_cancel, 0);
    // The callbacks are exchanged before the buffer changes, so the initial text is reported to
    // the new prompt and not to the old one.
    m_on_done = std::move(on_done);
    m_on_change = std::move(on_change);
    m_on_cancel = std::move(on_cancel);
    v.buffer->reset(false);
    SP<settings> layer = make_sp<settings>();
    // Parents are added in the order of widget_chain, and a name that yields no settings is
    // skipped. The layer itself is new for each prompt, so nothing set on it carries over to the
    // next.
    if (m_loader)
        for (const char* name : widget_chain)
            if (SP<settings> chain = m_loader->load_settings_sync(substring(name)))
                layer->add_parent(chain);
    v.set_settings(layer);
    if (!initial.empty()) {
        ustring text = string_to_ustring(initial);
        v.buffer->begin_edit(substring());
        v.buffer->insert(0, usubstring(text), false);
        v.buffer->end_edit(false, false);
    }
    m_label->set_text(caption);
    set_needs_layout();
    return &v;
}

void input_panel::show(sheet*, const value&) {
    control::set_focus(m_widget.get());
}

void input_panel::drop_callbacks() {
    m_on_done = nullptr;
    m_on_change = nullptr;
    m_on_cancel = nullptr;
}

void input_panel::on_hidden() {
    // After Enter the callbacks are already gone, so this posts a cancel only for a prompt that
    // ended without an answer.
    if (m_on_cancel)
        ui_work_queue.post_function(m_on_cancel, 0);
    drop_callbacks();
}

bool input_panel::preview_event(const px_event& event) {
    // The base class sees the event first, and an Enter it consumes does not finish the prompt.
    if (dialog_panel_control::preview_event(event))
        return true;
    if (!is_plain_enter_press(event))
        return false;
    if (m_on_done) {
        // Callback and text are copied into the posted function, since the members are cleared
        // just below and the field may hold another prompt's text by the time it runs.
        text_callback done = m_on_done;
        ustring text = m_widget->view()->buffer->text();
        ui_work_queue.post_function([done, text] { done(text); }, 0);
    }
    // Has to precede close_panel: if closing hides the panel, on_hidden would otherwise post on
    // cancel for a prompt that was just answered.
    drop_callbacks();
    if (handler* h = panel_handler())
        h->close_panel();
    return true;
}

size_constraints input_panel::get_size_constraints() {
    size_constraints label = m_label->get_size_constraints();
    size_constraints field = m_field->get_size_constraints();
    size_constraints c;
    // Label and field stand side by side, so widths add up and the taller one sets the height: 80
    // by 16 beside 200 by 24 gives 280 by 24.
    c.min = {label.min.x + field.min.x, std::max(label.min.y, field.min.y)};
    c.preferred = {label.preferred.x + field.preferred.x,
                   std::max(label.preferred.y, field.preferred.y)};
    return c;
}

void input_panel::layout() {
    size_constraints label = m_label->get_size_constraints();
    // Leaves 4 units on either side of the label. With a label of 50 by 16 in a height of 24, it
    // spans 4 to 54 across and 4 to 20 down, and the field starts at 58.
    double lw = label.preferred.x + 8;
    m_label->set_frame(rect{4, (height() - label.preferred.y) / 2, 4 + label.preferred.x,
                            (height() + label.preferred.y) / 2});
    // The limit keeps the field's left edge from passing its right edge: in a panel 40 wide with
    // lw at 58, the field gets zero width instead of a negative one.
    m_field->set_frame(rect{std::min(lw, width()), 0, width(), height()});
    control::layout();
}

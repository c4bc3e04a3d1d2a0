/*
 * Shows log text in a read-only view above an input field. Records reach on_log, gather in
 * m_pending, and are written by flush_pending through append_line, either in one deferred call per
 * burst or at once when the pending text grows too big. Pressing Enter in the input stores the
 * line in the history and echoes it through the same append_line. Lines arrive only after
 * connect_log has registered the panel with its source, and the destructor undoes that
 * registration.
 */
#include "console_panel.h"

#include <cmath>

#include "history_text_control.h"
#include "output_panel.h"
#include "px_event.h"
#include "px_runtime.h"
#include "render_context.h"
#include "settings.h"
#include "settings_loader.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "token_storage.h"
#include "utf8_iterator.h"

namespace {

// Process-wide: a line logged while a line is appended (appending itself logging) is dropped.
bool g_appending = false;

} // namespace

console_panel::console_panel(console_log_source* source, text_control_environment& environment)
    : m_source(source) {
    SP<settings> layer = make_sp<settings>();
    layer->set(substring("word_wrap"), value::construct_from_bool(true));
    layer->set(substring("spell_check"), value::construct_from_bool(false));
    // A log ends at its last line: nothing to scroll past.
    layer->set(substring("scroll_past_end"), value::construct_from_bool(false));
    m_output = make_sp<dozudev_widget_control>(environment, true, layer);
    m_output->view()->buffer->set_read_only(true);
    m_area = make_sp<console_scroll_area_control>(m_output.get(), m_output.get());
    m_area->keep_at_top = false;
    m_input = make_sp<history_text_control>(m_history, environment, 0);
    if (settings_loader* loader = environment.settings_source()) {
        TextBufferView& input_view = *m_input->widget()->view();
        if (SP<settings> extra =
                loader->load_settings_sync(substring("Console Input Widget.lumarin-settings"))) {
            input_view.view_settings->add_parent(extra);
            input_view.apply_settings();
        }
    }
    set_class("panel_control console_panel");
    add_child(m_area.get());
    add_child(m_input.get());
    control::set_focus(m_input.get(), this);
}

// A null source or a second call does nothing, so the listener is added once. Replayed lines take
// the same on_log path as live ones.
void console_panel::connect_log() {
    if (m_source && !m_connected) {
        m_connected = true;
        m_source->add_listener(this);
        m_source->replay_kept_lines(*this);
    }
}

console_panel::~console_panel() {
    if (m_source && m_connected)
        m_source->remove_listener(this);
}

void console_panel::append_line(const std::string& text, bool line_end) {
    if (g_appending)
        return;
    // Stays set until the layout below is done, so a line logged by any step in between is dropped
    // instead of re-entering the buffer.
    g_appending = true;
    TextBuffer& buffer = *m_output->view()->buffer;
    buffer.set_read_only(false);
    ustring u = string_to_ustring(utf8_with_replacements(substring(text)));
    if (line_end)
        u.push_back(U'\n');
    buffer.begin_edit(substring());
    buffer.insert(buffer.size(), usubstring(u), false);
    // Complete lines above the limit go in one erase, however many a long record brought.
    int32_t last_row = 0, col = 0;
    buffer.storage().rowcol(buffer.size(), last_row, col);
    // A row counts only if it holds text: after "a\nb\n" the end is row 2, column 0, giving 2
    // lines; after "a\nb" it is row 1, column 1, also 2.
    int64_t lines = int64_t(last_row) + (col > 0 ? 1 : 0);
    if (lines > max_lines) {
        // With 5 lines over the limit, rows 0 to 4 go and row 5 becomes the first.
        int64_t end = buffer.storage().find_row_start(int32_t(lines - max_lines));
        SelectionRegion top(0, end < 0 ? buffer.size() : end);
        buffer.erase(top);
    }
    buffer.end_edit(false, false);
    run_pending_layout();
    // Undo history is dropped only when no outer edit is still open on the buffer.
    if (buffer.undo_history().edit_depth == 0)
        buffer.clear_undo_history();
    buffer.set_read_only(true);
    g_appending = false;
}

void console_panel::on_log(log_record record, const char* text) {
    if (!text || g_appending)
        return;
    m_pending += text;
    // A record flagged no_line_end leaves its line open, so the next record continues it: "a" then
    // "b" gives "ab\n".
    if ((record.reserved & no_line_end) == 0)
        m_pending += '\n';
    // Bounds the memory a burst can hold. A deferred call already posted then finds m_pending
    // empty, or flushes only what came later.
    if (m_pending.size() >= max_pending_bytes) {
        flush_pending();
        return;
    }
    if (m_flush_posted)
        return;
    m_flush_posted = true;
    // The panel may be destroyed before the deferred call runs; the weak reference then yields
    // null and nothing is touched.
    weak_ref<console_panel> self(this);
    px_defer_call([self] {
        if (console_panel* panel = self.get_unsafe()) {
            panel->m_flush_posted = false;
            panel->flush_pending();
        }
    });
}

void console_panel::flush_pending() {
    if (m_pending.empty() || g_appending)
        return;
    std::string text = std::move(m_pending);
    // A moved-from string has unspecified content, so it is emptied explicitly.
    m_pending.clear();
    // No line end is added here because on_log has already stored them in the text.
    append_line(text, false);
}

void console_panel::scroll_to_end() {
    vec2 p = m_area->scroll_position(false);
    // Content of 1000.5 in a viewport of 300 scrolls to 700; content shorter than the viewport
    // gives 0. The horizontal position is kept.
    double end = std::floor(std::max(0.0, m_area->content_size().y - m_area->viewport_size().y));
    m_area->scroll_to(vec2{p.x, end}, false, true);
}

void console_panel::draw(px_render_context& context, const rect& dirty, vec2 offset) {
    // Behind the input field: the log view's background, so the panel reads as one surface.
    color bg = 0;
    if (!m_output->background_color(bg))
        bg = make_color(255, 255, 255);
    context.draw_box(rect{0, 0, width(), height()}, bg, {}, {});
    dialog_panel_control::draw(context, dirty, offset);
}

void console_panel::show(sheet*, const value&) {
    control::set_focus(m_input->widget());
}

bool console_panel::save_state(value_object& out) {
    dialog_panel_control::save_state(out);
    value_object_set_history_list(out, substring("history"), m_history);
    return true;
}

void console_panel::load_state(const value_object& in) {
    dialog_panel_control::load_state(in);
    value_object_get_history_list(in, substring("history"), m_history);
}

bool console_panel::preview_event(const px_event& event) {
    if (dialog_panel_control::preview_event(event))
        return true;
    if (!is_plain_enter_press(event))
        return false;
    std::string text = m_input->text();
    m_history.push(text);
    // Earlier log lines still waiting must land before the echo, or the order on screen would be
    // wrong.
    flush_pending();
    append_line(">>> " + text, true);
    // Evaluation needs the plugin host; until it runs, the line is only echoed and kept.
    scroll_to_end();
    return true;
}

size_constraints console_panel::get_size_constraints() {
    size_constraints out = m_area->get_size_constraints();
    size_constraints in = m_input->get_size_constraints();
    size_constraints c;
    // The parts are stacked, so widths take the larger and heights add up: 100x50 over 80x20 needs
    // 100x70.
    c.min = {std::max(out.min.x, in.min.x), out.min.y + in.min.y};
    c.preferred = {std::max(out.preferred.x, in.preferred.x), out.preferred.y + in.preferred.y};
    return c;
}

void console_panel::layout() {
    double input_height = m_input->get_size_constraints().preferred.y;
    // At height 300 with an input of 24, the log gets 0 to 276. An input taller than the panel
    // leaves the log no height.
    double split = std::max(0.0, height() - input_height);
    m_area->set_frame(rect{0, 0, width(), split});
    m_input->set_frame(rect{0, split, width(), height()});
    control::layout();
    // Scrolls down once, at the first layout with a real height; later layouts leave the reader's
    // position alone.
    if (!m_laid_out && height() > 0) {
        m_laid_out = true;
        scroll_to_end();
    }
}

#include "undo_commands.h"

#include "char_buffer.h"
#include "log.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "view_editing.h"

namespace {

const char* with_prefix(const char* prefix, const std::string& looked_up, const char* fallback,
                        char_buffer& out) {
    if (looked_up.empty()) {
        out.append(substring(fallback));
    } else {
        out.append(substring(prefix));
        out.append(substring(looked_up));
    }
    return out.c_str();
}

bool edit_open(const TextBuffer& buffer) {
    return buffer.undo_history().edit_depth > 0;
}

void show_selection_animated(TextBufferView& view) {
    view_show_selection(view, false);
}

} // namespace

std::string undo_history_command::caption_of(const std::string& command_string) {
    substring name;
    value args;
    if (command_string.empty() || !parse_command_string(substring(command_string), name, args))
        return std::string();
    command* c = m_host->find_command(name);
    if (!c)
        return std::string();
    char_buffer out;
    return std::string(c->caption(args, out));
}

TextBuffer& undo_history_command::buffer() {
    return *m_host->current_view()->buffer;
}

// --- undo ------------------------------------------------------------------------------------

const char* undo_command::caption(const value&, char_buffer& out) {
    return with_prefix("Undo ", caption_of(buffer().top_undo_command().command), "Undo", out);
}

void undo_command::run(const value&) {
    SP<TextBufferView> view = m_host->current_view();
    const std::string looked_up = caption_of(view->buffer->top_undo_command().command);
    m_host->set_status(looked_up.empty() ? "Undo" : "Undo: " + looked_up);
    view_undo(*view);
    m_host->invalidate_all();
}

bool undo_command::is_enabled(const value&) {
    const TextBuffer& b = buffer();
    return b.undo_history().undo_stack.text_entry_count() != 0 && !edit_open(b);
}

// --- redo ------------------------------------------------------------------------------------

const char* redo_command::caption(const value&, char_buffer& out) {
    return with_prefix("Redo ", caption_of(buffer().top_redo_command().command), "Redo", out);
}

void redo_command::run(const value& args) {
    SP<TextBufferView> view = m_host->current_view();
    const std::string looked_up = caption_of(view->buffer->top_redo_command().command);
    m_host->set_status(looked_up.empty() ? "Redo" : "Redo: " + looked_up);
    if (is_enabled(args)) {
        view->buffer->redo();
        show_selection_animated(*view);
    }
    m_host->invalidate_all();
}

bool redo_command::is_enabled(const value&) {
    const TextBuffer& b = buffer();
    return b.undo_history().redo_stack.text_entry_count() != 0 && !edit_open(b);
}

// --- soft_undo, soft_redo ----------------------------------------------------------------------

const char* soft_undo_command::caption(const value&, char_buffer& out) {
    return with_prefix("Undo ", caption_of(buffer().top_soft_undo_command().command), "Soft Undo",
                       out);
}

void soft_undo_command::run(const value&) {
    SP<TextBufferView> view = m_host->current_view();
    view_soft_undo(*view);
    m_host->invalidate_all();
}

bool soft_undo_command::is_enabled(const value&) {
    const TextBuffer& b = buffer();
    const UndoHistory& h = b.undo_history();
    return !edit_open(b) && (!h.undo_stack.empty() || !h.parked_stack.empty());
}

const char* soft_redo_command::caption(const value&, char_buffer& out) {
    return with_prefix("Redo ", caption_of(buffer().top_soft_redo_command().command), "Soft Redo",
                       out);
}

void soft_redo_command::run(const value& args) {
    SP<TextBufferView> view = m_host->current_view();
    if (is_enabled(args)) {
        view->buffer->soft_redo();
        show_selection_animated(*view);
    }
    m_host->invalidate_all();
}

bool soft_redo_command::is_enabled(const value&) {
    const TextBuffer& b = buffer();
    return !b.undo_history().redo_stack.empty() && !edit_open(b);
}

// --- redo_or_repeat, repeat --------------------------------------------------------------------

namespace {

bool redo_mode(const TextBuffer& b) {
    return b.undo_history().redo_stack.text_entry_count() != 0 && !edit_open(b);
}

} // namespace

const char* redo_or_repeat_command::caption(const value&, char_buffer& out) {
    TextBuffer& b = buffer();
    if (redo_mode(b) || b.undo_history().last_change_by_undo)
        return with_prefix("Redo ", caption_of(b.top_redo_command().command), "Redo", out);
    return with_prefix("Repeat ", caption_of(b.top_undo_command().command), "Redo", out);
}

void redo_or_repeat_command::run(const value&) {
    SP<TextBufferView> view = m_host->current_view();
    TextBuffer& b = *view->buffer;
    if (redo_mode(b)) {
        b.redo();
        show_selection_animated(*view);
        m_host->invalidate_all();
    } else if (!b.undo_history().last_change_by_undo) {
        repeat_last_command(*m_host);
    }
}

bool redo_or_repeat_command::is_enabled(const value&) {
    const TextBuffer& b = buffer();
    if (redo_mode(b))
        return true;
    return b.undo_history().undo_stack.text_entry_count() != 0 && !edit_open(b) &&
           !b.undo_history().last_change_by_undo;
}

const char* repeat_command::caption(const value&, char_buffer& out) {
    return with_prefix("Repeat ", caption_of(buffer().top_undo_command().command), "Repeat", out);
}

void repeat_command::run(const value&) {
    repeat_last_command(*m_host);
}

bool repeat_command::is_enabled(const value&) {
    return !buffer().top_undo_command().command.empty();
}

void repeat_last_command(text_command_host& host) {
    SP<TextBufferView> view = host.current_view();
    TextBuffer& b = *view->buffer;
    b.break_glue();
    const undo_command_info info = b.top_undo_command();
    substring name;
    value args;
    if (!parse_command_string(substring(info.command), name, args)) {
        log_line() << "Unable to parse command " << info.command;
        return;
    }
    command* c = host.find_command(name);
    if (!c) {
        log_line() << "Unknown command " << name.view();
        return;
    }
    for (int32_t i = 0; i < info.repeat; ++i) {
        if (c->is_enabled(args))
            c->run(args);
    }
}

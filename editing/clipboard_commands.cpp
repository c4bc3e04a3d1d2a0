/*
 * Runs copy, cut and paste as commands on a view by handing each to the clipboard operations. Copy
 * and cut share one enabling test and send their status text to the command host. Paste picks its
 * clipboard from the arguments and passes the operation a set of hooks.
 */
#include "clipboard_commands.h"

#include <cstring>

#include "char_buffer.h"
#include "clipboard_ops.h"
#include "settings.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"

namespace {

bool copy_enabled(const SP<TextBufferView>& view) {
    if (!view || view->selection->selection.empty())
        return false;
    for (const SelectionRegion& r : view->selection->selection)
        if (!r.empty())
            return true;
    // Reached only when every region is an empty caret. Such a copy takes whole lines, which the
    // setting can turn off; a view without settings allows it.
    bool with_empty = true;
    if (view->view_settings)
        view->view_settings->get_bool(substring("copy_with_empty_selection"), with_empty);
    return with_empty;
}

} // namespace

bool copy_command::is_enabled(const value&) {
    return copy_enabled(current_view());
}

void copy_command::run_on_view(const SP<TextBufferView>& view, const value&) {
    text_command_host* h = host();
    view_copy_to_clipboard(*view, clipboard_kind::system,
                           [h](const std::string& text) { h->set_status(text); });
}

bool cut_command::is_enabled(const value&) {
    return copy_enabled(current_view());
}

void cut_command::run_on_view(const SP<TextBufferView>& view, const value&) {
    text_command_host* h = host();
    view_cut_to_clipboard(*view, [h](const std::string& text) { h->set_status(text); });
}

const char* paste_command::caption(const value& args, char_buffer& out) {
    if (m_indent)
        return "Paste and Indent";
    return text_command::caption(args, out);
}

void paste_command::run_on_view(const SP<TextBufferView>& view, const value& args) {
    substring which;
    // The size test comes before memcmp, so a shorter string is not read past its end. Any other
    // value means the system clipboard.
    bool selection = args.is_object() && args.get_string(substring("clipboard"), which) &&
                     which.size() == 9 && std::memcmp(which.begin, "selection", 9) == 0;
    // A copy, so replacing detect_indentation below affects this paste alone.
    paste_hooks hooks = installed_paste_hooks();
    text_command_host* h = host();
    hooks.detect_indentation = [h] {
        if (command* c = h->find_command(substring("detect_indentation")))
            c->run(value());
    };
    view_paste_text(*view, selection ? clipboard_kind::selection : clipboard_kind::system, m_indent,
                    h->is_multi_line(), hooks);
}

/*
 * Reads the arguments of the editing commands and passes them to the view's editing functions.
 * Insert and overwrite share one reader for the "characters" argument and do nothing when it
 * fails; the delete and reindent commands read just flags. Append works differently: it writes to
 * the end of the buffer itself, and then decides about caret and scrolling from the state it noted
 * before the write.
 */
#include "insert_delete_commands.h"

#include <cmath>

#include "char_buffer.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "view_editing.h"

namespace {

// The "characters" argument as typed text: cut at the first line feed in a single-line control.
// False when it is missing or not a string.
bool typed_characters(text_command_host& host, const value& args, ustring& out) {
    if (!value_get_member_ustring(args, "characters", out))
        return false;
    if (!host.is_multi_line()) {
        size_t lf = out.find(U'\n');
        if (lf != ustring::npos)
            out.resize(lf);
    }
    return true;
}

// Returns the buffer's text from its start, so `out` should be empty on entry. The pointer leads
// into `out` and lasts no longer than its contents.
const char* fixed_caption(const char* text, char_buffer& out) {
    out.append(substring(text));
    return out.c_str();
}

} // namespace

const char* insert_command::caption(const value&, char_buffer& out) {
    return fixed_caption("Insert Characters", out);
}

void insert_command::run_on_view(const SP<TextBufferView>& view, const value& args) {
    ustring text;
    if (typed_characters(*host(), args, text))
        view_insert_text(*view, text);
}

const char* overwrite_command::caption(const value&, char_buffer& out) {
    return fixed_caption("Overwrite Characters", out);
}

void overwrite_command::run_on_view(const SP<TextBufferView>& view, const value& args) {
    ustring text;
    if (typed_characters(*host(), args, text))
        view_overwrite_text(*view, text);
}

const char* append_command::caption(const value&, char_buffer& out) {
    return fixed_caption("Append Characters", out);
}

void append_command::run_on_view(const SP<TextBufferView>& view, const value& args) {
    bool force = false;
    bool scroll_to_end = false;
    value_get_member_bool(args, "force", force);
    value_get_member_bool(args, "scroll_to_end", scroll_to_end);
    ustring text;
    if (!typed_characters(*host(), args, text))
        return;
    TextBuffer& buffer = *view->buffer;
    // Size, caret and scroll position are read before the insert, because the new text moves the
    // end of the buffer and the scroll limit.
    const int64_t size = buffer.size();
    const bool was_empty = size == 0;
    const RegionSet& selection = view->selection->selection;
    const bool caret_at_end =
        size != 0 && selection.size() == 1 && selection[0].empty() && selection[0].b == size;
    const bool at_bottom = std::fabs(view->viewport_position.y - view->scroll_limit().y) < 0.001;

    // True only if the buffer was read-only, so a writable buffer is not locked afterwards.
    const bool lift = buffer.read_only() && force;
    if (lift)
        buffer.set_read_only(false);
    buffer.insert(size, text, false);
    if (lift)
        buffer.set_read_only(true);

    const int64_t end = buffer.size();
    // The caret of an empty buffer is at its start and its end at once; it is put back to 0 so
    // that it does not travel with the output.
    if (was_empty) {
        buffer.break_glue();
        view_set_selection(*view, RegionSet(SelectionRegion(0, 0, -1.0)));
        if (scroll_to_end && at_bottom)
            view_show_point(*view, end, false, false);
    } else if (caret_at_end || (scroll_to_end && at_bottom)) {
        // A sole caret at the old end makes the view follow the output even without
        // "scroll_to_end". With that flag, the view follows only if it was already at the bottom.
        view_show_point(*view, end, false, false);
    }
}

void left_delete_command::run_on_view(const SP<TextBufferView>& view, const value& args) {
    bool to_tab_stop = true;
    value_get_member_bool(args, "delete_to_tab_stop", to_tab_stop);
    view_left_delete(*view, to_tab_stop);
}

void right_delete_command::run_on_view(const SP<TextBufferView>& view, const value&) {
    view_right_delete(*view);
}

void reindent_command::run_on_view(const SP<TextBufferView>& view, const value& args) {
    bool single_line = true;
    bool force_indent = true;
    value_get_member_bool(args, "single_line", single_line);
    value_get_member_bool(args, "force_indent", force_indent);
    view_reindent(*view, single_line, force_indent);
}

/*
 * Turns the two commands into calls on the sheet-saving functions. Each run() fetches the
 * container's current sheet, does nothing without a sheet or view, and passes on the view, the
 * parent window for dialogs and the encoding asked for.
 */
#include "save_command.h"

#include "char_buffer.h"
#include "encoding.h"
#include "sheet_text_control.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "text_sheet_container_control.h"
#include "text_sheet_save.h"
#include "value.h"
#include "window.h"

namespace {

encoding_id requested_encoding(const value& args) {
    substring name;
    if (args.get_string("encoding", name)) {
        encoding_id id = encoding_from_name(name);
        // An id at or past encoding_count becomes encoding_undefined, so an unknown name and a
        // missing argument look the same to the save functions.
        return id < encoding_count ? id : encoding_undefined;
    }
    return encoding_undefined;
}

px_window* parent_of(const text_sheet_container_control& container) {
    const SP<sheet_text_control>& text = container.text_control();
    // A missing text control or window gives null, which is passed on as no parent.
    window* w = text ? text->get_window() : nullptr;
    return w ? w->native_window() : nullptr;
}

} // namespace

void save_command::run(const value& args) {
    text_sheet* sheet = m_container.sheet();
    if (!sheet || !sheet->view())
        return;
    text_sheet_save(*sheet->view(), parent_of(m_container), *sheet, requested_encoding(args));
}

const char* prompt_save_as_command::caption(const value&, char_buffer& out) {
    out.append(substring("Save As"));
    return out.c_str();
}

void prompt_save_as_command::run(const value& args) {
    text_sheet* sheet = m_container.sheet();
    if (!sheet || !sheet->view())
        return;
    text_sheet_save_as(*sheet->view(), parent_of(m_container), *sheet, requested_encoding(args));
}

// The text control's command table: one row per built-in command, in the order the control
// registers them. A later command of a name replaces an earlier one when the control maps them,
// so plugin commands (added before these) never shadow a built-in command. Rows whose maker is
// null are not built yet and register nothing.

#include <vector>

#include "clipboard_commands.h"
#include "insert_delete_commands.h"
#include "macros.h"
#include "selection_commands.h"
#include "snippet_insertion.h"
#include "spelling_manager.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_command.h"
#include "undo_commands.h"
#include "view_bookmarks.h"
#include "view_editing.h"
#include "view_settings_commands.h"

namespace {

using maker_fn = command* (*)(text_command_host& host);

// A row's name is used only to list commands. Registration maps a command by what its own name()
// returns, so the two strings must agree for a listed name to be found in a host.
struct command_row {
    const char* name;
    // False: left out of single-line and panel inputs.
    bool in_widgets;
    // A plain function pointer has no room for captured state, so each variant of a command needs
    // its own function or template instantiation.
    maker_fn make;
};

// Serves the commands whose constructor needs nothing but the host. Ownership passes to the
// caller. A text_command keeps the host as a raw pointer, so the host must outlive the commands
// made for it.
template <class T> command* make(text_command_host& host) {
    return new T(&host);
}

// The two paste rows share one class; the flag is false here and true for paste_and_indent.
command* make_paste(text_command_host& host) {
    return new paste_command(&host, false);
}

command* make_paste_and_indent(text_command_host& host) {
    return new paste_command(&host, true);
}

// The name is repeated because bound_text_command reports the string it is given and never sees
// the row. Its run opens the edit step, so the lambda only has to change the view.
command* make_indent(text_command_host& host) {
    return new bound_text_command(&host, "indent",
                                  [](TextBufferView& view) { view_indent(view, U"\t"); });
}
command* make_unindent(text_command_host& host) {
    return new bound_text_command(&host, "unindent", view_unindent);
}
// The body receives just the view, so the host pointer is captured. The flip goes through the
// host's virtual function, which does nothing in a host that doesn't override it.
command* make_toggle_overwrite(text_command_host& host) {
    text_command_host* h = &host;
    return new bound_text_command(&host, "toggle_overwrite",
                                  [h](TextBufferView&) { h->toggle_overwrite(); });
}

// Sets the mark even when one already exists, unlike the maybe form below. Like the other
// undo-group commands it is an xbound_command, because opening an edit step would touch the very
// history it works on.
command* make_mark_for_gluing(text_command_host& host) {
    return new xbound_command("mark_undo_groups_for_gluing", &host, [](TextBufferView& view) {
        view.buffer->break_glue();
        view.buffer->set_glue_mark();
    });
}
command* make_maybe_mark_for_gluing(text_command_host& host) {
    return new xbound_command("maybe_mark_undo_groups_for_gluing", &host, [](TextBufferView& view) {
        view.buffer->break_glue();
        // A glue_mark of -1 counts as no mark. With any other value the existing mark is left
        // alone, so a group that was started earlier keeps its starting point; break_glue is
        // called in both cases.
        if (view.buffer->undo_history().glue_mark == -1)
            view.buffer->set_glue_mark();
    });
}
// Only drops the mark. It neither glues entries nor calls break_glue, which the other three
// commands do first.
command* make_unmark_for_gluing(text_command_host& host) {
    return new xbound_command("unmark_undo_groups_for_gluing", &host,
                              [](TextBufferView& view) { view.buffer->clear_glue_mark(); });
}
command* make_glue_marked(text_command_host& host) {
    return new xbound_command("glue_marked_undo_groups", &host, [](TextBufferView& view) {
        view.buffer->break_glue();
        view.buffer->glue_marked_entries();
    });
}

// A string literal can't be a template argument, so the address of a named pointer is passed
// instead and dereferenced here. Each instantiation is then a separate function with the plain
// maker_fn signature, although the factory behind it also wants a name.
template <const char* const* Name> command* make_bookmark(text_command_host& host) {
    return make_bookmark_command(host, *Name);
}
// The pointer target and the scale are asked for while the table is being built, not when the
// command runs, so a host must be able to answer by then. headless_text_host registers from its
// constructor and overrides neither, so it passes null and 1.0.
template <const char* const* Name> command* make_pointer(text_command_host& host) {
    return make_pointer_command(host, *Name, host.pointer_target(), host.ui_scale());
}
template <const char* const* Name> command* make_setting_command(text_command_host& host) {
    return make_view_settings_command(host, *Name);
}
// These pointers need static storage because their addresses are template arguments. Each string
// repeats the name in its row, and the maker passes this copy on, so a rename has to change both.
constexpr const char* set_setting_name = "set_setting";
constexpr const char* toggle_setting_name = "toggle_setting";
constexpr const char* set_file_type_name = "set_file_type";
constexpr const char* assign_file_type_name = "assign_file_type";
constexpr const char* set_line_ending_name = "set_line_ending";
constexpr const char* revert_name = "revert";
constexpr const char* set_encoding_name = "set_encoding";
constexpr const char* reopen_name = "reopen";
constexpr const char* toggle_bookmark_name = "toggle_bookmark";
constexpr const char* next_bookmark_name = "next_bookmark";
constexpr const char* prev_bookmark_name = "prev_bookmark";
constexpr const char* clear_bookmarks_name = "clear_bookmarks";
constexpr const char* select_all_bookmarks_name = "select_all_bookmarks";
constexpr const char* select_bookmark_name = "select_bookmark";
constexpr const char* context_menu_name = "context_menu";
constexpr const char* drag_select_name = "drag_select";
constexpr const char* paste_selection_clipboard_name = "paste_selection_clipboard";

// The second column is in_widgets: "run_macro_file" is available in single-line and panel inputs,
// while "run_macro" is not. Row order is registration order, which decides the winner if two rows
// ever share a name.
const command_row rows[] = {
    {"insert", true, make<insert_command>},
    {"append", true, make<append_command>},
    {"overwrite", true, make<overwrite_command>},
    {"left_delete", true, make<left_delete_command>},
    {"right_delete", true, make<right_delete_command>},
    {"select_all", true, make_select_all_command},
    {"invert_selection", true, make_invert_selection_command},
    {"move", true, make<move_command>},
    {"move_to", true, make<move_to_command>},
    {"scroll_lines", true, make<scroll_lines_command>},
    {"select_lines", true, make<select_lines_command>},
    {"undo", true, make<undo_command>},
    {"redo", true, make<redo_command>},
    {"soft_undo", true, make<soft_undo_command>},
    {"soft_redo", true, make<soft_redo_command>},
    {"redo_or_repeat", true, make<redo_or_repeat_command>},
    {"repeat", true, make<repeat_command>},
    {"cut", true, make<cut_command>},
    {"copy", true, make<copy_command>},
    {"paste", true, make_paste},
    {"paste_and_indent", true, make_paste_and_indent},
    {"expand_selection", true, make<expand_selection_command>},
    {"split_selection_into_lines", true, make_split_selection_into_lines_command},
    {"single_selection", true, make_single_selection_command},
    {"toggle_overwrite", true, make_toggle_overwrite},
    {"start_record_macro", false, make_start_record_macro_command},
    {"stop_record_macro", false, make_stop_record_macro_command},
    {"toggle_record_macro", false, make_toggle_record_macro_command},
    {"run_macro", false, make_run_macro_command},
    {"save_macro", false, make_save_macro_command},
    {"run_macro_file", true, make_run_macro_file_command},
    {"run_inline_macro", true, make_run_inline_macro_command},
    {"indent", true, make_indent},
    {"unindent", true, make_unindent},
    {"reindent", true, make<reindent_command>},
    {"join_lines", true, make_join_lines_command},
    {"close_tag", true, make_close_tag_command},
    {"fold_tag_attributes", false, make_fold_tag_attributes_command},
    {"insert_snippet", true, make_insert_snippet_command},
    {"next_field", true, make_next_field_command},
    {"prev_field", true, make_prev_field_command},
    {"clear_fields", true, make_clear_fields_command},
    {"set_setting", true, make_setting_command<&set_setting_name>},
    {"toggle_setting", true, make_setting_command<&toggle_setting_name>},
    {"set_file_type", false, make_setting_command<&set_file_type_name>},
    {"assign_file_type", false, make_setting_command<&assign_file_type_name>},
    {"set_line_ending", false, make_setting_command<&set_line_ending_name>},
    {"revert", false, make_setting_command<&revert_name>},
    {"set_encoding", false, make_setting_command<&set_encoding_name>},
    {"reopen", false, make_setting_command<&reopen_name>},
    {"auto_complete", true, nullptr},
    {"auto_complete_prev", true, nullptr},
    {"commit_completion", true, nullptr},
    {"insert_completion", true, nullptr},
    {"hide_auto_complete", true, nullptr},
    {"insert_best_completion", true, nullptr},
    {"replace_completion_with_tab", true, nullptr},
    {"replace_completion_with_auto_complete", true, nullptr},
    {"replace_completion_with_next_completion", true, nullptr},
    {"replace_completion_with_prev_completion", true, nullptr},
    {"hide_popup", true, nullptr},
    {"toggle_bookmark", false, make_bookmark<&toggle_bookmark_name>},
    {"next_bookmark", false, make_bookmark<&next_bookmark_name>},
    {"prev_bookmark", false, make_bookmark<&prev_bookmark_name>},
    {"clear_bookmarks", false, make_bookmark<&clear_bookmarks_name>},
    {"select_all_bookmarks", false, make_bookmark<&select_all_bookmarks_name>},
    {"select_bookmark", false, make_bookmark<&select_bookmark_name>},
    {"context_menu", true, make_pointer<&context_menu_name>},
    {"drag_select", true, make_pointer<&drag_select_name>},
    {"paste_selection_clipboard", true, make_pointer<&paste_selection_clipboard_name>},
    {"correct_spelling", true, make_correct_spelling_command},
    {"add_word", true, make_add_word_command},
    {"ignore_word", true, make_ignore_word_command},
    {"next_misspelling", true, make_next_misspelling_command},
    {"prev_misspelling", true, make_prev_misspelling_command},
    {"mark_undo_groups_for_gluing", true, make_mark_for_gluing},
    {"maybe_mark_undo_groups_for_gluing", true, make_maybe_mark_for_gluing},
    {"unmark_undo_groups_for_gluing", true, make_unmark_for_gluing},
    {"glue_marked_undo_groups", true, make_glue_marked},
};

} // namespace

// Appends without clearing, so commands already in the vector stay ahead of the built-in ones.
// headless_text_host relies on this: it passes its extra commands in the same vector and lets the
// later entry win.
void add_text_commands(text_command_host& host, bool is_widget, std::vector<command*>& out) {
    for (const command_row& row : rows) {
        // With is_widget true, "move" is made and "revert" is skipped; with false both are made.
        // "auto_complete" has a null maker and is skipped either way, before the pointer could be
        // called.
        if (row.make && (row.in_widgets || !is_widget))
            out.push_back(row.make(host));
    }
}

// Lists names without a host and without creating a command. The returned pointers refer to string
// literals in the table, so they stay valid after the vector is gone.
std::vector<const char*> text_command_names(bool is_widget) {
    std::vector<const char*> names;
    for (const command_row& row : rows) {
        // Must stay the same test as in add_text_commands, or the list would name commands that
        // are not registered, or miss some that are.
        if (row.make && (row.in_widgets || !is_widget))
            names.push_back(row.name);
    }
    return names;
}

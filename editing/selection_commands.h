#pragma once
// The commands that move carets and reshape the selection: "move", "move_to", "select_lines",
// "scroll_lines", "select_all", "invert_selection", "expand_selection",
// "split_selection_into_lines", "single_selection" and "join_lines". They decode their arguments
// (any JSON kind; anything unexpected does nothing) and call the caret movement and selection
// operations.

#include "text_command.h"

class move_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "move"; }
    // Disabled without a string "by" and a bool "forward". In a single-line input "lines" is
    // enabled only when a caret can move that way and "characters" only when it can move at all,
    // so the keys fall through to other bindings.
    bool is_enabled(const value& args) override;
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

class move_to_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "move_to"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

class select_lines_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "select_lines"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

class scroll_lines_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "scroll_lines"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

class expand_selection_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "expand_selection"; }
    // Each expansion stays its own undo entry, so soft undo steps back through them.
    bool merges_with_next() const override { return false; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

// "select_all", "invert_selection", "split_selection_into_lines", "single_selection" and
// "join_lines".
command* make_select_all_command(text_command_host& host);
command* make_invert_selection_command(text_command_host& host);
command* make_split_selection_into_lines_command(text_command_host& host);
command* make_single_selection_command(text_command_host& host);
command* make_join_lines_command(text_command_host& host);

// The class set of a word unit of "move" ("words", "word_ends", ...); 0 for anything else.
uint32_t move_unit_classes(substring by);

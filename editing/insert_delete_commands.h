#pragma once
// The commands that put text into a view and delete around the carets: "insert" (typing, with
// automatic indentation), "overwrite", "append" (output panels and consoles), "left_delete"
// (backspace) and "right_delete" (delete). Each run is one edit step; consecutive typing steps
// within 2000 ms glue into one undo entry. Missing or mistyped arguments take the defaults, and
// invalid UTF-8 characters type nothing.

#include "text_command.h"

class insert_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "insert"; }
    const char* caption(const value& args, char_buffer& out) override;
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

class overwrite_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "overwrite"; }
    const char* caption(const value& args, char_buffer& out) override;
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

class append_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "append"; }
    const char* caption(const value& args, char_buffer& out) override;
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

class left_delete_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "left_delete"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

class right_delete_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "right_delete"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

// "reindent" with "single_line" and "force_indent".
class reindent_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "reindent"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

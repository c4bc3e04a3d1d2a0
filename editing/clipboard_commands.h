#pragma once
// "copy", "cut", "paste" and "paste_and_indent": the clipboard operations (clipboard_ops.h) as
// text commands. Copy and cut keep their undo entry even when nothing changed, so that repeat
// and macros see them.

#include "text_command.h"

class copy_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "copy"; }
    // With a selection, when some region is not empty or "copy_with_empty_selection" is on.
    bool is_enabled(const value& args) override;
    bool records_without_changes() const override { return true; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

class cut_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "cut"; }
    bool is_enabled(const value& args) override;
    bool records_without_changes() const override { return true; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;
};

// "paste" and "paste_and_indent"; {"clipboard": "selection"} pastes the selection clipboard.
class paste_command final : public text_command {
public:
    paste_command(text_command_host* host, bool indent) : text_command(host), m_indent(indent) {}
    const char* name() const override { return m_indent ? "paste_and_indent" : "paste"; }
    const char* caption(const value& args, char_buffer& out) override;
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;

private:
    bool m_indent;
};

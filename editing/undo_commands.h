#pragma once
// The commands on the undo history of the view's buffer: "undo", "redo", "soft_undo",
// "soft_redo", "redo_or_repeat" and "repeat". They open no edit step, so they are never recorded
// themselves. Captions and status texts name the command to be undone, redone or repeated by
// looking its stored command string up in the host's command table.

#include <string>
#include <vector>

#include "text_command.h"

class undo_history_command : public command {
public:
    explicit undo_history_command(text_command_host* host) : m_host(host) {}

protected:
    // The caption of the command a stored command string names; empty when the string does not
    // parse or no command of the host bears the name.
    std::string caption_of(const std::string& command_string);
    TextBuffer& buffer();
    text_command_host* m_host;
};

class undo_command final : public undo_history_command {
public:
    using undo_history_command::undo_history_command;
    const char* name() const override { return "undo"; }
    const char* caption(const value& args, char_buffer& out) override;
    void run(const value& args) override;
    bool is_enabled(const value& args) override;
};

class redo_command final : public undo_history_command {
public:
    using undo_history_command::undo_history_command;
    const char* name() const override { return "redo"; }
    const char* caption(const value& args, char_buffer& out) override;
    void run(const value& args) override;
    bool is_enabled(const value& args) override;
};

class soft_undo_command final : public undo_history_command {
public:
    using undo_history_command::undo_history_command;
    const char* name() const override { return "soft_undo"; }
    const char* caption(const value& args, char_buffer& out) override;
    void run(const value& args) override;
    bool is_enabled(const value& args) override;
};

class soft_redo_command final : public undo_history_command {
public:
    using undo_history_command::undo_history_command;
    const char* name() const override { return "soft_redo"; }
    const char* caption(const value& args, char_buffer& out) override;
    void run(const value& args) override;
    bool is_enabled(const value& args) override;
};

class redo_or_repeat_command final : public undo_history_command {
public:
    using undo_history_command::undo_history_command;
    const char* name() const override { return "redo_or_repeat"; }
    const char* caption(const value& args, char_buffer& out) override;
    void run(const value& args) override;
    bool is_enabled(const value& args) override;
};

class repeat_command final : public undo_history_command {
public:
    using undo_history_command::undo_history_command;
    const char* name() const override { return "repeat"; }
    const char* caption(const value& args, char_buffer& out) override;
    void run(const value& args) override;
    bool is_enabled(const value& args) override;
};

// Runs the newest text-changing command again, as many times as it was glued.
void repeat_last_command(text_command_host& host);

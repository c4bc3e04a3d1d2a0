#pragma once
// The two commands every text sheet offers through its container control: "save" and
// "prompt_save_as" ("Save As"). Both take an optional string "encoding" (an encoding's name; a
// missing or unknown one keeps the buffer's own), are always enabled and never checked, and ask
// their questions over the native window of the sheet's window when it has one.
//
// UI thread only.

#include "command.h"

class text_sheet_container_control;

class save_command final : public command {
public:
    explicit save_command(text_sheet_container_control& container) : m_container(container) {}
    const char* name() const override { return "save"; }
    void run(const value& args) override;

private:
    text_sheet_container_control& m_container;
};

class prompt_save_as_command final : public command {
public:
    explicit prompt_save_as_command(text_sheet_container_control& container)
        : m_container(container) {}
    const char* name() const override { return "prompt_save_as"; }
    const char* caption(const value& args, char_buffer& out) override;
    void run(const value& args) override;

private:
    text_sheet_container_control& m_container;
};

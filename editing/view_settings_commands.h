#pragma once
// The commands that change what a view is: one of its settings, its syntax (for this view or for
// every file of the extension), the line endings and encoding of its buffer, or its contents
// (revert, reopen with another encoding). Each does nothing when a required argument is missing
// or of another kind; their check marks drive the menus that offer them.
//
// UI thread only.

#include <string>

#include "text_command.h"

// One of "set_setting", "toggle_setting", "set_file_type", "assign_file_type",
// "set_line_ending", "revert", "reopen", "set_encoding"; null for any other name.
command* make_view_settings_command(text_command_host& host, const char* name);

// The key "assign_file_type" binds a file's syntax by: its extension without the dot, or its
// whole name when it has none ("Makefile").
std::string file_type_key(const std::string& path);

// The kind named ignoring ASCII case ("Windows", "LFCR", "Unix", "CR"), or -1.
int32_t line_ending_from_name(substring name);

#pragma once
// Macros: lists of {"command", "args"} that the text control replays. Recording reads the command
// strings back from the undo history of the view's buffer (from its macro mark to the newest
// group), so nothing intercepts commands. The last recorded macro is program-wide; it can be
// replayed ("run_macro") or saved as a ".lumarin-macro" file; files replay with "run_macro_file"
// and literal lists with "run_inline_macro". A replay runs inside the one edit its command opens,
// so it is one undo group.
//
// UI thread only.

#include <functional>
#include <string>

#include "notification_manager.h"
#include "substring.h"
#include "text_command.h"
#include "value.h"

// The program-wide last recorded macro (an array; empty at start).
value& last_recorded_macro();

void macro_start_recording(text_command_host& host, TextBufferView& view);
// Takes the recorded commands when the buffer is recording; nothing otherwise.
void macro_stop_recording(text_command_host& host, TextBufferView& view);
// Runs each element's command when the host has it and it is enabled; elements without a name
// and unknown commands are logged and skipped.
void macro_play(text_command_host& host, const value& list);
// Reads a macro file (at most 16 MiB) through the host's resource reader and plays it. Only
// resource paths are read ("Packages/..." or "res://Packages/..."). Files running files nest at
// most macro_max_file_depth deep; deeper runs stop with a status message.
constexpr int macro_max_file_depth = 16;
void macro_run_file(text_command_host& host, substring path);
// Writes the last recorded macro to `path` atomically (the old file stays whole on failure);
// status "Saved " + path, or the error "Unable to save " + path. Nothing when there is no macro.
bool macro_save_to(text_command_host& host, substring path, notification_target* errors = nullptr);

// Asks where to save a macro, given the initial folder (the real folder of Packages/User, or ""):
// the chosen path, or "" when the person cancelled. The editor fills it with its save dialog
// (filter "Macro", *.lumarin-macro, that default extension); without one "save_macro" does
// nothing.
using macro_save_path_function =
    std::function<std::string(text_command_host& host, const std::string& initial_folder)>;
void set_macro_save_path_function(macro_save_path_function f);
// "save_macro": when a macro was recorded, asks for the path and saves it there (macro_save_to).
// False when there is no macro, nothing asks, the person cancelled or the write failed.
bool macro_save(text_command_host& host, notification_target* errors = nullptr);

command* make_save_macro_command(text_command_host& host);
command* make_start_record_macro_command(text_command_host& host);
command* make_stop_record_macro_command(text_command_host& host);
command* make_toggle_record_macro_command(text_command_host& host);
command* make_run_macro_command(text_command_host& host);
command* make_run_macro_file_command(text_command_host& host);
command* make_run_inline_macro_command(text_command_host& host);

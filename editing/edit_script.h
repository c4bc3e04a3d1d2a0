#pragma once
// Edit scripts: what `lumarin_edit` runs on a file. A script is a JSON array whose entries are
// steps, each an object with one of these members:
//   {"command": NAME, "args": ARGS}   runs a command as a macro would (args optional)
//   {"select": [[A, B], ...]}          replaces the selection (code-point offsets)
//   {"settings": {KEY: VALUE, ...}}    sets view settings ("tab_size", "auto_indent", ...)
//   {"clock": MS}                      advances the injected clock by MS milliseconds (>= 0)
//   {"keys": [KEY, ...]}               presses keys through the key map ("enter", "ctrl+z", "(")
//   {"type": TEXT}                     presses one key per character (LF is "enter", TAB "tab")
// Comments (// and /* */) are allowed, as in every JSON file of the editor.

#include <cstdint>
#include <string>
#include <vector>

#include "substring.h"
#include "value.h"

class edit_session;

struct edit_step {
    enum kind_t { command, select, settings, clock, keys, type } kind = command;
    std::string name;
    value args;
    std::vector<std::pair<int64_t, int64_t>> regions;
    int64_t milliseconds = 0;
    std::vector<std::string> key_list;
};

struct edit_script_error {
    std::string message;
    // One-based.
    int32_t line = 0;
    int32_t column = 0;
    // "error: MESSAGE at line L column C"
    std::string text() const;
};

// Reads a script; false with the first problem in `error`.
bool read_edit_script(substring text, std::vector<edit_step>& out, edit_script_error& error);

// Runs the steps; `advance_clock` moves the injected clock (may be null: clock steps do nothing).
// Commands that do not exist or are disabled are listed in `skipped` ("step N: NAME").
void run_edit_script(edit_session& session, const std::vector<edit_step>& steps,
                     void (*advance_clock)(int64_t milliseconds),
                     std::vector<std::string>& skipped);

// The report: {"syntax", "text", "selections": [{"a", "b", "row", "column"}], "status": [...],
// "skipped": [...]} as JSON with a final line feed.
std::string edit_report_json(edit_session& session, const std::vector<std::string>& skipped);

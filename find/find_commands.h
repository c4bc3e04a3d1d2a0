#pragma once
// The twelve find commands of a window, over its find_state. Before each run the state is
// pointed at the window's active text view (highlights only while a find panel is shown); the
// commands that take "close_panel" hide a shown find panel afterwards.
//
// UI thread only.

#include <vector>

#include "ref_counted.h"

class TextBufferView;
class command;
class find_state;

// What the commands need of their window.
class find_command_window {
public:
    virtual ~find_command_window() = default;
    // The active sheet's text view; null when the active sheet is no text sheet.
    virtual SP<TextBufferView> active_text_view() = 0;
    // Whether the current bottom panel is "find", "incremental_find" or "replace".
    virtual bool find_panel_shown() = 0;
    // Hides the bottom panel without cancel.
    virtual void hide_panel() = 0;
};

// Appends "find_next", "find_prev", "find_all", "replace_all", "replace_next", "find_under",
// "find_under_prev", "find_under_expand", "find_under_expand_skip", "find_all_under",
// "slurp_find_string" and "slurp_replace_string", in that order. The caller owns them; the state
// and the window outlive them.
void add_find_commands(find_state& state, find_command_window& window, std::vector<command*>& out);

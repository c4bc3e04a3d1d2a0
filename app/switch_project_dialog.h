#pragma once
// The modal "Switch Project" dialog: a filter window (the switch-project look) over the given
// items in a secondary window of the window list, at least 380 by 500 and as large as it was last
// time. UI thread only.

#include <cstdint>

#include "ref_counted.h"

class filter_source;
class window;
class window_list;
struct overlay_state;

// The size the dialog opens at: the larger of 380 by 500 (scaled) and the state's last size.
void switch_project_dialog_size(const overlay_state& state, double& width, double& height);

// Shows the dialog over `owner` (may be null) and returns the chosen item index, or -1 after
// Escape, or when the list has no window factory or environment, or the window has no native
// window to run a modal loop on. The state must outlive the call; it keeps the query, the choice
// and the size.
int32_t run_switch_project_dialog(window* owner, window_list& list, overlay_state* state,
                                  SP<filter_source> source);

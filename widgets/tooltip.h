#pragma once
// Tooltips of labels and buttons: the control a window shows for a tooltip text.

#include <string>

class control;
class theme;

// A "tool_tip_control" container holding a "tool_tip_label_control" label with the text, styled by
// the theme; null for an empty text. One reference passes to the caller.
control* make_tooltip_control(theme* t, const std::string& text);

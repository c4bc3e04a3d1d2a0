#pragma once
// The commands the mouse bindings run on a text control: "drag_select" (a press that selects and
// then follows the pointer) and "context_menu" (the control's menu at the pointer, or at the
// caret when no pointer position comes with it). They read their arguments and hand the press to
// the control, which does the work: the control sits above this library and implements
// pointer_command_host.
//
// UI thread only.

#include <cstdint>

#include "command.h"

class value;

enum class drag_select_by : int32_t { normal, lines, words, columns };

// A press as the "drag_select" arguments describe it: the event's "x" and "y" as whole numbers
// (a fraction is cut off) multiplied by the scale the reader was given, kept within +-1e9.
struct drag_select_request {
    int32_t x = 0;
    int32_t y = 0;
    int32_t button = 0;
    bool additive = false;
    bool subtractive = false;
    // Only the character and line drags extend; words and columns never do.
    bool extend = false;
    drag_select_by by = drag_select_by::normal;
};

// The one reader of "drag_select" arguments: "additive", "subtractive", "extend", "by" and
// "event" {"x", "y", "button"}. False (nothing to do) when additive and subtractive are both true,
// when "by" is a value other than "", "normal", "lines", "words" and "columns", or when the event
// is missing or has no finite numeric position. A "button" that is missing or no number is 0.
bool parse_drag_select_args(const value& args, drag_select_request& out, double scale = 1.0);

// The request's point is unscaled here: the control applies its own UI scale when it takes it.
class pointer_command_host {
public:
    virtual ~pointer_command_host() = default;
    virtual void run_drag_select(const drag_select_request& request) = 0;
    // `has_point` false: at the caret (the keyboard's invocation).
    virtual void run_context_menu(bool has_point, double x, double y) = 0;
};

command* make_drag_select_command(pointer_command_host* host);
command* make_context_menu_command(pointer_command_host* host);

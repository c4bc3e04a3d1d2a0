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

// A press as the "drag_select" arguments describe it. The point is the event's "x" and "y" as the
// arguments give them (layout units: the window position divided by the UI scale).
struct drag_select_request {
    double x = 0;
    double y = 0;
    int32_t button = 0;
    bool additive = false;
    bool subtractive = false;
    bool extend = false;
    drag_select_by by = drag_select_by::normal;
};

// Reads "additive", "subtractive", "extend", "by" and "event" {"x", "y", "button"}. False (nothing
// to do) when additive and subtractive are both true, when "by" is another value, or when the
// event has no finite position.
bool parse_drag_select_args(const value& args, drag_select_request& out);

class pointer_command_host {
public:
    virtual ~pointer_command_host() = default;
    virtual void run_drag_select(const drag_select_request& request) = 0;
    // `has_point` false: at the caret (the keyboard's invocation).
    virtual void run_context_menu(bool has_point, double x, double y) = 0;
};

command* make_drag_select_command(pointer_command_host* host);
command* make_context_menu_command(pointer_command_host* host);

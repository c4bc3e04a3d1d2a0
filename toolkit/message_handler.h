#pragma once
// message_handler: the interface through which input and queries reach a control. A message is a
// kind number and a payload whose layout depends on the kind (the payload structs below); it is
// offered to the controls under the pointer or along the focus chain (control.h). Every bool
// result means "handled". Points in payloads are window coordinates. UI thread only.

#include <cstdint>

#include "substring.h"
#include "vec2.h"

struct context_condition;
struct px_event;
class command;
class control;
class drag_data;
class drag_source;
class px_shared_data;
class px_input_client;
class value;

enum message_kind : int32_t {
    message_event = 0,                 // px_event
    message_query_context = 1,         // context_condition
    message_accepts_text_input = 2,    // none
    message_input_sequence_end = 3,    // none
    message_input_sequence_cancel = 4, // none
    message_has_tooltip = 5,           // none
    message_create_tooltip = 6,        // control** out
    message_drag_enter = 7,            // drag_message
    message_drag_move = 8,             // drag_message
    message_drag_leave = 9,            // drag_message
    message_drag_drop = 10,            // drag_message
    message_drag_tick = 11,            // drag_tick_message
    message_accepts_os_drag = 12,      // os_drag_message
    message_os_drag_enter = 13,        // os_drag_message (effect written back)
    message_os_drag_over = 14,         // os_drag_message (effect written back)
    message_os_drag_leave = 15,        // os_drag_message
    message_os_drop = 16,              // os_drag_message
    message_pointer_enter = 17,        // none
    message_hover = 18,                // point_message
    message_pointer_leave = 19,        // none
    message_run_command = 20,          // run_command_message
    message_get_cursor = 21,           // cursor_message
    message_get_input_client = 22,     // px_input_client** out
};

// An in-window drag passing over controls. The drag operation fills in its data, grab offset and
// source (the toolkit does not see the operation itself).
struct drag_message {
    vec2 point;
    drag_data* data = nullptr;
    vec2 grab_offset;
    drag_source* source = nullptr;
};
struct drag_tick_message {
    double seconds = 0;
};
// A drag of the operating system passing over the window.
struct os_drag_message {
    vec2 point;
    px_shared_data* data = nullptr;
    int32_t effect = 0;
};
struct point_message {
    vec2 point;
};
struct run_command_message {
    substring name;
    const value* args = nullptr;
};
struct cursor_message {
    vec2 point;
    int32_t* cursor = nullptr;
};

class message_handler {
public:
    // A container sees raw events (kind 0) before its descendants; other kinds have no preview.
    virtual bool preview_message(int32_t kind, void* payload);
    // Unpacks the payload and calls the operation for the kind; an unknown kind returns false.
    virtual bool handle_message(int32_t kind, void* payload);
    virtual bool preview_event(const px_event& event);
    virtual bool on_event(const px_event& event);
    virtual bool query_context(const context_condition& condition);
    virtual bool accepts_text_input();
    virtual bool on_input_sequence_end();
    virtual bool on_input_sequence_cancel();
    virtual bool has_tooltip();
    // A new tooltip control (one reference passes to the caller), or null.
    virtual control* create_tooltip();
    virtual bool on_drag_enter(vec2 point, drag_data* data, vec2 grab_offset);
    virtual bool on_drag_move(vec2 point, drag_data* data);
    virtual bool on_drag_drop(vec2 point, drag_data* data);
    virtual bool on_drag_leave(drag_source* source);
    virtual bool on_drag_tick(double seconds);
    virtual bool accepts_os_drag(px_shared_data* data, int32_t effect);
    virtual int32_t on_os_drag_enter(vec2 point, px_shared_data* data);
    virtual int32_t on_os_drag_over(vec2 point, px_shared_data* data);
    virtual void on_os_drag_leave(px_shared_data* data);
    virtual bool on_os_drop(vec2 point, px_shared_data* data);
    virtual bool on_pointer_enter();
    virtual bool on_hover(vec2 point);
    virtual bool on_pointer_leave();
    // Runs the named command when this handler has it and it is enabled for the arguments.
    virtual bool run_command(substring name, const value& args);
    virtual bool get_cursor_at(vec2 point, int32_t& cursor);
    virtual command* find_command(substring name);
    virtual px_input_client* get_input_client();
    virtual ~message_handler() = default;
};

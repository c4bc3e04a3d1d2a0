/*
 * Turns a kind number and an untyped payload into a call of one virtual method, and gives those
 * methods defaults that decline. A caller enters through preview_message or handle_message; the
 * switch casts the payload to the type that belongs to the kind, so a kind paired with the wrong
 * payload is undefined behaviour. Answers travel back through the bool result and, for some kinds,
 * through the payload, which is written only on success except where an override does the writing.
 * A subclass overrides just the operations it needs and leaves the dispatch alone.
 */
#include "message_handler.h"

#include "command.h"
#include "value.h"

bool message_handler::preview_message(int32_t kind, void* payload) {
    // The kind is tested first, so the payload is cast and dereferenced only for events; for
    // another kind it may be null.
    return kind == message_event && preview_event(*static_cast<const px_event*>(payload));
}

bool message_handler::handle_message(int32_t kind, void* payload) {
    switch (kind) {
    case message_event:
        return on_event(*static_cast<const px_event*>(payload));
    case message_query_context:
        return query_context(*static_cast<const context_condition*>(payload));
    case message_accepts_text_input:
        return accepts_text_input();
    case message_input_sequence_end:
        return on_input_sequence_end();
    case message_input_sequence_cancel:
        return on_input_sequence_cancel();
    case message_has_tooltip:
        return has_tooltip();
    case message_create_tooltip: {
        control* made = create_tooltip();
        if (!made)
            return false;
        *static_cast<control**>(payload) = made;
        // The caller now holds the one reference to the new control and must release it. On the
        // false path its pointer variable keeps its old content, so it has to look at the result
        // first.
        return true;
    }
    case message_drag_enter: {
        auto* m = static_cast<drag_message*>(payload);
        return on_drag_enter(m->point, m->data, m->grab_offset);
    }
    case message_drag_move: {
        auto* m = static_cast<drag_message*>(payload);
        return on_drag_move(m->point, m->data);
    }
    case message_drag_leave:
        // Leaving reads only the source, so the sender need not fill in a point or data for this
        // kind.
        return on_drag_leave(static_cast<drag_message*>(payload)->source);
    case message_drag_drop: {
        auto* m = static_cast<drag_message*>(payload);
        return on_drag_drop(m->point, m->data);
    }
    case message_drag_tick:
        return on_drag_tick(static_cast<drag_tick_message*>(payload)->seconds);
    case message_accepts_os_drag: {
        auto* m = static_cast<os_drag_message*>(payload);
        return accepts_os_drag(m->data, m->effect);
    }
    case message_os_drag_enter:
    case message_os_drag_over: {
        auto* m = static_cast<os_drag_message*>(payload);
        // Both kinds share the reply handling below; only the method asked differs.
        int32_t effect = kind == message_os_drag_enter ? on_os_drag_enter(m->point, m->data)
                                                       : on_os_drag_over(m->point, m->data);
        // An effect of 0 means the drop is refused here: the message counts as unhandled and
        // m->effect keeps what the sender put there.
        if (effect == 0)
            return false;
        m->effect = effect;
        return true;
    }
    case message_os_drag_leave:
        // The method returns nothing, so this kind is reported as handled even when the default
        // empty body ran.
        on_os_drag_leave(static_cast<os_drag_message*>(payload)->data);
        return true;
    case message_os_drop: {
        auto* m = static_cast<os_drag_message*>(payload);
        return on_os_drop(m->point, m->data);
    }
    case message_pointer_enter:
        return on_pointer_enter();
    case message_hover:
        return on_hover(static_cast<point_message*>(payload)->point);
    case message_pointer_leave:
        return on_pointer_leave();
    case message_run_command: {
        auto* m = static_cast<run_command_message*>(payload);
        // Stands in for null arguments, because run_command takes a reference. Being static, it is
        // built once, on the first such message.
        static const value no_args;
        return run_command(m->name, m->args ? *m->args : no_args);
    }
    case message_get_cursor: {
        auto* m = static_cast<cursor_message*>(payload);
        // The cursor is passed as a reference, so the sender must supply a valid pointer even if
        // no handler sets it.
        return get_cursor_at(m->point, *m->cursor);
    }
    case message_get_input_client: {
        px_input_client* client = get_input_client();
        if (!client)
            return false;
        *static_cast<px_input_client**>(payload) = client;
        return true;
    }
    default:
        return false;
    }
}

bool message_handler::preview_event(const px_event&) {
    return false;
}
bool message_handler::on_event(const px_event&) {
    return false;
}
bool message_handler::query_context(const context_condition&) {
    return false;
}
bool message_handler::accepts_text_input() {
    return false;
}
bool message_handler::on_input_sequence_end() {
    return false;
}
bool message_handler::on_input_sequence_cancel() {
    return false;
}
bool message_handler::has_tooltip() {
    return false;
}
control* message_handler::create_tooltip() {
    return nullptr;
}
bool message_handler::on_drag_enter(vec2, drag_data*, vec2) {
    return false;
}
bool message_handler::on_drag_move(vec2, drag_data*) {
    return false;
}
bool message_handler::on_drag_drop(vec2, drag_data*) {
    return false;
}
bool message_handler::on_drag_leave(drag_source*) {
    return false;
}
bool message_handler::on_drag_tick(double) {
    return false;
}
bool message_handler::accepts_os_drag(px_shared_data*, int32_t) {
    return false;
}
// The default 0 makes handle_message return false, so a handler without drop support does not
// claim the drag.
int32_t message_handler::on_os_drag_enter(vec2, px_shared_data*) {
    return 0;
}
int32_t message_handler::on_os_drag_over(vec2, px_shared_data*) {
    return 0;
}
void message_handler::on_os_drag_leave(px_shared_data*) {}
bool message_handler::on_os_drop(vec2, px_shared_data*) {
    return false;
}
bool message_handler::on_pointer_enter() {
    return false;
}
bool message_handler::on_hover(vec2) {
    return false;
}
bool message_handler::on_pointer_leave() {
    return false;
}

// Overriding find_command is enough to offer commands, as the lookup is virtual. The enabled check
// gets the same arguments as the run, so a command can refuse some of them. True means that the
// command was run, not that it succeeded.
bool message_handler::run_command(substring name, const value& args) {
    command* c = find_command(name);
    if (!c || !c->is_enabled(args))
        return false;
    c->run(args);
    return true;
}

bool message_handler::get_cursor_at(vec2, int32_t&) {
    return false;
}
command* message_handler::find_command(substring) {
    return nullptr;
}
px_input_client* message_handler::get_input_client() {
    return nullptr;
}

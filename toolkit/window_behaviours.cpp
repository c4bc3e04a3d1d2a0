/*
 * Turns native window events into drags, tooltips, hover notices, control messages and bound
 * commands. An aspect's handle_event answers whether it took the event, while on_event_handled
 * brings its state up to date without an answer. The aspects work on the same window_impl, reading
 * its root control afresh as events and timers arrive, and the drag aspect also feeds and resets
 * the pointer automaton. Calls out to controls and drag handlers may change that shared state, so
 * counted references and copied lists are held across many of them. Timer callbacks capture the
 * aspect itself, which is why the destructors cancel them.
 */
#include "window_behaviours.h"

#include <algorithm>
#include <cmath>

#include "clock.h"
#include "command.h"
#include "control.h"
#include "input_logging.h"
#include "log.h"
#include "message_handler.h"
#include "px_window.h"
#include "touch_gesture.h"
#include "value.h"
#include "window_impl.h"
#include "window_platform.h"

namespace {

// Both codes end a drag. They differ in window_drag_enabler::handle_event, where drag_done_pass_on
// lets the ending event go on to the handling used without a drag.
bool is_drag_result_over(int32_t r) {
    return r == drag_done || r == drag_done_pass_on;
}

// Fields other than these keep their px_event defaults, so wheel data does not leak into the move.
px_event move_at(const px_event& from) {
    px_event move;
    move.type = px_event_move;
    move.window = from.window;
    move.position = from.position;
    move.modifiers = from.modifiers;
    return move;
}

// Splits a command text and sends it: along the focus chain from `root`, or (with a point) to
// the controls under it. Returns the control that ran it; `parsed` tells whether the text split.
SP<control> run_command_text(substring text, control* root, const vec2* point, bool& parsed) {
    if (log_commands_enabled)
        log_line() << "command: " << text.view();
    substring name;
    value args;
    parsed = parse_command_string(text, name, args);
    // Null with parsed false means bad text; null with parsed true means that no control ran the
    // command.
    if (!parsed) {
        log_line() << "Unable to parse command: " << text.view();
        return nullptr;
    }
    // Points at args on this stack frame, so the message must not be kept beyond the dispatch.
    run_command_message message{name, &args};
    if (point)
        return control::dispatch_at_point(message_run_command, &message, root, *point);
    return control::dispatch_to_focus_chain(message_run_command, &message, root);
}

} // namespace

// ---- multi_drag_handler ----

int32_t multi_drag_handler::on_pointer_event(const px_event& event) {
    bool any = false;
    // The loop walks a copy because ended children are erased from m_children on the way. A child
    // is looked up again before the erase, since its own call may already have changed the list.
    std::vector<SP<drag_handler>> children = m_children;
    for (const SP<drag_handler>& child : children) {
        int32_t r = child->on_pointer_event(event);
        if (is_drag_result_over(r)) {
            auto it = std::find(m_children.begin(), m_children.end(), child);
            if (it != m_children.end())
                m_children.erase(it);
        } else if (r != drag_continue) {
            any = true;
        }
    }
    // Tested before the children's answers are used, so a last child ending with drag_done_pass_on
    // is still reported as drag_done.
    if (m_children.empty())
        return drag_done;
    return any ? drag_continue_handled : drag_continue;
}

int32_t multi_drag_handler::cursor() {
    int32_t value = 0;
    for (const SP<drag_handler>& child : m_children) {
        int32_t c = child->cursor();
        // The running value starts at 0, a shape, so a first child's direction is taken as it is.
        // 2 then 5 gives 5, 2 then 8 gives 8, and 8 then 16 gives 24.
        value = (value < 8 || c < 8) ? std::max(value, c) : (value | c);
    }
    return value;
}

void multi_drag_handler::on_tick(double seconds) {
    // Ticks return nothing, so a child cannot end here; it is dropped when it answers a later
    // pointer event. The copy keeps the loop valid if a tick changes the list.
    std::vector<SP<drag_handler>> children = m_children;
    for (const SP<drag_handler>& child : children)
        child->on_tick(seconds);
}

// ---- window_drag_enabler ----

window_drag_enabler::window_drag_enabler(window_impl& w,
                                         window_pointer_automata_aspect& pointer_automaton)
    : m_window(w), m_pointer_automaton(pointer_automaton) {}

window_drag_enabler::~window_drag_enabler() = default;

bool window_drag_enabler::handle_event(const px_event& event) {
    if (!m_window.native_window())
        return false;
    // The local reference keeps the handler alive while its own call cancels or replaces the drag.
    // The m_drag == drag tests below then spare a newer drag that was started meanwhile.
    if (SP<drag_handler> drag = m_drag) {
        switch (event.type) {
        case px_event_wheel: {
            // The handler follows the pointer; the wheel still scrolls what lies under it.
            px_event move = move_at(event);
            int32_t r = drag->on_pointer_event(move);
            if (is_drag_result_over(r)) {
                if (m_drag == drag)
                    cancel_drag();
            } else {
                m_window.platform().set_cursor_shape(drag->cursor());
            }
            return false;
        }
        case px_event_key:
        case px_event_char:
        case px_event_button:
        case px_event_move:
        case px_event_leave: {
            int32_t r = drag->on_pointer_event(event);
            if (is_drag_result_over(r)) {
                if (m_drag == drag)
                    cancel_drag();
                // The pointer automaton sees the ending event under either code, after the drag
                // has been taken down. It acts on button and wheel events and ignores the rest.
                m_pointer_automaton.handle_event(event);
                if (r == drag_done)
                    return true;
                break;
            }
            m_window.platform().set_cursor_shape(drag->cursor());
            return true;
        }
        // The handler is let go without being asked or sent this event, so it cannot keep the drag
        // going.
        case px_event_capture_lost:
            cancel_drag();
            return true;
        default:
            break;
        }
    }
    return handle_after_drag(event);
}

bool window_drag_enabler::handle_after_drag(const px_event& event) {
    if (!m_window.root())
        return false;
    // Such events may change the layout. Marking the handles here and rebuilding on the next move
    // saves a rebuild per event.
    if (event.type != px_event_move && event.type != px_event_leave)
        m_handles_stale = true;
    switch (event.type) {
    case px_event_button: {
        if (event.button != 1 || event.clicks <= 0)
            return false;
        // Handles are widened by half of event.size on each side: with size 8, one spanning x
        // 100..104 catches x from 96 up to but not including 108.
        double s = event.size / 2;
        std::vector<SP<drag_handler>> resizers;
        // Control code runs inside the loop and may cause m_handles to be rebuilt, so a copy is
        // walked. The search goes on after a hit, which is how overlapping handles at a corner all
        // join one drag.
        std::vector<resize_handle> handles = m_handles;
        for (const resize_handle& h : handles) {
            if (!h.owner)
                continue;
            vec2 p = event.position;
            if (h.area.x0 - s <= p.x && p.x < h.area.x1 + s && h.area.y0 - s <= p.y &&
                p.y < h.area.y1 + s) {
                SP<control> owner(h.owner);
                if (SP<drag_handler> r = owner->create_resizer(h.id, event))
                    resizers.push_back(std::move(r));
            }
        }
        if (resizers.empty())
            return false;
        start_drag(make_sp<multi_drag_handler>(std::move(resizers)));
        // The press now belongs to the resize, so the dispatcher must not go on holding a pressed
        // button.
        m_pointer_automaton.dispatcher().clear_pressed_button();
        return true;
    }
    case px_event_move:
        if (m_handles_stale) {
            rebuild_resize_handles();
            m_handles_stale = false;
        }
        return false;
    case px_event_touch:
        return handle_touch(event);
    default:
        return false;
    }
}

void window_drag_enabler::on_event_handled(const px_event& event) {
    // Catches moves that did not reach the rebuild in handle_after_drag; where that one ran, the
    // cleared flag prevents a second.
    if (event.type == px_event_move && m_handles_stale) {
        rebuild_resize_handles();
        m_handles_stale = false;
    }
}

// Replaces the list and then hands the same areas to the platform as cursor regions. Without a
// root both end up empty, which removes regions left by earlier controls. The stale flag is left
// to the callers.
void window_drag_enabler::rebuild_resize_handles() {
    m_handles.clear();
    control* root = m_window.root();
    if (root)
        control::collect_resize_handles_in_window(root, {0, 0, root->width(), root->height()},
                                                  m_handles);
    std::vector<px_cursor_region> regions;
    for (const resize_handle& h : m_handles)
        regions.push_back({h.area, h.cursor});
    if (px_window* native = m_window.native_window())
        m_window.platform().set_cursor_regions(native, std::move(regions));
}

void window_drag_enabler::start_drag(SP<drag_handler> handler) {
    if (!handler)
        return;
    // A replacement takes over the running drag: the capture, cursor shape and animation tick set
    // up for the first one are not requested again.
    if (m_drag) {
        m_drag = std::move(handler);
        return;
    }
    m_drag = std::move(handler);
    m_window.platform().set_cursor_shape(m_drag->cursor());
    if (px_window* native = m_window.native_window())
        m_window.platform().capture_pointer(native);
    m_window.schedule_animation_tick();
}

void window_drag_enabler::cancel_drag() {
    if (!m_drag)
        return;
    // Moved out before the capture is released, so a capture-lost event arriving during the
    // release finds no drag and cannot end it twice.
    SP<drag_handler> ended = std::move(m_drag);
    px_window* native = m_window.native_window();
    if (native)
        m_window.platform().release_pointer(native);
    // The drag may have moved the handles, so the new regions are put in place before the cursor
    // is refreshed below.
    rebuild_resize_handles();
    m_handles_stale = false;
    if (native)
        m_window.platform().update_cursor(native);
}

bool window_drag_enabler::handle_touch(const px_event& event) {
    if (!m_touch)
        m_touch = std::make_unique<touch_gesture_state>(false, false, true, true);
    // Read before the loop because an ending contact can finish the drag inside it; the touch
    // still counts as taken then.
    bool was_dragging = is_dragging();
    bool started = false;
    int32_t count = std::clamp(event.count, 0, px_event::max_contacts);
    double now = double(clock_now_ms()) / 1000.0;
    for (int32_t i = 0; i < count; ++i) {
        const px_touch_contact& contact = event.contacts[i];
        if (!(contact.flags & px_touch_contact::flag_primary))
            continue;
        gesture_output out = (contact.flags & px_touch_contact::flag_ended)
                                 ? m_touch->end_contact(now)
                                 : m_touch->add_sample(contact.position, now);
        // The gesture's events go back through handle_event as pointer input, so they can start a
        // resize or feed the active drag. Its wheel events are dropped. Without a drag, a touch
        // counts as taken only if a press among them was.
        for (const px_event& e : gesture_events(out.items, event.window)) {
            if (e.type == px_event_wheel)
                continue;
            bool handled = handle_event(e);
            if (e.type == px_event_button && e.clicks > 0 && handled)
                started = true;
        }
    }
    return was_dragging || started;
}

int32_t window_drag_enabler::os_drag_over(vec2 point, px_shared_data* data, int32_t effect) {
    control* root = m_window.root();
    if (!root)
        return 0;
    os_drag_message probe{point, data, effect};
    SP<control> under = control::dispatch_at_point(message_accepts_os_drag, &probe, root, point);
    // On a change the old control hears the leave before the new one hears the enter, and the
    // member is updated after both. Moving to a place with no accepting control sends just the
    // leave.
    if (under != m_os_drag_control) {
        os_drag_message message{point, data, effect};
        if (m_os_drag_control)
            m_os_drag_control->handle_message(message_os_drag_leave, &message);
        if (under)
            under->handle_message(message_os_drag_enter, &message);
        m_os_drag_control = under;
    }
    if (!m_os_drag_control)
        return 0;
    // Starts again from the caller's effect, so what a control wrote during the probe, leave or
    // enter does not reach the answer. A control that does not handle the over message gives 0.
    os_drag_message message{point, data, effect};
    SP<control> keep = m_os_drag_control;
    if (keep->handle_message(message_os_drag_over, &message))
        return message.effect;
    return 0;
}

// ---- window_tooltip_aspect ----

window_tooltip_aspect::window_tooltip_aspect(window_impl& w, window_factory& factory,
                                             timer_scheduler& scheduler)
    : m_window(w), m_factory(factory), m_scheduler(scheduler) {}

window_tooltip_aspect::~window_tooltip_aspect() {
    // The pending check calls back into this object, so it goes first. Hiding then detaches the
    // handler, and the tooltip window's own destruction does not call back here.
    m_scheduler.cancel(m_pending);
    hide_tooltip();
}

// Back to the idle state, where the same control counts as new and needs the full wait again. A
// pending check is left to run: it finds m_control null and does nothing.
void window_tooltip_aspect::reset(const px_event&) {
    hide_tooltip();
    m_showing = false;
    m_control = nullptr;
    m_last_change_ms = clock_now_ms();
}

// Both checks share one slot, so scheduling either of them replaces the other.
void window_tooltip_aspect::schedule(void (window_tooltip_aspect::*check)()) {
    m_scheduler.cancel(m_pending);
    m_pending = m_scheduler.schedule([this, check] { (this->*check)(); }, delay_ms);
}

SP<control> window_tooltip_aspect::tooltip_control_at(vec2 point) {
    control* root = m_window.root();
    if (!root)
        return nullptr;
    return control::dispatch_at_point(message_has_tooltip, nullptr, root, point);
}

bool window_tooltip_aspect::handle_event(const px_event& event) {
    switch (event.type) {
    case px_event_button:
    case px_event_leave:
    case px_event_focus_out:
        reset(event);
        break;
    case px_event_move: {
        SP<control> under = tooltip_control_at(event.position);
        // Decided against the old m_control, before the update below. While no tooltip mode is on,
        // a change of control arms the show check; in that mode, stepping off a tooltip control
        // arms the hide check.
        if (!m_showing) {
            if (under != m_control)
                schedule(&window_tooltip_aspect::show_check);
        } else if (!under && m_control) {
            schedule(&window_tooltip_aspect::hide_check);
        }
        // Runs just when the control changes, so motion inside one control neither restarts the
        // wait nor moves the remembered position.
        if (under != m_control) {
            m_control = under;
            m_last_change_ms = clock_now_ms();
            m_last_position = event.position;
            // m_showing outlives the tooltip window. Leaving a control closes the window at once
            // but the mode stays on until hide_check, so another control reached in time shows its
            // tooltip without a wait.
            if (m_showing && m_control)
                show_tooltip();
            if (m_tooltip_window && !m_control)
                hide_tooltip();
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void window_tooltip_aspect::on_event_handled(const px_event& event) {
    if (event.type == px_event_button)
        reset(event);
}

void window_tooltip_aspect::show_check() {
    // A check that finds no focus lapses; another is armed only when the control under the pointer
    // changes.
    if (m_showing || !m_control || !m_window.has_focus())
        return;
    if (double(clock_now_ms() - m_last_change_ms) >= settle_ms) {
        m_showing = true;
        show_tooltip();
    }
}

void window_tooltip_aspect::hide_check() {
    // A control reached during the wait keeps the mode on.
    if (!m_showing || m_control)
        return;
    if (double(clock_now_ms() - m_last_change_ms) >= settle_ms) {
        hide_tooltip();
        m_showing = false;
    }
}

void window_tooltip_aspect::show_tooltip() {
    hide_tooltip();
    // Searched again at the remembered position, since the controls may have moved or changed
    // during the delay.
    m_control = tooltip_control_at(m_last_position);
    if (!m_control)
        return;
    SP<control> owner = m_control;
    control* made = nullptr;
    if (!owner->handle_message(message_create_tooltip, &made) || !made)
        return;
    // Takes over the reference that came with the new control, so the early returns below release
    // it.
    SP<control> tip = SP<control>::adopt(made);
    px_window* native = m_window.native_window();
    if (!native)
        return;
    window* w = m_factory.create_owned_window(&m_window, std::ceil(tip->width()),
                                              std::ceil(tip->height()), "", window_flags, tip);
    if (!w)
        return;
    // Set so that window_destroyed can clear the raw pointer if the window goes away by some other
    // path than hide_tooltip.
    w->set_handler(this);
    m_tooltip_window = w;
    window_platform& platform = m_window.platform();
    // Asked after the tip has joined its window; the size passed at creation was just its current
    // one, rounded up.
    vec2 size = tip->get_size_constraints().preferred;
    platform.set_client_size(w->native_window(), size.x, size.y);
    tip->set_frame({0, 0, size.x, size.y});

    vec2 o = platform.client_origin(native);
    rect f = owner->frame_in_window();
    // Placed one unit below the owner and aligned with its left edge, in screen coordinates. The
    // monitor is the one holding the owner's centre.
    vec2 at{o.x + f.x0, o.y + f.y1 + 1};
    px_monitor_hit monitor =
        platform.monitor_at({o.x + (f.x0 + f.x1) / 2, o.y + (f.y0 + f.y1) / 2});
    if (monitor.found) {
        const rect& a = monitor.bounds;
        // Kept inside the monitor, its left edge first when it is wider than the monitor.
        if (at.x > a.x1 - size.x)
            at.x = a.x1 - size.x;
        if (at.x < a.x0)
            at.x = a.x0;
        // Too low means flipping above the owner, not sliding over it. With a monitor ending at
        // 800, an owner from 770 to 790 and a tip 40 high, 791 exceeds 760, so the tip goes to
        // 730.
        if (at.y > a.y1 - size.y)
            at.y = o.y + f.y0 - size.y;
        if (at.y < a.y0)
            at.y = a.y0;
    }
    platform.move(w->native_window(), at);
    if (platform.initialised())
        platform.show(w->native_window(), false);
}

void window_tooltip_aspect::hide_tooltip() {
    if (window* w = m_tooltip_window) {
        // Cleared and detached before the close, so nothing that happens during it can reach this
        // window through the aspect again.
        m_tooltip_window = nullptr;
        w->set_handler(nullptr);
        w->close();
    }
}

void window_tooltip_aspect::window_destroyed(window& w) {
    if (&w == m_tooltip_window)
        m_tooltip_window = nullptr;
}

// ---- window_hover_aspect ----

window_hover_aspect::~window_hover_aspect() {
    m_scheduler.cancel(m_pending);
}

bool window_hover_aspect::handle_event(const px_event& event) {
    switch (event.type) {
    case px_event_move:
        // A move event without displacement is not motion, so a running wait goes on.
        if (event.delta.x == 0 && event.delta.y == 0)
            break;
        m_point = event.position;
        m_scheduler.cancel(m_pending);
        m_pending = m_scheduler.schedule(
            [this] {
                // The root and the point are read when the timer fires, since the tree may have
                // been replaced during the wait.
                control* root = m_window.root();
                if (!root)
                    return;
                point_message message{m_point};
                control::dispatch_at_point(message_hover, &message, root, m_point);
            },
            delay_ms);
        break;
    // Input, leaving or a resize ends the rest; the wait starts again with the next real move.
    case px_event_key:
    case px_event_char:
    case px_event_button:
    case px_event_leave:
    case px_event_wheel:
    case px_event_resize:
    case px_event_focus_out:
        m_scheduler.cancel(m_pending);
        break;
    default:
        break;
    }
    return false;
}

// ---- window_basic_aspect ----

window_basic_aspect::~window_basic_aspect() {
    m_scheduler.cancel(m_refresh);
}

// (-1, -1) stands for a pointer outside the window, which the refresh in on_control_moved tests.
// Both entry points call this, so the position stays current.
void window_basic_aspect::track_pointer(const px_event& event) {
    if (event.type == px_event_move)
        m_pointer = event.position;
    if (event.type == px_event_leave)
        m_pointer = {-1.0, -1.0};
}

void window_basic_aspect::on_event_handled(const px_event& event) {
    track_pointer(event);
}

bool window_basic_aspect::handle_event(const px_event& event) {
    track_pointer(event);
    SP<control> root(m_window.root());
    if (!root)
        return false;
    switch (event.type) {
    case px_event_key:
    case px_event_char: {
        std::vector<SP<control>> chain;
        root->collect_focus_chain(chain);
        px_event copy = event;
        // Previews run from the back of the chain to the front, and the first to answer true takes
        // the key.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if ((*it)->preview_message(message_event, &copy))
                return true;
        // Presses and characters no preview took are left for the aspects behind this one, where
        // the input automaton runs. Releases go to the focus chain here.
        if (event.type == px_event_char || event.down)
            return false;
        return control::offer_event_to_focus_chain(event, root.get()) != nullptr;
    }
    case px_event_button:
    case px_event_wheel:
    case px_event_drop_file: {
        px_event copy = event;
        return control::dispatch_at_point(message_event, &copy, root.get(), event.position) !=
               nullptr;
    }
    case px_event_move:
        return handle_move(event);
    case px_event_leave: {
        // The hover list is emptied before the messages go out, so a handler that causes a new
        // move starts from no hovered controls.
        std::vector<SP<control>> old = std::move(m_hover);
        m_hover.clear();
        for (const SP<control>& c : old)
            c->handle_message(message_pointer_leave, nullptr);
        return true;
    }
    case px_event_touch:
        return handle_touch(event);
    case px_event_resize: {
        // The size comes from the platform and not from the event, so the root fits the client
        // area as it is now.
        vec2 size = m_window.platform().client_size(m_window.native_window());
        root->set_frame({0, 0, size.x, size.y});
        return true;
    }
    case px_event_scale_changed:
        root->on_dpi_changed();
        return true;
    case px_event_command:
        return handle_command(event);
    case px_event_focus_in: {
        m_window.move_to_registry_end();
        std::vector<SP<control>> chain;
        root->collect_focus_chain(chain);
        for (const SP<control>& c : chain)
            c->send_window_focus(true);
        return true;
    }
    case px_event_focus_out: {
        std::vector<SP<control>> chain;
        root->collect_focus_chain(chain);
        for (const SP<control>& c : chain)
            c->send_window_focus(false);
        return true;
    }
    case 15:
    case 16:
    case 17:
    case 18:
        return control::offer_event_to_focus_chain(event, root.get()) != nullptr;
    default:
        return false;
    }
}

bool window_basic_aspect::handle_move(const px_event& event) {
    control* root = m_window.root();
    std::vector<SP<control>> path;
    control::path_at_point(root, event.position, path);
    std::vector<SP<control>> old = std::move(m_hover);
    // Updated before any message is sent, so a move caused by a handler compares against the new
    // path. The loops below use the local lists.
    m_hover = path;
    px_event copy = event;
    // With an old path of root and A and a new one of root and B, A gets the move and then the
    // leave, B gets the enter, and finally root and B get the move.
    for (const SP<control>& c : old) {
        if (std::find(path.begin(), path.end(), c) != path.end())
            continue;
        c->handle_message(message_event, &copy);
        c->handle_message(message_pointer_leave, nullptr);
    }
    for (const SP<control>& c : path)
        if (std::find(old.begin(), old.end(), c) == old.end())
            c->handle_message(message_pointer_enter, nullptr);
    for (const SP<control>& c : path)
        c->handle_message(message_event, &copy);
    return true;
}

bool window_basic_aspect::handle_touch(const px_event& event) {
    bool result = false;
    px_event copy = event;
    // The control that takes a touch keeps receiving the later touch events wherever the contacts
    // go. While none has taken it, the search is repeated for each event.
    if (SP<control> target = m_touch_target) {
        result = target->handle_message(message_event, &copy);
    } else {
        vec2 at = event.count > 0 ? event.contacts[0].start : vec2{};
        m_touch_target = control::dispatch_at_point(message_event, &copy, m_window.root(), at);
        result = m_touch_target != nullptr;
    }
    int32_t count = std::clamp(event.count, 0, px_event::max_contacts);
    for (int32_t i = 0; i < count; ++i) {
        int32_t flags = event.contacts[i].flags;
        // Let go after delivery, so the target also sees the event that ends the primary contact.
        if ((flags & px_touch_contact::flag_primary) && (flags & px_touch_contact::flag_ended))
            m_touch_target = nullptr;
    }
    return result;
}

bool window_basic_aspect::handle_command(const px_event& event) {
    bool parsed = false;
    // No point is given, so the command follows the focus chain. Bad text and a command nobody ran
    // both count as not taken.
    return run_command_text(event.command, m_window.root(), nullptr, parsed) != nullptr;
}

void window_basic_aspect::on_control_moved(const rect& old_rect, const rect& new_rect) {
    // One pending refresh serves a whole burst of moving controls, as the callback reads the
    // pointer position when it runs.
    if ((m_refresh && m_refresh->pending()) || m_window.is_dragging())
        return;
    if (!old_rect.contains(m_pointer) && !new_rect.contains(m_pointer))
        return;
    // Scheduled with no delay instead of sent directly, so the hover update does not run inside
    // the layout change that reported the move.
    m_refresh = m_scheduler.schedule(
        [this] {
            // Cleared first, so a control that moves while the event below is delivered can
            // schedule another refresh.
            m_refresh = nullptr;
            px_window* native = m_window.native_window();
            // The pointer may have left, or the native window gone, since this was scheduled.
            if (!native || (m_pointer.x == -1.0 && m_pointer.y == -1.0))
                return;
            px_event move;
            move.type = px_event_move;
            move.window = native;
            move.position = m_pointer;
            m_window.handle_event(move);
        },
        0);
}

// ---- window_pointer_automata_aspect ----

bool window_pointer_automata_aspect::handle_event(const px_event& event) {
    if (event.type != px_event_button && event.type != px_event_wheel)
        return false;
    SP<control> root(m_window.root());
    if (!root || !m_dispatcher.bindings())
        return false;
    const char* command = nullptr;
    int32_t repeat = 0;
    if (!m_dispatcher.on_event(event, command, repeat))
        return false;
    // The text lives until the dispatcher's next call: keep a copy across the commands.
    std::string text(command);
    substring name;
    value args;
    // Parsed once for all the repeats. Unreadable text leaves the event untaken.
    if (!parse_command_string(substring(text), name, args)) {
        log_line() << "Unable to parse command: " << text;
        return false;
    }
    // Each repeat searches again from the held root, so a later one may reach a different control
    // if an earlier one changed the tree. The event counts as taken even when no control ran the
    // command.
    for (int32_t i = 0; i < repeat; ++i) {
        if (log_commands_enabled)
            log_line() << "command: " << text;
        run_command_message message{name, &args};
        control::dispatch_at_point(message_run_command, &message, root.get(), event.position);
    }
    return true;
}

void window_pointer_automata_aspect::on_event_handled(const px_event& event) {
    // A button event dealt with elsewhere must not leave an earlier press behind for a later event
    // to match.
    if (event.type == px_event_button)
        m_dispatcher.clear_pressed_button();
}

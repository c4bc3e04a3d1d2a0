/*
 * Turns parsed mouse-binding values into a flat list and matches button and wheel events against
 * it to get a command string. Accepted elements keep their array order, and the search runs from
 * the back, so a later binding overrides an earlier one. A press records its button and click
 * count for the lookup of its release, while wheel movement collects until it makes whole steps. A
 * button command is rebuilt with an "event" object holding the pointer position; a wheel command
 * is handed on as stored, so its text lasts only until the set is loaded again.
 */
#include "pointer_bindings.h"

#include <cmath>
#include <sstream>

#include "binding_command.h"
#include "command.h"
#include "log.h"
#include "px_event.h"

namespace {

command_args_set_xy_function g_set_xy = nullptr;

struct named_bit {
    const char* name;
    int32_t bit;
};
// Several names may share one bit. The bits are ORed together, so giving both "ctrl" and "control"
// is the same as giving one.
constexpr named_bit modifier_names[] = {
    {"ctrl", px_mod_ctrl},       {"control", px_mod_ctrl},    {"shift", px_mod_shift},
    {"alt", px_mod_alt},         {"option", px_mod_alt},      {"super", px_mod_super},
    {"command", px_mod_super},   {"button1", px_mod_button1}, {"button2", px_mod_button2},
    {"button3", px_mod_button3}, {"button4", px_mod_button4}, {"button5", px_mod_button5},
};

// Takes a scroll name or "button" with a number from 1 to 16: "button16" gives 1 * 10 + 6 = 16,
// while "button0", "button01" and "button17" are refused. The output is written only on success.
bool button_from_name(substring name, int32_t& button) {
    static constexpr named_bit scrolls[] = {{"scroll_up", pointer_scroll_up},
                                            {"scroll_down", pointer_scroll_down},
                                            {"scroll_left", pointer_scroll_left},
                                            {"scroll_right", pointer_scroll_right}};
    for (const named_bit& s : scrolls) {
        if (name == substring(s.name)) {
            button = s.bit;
            return true;
        }
    }
    // Seven or eight characters leave one or two digits after "button", so the sum below stays
    // under 100 and cannot overflow.
    if (!name.starts_with("button") || name.size() < 7 || name.size() > 8)
        return false;
    int32_t n = 0;
    for (const char* p = name.begin + 6; p < name.end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + (*p - '0');
    }
    if (n < 1 || n > 16 || (name.size() == 8 && name[6] == '0'))
        return false;
    button = n;
    return true;
}

// Four or more clicks fall back to the single-click class, so a fast series of clicks still finds
// a binding.
int32_t click_class(int32_t clicks) {
    return clicks == 2 ? 2 : clicks == 3 ? 3 : 1;
}

void store_xy(value_object& args, double x, double y) {
    if (g_set_xy) {
        g_set_xy(args, x, y);
        return;
    }
    // One flag for the whole process: the error appears once, however many events follow.
    static bool logged = false;
    if (!logged) {
        logged = true;
        log_line() << "error: no command_args_set_xy installed; pointer positions are not scaled";
    }
    args["x"] = value::construct_double(x);
    args["y"] = value::construct_double(y);
}

} // namespace

void set_command_args_set_xy_function(command_args_set_xy_function function) {
    g_set_xy = function;
}

// Works on a local copy, so a refused binding leaves `out` untouched. The command texts point into
// `strings` and live no longer than its contents.
bool parse_pointer_binding(const value& binding, pointer_binding& out, arena& strings) {
    if (!binding.is_object())
        return false;
    pointer_binding result;
    substring button;
    if (!binding.get_string("button", button) || !button_from_name(button, result.button))
        return false;
    // A missing count is no error: the field stays 0, which find takes as any click count.
    binding.get_int("count", result.count);
    // Anything but an array counts as no modifiers, but inside an array one unknown name or
    // non-string element refuses the whole binding.
    if (const value* modifiers = binding.find_key("modifiers");
        modifiers && modifiers->is_array()) {
        for (const value& m : modifiers->as_array()) {
            if (!m.is_string())
                return false;
            bool known = false;
            for (const named_bit& n : modifier_names) {
                if (m.str() == substring(n.name)) {
                    result.modifiers |= n.bit;
                    known = true;
                }
            }
            if (!known)
                return false;
        }
    }
    result.command = binding_command_text(binding, "command", "args", true, strings);
    result.press_command =
        binding_command_text(binding, "press_command", "press_args", true, strings);
    out = result;
    return true;
}

void pointer_binding_set::load(const value& array) {
    if (!array.is_array())
        return;
    // The bindings point into the arena, so both are emptied together. Pointers got earlier from
    // find, and the texts behind them, end here.
    m_bindings.clear();
    m_arena.clear();
    for (const value& element : array.as_array()) {
        pointer_binding binding;
        if (parse_pointer_binding(element, binding, m_arena)) {
            m_bindings.push_back(binding);
        } else {
            // A refused element is logged and skipped; the rest still load.
            std::ostringstream text;
            element.print(text);
            log_line() << "Unable to parse binding " << text.str();
        }
    }
}

const pointer_binding* pointer_binding_set::find(int32_t button, int32_t click_class,
                                                 int32_t modifiers) const {
    int32_t own = button > 0 ? int32_t{1} << ((button - 1) & 31) : 0;
    for (size_t i = m_bindings.size(); i-- > 0;) {
        const pointer_binding& b = m_bindings[i];
        // Modifiers must match exactly, not merely be included. For button 2 bound with "button1"
        // the binding holds 1; an event with both buttons held has 3, and without button 2's own
        // bit (2) both sides are 1.
        if (b.button == button && (b.count == click_class || b.count <= 0) &&
            (b.modifiers & ~own) == (modifiers & ~own))
            return &b;
    }
    return nullptr;
}

bool pointer_binding_dispatcher::on_event(const px_event& event, const char*& command,
                                          int32_t& repeat) {
    if (!m_bindings)
        return false;
    if (event.type == px_event_button)
        return on_button(event, command, repeat);
    if (event.type == px_event_wheel)
        return on_wheel(event, command, repeat);
    return false;
}

bool pointer_binding_dispatcher::on_button(const px_event& event, const char*& command,
                                           int32_t& repeat) {
    // Any button event drops a partly collected wheel step, so it cannot complete after a click.
    m_scroll_x = 0;
    m_scroll_y = 0;
    const pointer_binding* binding = nullptr;
    const char* bound = nullptr;
    if (event.clicks != 0) {
        // Stored before the lookup, so a press with no press command still lets its release run
        // one.
        m_pressed_button = event.button;
        m_press_clicks = event.clicks;
        m_press_position = event.position;
        binding = m_bindings->find(event.button, click_class(event.clicks), event.modifiers);
        bound = binding ? binding->press_command : nullptr;
    } else {
        // With button 1 pressed and then button 2, the release of button 1 runs nothing.
        if (event.button != m_pressed_button)
            return false;
        // A release carries 0 clicks, so the count kept from the press picks the class; the
        // modifiers are those held at the release.
        binding = m_bindings->find(event.button, click_class(m_press_clicks), event.modifiers);
        bound = binding ? binding->command : nullptr;
    }
    if (!bound)
        return false;

    substring name;
    value args;
    if (!parse_command_string(bound, name, args)) {
        log_line() << "Unable to parse command: " << bound;
        return false; // nothing runs: the previous command text must not be reused
    }
    // A command without arguments gets an empty object, to have a place for "event".
    if (args.is_null())
        args = value::construct_empty(value_kind::object);
    if (!args.is_object())
        return false;
    value_object event_args;
    store_xy(event_args, event.position.x, event.position.y);
    event_args["button"] = value::construct_int(event.button);
    // Replaces an "event" argument that the binding itself may carry.
    args.as_object()["event"] = value::construct_object_move(std::move(event_args));
    format_command_string(name, args, m_command_text);
    command = m_command_text.c_str();
    repeat = 1;
    return true;
}

bool pointer_binding_dispatcher::on_wheel(const px_event& event, const char*& command,
                                          int32_t& repeat) {
    // Non-finite movement is ignored: it would never turn into a countable number of steps.
    if (std::isfinite(event.notches_x))
        m_scroll_x += event.notches_x;
    if (std::isfinite(event.notches_y))
        m_scroll_y += event.notches_y;
    // Two finite movements can still add up to infinity, and taking whole steps off that would
    // leave NaN in the sum for good.
    if (!std::isfinite(m_scroll_x))
        m_scroll_x = 0;
    if (!std::isfinite(m_scroll_y))
        m_scroll_y = 0;

    int32_t direction = 0;
    float* axis = nullptr;
    // One event runs one direction. With 1.5 across and 1.0 down, the down step runs and the 1.5
    // waits for the next wheel event.
    if (std::fabs(m_scroll_y) >= 1) {
        direction = m_scroll_y < 0 ? pointer_scroll_up : pointer_scroll_down;
        axis = &m_scroll_y;
    } else if (std::fabs(m_scroll_x) >= 1) {
        direction = m_scroll_x < 0 ? pointer_scroll_left : pointer_scroll_right;
        axis = &m_scroll_x;
    } else {
        return false;
    }
    // Whole steps are taken off at once (one at a time never ends for a float of 2^25 or more),
    // and at most max_wheel_steps of them run.
    float whole = std::trunc(*axis);
    *axis -= whole;
    // The bound is tested as a float because converting something like 1e30 to int32_t is
    // undefined. A sum of 2.5 gives 2 steps and leaves 0.5; steps beyond the bound are dropped,
    // not kept.
    float magnitude = std::fabs(whole);
    int32_t steps = magnitude >= static_cast<float>(max_wheel_steps)
                        ? max_wheel_steps
                        : static_cast<int32_t>(magnitude);
    // A wheel step replaces the last press, even when nothing is bound to it. Directions are
    // negative, so the release of a button held during the scroll no longer matches in on_button.
    m_pressed_button = direction;
    m_press_position = vec2{-1, -1};
    // The wheel always asks for class 1, so a wheel binding with a count of 2 is not found.
    const pointer_binding* binding = m_bindings->find(direction, 1, event.modifiers);
    if (!binding || !binding->command)
        return false;
    command = binding->command;
    repeat = steps;
    return true;
}

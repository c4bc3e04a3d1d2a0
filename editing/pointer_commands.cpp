/*
 * Turns the loosely typed arguments of the two mouse commands into plain values and passes them to
 * a pointer_command_host. drag_select goes through parse_drag_select_args and does nothing when
 * that refuses the arguments, while context_menu calls the host even without a usable point. Both
 * take the position from event_point, so they agree on what counts as one.
 */
#include "pointer_commands.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "value.h"

namespace {

bool member_bool(const value& args, const char* key) {
    bool b = false;
    return args.is_object() && args.get_bool(substring(key), b) && b;
}

// "x" and "y" of the "event" member, when both are finite numbers.
bool event_point(const value& args, double& x, double& y) {
    if (!args.is_object())
        return false;
    const value* event = args.find_key(substring("event"));
    if (!event || !event->is_object())
        return false;
    const value* vx = event->find_key(substring("x"));
    const value* vy = event->find_key(substring("y"));
    if (!vx || !vy || !vx->is_number() || !vy->is_number())
        return false;
    // Integers come from plugins and hand-written bindings.
    x = vx->is_integer() ? double(vx->as_int64()) : vx->as_double();
    y = vy->is_integer() ? double(vy->as_int64()) : vy->as_double();
    // x and y are already overwritten here, so after a false return their values mean nothing.
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    return true;
}

class drag_select_command final : public command {
public:
    explicit drag_select_command(pointer_command_host* host) : m_host(host) {}
    const char* name() const override { return "drag_select"; }
    void run(const value& args) override {
        drag_select_request request;
        if (parse_drag_select_args(args, request))
            m_host->run_drag_select(request);
    }

private:
    pointer_command_host* m_host;
};

class context_menu_command final : public command {
public:
    explicit context_menu_command(pointer_command_host* host) : m_host(host) {}
    const char* name() const override { return "context_menu"; }
    void run(const value& args) override {
        double x = 0, y = 0;
        bool has_point = event_point(args, x, y);
        // The host must check has_point before using x and y.
        m_host->run_context_menu(has_point, x, y);
    }

private:
    pointer_command_host* m_host;
};

} // namespace

bool parse_drag_select_args(const value& args, drag_select_request& out, double scale) {
    // Filled locally and copied to `out` only on success, so a refused press leaves the caller's
    // request untouched.
    drag_select_request r;
    r.additive = member_bool(args, "additive");
    r.subtractive = member_bool(args, "subtractive");
    r.extend = member_bool(args, "extend");
    if (r.additive && r.subtractive)
        return false;
    substring by;
    if (args.is_object() && args.get_string(substring("by"), by)) {
        if (by.empty() || by == substring("normal"))
            r.by = drag_select_by::normal;
        else if (by == substring("lines"))
            r.by = drag_select_by::lines;
        else if (by == substring("words"))
            r.by = drag_select_by::words;
        else if (by == substring("columns"))
            r.by = drag_select_by::columns;
        else
            return false;
    }
    if (r.by == drag_select_by::words || r.by == drag_select_by::columns)
        r.extend = false;
    double x = 0, y = 0;
    if (!event_point(args, x, y))
        return false;
    // event_point succeeded, so args is an object and its "event" is present and an object;
    // neither needs another check.
    const value* event = args.find_key(substring("event"));
    const value* button = event->find_key(substring("button"));
    double b = 0;
    if (button && button->is_number())
        b = button->is_integer() ? double(button->as_int64()) : button->as_double();
    // std::clamp would let NaN through, and converting NaN to an integer is undefined.
    if (!std::isfinite(b))
        b = 0;
    // Clamped before the cast because an out-of-range conversion is undefined: 1.9 gives 1, and
    // 3e9 gives 2147483647.
    r.button =
        static_cast<int32_t>(std::clamp(std::trunc(b), double(INT32_MIN), double(INT32_MAX)));
    const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    // The fraction is cut before scaling and again by the cast: 10.7 at scale 1.5 gives 10 * 1.5 =
    // 15, not 16. The clamp also catches a product that overflowed to infinity.
    r.x = static_cast<int32_t>(std::clamp(std::trunc(x) * s, -1e9, 1e9));
    r.y = static_cast<int32_t>(std::clamp(std::trunc(y) * s, -1e9, 1e9));
    out = r;
    return true;
}

// The command keeps the host pointer without owning it, so the host must outlive the command.
command* make_drag_select_command(pointer_command_host* host) {
    return new drag_select_command(host);
}

command* make_context_menu_command(pointer_command_host* host) {
    return new context_menu_command(host);
}

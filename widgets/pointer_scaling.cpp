/*
 * Converts pointer positions between event units and the layout units that commands see, dividing
 * on the way in and multiplying on the way out. A scale that is not positive counts as 1.
 */
#include "pointer_scaling.h"

#include <cmath>

#include "geometry.h"
#include "pointer_bindings.h"

void command_args_set_xy(value_object& args, double x, double y) {
    double s = ui_scale();
    // Written as a negation so that NaN is caught too.
    if (!(s > 0))
        s = 1;
    args["x"] = value::construct_double(x / s);
    args["y"] = value::construct_double(y / s);
}

namespace {

double current_ui_scale() {
    double s = ui_scale();
    return s > 0 ? s : 1;
}

bool read_real(const value_object& args, substring key, double& out) {
    double v = 0;
    if (!value_object_get_double(args, key, v) || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// Whether d truncated toward zero fits int32.
bool in_int32_range(double d) {
    // The bounds are open: -2147483648.9 still truncates to the smallest int32.
    return d > -2147483649.0 && d < 2147483648.0;
}

void read_scaled_int(const value_object& args, substring key, double s, int32_t& out) {
    const value* v = value_object_find(args, key);
    if (!v)
        return;
    double d = 0;
    if (v->is_integer())
        d = static_cast<double>(v->as_int64());
    else if (v->is_real())
        d = v->as_double();
    else
        return;
    if (!std::isfinite(d) || !in_int32_range(d))
        return;
    // Truncated before and after scaling: 10.7 at 1.5 becomes 10, then 15, not 16. Both range
    // checks come before their casts, as casting an out-of-range double is undefined.
    double scaled = static_cast<double>(static_cast<int32_t>(d)) * s;
    if (!in_int32_range(scaled))
        return;
    out = static_cast<int32_t>(scaled);
}

} // namespace

void command_args_get_xy_real(const value_object& args, double& x, double& y) {
    double s = current_ui_scale();
    if (read_real(args, "x", x))
        x *= s;
    if (read_real(args, "y", y))
        y *= s;
}

void command_args_get_xy(const value_object& args, int32_t& x, int32_t& y) {
    double s = current_ui_scale();
    read_scaled_int(args, "x", s, x);
    read_scaled_int(args, "y", s, y);
}

void install_command_args_function() {
    set_command_args_set_xy_function(command_args_set_xy);
}

#include "pointer_scaling.h"

#include "geometry.h"
#include "pointer_bindings.h"

void command_args_set_xy(value_object& args, double x, double y) {
    double s = ui_scale();
    if (!(s > 0))
        s = 1;
    args["x"] = value::construct_double(x / s);
    args["y"] = value::construct_double(y / s);
}

void install_command_args_function() {
    set_command_args_set_xy_function(command_args_set_xy);
}

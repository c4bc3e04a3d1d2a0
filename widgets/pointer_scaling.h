#pragma once
// Pointer positions in command arguments: commands get the position in layout units, the event's
// position divided by the global UI scale.

#include "value.h"

// Stores the reals "x" = x / s and "y" = y / s, s being the UI scale.
void command_args_set_xy(value_object& args, double x, double y);
// Installs command_args_set_xy for the foundation's mouse bindings. Once, at start-up.
void install_command_args_function();

#pragma once
// Pointer positions in command arguments: commands get the position in layout units, the event's
// position divided by the global UI scale.

#include <cstdint>

#include "value.h"

// Stores the reals "x" = x / s and "y" = y / s, s being the UI scale.
void command_args_set_xy(value_object& args, double x, double y);
// Reads "x" and "y" as reals (an integer member converted) and multiplies each by the UI scale.
// A member that is missing, not a number, or not finite leaves its output unchanged.
void command_args_get_xy_real(const value_object& args, double& x, double& y);
// Reads "x" and "y" as int32 (a real truncated toward zero) and multiplies each by the UI scale,
// truncating toward zero. The numbers come from plugins: a member that is missing, not finite, or
// outside int32 before or after scaling leaves its output unchanged.
void command_args_get_xy(const value_object& args, int32_t& x, int32_t& y);
// Installs command_args_set_xy for the foundation's mouse bindings. Once, at start-up.
void install_command_args_function();

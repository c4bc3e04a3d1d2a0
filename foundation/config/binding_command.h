#pragma once
// The command string of a binding or menu item: the string member `name_key`, then, when the
// member `args_key` is present, a blank and its compact JSON. Copied NUL-terminated into
// `strings`. With `require_name`, a missing, non-string or empty name gives null; without, the
// name counts as empty (so an item with arguments but no command starts with a blank).

#include "arena.h"
#include "substring.h"

class value;

const char* binding_command_text(const value& object, substring name_key, substring args_key,
                                 bool require_name, arena& strings);

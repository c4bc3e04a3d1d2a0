#pragma once
// The names of key codes ("f12", "keypad_enter", "comma") belong to the toolkit. The foundation's
// key-binding reader and its diagnostics reach them through two functions that the toolkit
// installs at start-up (install_key_name_functions in toolkit/key_names.h); tests may install
// their own. Until something is installed, every lookup logs an error and finds nothing.
//
// Thread-safety: install before any reader runs; lookups may then come from any thread.

#include <cstdint>

#include "substring.h"

// The key code a binding file's key name stands for, or 0 (see key_code_from_name).
using key_code_from_name_function = int32_t (*)(substring name);
// The text name of a key code; may write into the buffer and return it (see key_code_name).
using key_code_name_function = const char* (*)(int32_t code, char (&buffer)[5]);

// Installs both functions; nulls remove them.
// Filled by every program's wiring (app/program_wiring.h).
void set_key_code_name_functions(key_code_from_name_function from_name,
                                 key_code_name_function name);

// The installed functions' answers; without an installation an error line is logged and the
// answer is 0 / "unknown".
int32_t lookup_key_code(substring name);
const char* lookup_key_code_name(int32_t code, char (&buffer)[5]);

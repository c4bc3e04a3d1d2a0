#pragma once
// Two process-wide switches a plugin turns on to watch input: the key and mouse binding matchers
// write "command: " lines when log_commands_enabled is set, and "key evt: " / "chr evt: " lines
// when log_input_enabled is set. Both start false. UI thread only.

extern bool log_commands_enabled;
extern bool log_input_enabled;

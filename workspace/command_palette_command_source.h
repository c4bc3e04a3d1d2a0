#pragma once
// command_palette_command_source: something that adds entries of its own to the command palette's
// list (the window, which asks its add-ons in order, and each add-on). UI thread only.

#include <vector>

#include "substring.h"

class arena;

// One palette entry: what the list shows and the command string it runs. Both texts live in the
// arena handed to list_commands.
struct command_palette_entry {
    substring caption;
    substring command;
};

class command_palette_command_source {
public:
    virtual ~command_palette_command_source() = default;
    // Appends this source's entries, their texts copied into `texts`.
    virtual void list_commands(std::vector<command_palette_entry>& /*entries*/, arena& /*texts*/) {}
};

#pragma once
// Resource name variants: configuration files that packages merge (settings, key and mouse
// bindings, menus) are looked up by a bare file name N = B + "." + E. Every package may hold a
// copy, and a package may add a platform variant named B + " (Linux)." + E, layered directly
// above its plain copy. find_resource_variants lists every copy in layering order, later entries
// overriding earlier ones: packages in listing order, within one folder the plain file first.
// Without keep_user_files the user's package contributes only "Packages/User/" + N.

#include <vector>

#include "file_system.h"
#include "substring.h"

class arena;
class resource_loader;

// The platform's name in variant file names and menu items.
constexpr const char* platform_name = "Linux";

// Appends the variants of `name` to `out` (normally empty), strings in `paths`. A name without an
// extension, or with an empty one, finds nothing.
void find_resource_variants(resource_loader& loader, substring name, bool keep_user_files,
                            std::vector<file_info>& out, arena& paths);

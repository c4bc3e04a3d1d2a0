#pragma once
// The text of a window's title: what the file is, whether it has unsaved changes, its project and
// the application's name. Built as UTF-8 and always valid UTF-8, whatever bytes the file name
// holds, since the windowing system refuses anything else.

#include <cstdint>
#include <string>

#include "substring.h"

// Title flags.
enum : int32_t {
    px_title_dirty = 1,     // " •" after the name
    px_title_full_path = 8, // the full path in place of the name (when there is a path)
};

// "<name or path>[ •][ (<project>)] - Lumarin Text": the name (or, with px_title_full_path, the
// path unless it is empty); the dirty marker only after a non-empty name; the project in
// parentheses after a name or alone; " - " and the application's name after anything before it.
// An empty project counts as none. Bytes that are not UTF-8 become U+FFFD, one per maximal
// ill-formed subpart.
std::string px_window_title_text(substring name, substring path, int32_t flags, substring project);

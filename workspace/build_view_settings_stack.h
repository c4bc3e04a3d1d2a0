#pragma once
// build_view_settings_stack: the layers a text view of a sheet reads its settings through. From
// the lowest to the highest: "Base File", "Preferences", the window's project layer, the settings
// file named after the syntax, the window's distraction-free layer, and the view's own layer
// (which holds "syntax"). A change to any layer below reaches the view, since each is a parent.
//
// UI thread only.

#include <string>

#include "ref_counted.h"
#include "substring.h"

class settings;
class settings_loader;

// The plain-text syntax a view has until something better is known.
inline constexpr const char* plain_text_syntax_path = "Packages/Text/Plain text.tmLanguage";

// Replaces every parent of `view_layer` by the stack for `syntax_path` and sets "syntax" in it.
// `project` and `distraction_free` may be null (a sheet outside a window). No notification.
void build_view_settings_stack(settings& view_layer, substring syntax_path, settings_loader& loader,
                               const SP<settings>& project, const SP<settings>& distraction_free);

/*
 * Rebuilds a view's parent list from the lowest layer to the highest, so that a parent added later
 * wins over one added earlier, and then records the syntax path in the view's own layer.
 */
#include "build_view_settings_stack.h"

#include <string>

#include "path.h"
#include "settings.h"
#include "settings_loader.h"
#include "syntax_finder.h"
#include "value.h"

void build_view_settings_stack(settings& view_layer, substring syntax_path, settings_loader& loader,
                               const SP<settings>& project, const SP<settings>& distraction_free) {
    // Clearing first makes a repeated call, as on a change of syntax, replace the old stack
    // instead of piling a second one on it.
    view_layer.remove_all_parents();
    view_layer.add_parent(loader.load_settings_sync("Base File.lumarin-settings"));
    view_layer.add_parent(loader.load_settings_sync("Preferences.lumarin-settings"));
    if (project)
        view_layer.add_parent(project);
    std::string syntax_file = syntax_settings_file_name(syntax_path);
    if (!syntax_file.empty())
        view_layer.add_parent(loader.load_settings_sync(syntax_file));
    if (distraction_free)
        view_layer.add_parent(distraction_free);
    view_layer.set("syntax", value::construct_from_string(syntax_path.to_string()));
}

/*
 * Touches every accessor once so that the objects exist before the program relies on them, and
 * returns a list of what came back. Class records are listed first, in two runs joined by the same
 * lambda; the remaining entries have no record, just a name and, where there is one, an address.
 * The list is built afresh on each call, while the objects behind it stay the same. Position in
 * the list matters, because the tests read entries by index.
 */
#include "static_registrations.h"

#include <time.h>

#include "about_window.h"
#include "atom_table.h"
#include "button_control.h"
#include "class_info.h"
#include "dialog_panel_control.h"
#include "filter_label_control.h"
#include "grid_layout_control.h"
#include "icon_button_panel.h"
#include "label_control.h"
#include "layout_containers.h"
#include "minimap_control.h"
#include "progress_bar_control.h"
#include "scroll_area_control.h"
#include "scroll_bar_control.h"
#include "sheet_tab_header_control.h"
#include "tab_control.h"
#include "table_control.h"
#include "tabset_control.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_folds.h"
#include "text_gamma.h"
#include "themed_control.h"
#include "title_bar_control.h"
#include "tree_control.h"
#include "work_queue.h"

int64_t performance_counter_frequency() {
    // The lambda runs on the first call alone, and the language guards that initialisation against
    // concurrent callers. A fallback of 1 would be kept for the process too.
    static const int64_t frequency = [] {
        timespec resolution{};
        // The call only probes whether the clock can be read. The resolution it fills in is not
        // used, since timespec counts nanoseconds however coarse the clock's steps are.
        if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0)
            return int64_t{1};
        return int64_t{1000000000};
    }();
    return frequency;
}

std::vector<static_registration> run_static_registrations() {
    std::vector<static_registration> out;
    // The label comes from the record's own name, which can differ from the C++ type:
    // dozudev_minimap_control is listed as "minimap_control".
    auto record = [&out](const class_info* info) { out.push_back({info->name, info, info}); };
    // The control classes, in the order of their table (those this program has).
    for (const class_info* info : {
             // Braced lists are evaluated left to right, so the accessors run in the order written
             // and each class keeps its place in the result: tree_control, tenth here, lands at
             // index 9.
             grid_layout_control::record(),
             sheet_tab_header_control::record(),
             sheet_tab_control::record(),
             dozudev_minimap_control::static_class_info(),
             about_window::record(),
             fold_button_control::static_class_info(),
             filter_label_control::record(),
             disclosure_button_control::record(),
             tree_row::record(),
             tree_control::record(),
             title_bar_control::record(),
             themed_grid_container_control::record(),
             tab_close_button::record(),
             progress_bar_control::record(),
             icon_button_panel::record(),
             puck_control::record(),
             scroll_track_control::record(),
             scroll_bar_control::record(),
             scroll_corner_control::record(),
         })
        record(info);
    // The records built early through their own accessors.
    for (const class_info* info : {
             dialog_panel_control::static_class_info(),
             dozudev_text_control::static_class_info(),
             control_class_info(),
             themed_control::record(),
             label_control::record(),
             themed_container_control::record(),
             scroll_area_control::record(),
             table_row::record(),
             table_control::record(),
             button_control::record(),
             tabset_control::record(),
             tab_control::record(),
         })
        record(info);
    // The property-list keys: the process-wide table interns them on its first use.
    out.push_back({"global_atom_table", &global_atom_table()});
    out.push_back({"startup_keys", &startup_keys()});
    // The process-wide objects this program has as such.
    out.push_back({"ui_work_queue", &ui_work_queue});
    // The computed constants.
    out.push_back({"text_gamma", &text_gamma()});
    // A number has no address to list, so the object is null and the entry only marks the place in
    // the order.
    out.push_back({"performance_counter_frequency", nullptr});
    performance_counter_frequency();
    return out;
}

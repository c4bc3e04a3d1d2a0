#pragma once
// overlay_state: what a filtering overlay (the quick panel, the command palette, goto anything,
// the Switch Project dialog) keeps between uses: the size its filter window had, the query of the
// last choice and which item was chosen for which query. Saved inside session and window-state
// objects under a key of the owner's choosing.

#include <string>

#include "filter_history.h"
#include "substring.h"
#include "value.h"

struct overlay_state {
    // {query, chosen item text}, most recent first, at most 128.
    filter_history history;
    // The size of the filter window that last laid itself out with this state; 0 when unknown.
    double width = 0.0;
    double height = 0.0;
    std::string last_filter;

    // Empty history, size 0, empty last_filter.
    void reset();

    // The object {"width": real, "height": real, "last_filter": string,
    //             "selected_items": [[query, text], ...]}, always with all four keys.
    value to_value() const;
    // Resets, then takes from an object "width" and "height" when they are numbers, "last_filter"
    // when it is a string and "selected_items" when every member is an array of exactly two
    // strings (of a longer list the first 128, the most recent, are kept). True only when width,
    // height and the selected items were all read: a false result means the saved state was
    // incomplete, and whatever could not be read is left reset.
    bool from_value(const value& v);
};

// Stores the state's object under `key`, replacing any member of that name.
void value_object_set_overlay_state(value_object& object, substring key,
                                    const overlay_state& state);
// Reads the member `key` into `state` as from_value does (a missing member resets the state).
bool value_object_get_overlay_state(const value_object& object, substring key,
                                    overlay_state& state);

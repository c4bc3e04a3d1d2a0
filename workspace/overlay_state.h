#pragma once
// overlay_state: what a filtering overlay (the command palette, goto-anything and the like) keeps
// between sessions: its size, the last filter text and the items that were selected. Saved inside
// session and window-state objects under a key of the caller's choosing.

#include <string>
#include <utility>
#include <vector>

#include "substring.h"
#include "value.h"

struct overlay_state {
    double width = 0.0;
    double height = 0.0;
    std::string last_filter;
    // Each item as the overlay identifies it: a pair of strings.
    std::vector<std::pair<std::string, std::string>> selected_items;

    // The object {"width": real, "height": real, "last_filter": string,
    //             "selected_items": [[string, string], ...]}.
    value to_value() const;
    // Fills the fields present in the object `v` with the right kinds (width and height also from
    // integers); other fields keep their values. The selected items are replaced by the pairs read
    // up to the first one of the wrong shape. False when `v` is not an object.
    bool read(const value& v);

    friend bool operator==(const overlay_state&, const overlay_state&) = default;
};

// Stores the state's object under `key`, replacing any member of that name. Always true.
bool value_object_set_overlay_state(value_object& object, substring key,
                                    const overlay_state& state);
// Reads the object member `key` into `state`; false, with `state` untouched, when the member is
// missing or not an object.
bool value_object_get_overlay_state(const value_object& object, substring key,
                                    overlay_state& state);

/*
 * Converts an overlay's remembered size, query and choices to a value object and back. Reading
 * begins with a reset and then takes over each usable member by itself, so damaged input yields
 * defaults rather than leftovers. The two free functions apply the same conversion to a member of
 * a larger object.
 */
#include "overlay_state.h"

#include <vector>

void overlay_state::reset() {
    history = filter_history();
    width = 0.0;
    height = 0.0;
    last_filter.clear();
}

value overlay_state::to_value() const {
    value_object members;
    value_object_set_double(members, "width", width);
    value_object_set_double(members, "height", height);
    value_object_set_string(members, "last_filter", last_filter);
    value items = history.to_value();
    // The history produces an object of its own; its list is lifted out so that it sits beside the
    // other members, which is also the shape from_value hands back to the history.
    if (const value* list = items.find_key("selected_items"))
        value_object_set_value(members, "selected_items", *list);
    return value::construct_object_move(std::move(members));
}

namespace {

// On failure out is not written, so the caller's reset value of 0 survives. Integers are accepted
// because JSON may say 20 where a real is meant.
bool overlay_state_number(const value& v, const char* key, double& out) {
    const value* member = v.find_key(key);
    if (!member)
        return false;
    if (member->is_real())
        out = member->as_double();
    else if (member->is_integer())
        out = static_cast<double>(member->as_int64());
    else
        return false;
    return true;
}

// All or nothing: one bad pair rejects the list, while an empty array passes and counts as read.
bool overlay_state_pairs_valid(const value& list) {
    if (!list.is_array())
        return false;
    for (const value& item : list.as_array()) {
        if (!item.is_array())
            return false;
        const std::vector<value>& pair = item.as_array();
        if (pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return false;
    }
    return true;
}

} // namespace

bool overlay_state::from_value(const value& v) {
    reset();
    if (!v.is_object())
        return false;
    bool has_width = overlay_state_number(v, "width", width);
    bool has_height = overlay_state_number(v, "height", height);
    // Its absence or wrong type does not affect the result, unlike the other three members.
    if (const value* filter = v.find_key("last_filter"); filter && filter->is_string())
        last_filter = filter->as_string();
    const value* items = v.find_key("selected_items");
    bool has_items = items && overlay_state_pairs_valid(*items);
    // The history gets the whole object and finds its list there, so the list is checked
    // beforehand.
    if (has_items)
        history.load(v);
    return has_width && has_height && has_items;
}

void value_object_set_overlay_state(value_object& object, substring key,
                                    const overlay_state& state) {
    value_object_set_value_move(object, key, state.to_value());
}

bool value_object_get_overlay_state(const value_object& object, substring key,
                                    overlay_state& state) {
    const value* member = value_object_find(object, key);
    if (!member) {
        state.reset();
        return false;
    }
    return state.from_value(*member);
}

#include "overlay_state.h"

value overlay_state::to_value() const {
    value_object members;
    value_object_set_double(members, "width", width);
    value_object_set_double(members, "height", height);
    value_object_set_string(members, "last_filter", last_filter);
    std::vector<value> items;
    items.reserve(selected_items.size());
    for (const auto& [first, second] : selected_items)
        items.push_back(value::from_string_list({first, second}));
    value_object_set_value_move(members, "selected_items",
                                value::construct_array_move(std::move(items)));
    return value::construct_object_move(std::move(members));
}

bool overlay_state::read(const value& v) {
    if (!v.is_object())
        return false;
    const value_object& members = v.as_object();
    value_object_get_double(members, "width", width);
    value_object_get_double(members, "height", height);
    v.get_string_copy("last_filter", last_filter);
    if (const value* items = v.find_key("selected_items"))
        items->get_string_pair_list(selected_items); // what converted is used either way
    return true;
}

bool value_object_set_overlay_state(value_object& object, substring key,
                                    const overlay_state& state) {
    return value_object_set_value_move(object, key, state.to_value());
}

bool value_object_get_overlay_state(const value_object& object, substring key,
                                    overlay_state& state) {
    const value* member = value_object_find(object, key);
    if (!member || !member->is_object())
        return false;
    return state.read(*member);
}

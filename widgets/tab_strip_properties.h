#pragma once

// The themed properties of a strip of tabs, shared by the tab set and the controls that forward
// them to one.

#include <memory>

#include "class_info.h"
#include "property_impl.h"

template <typename Self> void add_tab_strip_properties(property_table& properties) {
    properties.add(std::make_unique<property_impl<Self, double>>("tab_width", &Self::tab_width,
                                                                 &Self::set_tab_width, 180.0));
    properties.add(std::make_unique<property_impl<Self, double>>(
        "tab_min_width", &Self::tab_min_width, &Self::set_tab_min_width, 48.0));
    properties.add(std::make_unique<property_impl<Self, double>>("tab_height", &Self::tab_height,
                                                                 &Self::set_tab_height, 35.0));
    properties.add(std::make_unique<property_impl<Self, double>>("tab_overlap", &Self::tab_overlap,
                                                                 &Self::set_tab_overlap, 17.0));
    properties.add(std::make_unique<property_impl<Self, bool>>(
        "mouse_wheel_switch", &Self::mouse_wheel_switch, &Self::set_mouse_wheel_switch, false));
}

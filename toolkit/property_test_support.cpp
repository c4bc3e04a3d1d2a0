/*
 * Builds the class record of property_test_control, with table entries that tie each name to the
 * control's own getter, setter and default. The record is made on the first call and the same
 * address is returned from then on, so lookups and resets work on one shared table.
 */
#include "property_test_support.h"

#include "property_impl.h"

const class_info* property_test_control::record() {
    // A function-local static is initialised once, even with concurrent first calls, and the base
    // and font records are asked for only when this one is needed.
    static const class_info r = [] {
        using self = property_test_control;
        class_info info{"property_test_control", control_class_info(), property_table::create()};
        property_table& t = *info.properties;
        // The default repeats the initialiser of m_count. If one changes without the other, a
        // fresh control no longer counts as default.
        t.add(std::make_unique<property_impl<self, int32_t>>("count", &self::count,
                                                             &self::set_count, 3));
        t.add(std::make_unique<property_impl<self, uint32_t>>("flags", &self::flags,
                                                              &self::set_flags, 0u));
        // A double property with an integer default.
        t.add(std::make_unique<property_impl<self, double, int32_t>>("weight", &self::weight,
                                                                     &self::set_weight, 2));
        t.add(std::make_unique<property_impl<self, float>>("alpha", &self::alpha, &self::set_alpha,
                                                           1.0f));
        t.add(std::make_unique<property_impl<self, bool>>("enabled", &self::enabled,
                                                          &self::set_enabled, true));
        t.add(std::make_unique<property_impl<self, std::string>>("title", &self::title,
                                                                 &self::set_title, std::string()));
        t.add(std::make_unique<property_impl<self, color_property>>("color", &self::tint,
                                                                    &self::set_tint, 0xffffffffu));
        t.add(std::make_unique<property_impl<self, vec2>>("offset", &self::offset,
                                                          &self::set_offset, vec2{}));
        t.add(std::make_unique<property_impl<self, rect>>("margin", &self::margin,
                                                          &self::set_margin, rect{}));
        // No default is passed: the alias never resets, so the shared colour is reset through
        // "color" alone.
        t.add(std::make_unique<property_alias_impl<self, color_property>>("colour", &self::tint,
                                                                          &self::set_tint));
        // font() serves as both the reading and the writing accessor, since it returns the mutable
        // member itself. The added entries point at the font class's own properties, which must
        // therefore outlive this table.
        add_compound_properties<self, font_descriptor>("font", &self::font, &self::font,
                                                       font_descriptor::get_class_info(), t);
        return info;
    }();
    return &r;
}

#pragma once
// The property kinds that classes register in their tables (class_info.h):
//   property_impl<Owner, T>            a getter and a setter of the owner, with a class default;
//   property_alias_impl<Owner, T>      reads and writes like one, but is always "default" and never
//                                      reset (a second name for another property);
//   compound_property_impl<Owner, Sub> one property of a sub-object, named "member.property".
// Setters are the owner's own functions: they compare, store and do what a change needs; a
// property never touches fields. Values are converted per type by property_type<T>: a value of
// another kind, or a number outside the type's range (NaN and infinities included), is refused.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "class_info.h"
#include "control.h"
#include "value_conversions.h"

template <class T> struct property_type;

// An integer value converted to the type (wrapping, as a 64-bit integer narrows), or a finite real
// whose truncation lies in the type's range.
template <class Int> struct integer_property_type {
    static value to_value(Int v) { return value::construct_int(v); }
    static bool from_value(const value& v, Int& out) {
        if (v.is_integer()) {
            out = static_cast<Int>(v.as_int64());
            return true;
        }
        if (!v.is_real() || !std::isfinite(v.as_double()))
            return false;
        double t = std::trunc(v.as_double());
        if (t < static_cast<double>(std::numeric_limits<Int>::min()) ||
            t > static_cast<double>(std::numeric_limits<Int>::max()))
            return false;
        out = static_cast<Int>(t);
        return true;
    }
    static bool equal(Int a, Int b) { return a == b; }
};
template <> struct property_type<int32_t> : integer_property_type<int32_t> {};
template <> struct property_type<uint32_t> : integer_property_type<uint32_t> {};

template <> struct property_type<double> {
    static value to_value(double v) { return value::construct_double(v); }
    static bool from_value(const value& v, double& out) {
        if (v.is_integer()) {
            out = static_cast<double>(v.as_int64());
            return true;
        }
        if (!v.is_real())
            return false;
        out = v.as_double();
        return true;
    }
    static bool equal(double a, double b) { return a == b; }
};

template <> struct property_type<float> {
    static value to_value(float v) { return value::construct_double(v); }
    static bool from_value(const value& v, float& out) {
        if (v.is_integer()) {
            out = static_cast<float>(v.as_int64());
            return true;
        }
        if (!v.is_real())
            return false;
        out = static_cast<float>(v.as_double());
        return true;
    }
    static bool equal(float a, float b) { return a == b; }
};

template <> struct property_type<bool> {
    static value to_value(bool v) { return value::construct_from_bool(v); }
    static bool from_value(const value& v, bool& out) {
        if (!v.is_bool())
            return false;
        out = v.as_bool();
        return true;
    }
    static bool equal(bool a, bool b) { return a == b; }
};

template <> struct property_type<std::string> {
    static value to_value(const std::string& v) { return string_to_value(v); }
    static bool from_value(const value& v, std::string& out) {
        if (!v.is_string())
            return false;
        out = v.as_string();
        return true;
    }
    static bool equal(const std::string& a, const std::string& b) { return a == b; }
};

// `color` is uint32_t: colour properties use this tag type.
struct color_property {};
template <> struct property_type<color_property> {
    using stored = color;
    static value to_value(color v) { return color_to_value(v); }
    static bool from_value(const value& v, color& out) { return color_from_value(v, out); }
    static bool equal(color a, color b) { return a == b; }
};

template <> struct property_type<vec2> {
    static value to_value(vec2 v) { return vec2_to_value(v); }
    static bool from_value(const value& v, vec2& out) { return vec2_from_value(v, out); }
    static bool equal(vec2 a, vec2 b) { return a == b; }
};

template <> struct property_type<rect> {
    static value to_value(const rect& v) { return rect_to_value(v); }
    static bool from_value(const value& v, rect& out) { return rect_from_value(v, out); }
    static bool equal(const rect& a, const rect& b) { return a == b; }
};

// The stored type of a property type (the colour tag stores a `color`).
template <class T> struct property_storage { using type = T; };
template <> struct property_storage<color_property> { using type = color; };

// Owners of control classes arrive as control*; sub-objects as themselves.
template <class Owner> Owner* property_owner(void* p) {
    if constexpr (std::is_base_of_v<control, Owner>) {
        return static_cast<Owner*>(static_cast<control*>(p));
    } else {
        return static_cast<Owner*>(p);
    }
}

template <class Owner, class T, class D = typename property_storage<T>::type>
class property_impl : public property {
public:
    using stored = typename property_storage<T>::type;
    using getter = stored (Owner::*)() const;
    using setter = void (Owner::*)(stored);

    property_impl(const char* name, getter get, setter set, D default_value)
        : m_name(name), m_get(get), m_set(set), m_default(default_value) {}

    const char* name() const override { return m_name; }
    value get(void* owner) const override {
        return property_type<T>::to_value((property_owner<Owner>(owner)->*m_get)());
    }
    void set(void* owner, const value& v) const override {
        stored x{};
        if (property_type<T>::from_value(v, x))
            (property_owner<Owner>(owner)->*m_set)(x);
    }
    bool is_default(void* owner) const override {
        return property_type<T>::equal((property_owner<Owner>(owner)->*m_get)(),
                                       static_cast<stored>(m_default));
    }
    void reset(void* owner) const override {
        (property_owner<Owner>(owner)->*m_set)(static_cast<stored>(m_default));
    }

private:
    const char* m_name;
    getter m_get;
    setter m_set;
    D m_default;
};

template <class Owner, class T> class property_alias_impl : public property_impl<Owner, T> {
public:
    using base = property_impl<Owner, T>;
    property_alias_impl(const char* name, typename base::getter get, typename base::setter set)
        : base(name, get, set, typename base::stored{}) {}
    bool is_default(void*) const override { return true; }
    void reset(void*) const override {}
};

template <class Owner, class Sub> class compound_property_impl : public property {
public:
    using accessor = Sub* (Owner::*)();

    compound_property_impl(const char* member, accessor get, accessor write, const property* sub)
        : m_name(std::string(member) + "." + sub->name()), m_get(get), m_write(write), m_sub(sub) {}

    const char* name() const override { return m_name.c_str(); }
    value get(void* owner) const override { return m_sub->get(sub_of(owner, m_get)); }
    void set(void* owner, const value& v) const override {
        if (m_sub->get(sub_of(owner, m_get)) == v)
            return;
        m_sub->set(sub_of(owner, m_write), v);
    }
    bool is_default(void* owner) const override { return m_sub->is_default(sub_of(owner, m_get)); }
    void reset(void* owner) const override {
        if (m_sub->is_default(sub_of(owner, m_get)))
            return;
        m_sub->reset(sub_of(owner, m_write));
    }

private:
    static void* sub_of(void* owner, accessor a) { return (property_owner<Owner>(owner)->*a)(); }

    std::string m_name;
    accessor m_get;
    accessor m_write;
    const property* m_sub;
};

// Adds "member.name" for every property of the sub-object's table, in table order.
template <class Owner, class Sub>
void add_compound_properties(const char* member, Sub* (Owner::*get)(), Sub* (Owner::*write)(),
                             const class_info* sub_class, property_table& table) {
    for (const property* p : sub_class->properties->properties())
        table.add(std::make_unique<compound_property_impl<Owner, Sub>>(member, get, write, p));
}

#pragma once
// Class records and properties: every control class (and the sub-objects themes reach into, such
// as a label's font) describes itself with a class_info: its name, its base's record, and a table
// of named, typed properties. Themes style controls through these tables alone: a property is
// looked up by name along the class chain, set from a `value`, reset to its class default, and
// animated.
//
// Records are built once (thread-safe statics) and then only read, from any thread. Properties
// are read and written on the UI thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "substring.h"
#include "value.h"

class property_table;

// A named, typed attribute of an owner object. The owner is passed untyped: for properties of a
// control class it is the control (as control*), for a sub-object's class the sub-object itself.
class property {
public:
    virtual ~property() = default;
    // NUL-terminated; lives as long as the property.
    virtual const char* name() const = 0;
    virtual value get(void* owner) const = 0;
    // A value of a kind the property does not accept, or out of its range, is ignored.
    virtual void set(void* owner, const value& v) const = 0;
    virtual bool is_default(void* owner) const = 0;
    // Sets the default through the owner's setter (always, even when it already holds it).
    virtual void reset(void* owner) const = 0;
};

// Named properties by open addressing (MurmurHash2, seed 7, triangular probing), doubling when
// more than three quarters would be in use. Owns its properties; keeps their insertion order.
class property_table {
public:
    static std::unique_ptr<property_table> create() { return std::make_unique<property_table>(); }

    // Enters the property under its name; an entry of the same name takes the new property.
    void add(std::unique_ptr<property> p);
    const property* find(substring name) const;
    // Every property, in the order first added.
    const std::vector<const property*>& properties() const { return m_order; }
    void grow();

private:
    struct entry {
        substring key;
        property* value = nullptr;
    };
    std::vector<entry> m_slots;
    uint32_t m_used = 0;
    std::vector<std::unique_ptr<property>> m_owned;
    std::vector<const property*> m_order;
};

struct class_info {
    const char* name = nullptr;
    const class_info* base = nullptr;
    std::unique_ptr<property_table> properties;

    // In this record's table, then its base's, and so on; null when none has the name.
    static const property* find_property(const class_info* record, substring name);
};

// The record of "control": no base, no properties.
const class_info* control_class_info();

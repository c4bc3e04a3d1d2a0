/*
 * Stores properties in an open-addressed table and resolves a name along a chain of class records.
 * Adding grows the slots first and then probes; a lookup probes one table and, on a miss, goes on
 * to the base's record, so a derived class's property hides its base's of the same name.
 */
#include "class_info.h"

#include <algorithm>
#include <utility>

#include "hash_table.h"

void property_table::grow() {
    uint32_t capacity = m_slots.empty() ? 2 : static_cast<uint32_t>(m_slots.size()) * 2;
    std::vector<entry> old = std::exchange(m_slots, std::vector<entry>(capacity));
    for (const entry& e : old) {
        if (!e.key.begin)
            continue;
        uint32_t slot =
            hash_table::find_slot_substring(m_slots.data(), sizeof(entry), capacity, e.key);
        m_slots[slot] = e;
    }
}

void property_table::add(std::unique_ptr<property> p) {
    // Growing before the probe keeps a quarter of the slots free: with 2 slots and one in use, 8 >
    // 6 doubles them to 4.
    if ((m_used + 1) * 4 > m_slots.size() * 3)
        grow();
    substring key(p->name());
    uint32_t slot = hash_table::find_slot_substring(m_slots.data(), sizeof(entry),
                                                    static_cast<uint32_t>(m_slots.size()), key);
    entry& e = m_slots[slot];
    if (e.key.begin) {
        // The new property takes over the old one's place in the order. The old one stays in
        // m_owned, so pointers already handed out remain valid.
        auto old = std::find(m_order.begin(), m_order.end(), e.value);
        *old = p.get();
    } else {
        ++m_used;
        m_order.push_back(p.get());
    }
    e.key = key;
    e.value = p.get();
    m_owned.push_back(std::move(p));
}

const property* property_table::find(substring name) const {
    if (m_slots.empty())
        return nullptr;
    uint32_t slot = hash_table::find_slot_substring(m_slots.data(), sizeof(entry),
                                                    static_cast<uint32_t>(m_slots.size()), name);
    return slot < m_slots.size() && m_slots[slot].key.begin ? m_slots[slot].value : nullptr;
}

const property* class_info::find_property(const class_info* record, substring name) {
    for (; record; record = record->base) {
        if (record->properties) {
            if (const property* p = record->properties->find(name))
                return p;
        }
    }
    return nullptr;
}

const class_info* control_class_info() {
    static const class_info record{"control", nullptr, property_table::create()};
    return &record;
}

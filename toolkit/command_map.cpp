/*
 * Keeps commands in an open-addressed table whose keys view the commands' own names. Adding turns
 * away nameless commands, makes room and then probes, so a free slot exists at each probe; growing
 * moves the entries, and with them the ownership, to the new slots.
 */
#include "command_map.h"

#include <cstring>
#include <utility>

#include "command.h"
#include "hash_table.h"

command_map::~command_map() {
    for (entry& e : m_slots)
        delete e.value;
}

void command_map::grow() {
    uint32_t capacity = m_slots.empty() ? 2 : static_cast<uint32_t>(m_slots.size()) * 2;
    std::vector<entry> old = std::exchange(m_slots, std::vector<entry>(capacity));
    for (const entry& e : old) {
        if (!e.key.begin)
            continue;
        m_slots[hash_table::find_slot_substring(m_slots.data(), sizeof(entry), capacity, e.key)] =
            e;
    }
}

void command_map::add(command* c) {
    const char* name = c->name();
    if (!name || !*name) {
        delete c;
        return;
    }
    if ((m_used + 1) * 4 > m_slots.size() * 3)
        grow();
    substring key(name, name + std::strlen(name));
    entry& e = m_slots[hash_table::find_slot_substring(m_slots.data(), sizeof(entry),
                                                       static_cast<uint32_t>(m_slots.size()), key)];
    if (e.key.begin) {
        delete e.value;
    } else {
        ++m_used;
    }
    // Key and value change together even when the name is the same, because the old key views the
    // name of the command just deleted.
    e = {key, c};
}

command* command_map::find(substring name) const {
    if (m_slots.empty())
        return nullptr;
    uint32_t slot = hash_table::find_slot_substring(m_slots.data(), sizeof(entry),
                                                    static_cast<uint32_t>(m_slots.size()), name);
    return slot < m_slots.size() && m_slots[slot].key.begin ? m_slots[slot].value : nullptr;
}

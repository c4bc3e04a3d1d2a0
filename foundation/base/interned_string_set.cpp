/*
 * Keeps an open table of text keys, each paired with a pointer to a length-prefixed record.
 * Interning looks the text up first and, on a miss, writes a record into the arena and inserts it
 * under the record's own bytes. Insertion enlarges the table before choosing a slot, so a slot
 * index is never carried across a resize.
 */
#include "interned_string_set.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "arena.h"
#include "hash_table.h"

uint32_t interned_string_set::record_length(const unsigned char* record) {
    // Each byte is widened before shifting, as a promoted int could overflow at the top byte.
    // Bytes 0, 0, 1, 44 give 256 + 44 = 300.
    return uint32_t(record[0]) << 24 | uint32_t(record[1]) << 16 | uint32_t(record[2]) << 8 |
           uint32_t(record[3]);
}

substring interned_string_set::record_text(const unsigned char* record) {
    const char* bytes = reinterpret_cast<const char*>(record + 4);
    return substring(bytes, bytes + record_length(record));
}

interned_string_set::~interned_string_set() {
    // Frees the table alone; the records stay with their owners.
    std::free(m_entries);
}

void interned_string_set::grow() {
    entry* old = m_entries;
    uint32_t old_capacity = m_capacity;
    m_capacity = m_capacity ? m_capacity * 2 : 2;
    // Zeroed memory gives every entry a null key begin, which marks it empty.
    m_entries = static_cast<entry*>(std::calloc(m_capacity, sizeof(entry)));
    if (!m_entries)
        throw std::bad_alloc();
    m_used = 0;
    for (uint32_t i = 0; i < old_capacity; ++i) {
        if (old[i].key.begin) {
            uint32_t slot =
                hash_table::find_slot_substring(m_entries, sizeof(entry), m_capacity, old[i].key);
            m_entries[slot] = old[i];
            ++m_used;
        }
    }
    std::free(old);
}

const unsigned char* interned_string_set::find(substring text) const {
    if (m_capacity == 0)
        return nullptr;
    uint32_t slot = hash_table::find_slot_substring(m_entries, sizeof(entry), m_capacity, text);
    return slot < m_capacity && m_entries[slot].key.begin ? m_entries[slot].record : nullptr;
}

const unsigned char* interned_string_set::intern(substring text) {
    if (const unsigned char* existing = find(text))
        return existing;
    size_t n = text.size();
    auto* record = static_cast<unsigned char*>(m_arena->alloc(n + 4));
    record[0] = static_cast<unsigned char>(n >> 24);
    record[1] = static_cast<unsigned char>(n >> 16);
    record[2] = static_cast<unsigned char>(n >> 8);
    record[3] = static_cast<unsigned char>(n);
    if (n)
        std::memcpy(record + 4, text.begin, n);
    // The key points into the new record, not at the caller's text, which may go away after the
    // call.
    insert(record_text(record), record);
    return record;
}

void interned_string_set::add_record(const unsigned char* record) {
    insert(record_text(record), record);
}

void interned_string_set::insert(substring key, const unsigned char* record) {
    // Grows when one more key would exceed three quarters: capacity 4 takes a third key (12 < 12
    // fails), but a fourth doubles it to 8.
    if (3 * m_capacity < 4 * static_cast<uint32_t>(m_used) + 4)
        grow();
    // An empty key must still mark its entry as taken.
    static const char no_bytes = 0;
    if (!key.begin)
        key = substring(&no_bytes, &no_bytes);
    uint32_t slot = hash_table::find_slot_substring(m_entries, sizeof(entry), m_capacity, key);
    entry& e = m_entries[slot];
    if (!e.key.begin) {
        e.key = key;
        ++m_used;
    }
    // On a repeated key only the record changes; the entry still points at the first key's bytes,
    // so those must stay alive.
    e.record = record;
}

#pragma once
// interned_string_set: interns byte strings as records of a 4-byte big-endian length followed by
// the bytes (unaligned, no terminator), so that equal texts give one record pointer. Records made
// by the set live in its arena; records laid out the same way may also be static data of the
// program, registered with add_record. The set stays at most three quarters full and never forgets
// a key. Thread-safety: one thread at a time.

#include <cstddef>
#include <cstdint>

#include "substring.h"

class arena;

class interned_string_set {
public:
    // A record's length and text.
    static uint32_t record_length(const unsigned char* record);
    static substring record_text(const unsigned char* record);

    // New records go to `records`, which must outlive the set and every user of its records.
    explicit interned_string_set(arena& records) : m_arena(&records) {}
    interned_string_set(const interned_string_set&) = delete;
    interned_string_set& operator=(const interned_string_set&) = delete;
    ~interned_string_set();

    // The record for `text`, created in the arena when the set has none.
    const unsigned char* intern(substring text);
    // The record for `text`, or null; never creates one.
    const unsigned char* find(substring text) const;
    // Registers an existing record (which must outlive the set) under its own text; a record
    // already registered for that text is replaced by this one.
    void add_record(const unsigned char* record);
    // Maps `key` (whose bytes must outlive the set) to `record`, replacing any earlier record.
    void insert(substring key, const unsigned char* record);

    uint32_t capacity() const { return m_capacity; }
    int32_t size() const { return m_used; }

private:
    struct entry {
        substring key; // null begin: empty
        const unsigned char* record;
    };

    void grow();

    entry* m_entries = nullptr;
    uint32_t m_capacity = 0;
    int32_t m_used = 0;
    arena* m_arena;
};

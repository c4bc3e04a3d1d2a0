/*
 * Finds the slot for a key by hashing it and walking with growing steps, over slots that hold
 * either entry pointers or the entries themselves. Neither walk changes the table; callers store
 * into the slot they get.
 */
#include "hash_table.h"

#include <cstring>

#include "murmur_hash.h"

namespace {

bool same_key(substring a, substring b) {
    size_t n = a.size();
    // The size test keeps memcmp from getting the null pointer of an empty key.
    return n == b.size() && (n == 0 || std::memcmp(a.begin, b.begin, n) == 0);
}

} // namespace

uint32_t hash_table::hash(substring key) {
    return murmur_hash2(key.begin, static_cast<int32_t>(key.size()), seed);
}

uint32_t hash_table::find_slot(const uintptr_t* slots, uint32_t capacity, substring key) {
    uint32_t mask = capacity - 1;
    uint32_t slot = hash(key) & mask;
    uint32_t first_deleted = capacity;
    // With capacity 8 and a start at 5 the walk is 5, 6, 0, 3, 7, 4, 2, 1.
    for (uint32_t step = 1; step <= capacity; ++step) {
        uintptr_t s = slots[slot];
        if (s == empty_slot)
            return first_deleted != capacity ? first_deleted : slot;
        // The walk must go on, since the key may lie behind a deleted slot.
        if (s == deleted_slot) {
            if (first_deleted == capacity)
                first_deleted = slot;
        } else if (same_key(*reinterpret_cast<const substring*>(s), key)) {
            return slot;
        }
        slot = (slot + step) & mask;
    }
    return first_deleted;
}

uint32_t hash_table::find_slot_substring(const void* entries, size_t stride, uint32_t capacity,
                                         substring key) {
    const char* base = static_cast<const char*>(entries);
    uint32_t mask = capacity - 1;
    uint32_t slot = hash(key) & mask;
    for (uint32_t step = 1; step <= capacity; ++step) {
        const substring& k = *reinterpret_cast<const substring*>(base + slot * stride);
        if (!k.begin || same_key(k, key))
            return slot;
        slot = (slot + step) & mask;
    }
    return capacity;
}

#pragma once
// The probing shared by every open-addressing table keyed by byte strings (the atom tables, the
// interned-string sets and the maps built on them): the hash is MurmurHash2 of the key's bytes
// with seed 7, the walk starts at hash AND (capacity - 1) and moves by 1, 2, 3, ... slots, which
// visits every slot of a power-of-two table exactly once in `capacity` steps.

#include <cstddef>
#include <cstdint>

#include "substring.h"

struct hash_table {
    static constexpr uint32_t seed = 7;
    // Slot markers of the tables whose slots hold entry pointers.
    static constexpr uintptr_t empty_slot = 0;
    static constexpr uintptr_t deleted_slot = 1;

    static uint32_t hash(substring key);

    // Over `capacity` (a power of two, at least 1) slots, each empty_slot, deleted_slot or the
    // address of an entry whose first member is its `substring` key: the slot holding `key`, else
    // the first deleted slot passed on the way, else the empty slot that ended the walk. A table
    // with neither the key nor a free slot gives `capacity`.
    static uint32_t find_slot(const uintptr_t* slots, uint32_t capacity, substring key);

    // Over `capacity` (a power of two, at least 1) entries laid out `stride` bytes apart, each
    // beginning with its `substring` key, a null key begin marking an empty entry: the entry
    // holding `key`, else the empty entry that ended the walk; `capacity` when there is neither.
    static uint32_t find_slot_substring(const void* entries, size_t stride, uint32_t capacity,
                                        substring key);
};

/*
 * Checks the hash and both slot searches on small tables. The pointer tests fill a table through
 * find_slot itself, so they compare later searches with the slots returned at insertion and do not
 * depend on actual hash values. The inline test does the same with entries stored directly in an
 * array.
 */
#include "hash_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "murmur_hash.h"

namespace {

// The key must stay the first member, because both searches read a substring at the address of the
// entry.
struct keyed_entry {
    substring key;
    int payload;
};

TEST(HashTable, HashIsMurmurHash2WithSeed7) {
    EXPECT_EQ(hash_table::hash("scope"), murmur_hash2("scope", 5, 7));
    EXPECT_EQ(hash_table::hash(substring()), murmur_hash2(nullptr, 0, 7));
}

// Puts entries where a real table would (walking 1, 2, 3, ... from the hash) so the tests see the
// walk and not a particular placement.
class probed_table {
public:
    explicit probed_table(uint32_t capacity) : slots(capacity, hash_table::empty_slot) {}

    uint32_t add(keyed_entry& e) {
        // Needs a free slot: on a full table without the key find_slot gives the capacity, which
        // is no valid index here. The table stores the address of the entry, so the entry must
        // outlive it.
        uint32_t slot = hash_table::find_slot(slots.data(), capacity(), e.key);
        slots[slot] = reinterpret_cast<uintptr_t>(&e);
        return slot;
    }
    uint32_t capacity() const { return static_cast<uint32_t>(slots.size()); }

    std::vector<uintptr_t> slots;
};

TEST(HashTable, FindSlotPrefersTheKeyThenTheFirstDeletedSlot) {
    keyed_entry entries[6] = {{"alpha", 0}, {"beta", 1},    {"gamma", 2},
                              {"delta", 3}, {"epsilon", 4}, {"zeta", 5}};
    probed_table table(8);
    uint32_t where[6];
    for (int i = 0; i < 6; ++i)
        where[i] = table.add(entries[i]);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(hash_table::find_slot(table.slots.data(), 8, entries[i].key), where[i]);

    // Deleting every entry leaves the keys findable as the first deleted slot of their walk, and
    // a key behind a deleted slot is still found.
    table.slots[where[0]] = hash_table::deleted_slot;
    // alpha went into the empty table and so sits at the first slot of its walk; once deleted,
    // that slot is the first one remembered and is returned.
    EXPECT_EQ(hash_table::find_slot(table.slots.data(), 8, "alpha"), where[0]);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(hash_table::find_slot(table.slots.data(), 8, entries[i].key), where[i]);

    // Five live entries and one deleted slot leave two of the eight slots empty, so a missing key
    // must get a usable slot of either sort.
    uint32_t missing = hash_table::find_slot(table.slots.data(), 8, "not here");
    ASSERT_LT(missing, 8u);
    EXPECT_TRUE(table.slots[missing] == hash_table::empty_slot ||
                table.slots[missing] == hash_table::deleted_slot);
}

TEST(HashTable, FindSlotOnAFullTableWithoutTheKeyGivesCapacity) {
    keyed_entry entries[4] = {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}};
    probed_table table(4);
    for (keyed_entry& e : entries)
        table.add(e);
    // With no empty slot to stop at, the walk ends only after four steps.
    EXPECT_EQ(hash_table::find_slot(table.slots.data(), 4, "e"), 4u);
    EXPECT_LT(hash_table::find_slot(table.slots.data(), 4, "c"), 4u);
}

TEST(HashTable, FindSlotSubstringWalksInlineKeys) {
    keyed_entry table[16] = {};
    std::vector<std::string> keys;
    // All keys are made before any is stored, because growing the vector could move the bytes that
    // the entries point to.
    for (int i = 0; i < 12; ++i)
        keys.push_back("key" + std::to_string(i));
    for (int i = 0; i < 12; ++i) {
        uint32_t slot = hash_table::find_slot_substring(table, sizeof(keyed_entry), 16, keys[i]);
        ASSERT_LT(slot, 16u);
        ASSERT_EQ(table[slot].key.begin, nullptr);
        table[slot] = {keys[i], i};
    }
    for (int i = 0; i < 12; ++i) {
        uint32_t slot = hash_table::find_slot_substring(table, sizeof(keyed_entry), 16, keys[i]);
        EXPECT_EQ(table[slot].payload, i);
    }
    // Four of the 16 entries are still empty, so the walk for an unknown key ends at one of them.
    uint32_t slot = hash_table::find_slot_substring(table, sizeof(keyed_entry), 16, "other");
    EXPECT_EQ(table[slot].key.begin, nullptr);
}

} // namespace

/*
 * Checks interning on the process-wide table and on local ones: ids and sharing of the start-up
 * keys, growth, the record layout in memory, and agreement with a std::map over random names. Each
 * local table is declared after its arena, so the arena outlives it.
 */
#include "atom_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "arena.h"

namespace {

TEST(AtomTable, StartupKeysHaveTheirIdsInTheGlobalTable) {
    const startup_key_atoms& keys = startup_keys();
    EXPECT_EQ(keys.foreground->id, 0);
    EXPECT_EQ(keys.scope->id, 11);
    EXPECT_EQ(keys.hidden->id, 31);
    EXPECT_EQ(keys.scope->text(), substring("scope"));
    EXPECT_EQ(keys.apply_end_pattern_last->text(), substring("applyEndPatternLast"));
    EXPECT_EQ(global_atom_table().intern("selectionForeground"), keys.selection_foreground);
    EXPECT_GE(global_atom_table().size(), 32);
}

TEST(AtomTable, CopyOfGlobalTableSharesRecordsAndContinuesIds) {
    const atom* global_scope = startup_keys().scope;
    // Read at run time, so the id check below does not depend on how many names the global table
    // holds.
    int32_t global_size = global_atom_table().size();

    arena records;
    atom_table copy(records);
    copy.copy_from(global_atom_table(), records);
    EXPECT_EQ(copy.capacity(), global_atom_table().capacity());
    EXPECT_EQ(copy.intern("scope"), global_scope);
    EXPECT_EQ(copy.intern("scope")->id, 11);

    // The new name takes the next id in the copy, while the global table neither gains the record
    // nor changes size.
    const atom* fresh = copy.intern("a key only this document has");
    EXPECT_EQ(fresh->id, global_size);
    EXPECT_EQ(global_atom_table().find("a key only this document has"), nullptr);
    EXPECT_EQ(global_atom_table().size(), global_size);
}

TEST(AtomTable, GrowsToTwoThenFourSlots) {
    arena records;
    atom_table table(records);
    EXPECT_EQ(table.capacity(), 0u);
    table.intern("one");
    EXPECT_EQ(table.capacity(), 2u);
    // One record already fills half of the two slots, so the second doubles the capacity first.
    table.intern("two");
    EXPECT_EQ(table.capacity(), 4u);
}

TEST(AtomTable, RecordLayoutIsIdLengthBytesAligned) {
    arena records;
    atom_table table(records);
    // Interned first so that "hello" gets id 1, which a header left at zero could not pass for.
    table.intern("x");
    const atom* a = table.intern("hello");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    int32_t header[2];
    std::memcpy(header, a, sizeof header);
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ(header[1], 5);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(a) + 8, "hello", 5), 0);
}

// Many random names, some repeated, some empty or with NUL bytes, against a std::map.
TEST(AtomTable, MatchesMapModel) {
    arena records;
    atom_table table(records);
    std::map<std::string, const atom*> model;
    std::mt19937 rng(42);
    for (int i = 0; i < 20000; ++i) {
        std::string text(rng() % 12, '\0');
        // The NUL among the four letters catches any comparison that stops at a terminator, and
        // the short lengths make repeats frequent.
        for (char& c : text)
            c = static_cast<char>("ab\0c"[rng() % 4]);
        const atom* a = table.intern(text);
        auto [it, inserted] = model.emplace(text, a);
        if (inserted) {
            // The model already contains the new text here, so its size less one is the expected
            // id.
            ASSERT_EQ(a->id, static_cast<int32_t>(model.size()) - 1);
            ASSERT_EQ(a->text(), substring(text));
        } else {
            ASSERT_EQ(a, it->second);
        }
        ASSERT_GE(table.capacity(), 2u * static_cast<uint32_t>(table.size()));
    }
    EXPECT_EQ(table.size(), static_cast<int32_t>(model.size()));
    for (const auto& [text, a] : model)
        EXPECT_EQ(table.find(text), a);
}

} // namespace

/*
 * Checks that equal texts share one record pointer, that empty text is an ordinary key, and that a
 * registered static record takes over an existing key. A randomized run then compares the set with
 * a std::map while the table grows.
 */
#include "interned_string_set.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "arena.h"

namespace {

TEST(InternedStringSet, InternsOneRecordPerText) {
    arena records;
    interned_string_set set(records);
    const unsigned char* a = set.intern("hello");
    EXPECT_EQ(set.intern(std::string("hello")), a);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(a[3], 5);
    EXPECT_EQ(interned_string_set::record_text(a), substring("hello"));
    EXPECT_NE(set.intern("hellO"), a);
}

TEST(InternedStringSet, EmptyTextIsAKey) {
    arena records;
    interned_string_set set(records);
    const unsigned char* empty = set.intern(substring());
    EXPECT_EQ(interned_string_set::record_length(empty), 0u);
    // A default substring and an empty literal must reach the same entry.
    EXPECT_EQ(set.intern(""), empty);
    EXPECT_EQ(set.size(), 1);
}

TEST(InternedStringSet, StaticRecordReplacesTheKeysRecord) {
    static const unsigned char static_hello[] = {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'};
    arena records;
    interned_string_set set(records);
    const unsigned char* made = set.intern("hello");
    set.add_record(static_hello);
    EXPECT_NE(made, static_hello);
    EXPECT_EQ(set.intern("hello"), static_hello);
    // Replacement reuses the entry, so the count stays at one.
    EXPECT_EQ(set.size(), 1);
}

TEST(InternedStringSet, MatchesMapModelAndStaysThreeQuartersFull) {
    arena records;
    interned_string_set set(records);
    std::map<std::string, const unsigned char*> model;
    // The fixed seed makes each run use the same texts.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::string text(rng() % 10, '\0');
        // Index 3 picks a zero byte, so texts with embedded zeros must stay distinct by length and
        // content.
        for (char& c : text)
            c = static_cast<char>("xyz\0"[rng() % 4]);
        const unsigned char* r = set.intern(text);
        auto [it, inserted] = model.emplace(text, r);
        if (!inserted) {
            // A repeated text must return its first pointer, even if the table has been rebuilt
            // since.
            ASSERT_EQ(r, it->second);
        }
        ASSERT_EQ(interned_string_set::record_text(r), substring(text));
        // The bound in integers: capacity 8 allows at most 6 keys, as 4 * 6 = 24 = 3 * 8.
        ASSERT_LE(4u * static_cast<uint32_t>(set.size()), 3u * set.capacity());
    }
    EXPECT_EQ(set.size(), static_cast<int32_t>(model.size()));
    for (const auto& [text, r] : model)
        EXPECT_EQ(set.find(text), r);
    // Uses letters outside the generated alphabet, so it cannot have been interned.
    EXPECT_EQ(set.find("not there"), nullptr);
}

} // namespace

/*
 * Tests string_hash_map with a long random run mirrored in a std::unordered_map, and with small
 * fixed cases whose bucket and mark counts can be worked out by hand. In the random run one map
 * holds the expected values and another the address of each value, and check compares the table
 * with both. Each insertion, erasure, clear and copy must therefore update both before the next
 * check.
 */
#include "string_hash_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace {

using map = string_hash_map<int>;

// Checks the invariants and that the table holds exactly `model`.
void check(const map& m, const std::unordered_map<std::string, int>& model,
           const std::unordered_map<std::string, const int*>& addresses) {
    const uint32_t buckets = m.bucket_count();
    ASSERT_TRUE(buckets == 0 || (buckets >= 8 && (buckets & (buckets - 1)) == 0));
    // With no buckets the bound is 1, so size and marks must both be 0; 8 buckets allow 5 occupied
    // slots, as 4 * 5 = 20 is below 24.
    ASSERT_LT(4ull * (m.size() + m.deleted_count()), buckets == 0 ? 1ull : 3ull * buckets);
    ASSERT_EQ(static_cast<size_t>(m.size()), model.size());
    size_t visited = 0;
    for (const auto& n : m) {
        ++visited;
        auto it = model.find(n.key);
        ASSERT_NE(it, model.end()) << n.key;
        ASSERT_EQ(n.value, it->second);
        ASSERT_EQ(&n.value, addresses.at(n.key)) << "a value moved";
    }
    ASSERT_EQ(visited, model.size());
}

TEST(StringHashMap, AgreesWithUnorderedMap) {
    std::mt19937 rng(20240614);
    map m;
    std::unordered_map<std::string, int> model;
    std::unordered_map<std::string, const int*> addresses;
    // 40 numbers times three suffixes give 120 keys, few enough that operations often hit an
    // existing key.
    auto key = [&] { return "k" + std::to_string(rng() % 40) + std::string(rng() % 3, 'x'); };
    for (int step = 0; step < 1000000; ++step) {
        const unsigned op = rng() % 100;
        if (op < 45) {
            const std::string k = key();
            const int v = static_cast<int>(rng());
            int& slot = m.find_or_insert(k);
            // Only a key new to the model records its address; a known key keeps the old one, so
            // check notices a node that moved.
            if (!model.count(k))
                addresses[k] = &slot;
            slot = v;
            model[k] = v;
        } else if (op < 75) {
            const std::string k = key();
            auto it = m.find(k);
            ASSERT_EQ(it == m.end(), !model.count(k));
        } else if (op < 97) {
            const std::string k = key();
            auto it = m.find(k);
            if (!(it == m.end())) {
                m.erase(it);
                model.erase(k);
                addresses.erase(k);
            }
        } else if (op < 98) {
            m.clear();
            model.clear();
            addresses.clear();
        } else {
            map copy(m);
            m = std::move(copy); // the nodes of the copy replace ours
            addresses.clear();
            for (const auto& n : m)
                addresses[n.key] = &n.value;
        }
        if (step % 16 == 0 || op >= 97)
            check(m, model, addresses);
        // A failed ASSERT inside check returns only from check, so the loop has to stop itself.
        if (testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "at step " << step;
            return;
        }
    }
}

TEST(StringHashMap, GrowsAndSweepsDeletionMarks) {
    map m;
    EXPECT_EQ(m.bucket_count(), 0u);
    EXPECT_TRUE(m.find("a") == m.end());
    EXPECT_EQ(m.find("a").slot(), nullptr);
    m.find_or_insert("k0");
    EXPECT_EQ(m.bucket_count(), 8u);
    for (int i = 1; i < 5; ++i)
        m.find_or_insert("k" + std::to_string(i));
    EXPECT_EQ(m.bucket_count(), 8u);
    // The fifth key passed with (4 + 0 + 1) * 4 = 20, below 8 * 3 = 24; the sixth reaches 24 and
    // doubles the table.
    m.find_or_insert("k5");
    EXPECT_EQ(m.bucket_count(), 16u);

    // Keys that differ only in length are distinct.
    m.find_or_insert("ab") = 1;
    m.find_or_insert("abc") = 2;
    EXPECT_EQ(*m.find_value("ab"), 1);
    EXPECT_EQ(*m.find_value("abc"), 2);

    // Erasing and re-inserting a key reuses the deletion mark on its path.
    const uintptr_t* before = m.find("ab").slot();
    m.erase(m.find("ab"));
    EXPECT_EQ(m.deleted_count(), 1);
    // Seven nodes and one mark give (7 + 1 + 1) * 4 = 36, below 16 * 3 = 48, so no rehash sweeps
    // the mark away first.
    m.find_or_insert("ab");
    EXPECT_EQ(m.find("ab").slot(), before);
    EXPECT_EQ(m.deleted_count(), 0);

    // Mostly deletion marks: the next growth check rebuilds at the same size.
    map d;
    for (int i = 0; i < 5; ++i)
        d.find_or_insert("d" + std::to_string(i));
    for (int i = 0; i < 4; ++i)
        d.erase(d.find("d" + std::to_string(i)));
    EXPECT_EQ(d.bucket_count(), 8u);
    // One node and four marks reach (1 + 4 + 1) * 4 = 24; as 1 is less than 2 * 4, the rehash
    // keeps 8 buckets.
    d.find_or_insert("new");
    EXPECT_EQ(d.bucket_count(), 8u);
    EXPECT_EQ(d.deleted_count(), 0);
    EXPECT_EQ(d.size(), 2);
}

} // namespace

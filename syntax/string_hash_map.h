#pragma once
// string_hash_map: the open-addressing map with byte-string keys used by syntax definitions, the
// syntax loader and finder, the meta info manager and the indentation rules.
//
// Slots hold 0 (empty), 1 (a deletion mark) or a pointer to a node {key, value} that the table
// owns. Probing starts at MurmurHash2 (seed 7) of the key masked by the bucket count and steps by
// 1, 2, 3, ...; the bucket count is 0 before the first insertion, then a power of two of at least
// 8, and used + deleted stays below three quarters of it, so every probe meets an empty slot.
// Nodes never move: a pointer to a value stays valid until its key is erased or the table is
// cleared or destroyed. Iteration visits slots in index order.
//
// Thread-safety: none; every owner guards its tables with its own lock.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "hash_table.h"
#include "substring.h"

template <class Value> class string_hash_map {
public:
    struct node {
        std::string key;
        Value value;
    };

    class iterator {
    public:
        iterator() = default;
        iterator(uintptr_t* slot, uintptr_t* end) : m_slot(slot), m_end(end) { skip(); }
        node& operator*() const { return *reinterpret_cast<node*>(*m_slot); }
        node* operator->() const { return reinterpret_cast<node*>(*m_slot); }
        iterator& operator++() {
            ++m_slot;
            skip();
            return *this;
        }
        bool operator==(const iterator& other) const { return m_slot == other.m_slot; }
        uintptr_t* slot() const { return m_slot; }

    private:
        void skip() {
            while (m_slot != m_end && *m_slot <= hash_table::deleted_slot)
                ++m_slot;
        }
        uintptr_t* m_slot = nullptr;
        uintptr_t* m_end = nullptr;
    };

    string_hash_map() = default;
    string_hash_map(const string_hash_map& other) { copy_from(other); }
    string_hash_map(string_hash_map&& other) noexcept { take(other); }
    string_hash_map& operator=(const string_hash_map& other) {
        if (this != &other) {
            clear();
            copy_from(other);
        }
        return *this;
    }
    string_hash_map& operator=(string_hash_map&& other) noexcept {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    ~string_hash_map() { clear(); }

    uint32_t bucket_count() const { return m_bucket_count; }
    int32_t size() const { return m_used; }
    int32_t deleted_count() const { return m_deleted; }
    bool empty() const { return m_used == 0; }

    iterator begin() const { return iterator(m_slots, m_slots + m_bucket_count); }
    iterator end() const { return iterator(m_slots + m_bucket_count, m_slots + m_bucket_count); }

    // The slot to use for `key`: the key's own slot, else the first deletion mark on its probe
    // path, else the empty slot that ended it. The table must have slots.
    uint32_t find_slot(substring key) const {
        const uint32_t mask = m_bucket_count - 1;
        uint32_t i = hash_table::hash(key) & mask;
        uint32_t remembered = UINT32_MAX;
        for (uint32_t k = 0;; ++k) {
            const uintptr_t s = m_slots[i];
            if (s == hash_table::empty_slot)
                return remembered != UINT32_MAX ? remembered : i;
            if (s == hash_table::deleted_slot) {
                if (remembered == UINT32_MAX)
                    remembered = i;
            } else {
                const std::string& stored = reinterpret_cast<const node*>(s)->key;
                if (stored.size() == key.size() &&
                    std::memcmp(stored.data(), key.begin, key.size()) == 0)
                    return i;
            }
            i = (i + k + 1) & mask;
        }
    }

    // The key's node, or end() (a null iterator equal to end() when the table has no slots).
    iterator find(substring key) const {
        if (m_bucket_count == 0)
            return end();
        const uint32_t i = find_slot(key);
        if (m_slots[i] <= hash_table::deleted_slot)
            return end();
        return iterator(m_slots + i, m_slots + m_bucket_count);
    }
    Value* find_value(substring key) const {
        iterator it = find(key);
        return it == end() ? nullptr : &it->value;
    }
    bool contains(substring key) const { return !(find(key) == end()); }

    // The key's value, inserted default-constructed first when absent.
    Value& find_or_insert(substring key) {
        if (m_bucket_count != 0) {
            const uint32_t i = find_slot(key);
            if (m_slots[i] > hash_table::deleted_slot)
                return reinterpret_cast<node*>(m_slots[i])->value;
        }
        if ((static_cast<uint64_t>(m_used) + m_deleted + 1) * 4 >=
            static_cast<uint64_t>(m_bucket_count) * 3) {
            const uint32_t doubled = m_bucket_count * 2 < 8 ? 8 : m_bucket_count * 2;
            rehash(m_used >= 2 * m_deleted ? doubled : m_bucket_count);
        }
        return insert_node(new node{key.to_string(), Value()})->value;
    }

    void erase(iterator it) {
        delete reinterpret_cast<node*>(*it.slot());
        *it.slot() = hash_table::deleted_slot;
        ++m_deleted;
        --m_used;
    }

    void clear() {
        uintptr_t* slots = m_slots;
        const uint32_t count = m_bucket_count;
        m_slots = nullptr;
        m_bucket_count = 0;
        m_used = 0;
        m_deleted = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (slots[i] > hash_table::deleted_slot)
                delete reinterpret_cast<node*>(slots[i]);
        delete[] slots;
    }

private:
    // Places a node the table takes over (copying and rehashing): an empty slot counts one more
    // used, a deletion mark one more used and one less deleted, an equal key is replaced.
    node* insert_node(node* n) {
        const uint32_t i = find_slot(n->key);
        if (m_slots[i] == hash_table::deleted_slot) {
            --m_deleted;
            ++m_used;
        } else if (m_slots[i] == hash_table::empty_slot) {
            ++m_used;
        } else {
            delete reinterpret_cast<node*>(m_slots[i]);
        }
        m_slots[i] = reinterpret_cast<uintptr_t>(n);
        return n;
    }

    void rehash(uint32_t bucket_count) {
        uintptr_t* old = m_slots;
        const uint32_t old_count = m_bucket_count;
        m_slots = new uintptr_t[bucket_count]();
        m_bucket_count = bucket_count;
        m_used = 0;
        m_deleted = 0;
        for (uint32_t i = 0; i < old_count; ++i)
            if (old[i] > hash_table::deleted_slot)
                insert_node(reinterpret_cast<node*>(old[i]));
        delete[] old;
    }

    void copy_from(const string_hash_map& other) {
        if (other.m_bucket_count == 0)
            return;
        m_slots = new uintptr_t[other.m_bucket_count]();
        m_bucket_count = other.m_bucket_count;
        for (const node& n : other)
            insert_node(new node{n.key, n.value});
    }

    void take(string_hash_map& other) {
        m_slots = std::exchange(other.m_slots, nullptr);
        m_bucket_count = std::exchange(other.m_bucket_count, 0);
        m_used = std::exchange(other.m_used, 0);
        m_deleted = std::exchange(other.m_deleted, 0);
    }

    uintptr_t* m_slots = nullptr;
    uint32_t m_bucket_count = 0;
    int32_t m_used = 0;
    int32_t m_deleted = 0;
};

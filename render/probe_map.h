#pragma once
// The open-addressing table of the font and glyph caches: a power-of-two array of {key, value}
// slots with a reserved empty key, collisions probing 1, 2, 3, ... slots further on from the
// previous probe (triangular steps, which visit every slot of a power-of-two table), doubled
// (from 2) before inserting a new key when capacity < 2 × used + 2, never shrunk.

#include <cstdint>
#include <memory>

template <class Key, class Value, Key Empty, uint32_t (*Home)(Key)> class probe_map {
public:
    struct slot {
        Key key = Empty;
        Value value{};
    };

    // The value of key, or null.
    Value* find(Key key) const {
        if (m_capacity == 0)
            return nullptr;
        uint32_t mask = m_capacity - 1;
        uint32_t i = Home(key) & mask;
        for (uint32_t step = 1;; ++step) {
            slot& s = m_slots[i];
            if (s.key == key)
                return &s.value;
            if (s.key == Empty)
                return nullptr;
            i = (i + step) & mask;
        }
    }

    // Inserts a new key (which must not be present) and returns its value slot.
    Value& insert(Key key) {
        if (m_capacity < 2 * m_used + 2)
            grow(m_capacity ? m_capacity * 2 : 2);
        ++m_used;
        return place(key);
    }

    uint32_t capacity() const { return m_capacity; }
    uint32_t size() const { return m_used; }

    template <class F> void for_each(F&& f) {
        for (uint32_t i = 0; i < m_capacity; ++i)
            if (m_slots[i].key != Empty)
                f(m_slots[i].key, m_slots[i].value);
    }

private:
    Value& place(Key key) {
        uint32_t mask = m_capacity - 1;
        uint32_t i = Home(key) & mask;
        for (uint32_t step = 1; m_slots[i].key != Empty; ++step)
            i = (i + step) & mask;
        m_slots[i].key = key;
        return m_slots[i].value;
    }

    void grow(uint32_t capacity) {
        std::unique_ptr<slot[]> old = std::move(m_slots);
        uint32_t old_capacity = m_capacity;
        m_slots = std::make_unique<slot[]>(capacity);
        m_capacity = capacity;
        for (uint32_t i = 0; i < old_capacity; ++i)
            if (old[i].key != Empty)
                place(old[i].key) = std::move(old[i].value);
    }

    std::unique_ptr<slot[]> m_slots;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
};

// Home slots: glyph ids mix their high bits down; scales in percent are their own hash.
inline uint32_t glyph_id_home(uint32_t id) {
    return (id >> 15) ^ id;
}
inline uint32_t scale_percent_home(int32_t p) {
    return static_cast<uint32_t>(p);
}
// Code points are their own hash.
inline uint32_t code_point_home(int32_t cp) {
    return static_cast<uint32_t>(cp);
}

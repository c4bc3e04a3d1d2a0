#pragma once
// The gutter's fold buttons and the map of phantom wrappers, apart from the control: where the
// buttons stand, what a click folds, how the buttons fade in and out as the pointer comes to the
// gutter and leaves it, and the open-addressing map from phantom id to wrapper.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "selection_region.h"
#include "vec2.h"

class TextBufferView;

// A line that can fold, or is folded, inside the rows asked about.
struct fold_button_line {
    double y = 0;        // the line's top, layout coordinates
    int64_t point = 0;   // the start of the first line of the block below it
    bool folded = false; // the block is folded now
};

// The lines between layout y0 and y1 whose next non-blank line is indented deeper (or whose end a
// fold starts at), in line order.
std::vector<fold_button_line> fold_button_lines(TextBufferView& view, double y0, double y1);

// What a button folds: the indented block at `point`, from the end of the line above it to before
// its last newline.
SelectionRegion fold_button_region(TextBufferView& view, int64_t point);
// The click: folds the block when it is open, else unfolds what touches the line above it.
void toggle_fold_button(TextBufferView& view, int64_t point, bool expanded);

// The fade of the buttons (shown only with "fade_fold_buttons" on).
class fold_fade {
public:
    enum state_kind : int32_t { shown = 0, arming = 1, fading = 2, hidden = 3 };
    static constexpr double arm_delay = 1.0 / 30;
    static constexpr double fade_time = 0.18;
    static constexpr double slow_speed = 75;

    // A pointer move; true when an animation must start (replacing a running one).
    bool on_move(bool in_gutter, vec2 velocity, double now);
    // The pointer left the control; true when an animation must start.
    bool on_leave(double now);
    // One animation step: the state moves on; answers whether the animation goes on.
    bool step(double now, bool fade_enabled);
    double opacity(double now, bool fade_enabled) const;
    state_kind state() const { return m_state; }

private:
    state_kind m_state = hidden;
    double m_time = 0;
};

// An open-addressing map from phantom id to a value: a power-of-two array probed from
// key & (capacity - 1) by steps of 1, 2, 3, ...; it doubles (from 0 to 2) before an insertion when
// 3 × capacity < 4 × count + 4. The key -1 is reserved for empty slots.
template <class T> class phantom_map {
public:
    T* find(int64_t key) {
        if (m_slots.empty() || key == -1)
            return nullptr;
        size_t mask = m_slots.size() - 1;
        size_t i = size_t(key) & mask;
        for (size_t k = 0; k < m_slots.size(); ++k) {
            if (m_slots[i].key == key)
                return &m_slots[i].item;
            if (m_slots[i].key == -1)
                return nullptr;
            i = (i + k + 1) & mask;
        }
        return nullptr;
    }
    // Inserts or replaces.
    void insert(int64_t key, T item) {
        if (key == -1)
            return;
        if (T* existing = find(key)) {
            *existing = std::move(item);
            return;
        }
        if (3 * m_slots.size() < 4 * m_count + 4)
            grow();
        place(key, std::move(item));
        ++m_count;
    }
    size_t capacity() const { return m_slots.size(); }
    size_t size() const { return m_count; }
    template <class F> void for_each(F f) {
        for (slot& s : m_slots)
            if (s.key != -1)
                f(s.key, s.item);
    }

private:
    struct slot {
        int64_t key = -1;
        T item{};
    };
    void place(int64_t key, T item) {
        size_t mask = m_slots.size() - 1;
        size_t i = size_t(key) & mask;
        for (size_t k = 0; m_slots[i].key != -1; ++k)
            i = (i + k + 1) & mask;
        m_slots[i].key = key;
        m_slots[i].item = std::move(item);
    }
    void grow() {
        std::vector<slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 2 : old.size() * 2, slot{});
        for (slot& s : old)
            if (s.key != -1)
                place(s.key, std::move(s.item));
    }
    std::vector<slot> m_slots;
    size_t m_count = 0;
};

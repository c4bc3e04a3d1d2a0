/*
 * Allocates and grows a run's working memory on the C heap, reporting failure as `std::bad_alloc`;
 * blocks are kept until the scratch is destroyed, and a spare goes with its owner.
 */
#include "regex_scratch.h"

#include <cstdlib>
#include <cstring>
#include <new>

uint32_t regex_capture_log::append(uint32_t previous, uint32_t slot, const void* position) {
    if (count == capacity) {
        size_t grown = capacity ? size_t(capacity) * 2 : 512;
        // Indexes must stay below k_no_capture.
        if (grown >= k_no_capture)
            grown = k_no_capture - 1;
        // At the upper limit `grown` no longer exceeds `count`, so the log refuses the entry.
        if (count >= grown)
            throw std::bad_alloc();
        // The result goes to `moved` first: if realloc fails, `entries` still owns the old block.
        void* moved = std::realloc(entries, grown * sizeof(regex_capture_entry));
        if (!moved)
            throw std::bad_alloc();
        entries = static_cast<regex_capture_entry*>(moved);
        capacity = static_cast<uint32_t>(grown);
    }
    entries[count] = {previous, slot, position};
    return count++;
}

void regex_capture_log::reserve_initial() {
    if (capacity == 0) {
        entries = static_cast<regex_capture_entry*>(std::malloc(512 * sizeof(regex_capture_entry)));
        if (!entries)
            throw std::bad_alloc();
        capacity = 512;
    }
}

regex_scratch::~regex_scratch() {
    std::free(thread_buffer);
    std::free(log.entries);
}

regex_scratch& regex_scratch::spare() {
    if (!m_spare)
        m_spare = std::make_unique<regex_scratch>();
    return *m_spare;
}

void regex_scratch::reserve_threads(uint32_t n, size_t bytes) {
    if (n <= thread_capacity && thread_buffer)
        return;
    std::free(thread_buffer);
    // Old contents are dropped, not copied; zeroed marks go with the restart of `generation` at 0.
    thread_buffer = std::calloc(bytes ? bytes : 1, 1);
    if (!thread_buffer) {
        thread_capacity = 0;
        throw std::bad_alloc();
    }
    thread_capacity = n;
    generation = 0;
}

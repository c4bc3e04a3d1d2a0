#pragma once
// arena: a bump allocator over a list of heap blocks. Memory handed out is never freed piece by
// piece; clear() or destruction frees every block at once. Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "substring.h"

class arena {
public:
    explicit arena(size_t first_block_size = 4096, size_t max_block_size = 1 << 20)
        : m_next_block_size(first_block_size), m_max_block_size(max_block_size) {}
    arena(const arena&) = delete;
    arena& operator=(const arena&) = delete;
    ~arena() { clear(); }

    // n bytes at the cursor, with no alignment.
    void* alloc(size_t n);
    // n bytes whose address is a multiple of alignment (a power of two).
    void* alloc_aligned(size_t alignment, size_t n);
    // Frees every block; the block sizes carry on where they were.
    void clear();
    // Exchanges the blocks and sizes of two arenas.
    void swap(arena& other) noexcept {
        std::swap(m_head, other.m_head);
        std::swap(m_cursor, other.m_cursor);
        std::swap(m_block_end, other.m_block_end);
        std::swap(m_next_block_size, other.m_next_block_size);
        std::swap(m_max_block_size, other.m_max_block_size);
        std::swap(m_block_bytes, other.m_block_bytes);
    }

    size_t next_block_size() const { return m_next_block_size; }
    // Bytes of every block held now, used or not.
    size_t block_bytes() const { return m_block_bytes; }
    // Usable bytes of the newest block (for tests of the growth rule).
    size_t newest_block_size() const {
        return m_head ? static_cast<size_t>(m_block_end - reinterpret_cast<char*>(m_head)) : 0;
    }

private:
    char* new_block(size_t bytes);

    void* m_head = nullptr;
    char* m_cursor = nullptr;
    char* m_block_end = nullptr;
    size_t m_next_block_size;
    size_t m_max_block_size;
    size_t m_block_bytes = 0;
};

// Copies the bytes into the arena; the result lives as long as the arena's blocks.
substring arena_copy_substring(substring s, arena& a);
// Copies the bytes and a terminating 0 into the arena.
const char* arena_copy_cstring(substring s, arena& a);

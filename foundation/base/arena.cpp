/*
 * Hands out memory by moving a cursor through malloc'd blocks, chained newest first by a link in
 * each block's first bytes. Both alloc functions call new_block when the current block's rest is
 * too small, and that rest is abandoned. The copy functions draw on alloc, so clear() ends their
 * results too.
 */
#include "arena.h"

#include <cstdlib>
#include <cstring>
#include <new>

char* arena::new_block(size_t bytes) {
    char* block = static_cast<char*>(std::malloc(bytes));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, &m_head, sizeof m_head);
    m_head = block;
    m_block_end = block + bytes;
    m_block_bytes += bytes;
    // Oversized blocks count as well: from 4096, eight blocks bring the size to 1048576, where
    // doubling stops by default.
    if (m_next_block_size < m_max_block_size)
        m_next_block_size *= 2;
    return block;
}

void* arena::alloc(size_t n) {
    if (!m_cursor || static_cast<size_t>(m_block_end - m_cursor) < n) {
        size_t bytes = m_next_block_size > n + 8 ? m_next_block_size : n + 8;
        m_cursor = new_block(bytes) + 8;
    }
    void* p = m_cursor;
    m_cursor += n;
    return p;
}

void* arena::alloc_aligned(size_t alignment, size_t n) {
    auto round_up = [alignment](char* p) {
        uintptr_t v = reinterpret_cast<uintptr_t>(p);
        return reinterpret_cast<char*>((v + alignment - 1) & ~(uintptr_t(alignment) - 1));
    };
    char* p = m_cursor ? round_up(m_cursor) : nullptr;
    // Rounding up can pass the block end; the difference, negative then, would become a huge
    // size_t, so that is tested first.
    if (!p || p > m_block_end || static_cast<size_t>(m_block_end - p) < n) {
        // Covers the 8 link bytes and the at most alignment - 1 bytes lost to rounding.
        size_t need = n + alignment + 8;
        size_t bytes = m_next_block_size > need ? m_next_block_size : need;
        p = round_up(new_block(bytes) + 8);
    }
    m_cursor = p + n;
    return p;
}

void arena::clear() {
    while (m_head) {
        void* prev;
        // The link lies inside the block, so it must be read before the free.
        std::memcpy(&prev, m_head, sizeof prev);
        std::free(m_head);
        m_head = prev;
    }
    m_cursor = nullptr;
    m_block_end = nullptr;
    m_block_bytes = 0;
}

substring arena_copy_substring(substring s, arena& a) {
    char* p = static_cast<char*>(a.alloc(s.size()));
    // memcpy must not get a null pointer, even for zero bytes.
    if (s.size())
        std::memcpy(p, s.begin, s.size());
    return substring(p, p + s.size());
}

const char* arena_copy_cstring(substring s, arena& a) {
    char* p = static_cast<char*>(a.alloc(s.size() + 1));
    if (s.size())
        std::memcpy(p, s.begin, s.size());
    p[s.size()] = '\0';
    return p;
}

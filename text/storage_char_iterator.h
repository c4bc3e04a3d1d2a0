#pragma once
// storage_char_iterator: the code points of a TokenStorage, one at a time, in either direction,
// without copying the text out. Phantom tokens (length 0) are stepped over, so the walk yields
// exactly the plain text. boost.regex runs over it for the storage searches.
//
// The iterator keeps the current token's code points as a pointer range, so a step inside a token
// is a pointer increment; only a step across a token end calls out (to the next token of the node,
// or the next node). The header needs no text-model header: the boost.regex instantiation over
// this type (token_storage_regex.cpp) includes it, and every header it pulled in would recompile
// that instantiation.
//
// Validity: until the next edit of the storage. Iterators compare by position, so only iterators
// of one storage may be compared. Increment at the end and decrement at the first code point are
// the caller's error (boost never does either).

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "uregex_search.h"

class storage_char_iterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const char32_t*;
    using reference = char32_t;

    storage_char_iterator() = default;
    // The same place as a TokenStorage::iterator `it`, which must not stand on a phantom unless
    // it is the end. (A template only so that this header need not include the storage's.)
    template <class StorageIterator>
    requires requires(const StorageIterator& it) {
        it.current;
        it.index;
        it.offset;
        it.position;
    }
    explicit storage_char_iterator(const StorageIterator& it) {
        seat(it.current, it.index, it.offset, it.position);
    }

    // The position in the text (code points from its start).
    int64_t position() const { return m_position; }
    // The node (a TokenStorage::node) and token index the iterator stands in; at the end, the
    // last node and its token count.
    const void* node() const { return m_node; }
    uint32_t token_index() const { return m_index; }
    // The offset in that token (0 at the end).
    int32_t token_offset() const { return static_cast<int32_t>(m_ptr - (m_end - m_length)); }

    char32_t operator*() const { return *m_ptr; }

    storage_char_iterator& operator++() {
        ++m_position;
        if (++m_ptr != m_end)
            return *this;
        next_token();
        return *this;
    }
    storage_char_iterator operator++(int) {
        storage_char_iterator old = *this;
        ++*this;
        return old;
    }

    storage_char_iterator& operator--() {
        --m_position;
        if (m_ptr != m_end - m_length) {
            --m_ptr;
            return *this;
        }
        previous_token();
        return *this;
    }
    storage_char_iterator operator--(int) {
        storage_char_iterator old = *this;
        --*this;
        return old;
    }

    // The rest of the current token, from the current code point: a walk that reads many code
    // points at once scans it, then steps to the next token with next_run. Empty at the end.
    const char32_t* run_begin() const { return m_ptr; }
    const char32_t* run_end() const { return m_end; }
    // Onto the first code point of the next visible token (the end of the text after the last).
    void next_run() {
        if (m_ptr == m_end)
            return;
        m_position += m_end - m_ptr;
        next_token();
    }

    friend bool operator==(const storage_char_iterator& a, const storage_char_iterator& b) {
        return a.m_position == b.m_position;
    }

private:
    // What the end of the text reads as.
    static constexpr char32_t end_char = 0;

    // Stands on (node, index, offset), or the next visible code point after it.
    void seat(const void* node, uint32_t index, int32_t offset, int64_t position);
    // Onto the first code point of the next visible token, or the end of the text.
    void next_token();
    // Onto the last code point of the previous visible token.
    void previous_token();
    // Points the range at token `m_index` of `m_node` (which has code points), at `offset`.
    void load_token(int32_t offset);

    // At the end of the text both stand on end_char.
    const char32_t* m_ptr = &end_char;
    const char32_t* m_end = &end_char;
    const void* m_node = nullptr;
    uint32_t m_index = 0;
    // The current token's length (0 at the end of the text).
    uint32_t m_length = 0;
    int64_t m_position = 0;
};

extern template class uregex_searcher<storage_char_iterator>;

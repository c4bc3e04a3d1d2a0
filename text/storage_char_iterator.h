#pragma once
// storage_char_iterator: the code points of a TokenStorage, one at a time, in either direction,
// without copying the text out. Phantom tokens (length 0) are stepped over, so the walk yields
// exactly the plain text. boost.regex runs over it for the storage searches.
//
// It is TokenStorage::iterator's walk written inline in this header: the regex layer instantiates
// its matchers over this type and must not need the text library's symbols to do so, and the
// matchers step once per code point, where an out-of-line call would dominate.
//
// Validity: until the next edit of the storage. Iterators compare by position, so only iterators
// of one storage may be compared. Increment at the end and decrement at the first code point are
// the caller's error (boost never does either).

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "token_tree.h"
#include "uregex_search.h"

class storage_char_iterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const char32_t*;
    using reference = char32_t;

    storage_char_iterator() = default;
    // The same place as `it`, which must not stand on a phantom unless it is the end.
    explicit storage_char_iterator(const TokenStorage::iterator& it)
        : m_node(it.current), m_index(it.index), m_offset(it.offset), m_position(it.position) {
        skip_forward();
    }

    // The position in the text (code points from its start).
    int64_t position() const { return m_position; }
    TokenStorage::iterator to_storage_iterator(const TokenStorage* storage) const {
        TokenStorage::iterator it;
        it.storage = storage;
        it.current = m_node;
        it.index = m_index;
        it.offset = m_offset;
        it.position = m_position;
        return it;
    }

    char32_t operator*() const {
        return m_index < m_node->token_count ? m_node->tokens[m_index]->chars()[m_offset] : 0;
    }

    storage_char_iterator& operator++() {
        ++m_position;
        if (++m_offset < m_node->tokens[m_index]->length)
            return *this;
        m_offset = 0;
        ++m_index;
        skip_forward();
        return *this;
    }
    storage_char_iterator operator++(int) {
        storage_char_iterator old = *this;
        ++*this;
        return old;
    }

    storage_char_iterator& operator--() {
        --m_position;
        if (m_offset > 0) {
            --m_offset;
            return *this;
        }
        TokenStorage::node* n = m_node;
        uint32_t i = m_index;
        for (;;) {
            while (i == 0) {
                n = n->prev;
                i = n->token_count;
            }
            --i;
            if (n->tokens[i]->length != 0)
                break;
        }
        m_node = n;
        m_index = i;
        m_offset = n->tokens[i]->length - 1;
        return *this;
    }
    storage_char_iterator operator--(int) {
        storage_char_iterator old = *this;
        --*this;
        return old;
    }

    friend bool operator==(const storage_char_iterator& a, const storage_char_iterator& b) {
        return a.m_position == b.m_position;
    }

private:
    // Onto the next token with code points (across node ends), or the end of the text.
    void skip_forward() {
        for (;;) {
            if (m_index >= m_node->token_count) {
                if (!m_node->next)
                    return;
                m_node = m_node->next;
                m_index = 0;
                continue;
            }
            if (m_node->tokens[m_index]->length != 0)
                return;
            ++m_index;
        }
    }

    TokenStorage::node* m_node = nullptr;
    uint32_t m_index = 0;
    int32_t m_offset = 0;
    int64_t m_position = 0;
};

extern template class uregex_searcher<storage_char_iterator>;

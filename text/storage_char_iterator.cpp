/*
 * Moves an iterator over a storage's text from token to token; steps inside a token stay inline in
 * the header. seat, next_token and previous_token find a visible token and let load_token set the
 * pointer range that the inline steps test. After the last visible token the range is empty at
 * end_char and the length is 0, which makes token_offset 0 there.
 */
#include "storage_char_iterator.h"

#include "token_tree.h"

namespace {

using tree_node = TokenStorage::node;

const tree_node* as_node(const void* n) {
    return static_cast<const tree_node*>(n);
}

} // namespace

void storage_char_iterator::seat(const void* n, uint32_t index, int32_t offset, int64_t position) {
    m_node = n;
    m_index = index;
    m_position = position;
    tree_node* current = const_cast<tree_node*>(as_node(n));
    if (offset == 0 && !skip_to_visible(current, m_index)) {
        // The end: the last node, past its last token.
        m_node = current;
        m_index = current->token_count;
        m_ptr = m_end = &end_char;
        m_length = 0;
        return;
    }
    m_node = current;
    load_token(offset);
}

void storage_char_iterator::load_token(int32_t offset) {
    const TokenRecord* t = as_node(m_node)->tokens[m_index];
    m_length = t->length;
    m_end = t->chars() + t->length;
    m_ptr = t->chars() + offset;
}

void storage_char_iterator::next_token() {
    tree_node* n = const_cast<tree_node*>(as_node(m_node));
    uint32_t index = m_index + 1;
    if (!skip_to_visible(n, index)) {
        m_node = n;
        m_index = n->token_count;
        m_ptr = m_end = &end_char;
        m_length = 0;
        return;
    }
    m_node = n;
    m_index = index;
    load_token(0);
}

void storage_char_iterator::previous_token() {
    tree_node* n = const_cast<tree_node*>(as_node(m_node));
    uint32_t index = m_index;
    step_back_to_visible(n, index);
    m_node = n;
    m_index = index;
    // The last code point: a token of length 3 is entered at offset 2.
    load_token(static_cast<int32_t>(n->tokens[index]->length) - 1);
}

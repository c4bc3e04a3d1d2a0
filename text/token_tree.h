#pragma once
// The nodes of a TokenStorage's token tree.
//
// Each node holds a run of up to 494 token pointers. The nodes are linked in text order as a
// doubly linked list and are at the same time the nodes of a red-black tree whose in-order
// sequence is that order. Every node carries the character, newline and misspelled-word counts of
// its own tokens and of both children's subtrees, so a position, a row or a count is found by one
// descent from the root.
//
// Derived data is refreshed lazily. A change of a child link marks the parent and its ancestors
// `counts_dirty`, `descendant_pending` and `metrics_dirty`; a change of a node's own counts marks
// its ancestors `counts_dirty` and the node `layout_pending`. Every climb stops at the first node
// that already has the mark, which keeps the rule "a marked node's ancestors are marked" and makes
// a run of edits in one place cheap. Readers refresh what they read (`update_counts` from the root)
// first.
//
// Nodes are always relinked, never copied: iterators, the insert cursor and the seek cache hold
// node addresses. Erased nodes are freed, never reused.

#include <cstdint>
#include <vector>

#include "token_storage.h"

struct TokenStorage::node {
    static constexpr uint32_t capacity = 494;
    // Neighbours merged by coalescing hold at most this many tokens.
    static constexpr uint32_t merge_limit = 493;
    static constexpr int32_t red = 0;
    static constexpr int32_t black = 1;

    node* prev = nullptr;
    node* next = nullptr;
    node* parent = nullptr;
    node* left = nullptr;
    node* right = nullptr;
    int32_t colour = red;
    TokenRecord* tokens[capacity];
    uint32_t token_count = 0;
    // One per layout of the storage, in layout-index order.
    std::vector<layout_block> layout_blocks;
    TokenStorage* storage;
    int64_t characters = 0;
    int32_t newlines = 0;
    int32_t misspelled = 0;
    // Both children's subtrees together (each child's own counts plus its subtree counts).
    int64_t subtree_characters = 0;
    int32_t subtree_newlines = 0;
    int32_t subtree_misspelled = 0;
    uint8_t layout_pending = 0;
    uint8_t counts_dirty = 0;
    uint8_t descendant_pending = 0;
    uint8_t metrics_dirty = 0;
    // The colour scheme the node's tokens are styled with, and the one passed to the next node.
    StyleCache* styler_in;
    StyleCache* styler_out;

    node(TokenStorage* owner, StyleCache* styler);
    node(const node&) = delete;
    node& operator=(const node&) = delete;

    // Puts `count` pointers at index `at` (later ones move up) and adds their counts.
    void insert_tokens(uint32_t at, TokenRecord* const* records, uint32_t count);
    // Removes the pointers [first, last) (later ones move down) and subtracts their counts.
    void erase_tokens(uint32_t first, uint32_t last);
    // erase_tokens(first, last) then insert_tokens(first, ...), moving the later pointers once.
    void replace_tokens(uint32_t first, uint32_t last, TokenRecord* const* records, uint32_t count);
    // Applies a count delta; marks the ancestors counts dirty and this node layout pending.
    void add_counts(int64_t delta_characters, int32_t delta_newlines, int32_t delta_misspelled);
    // Counts the misspelled words of the node's tokens again (their masks changed) and adds the
    // difference to every ancestor's subtree count. Nothing else is marked: layouts do not change.
    void recount_misspelled();

    // Child links; both mark this node and its ancestors (see above).
    void set_left(node* child);
    void set_right(node* child);
    // Marks this node and its ancestors after a change of a child link.
    void mark_structure_changed();

    // Refreshes the subtree counts of this node's subtree when they are stale.
    void update_counts();
    // Characters before this node. The caller refreshes the root's counts first.
    int64_t offset() const;
    // This node's subtree: own counts plus both children's subtrees.
    int64_t total_characters() const { return characters + subtree_characters; }
    int32_t total_newlines() const { return newlines + subtree_newlines; }
    int32_t total_misspelled() const { return misspelled + subtree_misspelled; }

    // The predecessor changed: take its styler and layout exit states.
    void refresh_entry();

    // Layouts (token_storage_layout.cpp). `text_position` is the number of characters before this
    // node.
    // Walks this node's tokens for one layout from its entry state and stores the exit state and
    // metrics; marks the ancestors metrics dirty when a metric changed.
    void relayout(uint32_t layout_index, int64_t text_position);
    // Relayouts this node for every layout and carries changed exit states into the following
    // nodes, relaying them out too, until the states settle. Clears their pending marks.
    void relayout_all(int64_t text_position);
    // Called on the root: relayouts every layout-pending node, in text order (a node's entry
    // states come from the node before it), and clears the descendant-pending marks.
    void apply_pending();
    // Refreshes the children aggregates of the layout blocks in this subtree where they are
    // stale.
    void update_layout_metrics();
};
static_assert(sizeof(TokenStorage::node) <= 4096, "a node is one 4096-byte allocation");

// Zeroed memory for a large array of the storage (nodes, the intern table): blocks of 2 MB and
// more are aligned to 2 MB and asked to be backed by huge pages, so that filling a big storage
// takes one page fault, and random lookups one TLB entry, per 2 MB instead of per 4 KB. Free
// with free_storage_block and the same size. Without `huge_pages`, the block starts on small
// pages (a block filled at random places faults them in a few at a time, where huge pages would
// all be zeroed, or even made by compacting memory, on the first few writes) until
// use_huge_pages asks for them, which the kernel then does in the background.
void* allocate_storage_block(size_t bytes, bool huge_pages = true);
void use_huge_pages(void* block, size_t bytes);
void free_storage_block(void* block, size_t bytes);
// Bytes of the blocks of 2 MB and more allocated and not freed (the general allocator's
// statistics do not see them), for measurements.
size_t mapped_storage_block_bytes();

// Moves a token-granular iterator forward over empty node ends and phantom tokens, to the next
// visible token or the end of the text.
void skip_to_visible(TokenStorage::iterator& it);
// The same on a (node, token index) pair; false when it reached the end of the text.
bool skip_to_visible(TokenStorage::node*& n, uint32_t& index);
// Moves (node, token index) back to the nearest visible token before it, across node ends; false,
// moving nothing, when there is none.
bool step_back_to_visible(TokenStorage::node*& n, uint32_t& index);

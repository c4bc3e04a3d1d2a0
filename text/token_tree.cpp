/*
 * Keeps a text as runs of token record pointers, held in nodes that are linked both as a balanced
 * tree and as a list. Edits enter through the storage's insert_tokens and erase_tokens, which
 * split, fill, merge and drop nodes; the node methods below them move the pointers, adjust the
 * counts and mark ancestors dirty. Lookups go the other way: seek tries its cached place first and
 * otherwise descends by the subtree character totals in row_of. Linking a node sets its list links
 * before its tree links, because the layout entry, the styler and the leaf position are all read
 * from the list neighbours. Structural edits drop the seek cache and enter the touched nodes in a
 * log that readers can follow by position. The checks at the end recompute these rules from the
 * tokens themselves.
 */
#include "token_tree.h"

// The token tree: a red-black tree of token runs whose nodes are also a list in text order.
//
// Insertion links the new node as a leaf (the left child of its successor, or the right child of
// its predecessor when the successor already has a left subtree), then recolours and rotates as
// usual; deletion relinks the in-order successor into the erased node's place and runs the usual
// fix-up. Both keep the depth within 2 log2(n + 1). All relinking goes through the marking child
// setters, so subtree counts are recomputed lazily on the next read.

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

using node = TokenStorage::node;

// Signed fields, because erase_tokens and replace_tokens pass negated or subtracted totals on to
// add_counts.
struct run_counts {
    int64_t characters = 0;
    int32_t newlines = 0;
    int32_t misspelled = 0;
};

// Reads each record of the run, so the cost grows with the run. Misspellings are counted as set
// bits, not as tokens: a record whose mask is 0b101 adds 2.
run_counts count_run(TokenRecord* const* records, uint32_t count) {
    run_counts c;
    for (uint32_t i = 0; i < count; ++i) {
        const TokenRecord* r = records[i];
        c.characters += r->length;
        c.newlines += r->is_line_end() ? 1 : 0;
        if (r->misspelled_mask)
            c.misspelled += std::popcount(r->misspelled_mask);
    }
    return c;
}

// A missing child counts as black, so the fix-ups can ask about an absent uncle or nephew without
// a null check of their own.
bool is_red(const node* n) {
    return n && n->colour == node::red;
}

// Child links by side (0 left, 1 right), so that each fix-up is written once for both of its
// mirror cases.
node* side_child(const node* n, int side) {
    return side ? n->right : n->left;
}

// Goes through the setters so that the child's parent link and the dirty marks follow every
// rotation. The child may be null.
void set_side_child(node* n, int side, node* child) {
    if (side)
        n->set_right(child);
    else
        n->set_left(child);
}

} // namespace

// Moves forward to the first non-phantom token at or after the place, crossing empty nodes. It
// works on its arguments directly: when it returns false they stand behind the last token of the
// last node, which is the form the end of the text takes.
bool skip_to_visible(node*& n, uint32_t& index) {
    for (;;) {
        if (index >= n->token_count) {
            if (!n->next)
                return false;
            n = n->next;
            index = 0;
            continue;
        }
        if (!n->tokens[index]->is_phantom())
            return true;
        ++index;
    }
}

void skip_to_visible(TokenStorage::iterator& it) {
    skip_to_visible(it.current, it.index);
}

// Finds the nearest non-phantom token strictly before the place. It walks on copies, so a false
// result leaves the arguments where they were; decrement relies on this to stay put at the start
// of the text.
bool step_back_to_visible(node*& n, uint32_t& index) {
    node* m = n;
    uint32_t k = index;
    do {
        while (k == 0) {
            if (!m->prev)
                return false;
            m = m->prev;
            k = m->token_count;
        }
        --k;
    } while (m->tokens[k]->is_phantom());
    n = m;
    index = k;
    return true;
}

// --- node ------------------------------------------------------------------------------------

TokenStorage::node::node(TokenStorage* owner, StyleCache* styler)
    : storage(owner), styler_in(styler), styler_out(styler) {
    // One block per layout, in the storage's order: refresh_entry uses the same index for the
    // layout, for this node's block and for the previous node's block.
    layout_blocks.reserve(owner->layout_count());
    for (size_t i = 0; i < owner->layout_count(); ++i)
        layout_blocks.push_back(
            layout_block::initial(owner->layout(static_cast<uint32_t>(i)).line_height()));
    // Its blocks are not computed yet; a node that stays empty (the one left by a clear) must be
    // laid out too.
    if (!layout_blocks.empty())
        layout_pending = descendant_pending = 1;
}

// The caller must ensure at <= token_count and room for count more pointers; neither is checked
// here. With 4 tokens, at = 1 and count = 2, the three pointers from slot 1 on move to slot 3
// before the new ones are copied in, so records must not point into this node's own array.
void TokenStorage::node::insert_tokens(uint32_t at, TokenRecord* const* records, uint32_t count) {
    if (count == 0)
        return;
    if (storage)
        storage->log_node(this, false);
    std::memmove(tokens + at + count, tokens + at, (token_count - at) * sizeof(TokenRecord*));
    std::memcpy(tokens + at, records, count * sizeof(TokenRecord*));
    token_count += count;
    run_counts c = count_run(records, count);
    add_counts(c.characters, c.newlines, c.misspelled);
}

void TokenStorage::node::erase_tokens(uint32_t first, uint32_t last) {
    if (first >= last)
        return;
    if (storage)
        storage->log_node(this, false);
    // Counted first, because the memmove below overwrites these slots.
    run_counts c = count_run(tokens + first, last - first);
    std::memmove(tokens + first, tokens + last, (token_count - last) * sizeof(TokenRecord*));
    token_count -= last - first;
    add_counts(-c.characters, -c.newlines, -c.misspelled);
}

// Does an erase and an insert with one shift and one count update. Replacing [1, 3) of 5 tokens by
// 3 others moves the tail of 2 from slot 3 to slot 4 and leaves 6 tokens. A replacement of equal
// length moves no tail.
void TokenStorage::node::replace_tokens(uint32_t first, uint32_t last, TokenRecord* const* records,
                                        uint32_t count) {
    if (first == last && count == 0)
        return;
    if (storage)
        storage->log_node(this, false);
    // The old run must be counted before its slots are overwritten; only the difference then goes
    // to add_counts.
    const run_counts old = count_run(tokens + first, last - first);
    if (count != last - first)
        std::memmove(tokens + first + count, tokens + last,
                     (token_count - last) * sizeof(TokenRecord*));
    if (count > 0)
        std::memcpy(tokens + first, records, count * sizeof(TokenRecord*));
    token_count = token_count - (last - first) + count;
    const run_counts c = count_run(records, count);
    add_counts(c.characters - old.characters, c.newlines - old.newlines,
               c.misspelled - old.misspelled);
}

// A node's own counts and the storage's character total are updated at once, while the sums in its
// ancestors are only marked stale and recomputed on demand.
void TokenStorage::node::add_counts(int64_t delta_characters, int32_t delta_newlines,
                                    int32_t delta_misspelled) {
    characters += delta_characters;
    storage->m_total_characters += delta_characters;
    newlines += delta_newlines;
    misspelled += delta_misspelled;
    // Starts at the parent because a node's subtree counts cover its children but not its own
    // tokens. The walk may stop at the first dirty ancestor, since everything above a dirty node
    // is dirty already.
    for (node* a = parent; a && !a->counts_dirty; a = a->parent)
        a->counts_dirty = 1;
    // A node that is already pending has its chain of ancestors marked, so there is nothing to do
    // for it. The chain starts at the node itself, because a pending node must carry the
    // descendant mark too.
    if (!layout_pending) {
        layout_pending = 1;
        for (node* a = this; a && !a->descendant_pending; a = a->parent)
            a->descendant_pending = 1;
    }
    storage->propagate_styler(this);
}

// For a change of the masks alone: the tokens, the layout marks and the node log stay as they are.
// A node going from 3 to 1 adds -2 to the subtree count of each ancestor instead of marking them
// dirty.
void TokenStorage::node::recount_misspelled() {
    int32_t count = count_run(tokens, token_count).misspelled;
    int32_t delta = count - misspelled;
    if (delta == 0)
        return;
    misspelled = count;
    // A clean ancestor's subtree counts stay exact; a dirty one recomputes them anyway.
    for (node* a = parent; a; a = a->parent)
        a->subtree_misspelled += delta;
}

// Null clears the slot. The child that hung here before keeps its old parent link, so the caller
// has to relink or drop it.
void TokenStorage::node::set_left(node* child) {
    left = child;
    if (child)
        child->parent = this;
    mark_structure_changed();
}

void TokenStorage::node::set_right(node* child) {
    right = child;
    if (child)
        child->parent = this;
    mark_structure_changed();
}

// Three separate walks, because each mark may already be set from a different ancestor upwards. In
// one shared loop, the first mark found set would end the walk for the other two as well.
void TokenStorage::node::mark_structure_changed() {
    for (node* a = this; a && !a->counts_dirty; a = a->parent)
        a->counts_dirty = 1;
    for (node* a = this; a && !a->descendant_pending; a = a->parent)
        a->descendant_pending = 1;
    for (node* a = this; a && !a->metrics_dirty; a = a->parent)
        a->metrics_dirty = 1;
}

// A clean node returns at once and has no dirty node below it, so the recursion goes through the
// dirty part of the tree and touches only the direct children beyond it.
void TokenStorage::node::update_counts() {
    if (!counts_dirty)
        return;
    subtree_characters = 0;
    subtree_newlines = 0;
    subtree_misspelled = 0;
    for (node* child : {left, right}) {
        if (!child)
            continue;
        child->update_counts();
        subtree_characters += child->total_characters();
        subtree_newlines += child->total_newlines();
        subtree_misspelled += child->total_misspelled();
    }
    counts_dirty = 0;
}

// Counts the characters before this node by climbing to the root. Arriving from a right child adds
// the parent and its left subtree; arriving from a left child adds nothing. With 10 characters to
// its own left, under a parent of 5 whose left subtree has 20, a right child starts at 10 + 20 + 5
// = 35, plus what higher levels add.
int64_t TokenStorage::node::offset() const {
    int64_t result = left ? left->total_characters() : 0;
    for (const node *c = this, *p = parent; p; c = p, p = p->parent) {
        if (p->right == c)
            result += (p->left ? p->left->total_characters() : 0) + p->characters;
    }
    return result;
}

// Takes over again what a node inherits from its list predecessor: the styler and one entry state
// per layout. It must run after the prev link is set, and again on a node whose predecessor has
// changed.
void TokenStorage::node::refresh_entry() {
    StyleCache* in = prev ? prev->styler_out : styler_in;
    if (in != styler_in) {
        styler_in = in;
        storage->propagate_styler(this);
    }
    bool changed = false;
    for (size_t k = 0; k < layout_blocks.size(); ++k) {
        layout_state entry =
            prev ? prev->layout_blocks[k].exit
                 : layout_state::start(storage->layout(static_cast<uint32_t>(k)).line_height());
        // Only an entry that really differs makes the node pending, so relinking between equal
        // states costs no new layout.
        if (!(entry == layout_blocks[k].entry)) {
            layout_blocks[k].entry = entry;
            changed = true;
        }
    }
    if (changed && !layout_pending) {
        layout_pending = 1;
        for (node* a = this; a && !a->descendant_pending; a = a->parent)
            a->descendant_pending = 1;
    }
}

// --- tree structure ----------------------------------------------------------------------------

// Nodes come from slabs the storage owns, growing from 8 nodes to 512 (2 MB), and an erased node's
// slot is taken again by the next new node: a large text is built without a call to the general
// allocator per node.
TokenStorage::node* TokenStorage::new_node() {
    void* slot = m_free_nodes;
    if (slot) {
        // A free slot keeps the address of the next free slot in its first bytes, where free_node
        // wrote it.
        m_free_nodes = *static_cast<void**>(slot);
    } else {
        // Also true before the first slab, when both numbers are 0; hence the checks for an empty
        // slab list below.
        if (m_slab_used == m_slab_nodes) {
            // A slab starts on small pages, one fault a node or so as it fills (a huge page made
            // at its first node could cost that node's edit milliseconds), and asks for huge pages
            // once full, which the kernel then makes in the background.
            if (!m_node_slabs.empty())
                use_huge_pages(m_node_slabs.back().first,
                               m_node_slabs.back().second * sizeof(node));
            size_t nodes = m_node_slabs.empty() ? 8 : std::min<size_t>(m_slab_nodes * 2, 512);
            m_node_slabs.push_back(
                {static_cast<char*>(allocate_storage_block(nodes * sizeof(node), false)), nodes});
            m_slab_nodes = nodes;
            m_slab_used = 0;
        }
        slot = m_node_slabs.back().first + m_slab_used++ * sizeof(node);
    }
    return new (slot) node(this, m_styler.get());
}

// Compares addresses only and never reads through the pointer. It looks at the newest slab first.
bool TokenStorage::in_node_slab(const node* n) const {
    const char* p = reinterpret_cast<const char*>(n);
    for (auto it = m_node_slabs.rbegin(); it != m_node_slabs.rend(); ++it) {
        if (p >= it->first && p < it->first + it->second * sizeof(node))
            return true;
    }
    return false;
}

void TokenStorage::free_node(node* n) {
    // A node made elsewhere (with new) and linked in goes back the way it came.
    if (!in_node_slab(n)) {
        delete n;
        return;
    }
    // The destructor must run first, since the free list link is then written over the node's
    // first bytes. The slot's memory stays with the storage until destroy_nodes releases the
    // slabs.
    n->~node();
    *reinterpret_cast<void**>(n) = m_free_nodes;
    m_free_nodes = n;
}

namespace {

// Counts the mapped blocks of the whole process in their rounded sizes; smaller blocks from calloc
// are not included. Relaxed order is enough because no other data is published through this
// number.
std::atomic<size_t> g_mapped_storage_bytes{0};

} // namespace

// Returns zeroed memory, from calloc below 2 MB and from a mapping aligned to 2 MB otherwise, and
// throws bad_alloc when either fails. The caller has to keep the size: free_storage_block needs
// the same value to release the block in the matching way.
void* allocate_storage_block(size_t bytes, bool huge_pages) {
    constexpr size_t huge = size_t{2} << 20;
    if (bytes < huge) {
        void* block = std::calloc(1, bytes);
        if (!block)
            throw std::bad_alloc();
        return block;
    }
    // Fresh anonymous pages read as zero: nothing is written here, so a large block costs its
    // page faults as its parts are first used, not all at once.
    size_t rounded = (bytes + huge - 1) & ~(huge - 1);
    // Maps 2 MB more than needed so that an aligned start must lie inside, then returns the
    // surplus. A request for 3 MB is rounded to 4 MB and maps 6 MB; if the mapping starts 0.5 MB
    // past a 2 MB boundary, 1.5 MB is cut off in front and 0.5 MB behind.
    void* mapped =
        mmap(nullptr, rounded + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    g_mapped_storage_bytes.fetch_add(rounded, std::memory_order_relaxed);
    char* raw = static_cast<char*>(mapped);
    char* block = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + huge - 1) &
                                          ~uintptr_t{huge - 1});
    if (block != raw)
        munmap(raw, size_t(block - raw));
    if (size_t tail = size_t(raw + rounded + huge - (block + rounded)))
        munmap(block + rounded, tail);
    // Only advice to the kernel: if it is refused, the block still works on small pages, so the
    // result is not looked at.
    if (huge_pages)
        madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

// Takes the size that was asked for at allocation and rounds it up to the mapped size. Blocks
// below 2 MB came from calloc and are left alone.
void use_huge_pages(void* block, size_t bytes) {
    constexpr size_t huge = size_t{2} << 20;
    if (bytes >= huge)
        madvise(block, (bytes + huge - 1) & ~(huge - 1), MADV_HUGEPAGE);
}

// The size decides between free and munmap, so it must be the one passed at allocation. For 3 MB
// it unmaps 4 MB and takes 4 MB off the total, the same rounding as when the block was made.
void free_storage_block(void* block, size_t bytes) {
    constexpr size_t huge = size_t{2} << 20;
    if (bytes < huge) {
        std::free(block);
        return;
    }
    munmap(block, (bytes + huge - 1) & ~(huge - 1));
    g_mapped_storage_bytes.fetch_sub((bytes + huge - 1) & ~(huge - 1), std::memory_order_relaxed);
}

size_t mapped_storage_block_bytes() {
    return g_mapped_storage_bytes.load(std::memory_order_relaxed);
}

// Hangs new_child, which may be null, where old_child was. The parent link of old_child is left
// unchanged.
void TokenStorage::replace_in_parent(node* old_child, node* new_child) {
    node* p = old_child->parent;
    if (!p) {
        // No setter runs here, so nothing is marked dirty. Where the new root's own children
        // change, the set_left or set_right call that follows in rotate or erase_node does the
        // marking.
        m_root = new_child;
        if (new_child)
            new_child->parent = nullptr;
    } else if (p->left == old_child) {
        p->set_left(new_child);
    } else {
        p->set_right(new_child);
    }
}

// Turns x down towards side while its child on the other side, which must exist, rises into its
// place. The in-order sequence stays the same, so the list links need no change.
void TokenStorage::rotate(node* x, int side) {
    node* y = side_child(x, !side);
    set_side_child(x, !side, side_child(y, side));
    // Reads x->parent, so it has to come before the next call, which makes y the parent of x.
    replace_in_parent(x, y);
    set_side_child(y, side, x);
}

// Links n in front of before, or at the end of the text when before is null. The kept text length
// is not touched here; add_counts adjusts it as tokens enter a node.
void TokenStorage::insert_node(node* n, node* before) {
    bump_layout_epoch();
    n->colour = node::red;
    n->left = n->right = n->parent = nullptr;
    if (before) {
        n->next = before;
        n->prev = before->prev;
        if (before->prev)
            before->prev->next = n;
        else
            m_first = n;
        before->prev = n;
        // First n, then before: the second call reads the styler and exit states of n, which must
        // have taken over those of its own predecessor by then.
        n->refresh_entry();
        before->refresh_entry();
        // A leaf position right before `before`: its empty left slot, or else the empty right
        // slot of its predecessor (the rightmost node of its left subtree).
        if (!before->left)
            before->set_left(n);
        else
            n->prev->set_right(n);
    } else {
        node* old_last = m_last;
        n->prev = old_last;
        n->next = nullptr;
        if (old_last)
            old_last->next = n;
        else
            m_first = n;
        m_last = n;
        n->refresh_entry();
        if (old_last)
            old_last->set_right(n);
        else
            m_root = n;
    }
    insert_fixup(n);
    m_seek_valid = false;
    log_node(n, false);
}

// Repairs a red node under a red parent, the only rule a new red leaf can break. Black heights are
// equal on entry and each step keeps them equal.
void TokenStorage::insert_fixup(node* n) {
    while (is_red(n->parent)) {
        node* p = n->parent;
        node* g = p->parent;
        // A red parent without a grandparent is the root; the line after the loop turns it black,
        // which settles the conflict.
        if (!g)
            break;
        int side = p == g->left ? 0 : 1;
        node* u = side_child(g, !side);
        // With a red uncle, parent and uncle turn black and the grandparent red. The number of
        // black nodes on each path stays the same, but the grandparent may now clash with its own
        // parent, so the loop goes on two levels higher.
        if (is_red(u)) {
            p->colour = node::black;
            u->colour = node::black;
            g->colour = node::red;
            n = g;
        } else {
            // An inner grandchild is first rotated to the outside. Without this the rotation of g
            // would only move the red pair to the other side.
            if (n == side_child(p, !side)) {
                rotate(p, side);
                n = p;
                p = n->parent;
            }
            // The parent takes the grandparent's place in black with a red node on each side, so
            // no conflict can remain above and the loop ends.
            p->colour = node::black;
            g->colour = node::red;
            rotate(g, !side);
        }
    }
    m_root->colour = node::black;
}

// Takes x out of tree and list, frees it and returns the node after it, or null if x was the last.
// Erasing the only node leaves the storage without a root, which erase_tokens avoids by keeping
// the last node even when it is empty.
TokenStorage::node* TokenStorage::erase_node(node* x) {
    bump_layout_epoch();
    m_total_characters -= x->characters;
    node* next = x->next;
    node* child;
    node* child_parent;
    int32_t removed_colour;
    if (x->left && x->right) {
        // The successor is the leftmost node of the right subtree: it has no left child.
        node* s = x->next;
        // The successor will take over the colour of x, so the colour that disappears from the
        // tree is the successor's old one. The node itself is moved rather than its contents, so
        // pointers to it stay valid.
        removed_colour = s->colour;
        child = s->right;
        // When s is the direct right child it keeps its own right subtree, and the place to repair
        // lies below s itself. Otherwise its right child first fills the gap it leaves, and only
        // then may s take over the right subtree of x.
        if (s->parent == x) {
            child_parent = s;
        } else {
            child_parent = s->parent;
            child_parent->set_left(child);
            s->set_right(x->right);
        }
        replace_in_parent(x, s);
        s->set_left(x->left);
        s->colour = x->colour;
    } else {
        child = x->left ? x->left : x->right;
        child_parent = x->parent;
        removed_colour = x->colour;
        replace_in_parent(x, child);
    }
    // Losing a red node changes no black height. The parent is passed along because child may be
    // null and so cannot name it.
    if (removed_colour == node::black)
        erase_fixup(child, child_parent);

    if (x->prev)
        x->prev->next = x->next;
    else
        m_first = x->next;
    if (x->next)
        x->next->prev = x->prev;
    else
        m_last = x->prev;
    if (m_insert_cursor == x)
        m_insert_cursor = nullptr;
    m_seek_valid = false;
    // Runs after the list is relinked, so that next reads its entry states and styler from the
    // predecessor of x.
    if (next)
        next->refresh_entry();
    log_node(x, true);
    free_node(x);
    return next;
}

// An entry is the node's address with the lowest bit set for an erasure; the alignment of nodes
// keeps that bit free. An erased node's entry can only be compared, not read through, as its slot
// may already hold another node.
void TokenStorage::log_node(const node* n, bool erased) {
    const uintptr_t entry = reinterpret_cast<uintptr_t>(n) | (erased ? 1u : 0u);
    if (!m_node_log.empty() && m_node_log.back() == entry)
        return;
    // A full log is emptied and its base moves on by the number of entries dropped, so positions
    // keep rising. With base 0 and a limit of 4, the fifth entry would become position 4 as the
    // only one stored.
    if (m_node_log.size() >= node_log_limit) {
        m_node_log_base += m_node_log.size();
        m_node_log.clear();
    }
    m_node_log.push_back(entry);
}

// Appends the entries from position on. False means that they have been dropped or that the
// position lies past the end; out is then unchanged and the reader has to read all nodes. With
// base 100 and 5 entries, position 103 yields the last two and 99 is refused.
bool TokenStorage::node_log_since(uint64_t position, std::vector<uintptr_t>& out) const {
    if (position < m_node_log_base || position > node_log_end())
        return false;
    out.insert(out.end(), m_node_log.begin() + static_cast<ptrdiff_t>(position - m_node_log_base),
               m_node_log.end());
    return true;
}

// Every path through x is one black node short; x may be null, which is why its parent comes
// separately. The loop moves the lack upwards until a rotation, a red node or the root absorbs it.
void TokenStorage::erase_fixup(node* x, node* parent) {
    while (x != m_root && !is_red(x)) {
        int side = x == parent->left ? 0 : 1;
        node* w = side_child(parent, !side);
        // A red sibling is rotated above the parent, which gives x a black sibling without
        // changing any black height. The cases below need that black sibling.
        if (is_red(w)) {
            w->colour = node::black;
            parent->colour = node::red;
            rotate(parent, side);
            w = side_child(parent, !side);
        }
        // Turning the sibling red makes both sides equally short, so the lack now belongs to the
        // parent and the loop continues there. If the parent is red, the loop ends and the last
        // line turns it black.
        if (!is_red(w->left) && !is_red(w->right)) {
            w->colour = node::red;
            x = parent;
            parent = x->parent;
        } else {
            // Only the near nephew is red here. Rotating it above the sibling brings a red node to
            // the far side, as the final rotation requires.
            if (!is_red(side_child(w, !side))) {
                side_child(w, side)->colour = node::black;
                w->colour = node::red;
                rotate(w, !side);
                w = side_child(parent, !side);
            }
            // The sibling rises with the parent's colour, and the parent comes down in black on
            // the side of x, supplying the missing node. The far nephew turns black to replace the
            // sibling that left its side.
            w->colour = parent->colour;
            parent->colour = node::black;
            side_child(w, !side)->colour = node::black;
            rotate(parent, side);
            x = m_root;
            break;
        }
    }
    if (x)
        x->colour = node::black;
}

void TokenStorage::destroy_nodes() {
    bump_layout_epoch();
    for (node* n = m_first; n;) {
        // Read before the node is destroyed, since the link goes with it.
        node* next = n->next;
        if (in_node_slab(n))
            n->~node();
        else
            delete n;
        n = next;
    }
    // Only after the loop above: the slab nodes lie in this memory, and releasing it runs no
    // destructors.
    for (auto& [slab, nodes] : m_node_slabs)
        free_storage_block(slab, nodes * sizeof(node));
    m_node_slabs.clear();
    m_slab_nodes = m_slab_used = 0;
    m_free_nodes = nullptr;
    m_root = m_first = m_last = m_insert_cursor = nullptr;
    // Every node goes: a reader of the log must read them all again.
    m_node_log_base += m_node_log.size() + 1;
    // With base 10 and 3 entries the base is now 14, so even a reader standing at the old end, 13,
    // is refused. Without the extra one it would be told that nothing had changed.
    m_node_log.clear();
    m_total_characters = 0;
    m_seek_valid = false;
}

size_t TokenStorage::node_count() const {
    size_t count = 0;
    for (node* n = m_first; n; n = n->next)
        ++count;
    return count;
}

// Passes the styler along the list from n and stops at the first node that already has the right
// one, since the nodes behind it agree with each other. Changing the styler at the front can
// therefore reach the whole list.
void TokenStorage::propagate_styler(node* n) {
    for (;;) {
        n->styler_out = n->styler_in;
        node* next = n->next;
        if (!next || next->styler_in == n->styler_out)
            return;
        next->styler_in = n->styler_out;
        n = next;
    }
}

// --- token runs --------------------------------------------------------------------------------

void TokenStorage::insert_tokens(iterator at, TokenRecord* const* records, uint32_t count) {
    if (count == 0)
        return;
    note_reused(records, count);
    node* p = at.current;
    // An index past the run means the end of the node, so the insertion appends there.
    uint32_t i = std::min(at.index, p->token_count);
    // Nodes left small by earlier edits are merged only when the edits move to another node.
    // Passing p as the stop keeps p alive, since the place of insertion points into it.
    if (m_insert_cursor && m_insert_cursor != p)
        coalesce_nodes(m_insert_cursor, p);
    m_seek_valid = false;

    if (i < p->token_count) {
        // The tail moves out of the way: to the front of the next node when it fits there.
        uint32_t tail = p->token_count - i;
        node* q = p->next;
        if (!q || tail + q->token_count > node::capacity) {
            q = new_node();
            insert_node(q, p->next);
        }
        // Copy first, then erase: the erase shortens the run that the copy reads from. The
        // characters count twice for a moment and are right again after both calls.
        q->insert_tokens(0, p->tokens + i, tail);
        p->erase_tokens(i, p->token_count);
    }

    // After the split p ends at i, so the new records are appended and the overflow goes into
    // fresh nodes behind it. If the capacity were 100, with p holding 90 and 250 records coming
    // in, p would take 10 and three new nodes 100, 100 and 40.
    uint32_t done = std::min(count, node::capacity - p->token_count);
    p->insert_tokens(i, records, done);
    node* current = p;
    while (done < count) {
        node* n = new_node();
        insert_node(n, current->next);
        uint32_t take = std::min(count - done, node::capacity);
        n->insert_tokens(0, records + done, take);
        done += take;
        current = n;
    }
    m_insert_cursor = current;
}

// Removes whole tokens, from the one at first up to but not including the one at last; offsets
// inside the tokens do not cut them. The result stands where the run was, at the position of the
// start of the first token.
TokenStorage::iterator TokenStorage::erase_tokens(iterator first, iterator last) {
    node* n1 = first.current;
    uint32_t i1 = first.index;
    node* n2 = last.current;
    uint32_t i2 = last.index;
    m_seek_valid = false;

    // The token before the run, to find the result once nodes have gone.
    node* before_node = nullptr;
    uint32_t before_index = 0;
    // Looked up before anything is erased, because n1 may be freed below. The node found here
    // survives, since it holds a token in front of the run.
    if (i1 > 0) {
        before_node = n1;
        before_index = i1 - 1;
    } else {
        before_node = n1->prev;
        while (before_node && before_node->token_count == 0)
            before_node = before_node->prev;
        if (before_node)
            before_index = before_node->token_count - 1;
    }

    if (n1 == n2) {
        note_dropped(n1->tokens + i1, std::max(i1, i2) - i1);
        n1->erase_tokens(i1, std::max(i1, i2));
    } else {
        note_dropped(n1->tokens + i1, n1->token_count - i1);
        n1->erase_tokens(i1, n1->token_count);
        // Whole nodes count what their records can take at most, from their counts alone: a
        // large removal reads no record.
        for (node* m = n1->next; m != n2;) {
            m_dropped_record_bytes +=
                size_t{m->token_count} * (sizeof(TokenRecord) + sizeof(const LexerState*) + 7) +
                size_t(m->characters) * sizeof(char32_t);
            m = erase_node(m);
        }
        note_dropped(n2->tokens, i2);
        n2->erase_tokens(0, i2);
    }
    // An emptied node is dropped unless it is the only one left: the iterators and lookups need a
    // first and a last node.
    if (n1->token_count == 0 && m_first != m_last)
        erase_node(n1);
    if (n2 != n1 && n2->token_count == 0 && m_first != m_last)
        erase_node(n2);

    iterator result;
    result.storage = this;
    result.position = first.position - first.offset;
    if (!before_node) {
        result.current = m_first;
        result.index = 0;
    } else {
        result.current = before_node;
        result.index = before_index + 1;
        // The end of a node and the start of the next are the same place; the result uses the
        // latter. Only at the end of the text does the index stay behind the last token.
        if (result.index == before_node->token_count && before_node->next) {
            result.current = before_node->next;
            result.index = 0;
        }
    }
    m_insert_cursor = result.current;
    return result;
}

// Lets n absorb its neighbours, first to the right and then to the left, while the sum stays
// within merge_limit. Both n and stop survive, but pointers and iterators to absorbed nodes become
// invalid.
void TokenStorage::coalesce_nodes(node* n, node* stop) {
    while (n->next && n->next != stop &&
           n->token_count + n->next->token_count <= node::merge_limit) {
        node* r = n->next;
        // The tokens are copied while r is still alive. The character total rises here and falls
        // by the same amount in erase_node.
        n->insert_tokens(n->token_count, r->tokens, r->token_count);
        erase_node(r);
    }
    while (n->prev && n->prev != stop &&
           n->token_count + n->prev->token_count <= node::merge_limit) {
        node* r = n->prev;
        n->insert_tokens(0, r->tokens, r->token_count);
        erase_node(r);
    }
}

// --- positions ---------------------------------------------------------------------------------

TokenStorage::iterator TokenStorage::begin_iterator() const {
    iterator it;
    it.storage = this;
    it.current = m_first;
    skip_to_visible(it);
    return it;
}

TokenStorage::iterator TokenStorage::end_iterator() const {
    iterator it;
    it.storage = this;
    it.current = m_last;
    it.index = m_last->token_count;
    it.position = size();
    return it;
}

// Clamps pos to the text and returns an iterator there. Though const, it moves the cached place,
// so each call sets the starting point of the next one.
TokenStorage::iterator TokenStorage::seek(int64_t pos) const {
    // The kept length: a walk from the cache needs no tree counts, and a descent (row_of)
    // refreshes them.
    const int64_t total = m_total_characters;
    pos = std::clamp<int64_t>(pos, 0, total);
    if (m_seek_valid) {
        if (pos == m_seek_position)
            return m_seek_iterator;
        // Short jumps (the classes of a point read the two code points on each side) walk from
        // the cached place instead of descending the tree again.
        const int64_t d = pos - m_seek_position;
        // From a cache at 100, position 105 takes five increments.
        if (d > 0 && d <= 8) {
            for (int64_t i = 0; i < d; ++i)
                m_seek_iterator.increment();
            m_seek_position = pos;
            return m_seek_iterator;
        }
        if (d < 0 && d >= -8) {
            for (int64_t i = 0; i > d; --i)
                m_seek_iterator.decrement();
            m_seek_position = pos;
            return m_seek_iterator;
        }
        // Longer jumps within a few tokens (the carets of an edit batch, one line apart) walk
        // token by token; a descent reads every token before the place in its node.
        if (pos < total && walk_seek_cache(pos))
            return m_seek_iterator;
    }
    // Any other place is found from the root, including the end of the text after a long jump, for
    // which row_of has its own form. The line count is not needed here.
    int32_t newlines = 0;
    m_seek_iterator = row_of(pos, newlines);
    m_seek_position = pos;
    m_seek_valid = true;
    return m_seek_iterator;
}

// Tries to reach pos by passing at most 32 visible tokens in one direction. It works on copies, so
// a false result leaves the cache as it was and seek descends the tree instead.
bool TokenStorage::walk_seek_cache(int64_t pos) const {
    constexpr int max_tokens = 32;
    iterator it = m_seek_iterator;
    node* n = it.current;
    uint32_t i = it.index;
    // The start of the token the cache stands in (the end of the text counts as a token start).
    int64_t start = it.position - it.offset;
    // Leaves the cache at pos, inside the token at (at, index) that starts at token_start.
    auto settle = [&](node* at, uint32_t index, int64_t token_start) {
        it.current = at;
        it.index = index;
        it.offset = static_cast<int32_t>(pos - token_start);
        it.position = pos;
        m_seek_iterator = it;
        m_seek_position = pos;
    };
    // Each step back lowers start by one token's length. From a token starting at 50 towards
    // position 40, over lengths 4 and 8, start becomes 46 and then 38, and the place is offset 2
    // in the second token.
    if (pos < start) {
        for (int k = 0; k < max_tokens; ++k) {
            if (!step_back_to_visible(n, i))
                return false;
            start -= n->tokens[i]->length;
            if (start <= pos) {
                settle(n, i, start);
                return true;
            }
        }
        return false;
    }
    // Starts with the cached token itself, so a position inside it only changes the offset. From
    // start 50 towards 63 over lengths 6 and 9, the second token covers 56 to 64 and the offset is
    // 7.
    for (int k = 0; k < max_tokens; ++k) {
        if (!skip_to_visible(n, i))
            return false;
        const int64_t length = n->tokens[i]->length;
        if (pos < start + length) {
            settle(n, i, start);
            return true;
        }
        start += length;
        ++i;
    }
    return false;
}

// Descends from the root to the token holding pos and adds the line ends before that token to
// newlines. The count is added to, not reset, so the caller starts it at 0.
TokenStorage::iterator TokenStorage::row_of(int64_t pos, int32_t& newlines) const {
    int64_t total = size();
    pos = std::clamp<int64_t>(pos, 0, total);
    iterator it;
    it.storage = this;
    it.position = pos;
    // The number of characters in front of the whole subtree under n; it grows only when the
    // descent goes right.
    int64_t before = 0;
    for (node* n = m_root; n;) {
        int64_t left_chars = n->left ? n->left->total_characters() : 0;
        if (pos < before + left_chars) {
            n = n->left;
            continue;
        }
        if (pos < before + left_chars + n->characters) {
            if (n->left)
                newlines += n->left->total_newlines();
            int64_t rel = pos - before - left_chars;
            int64_t sum = 0;
            uint32_t i = 0;
            // No bound on i is needed, because rel is less than the node's characters, which are
            // the sum of these lengths. Phantom tokens of length 0 are passed over: with lengths
            // 3, 0, 5 and rel 3 the loop stops at index 2, offset 0.
            while (rel >= sum + n->tokens[i]->length) {
                sum += n->tokens[i]->length;
                newlines += n->tokens[i]->is_line_end() ? 1 : 0;
                ++i;
            }
            it.current = n;
            it.index = i;
            it.offset = static_cast<int32_t>(rel - sum);
            return it;
        }
        before += left_chars + n->characters;
        newlines += (n->left ? n->left->total_newlines() : 0) + n->newlines;
        n = n->right;
    }
    // Reached when pos equals the text length: every step went right, and the place is behind the
    // last token of the last node.
    it.current = m_last;
    it.index = m_last->token_count;
    it.offset = 0;
    return it;
}

// --- iterator ----------------------------------------------------------------------------------

const TokenRecord* TokenStorage::iterator::token() const {
    return index < current->token_count ? current->tokens[index] : nullptr;
}

bool TokenStorage::iterator::at_end() const {
    return index >= current->token_count && !current->next;
}

// Gives 0 at the end of a node's run or past the token's characters instead of reading beyond
// them.
char32_t TokenStorage::iterator::operator*() const {
    const TokenRecord* t = token();
    return t && offset < t->length ? t->chars()[offset] : 0;
}

// Moves by one code point and returns a copy. At the end of the text it stays, position included,
// so a loop has to test at_end rather than wait for a change.
TokenStorage::iterator TokenStorage::iterator::increment() {
    if (index >= current->token_count || current->tokens[index]->is_phantom())
        skip_to_visible(*this);
    if (at_end())
        return *this;
    // Leaving a token goes straight on to the next visible one, or to the end, so the iterator
    // does not come to rest on a phantom token.
    if (++offset >= current->tokens[index]->length) {
        offset = 0;
        ++index;
        skip_to_visible(*this);
    }
    ++position;
    return *this;
}

TokenStorage::iterator TokenStorage::iterator::decrement() {
    if (offset > 0) {
        --offset;
        --position;
        return *this;
    }
    if (!step_back_to_visible(current, index))
        return *this; // the first code point: callers stop here
    // Visible tokens have at least one character, as check_invariant verifies, so this does not
    // become negative.
    offset = current->tokens[index]->length - 1;
    --position;
    return *this;
}

// --- invariant ---------------------------------------------------------------------------------

namespace {

struct invariant_checker {
    const TokenStorage& storage;
    std::string why;

    // Keeps only the first message, the one nearest the cause. The callers below write fail(...),
    // -1, whose value is the -1 after the comma.
    bool fail(const std::string& message) {
        if (why.empty())
            why = message;
        return false;
    }

    // Checks the subtree of `n` and returns its black height (-1 on failure); fills in the
    // subtree's real totals.
    int black_height(const node* n, run_counts& totals, int depth, int& max_depth) {
        if (!n)
            return 1;
        max_depth = std::max(max_depth, depth);
        if (n->left && n->left->parent != n)
            return fail("left child's parent link is wrong"), -1;
        if (n->right && n->right->parent != n)
            return fail("right child's parent link is wrong"), -1;
        if (n->colour != node::red && n->colour != node::black)
            return fail("colour is neither red nor black"), -1;
        if (is_red(n) && (is_red(n->left) || is_red(n->right)))
            return fail("red node with a red child"), -1;
        // This and the two checks after it guard the marking loops, which stop at the first marked
        // ancestor. An unmarked node above a marked one would hide the stale part from later
        // walks.
        if (n->counts_dirty && n->parent && !n->parent->counts_dirty)
            return fail("counts-dirty node below a clean parent"), -1;
        if (n->descendant_pending && n->parent && !n->parent->descendant_pending)
            return fail("descendant-pending node below an unmarked parent"), -1;
        if (n->metrics_dirty && n->parent && !n->parent->metrics_dirty)
            return fail("metrics-dirty node below a clean parent"), -1;
        if (n->layout_pending && !n->descendant_pending)
            return fail("layout-pending node without descendant-pending mark"), -1;
        if (n->storage != &storage)
            return fail("node of another storage"), -1;
        if (n->layout_blocks.size() != storage.layout_count())
            return fail("node without one layout block per layout"), -1;

        run_counts left_totals, right_totals;
        int lh = black_height(n->left, left_totals, depth + 1, max_depth);
        int rh = black_height(n->right, right_totals, depth + 1, max_depth);
        if (lh < 0 || rh < 0)
            return -1;
        if (lh != rh)
            return fail("black heights differ"), -1;

        run_counts own = count_run(n->tokens, n->token_count);
        if (own.characters != n->characters || own.newlines != n->newlines ||
            own.misspelled != n->misspelled)
            return fail("node counts differ from its tokens"), -1;
        run_counts children;
        children.characters = left_totals.characters + right_totals.characters;
        children.newlines = left_totals.newlines + right_totals.newlines;
        children.misspelled = left_totals.misspelled + right_totals.misspelled;
        // Stale sums are allowed in a dirty node, so only a clean one is compared with the real
        // totals.
        if (!n->counts_dirty && (children.characters != n->subtree_characters ||
                                 children.newlines != n->subtree_newlines ||
                                 children.misspelled != n->subtree_misspelled))
            return fail("clean subtree counts are stale"), -1;
        totals.characters = children.characters + own.characters;
        totals.newlines = children.newlines + own.newlines;
        totals.misspelled = children.misspelled + own.misspelled;
        // A missing child has height 1, so a black leaf returns 2 and a red leaf 1.
        return lh + (n->colour == node::black ? 1 : 0);
    }
};

// The in-order successor through tree links only.
const node* tree_next(const node* n) {
    // With a right subtree the successor is its leftmost node; otherwise it is the first ancestor
    // reached from a left child, or null after the last node. The list links are not used, so they
    // can be tested against this order.
    if (n->right) {
        n = n->right;
        while (n->left)
            n = n->left;
        return n;
    }
    while (n->parent && n->parent->right == n)
        n = n->parent;
    return n->parent;
}

} // namespace

// Stops at the first broken rule, puts its message into why if given, and returns false. It reads
// every token, so its cost grows with the text. A storage without any node fails, while one empty
// node passes.
bool TokenStorage::check_invariant(std::string* why) const {
    invariant_checker check{*this, {}};
    auto report = [&](bool ok) {
        if (!ok && why)
            *why = check.why;
        return ok;
    };
    if (!m_root || !m_first || !m_last)
        return report(check.fail("the tree has no node"));
    if (m_root->parent)
        return report(check.fail("the root has a parent"));
    if (m_root->colour != node::black)
        return report(check.fail("the root is red"));

    run_counts totals;
    int max_depth = 0;
    if (check.black_height(m_root, totals, 1, max_depth) < 0)
        return report(false);
    if (totals.characters != m_total_characters)
        return report(check.fail("the kept text length differs from the nodes' counts"));

    // The list and the in-order sequence are one order.
    size_t count = 0;
    const node* in_order = m_root;
    while (in_order->left)
        in_order = in_order->left;
    if (in_order != m_first || m_first->prev)
        return report(check.fail("first node is not the leftmost"));
    for (const node* n = m_first; n; n = n->next) {
        ++count;
        // Also catches a list longer than the tree: in_order is then null and differs from n, so
        // tree_next is not called on null.
        if (n != in_order)
            return report(check.fail("list order differs from tree order"));
        if (n->next && n->next->prev != n)
            return report(check.fail("broken prev link"));
        if (!n->next && n != m_last)
            return report(check.fail("last node is not the list's end"));
        if (n->token_count > node::capacity)
            return report(check.fail("node holds too many tokens"));
        if (n->token_count == 0 && (m_first != m_last))
            return report(check.fail("empty node beside other nodes"));
        if (n->styler_out != n->styler_in)
            return report(check.fail("styler not passed through a node"));
        if (n->next && n->next->styler_in != n->styler_out)
            return report(check.fail("styler not passed to the next node"));
        in_order = tree_next(in_order);
    }
    if (in_order)
        return report(check.fail("tree holds nodes beyond the list"));
    if (m_first->styler_in != m_styler.get())
        return report(check.fail("first node does not use the storage's styler"));
    // With 7 nodes the limit is 2 * log2(8) = 6 levels. The small addition keeps a rounding error
    // just below a whole number from lowering the limit by one.
    double limit = 2.0 * std::log2(static_cast<double>(count) + 1.0);
    if (max_depth > static_cast<int>(limit + 1e-9))
        return report(check.fail("tree depth exceeds 2 log2(n + 1)"));
    if (m_insert_cursor) {
        bool found = false;
        // Compares addresses only, so a cursor to a freed node is reported without being read.
        for (const node* n = m_first; n && !found; n = n->next)
            found = n == m_insert_cursor;
        if (!found)
            return report(check.fail("insert cursor is not a live node"));
    }

    // Tokens: shape, line starts and interning.
    bool line_start = true;
    // Set once a phantom token has been seen in the current line and cleared by a line end. After
    // a phantom token, a later token of the same line may carry a start state.
    bool phantom_in_line = false;
    for (const node* n = m_first; n; n = n->next) {
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* t = n->tokens[i];
            if (t->is_phantom()) {
                if (t->length != 0)
                    return report(check.fail("phantom token with characters"));
                phantom_in_line = true;
                continue;
            }
            if (t->length == 0)
                return report(check.fail("empty visible token"));
            for (uint32_t k = 0; k < t->length; ++k) {
                if (t->chars()[k] == U'\n' && t->length != 1)
                    return report(check.fail("LF shares a token with other code points"));
            }
            bool has_state = (t->flags & TokenRecord::flag_start_state) != 0;
            if (line_start && !has_state)
                return report(check.fail("first token of a line carries no start state"));
            if (!line_start && has_state && !phantom_in_line)
                return report(check.fail("token inside a line carries a start state"));
            bool blank = true;
            for (uint32_t k = 0; k < t->length; ++k)
                blank = blank && (t->chars()[k] == U' ' || t->chars()[k] == U'\t');
            if (blank != ((t->flags & TokenRecord::flag_whitespace) != 0))
                return report(check.fail("whitespace flag is wrong"));
            // Looking up the record must give back this very pointer, so that equal tokens share
            // one record.
            if (find_interned(t) != t)
                return report(check.fail("token record is not in the intern table"));
            line_start = t->is_line_end();
            if (line_start)
                phantom_in_line = false;
        }
    }

    if (m_intern_capacity != 0 && !std::has_single_bit(m_intern_capacity))
        return report(check.fail("intern capacity is not a power of two"));
    // The product is formed in 64 bits so that doubling the count cannot wrap. An empty table with
    // no records passes both checks.
    if (static_cast<uint64_t>(m_intern_capacity) < 2ull * m_intern_count)
        return report(check.fail("intern table more than half full"));

    // Relex queue: ascending, unique, inside the text.
    for (size_t q = 0; q < m_relex_queue.size(); ++q) {
        if (q > 0 && m_relex_queue[q] <= m_relex_queue[q - 1])
            return report(check.fail("relex queue not strictly ascending"));
    }
    for (size_t q = 0; q < m_unlexed_lines.size(); ++q) {
        if (q > 0 && m_unlexed_lines[q] <= m_unlexed_lines[q - 1])
            return report(check.fail("unlexed lines not strictly ascending"));
        if (m_unlexed_lines[q] != 0 && char_at(m_unlexed_lines[q] - 1) != U'\n')
            return report(check.fail("an unlexed line does not start a line"));
    }

    // The seek cache must agree with a fresh descent.
    if (m_seek_valid) {
        int32_t newlines = 0;
        // The cached place must match in node, index and offset, not just in position, because
        // edits act on the node and index.
        iterator fresh = row_of(m_seek_position, newlines);
        iterator cached = m_seek_iterator;
        if (cached.position != m_seek_position || cached.current != fresh.current ||
            cached.index != fresh.index || cached.offset != fresh.offset)
            return report(check.fail("seek cache disagrees with a descent"));
    }
    (void)totals;
    return report(true);
}

bool TokenStorage::check_intern_table(std::string* why) const {
    auto fail = [&](const char* message) {
        if (why)
            *why = message;
        return false;
    };
    uint32_t used = 0;
    for (uint32_t s = 0; s < m_intern_capacity; ++s) {
        if (!m_intern_slots[s])
            continue;
        ++used;
        // The lookup must lead back to this same record. If it finds nothing, the record cannot be
        // reached; if it finds another, two equal records exist.
        if (find_interned(m_intern_slots[s]) != m_intern_slots[s])
            return fail("intern table holds an unreachable or duplicate record");
    }
    // The replaced table's slots not moved yet: each record there is not in the current table.
    for (uint32_t s = m_moving_next; s < m_moving_capacity; ++s) {
        if (!m_moving_slots[s])
            continue;
        ++used;
        if (find_interned(m_moving_slots[s]) != m_moving_slots[s])
            return fail("replaced intern table holds a record the current one has");
    }
    // Records still waiting in the replaced table count too, so the sum has to cover both loops.
    if (used != m_intern_count)
        return fail("intern count differs from the used slots");
    return true;
}

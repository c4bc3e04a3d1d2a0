/*
 * Presents a catalogue's directories as lazily built tree nodes and turns catalogue changes into
 * row notifications. Row counts and file positions are read straight from the catalogue's vectors,
 * while the nodes of sub-directories sit in a separate vector sorted by path and filled on first
 * expansion. A change enters at the top node, which descends to the node of the parent directory,
 * works out the row there and tells the subscriber. For a removed folder the order matters: its
 * span is taken before its node is dropped.
 */
#include "catalogue_dir_data_source.h"

#include <algorithm>

catalogue_dir_data_source::catalogue_dir_data_source(SP<catalogue> cat, catalogue_dir* dir,
                                                     tree_node_data_source* parent)
    : tree_node_data_source(parent), m_catalogue(std::move(cat)), m_dir(dir) {}

catalogue_dir_data_source::~catalogue_dir_data_source() = default;

// Counts from the catalogue, not from m_child_nodes, so the number does not depend on
// load_children having run.
int32_t catalogue_dir_data_source::child_count() const {
    return static_cast<int32_t>(m_dir->sub_folders.size() + m_dir->files.size());
}

// Null is an ordinary answer: files come after the sub-directories and have no node, and before
// load_children no directory has one either.
tree_node_data_source* catalogue_dir_data_source::child_at(int32_t index) const {
    if (!m_loaded || index < 0 || index >= static_cast<int32_t>(m_dir->sub_folders.size()))
        return nullptr;
    // The catalogue changes its vectors just before it reports the change: the directory that is
    // being added or removed may have no node at this moment, and then the others are not at its
    // index.
    const catalogue_dir* d = m_dir->sub_folders[index].get();
    if (index < static_cast<int32_t>(m_child_nodes.size()) && m_child_nodes[index].dir == d)
        return m_child_nodes[index].node.get();
    int32_t i = child_index_of_dir(d);
    return i < 0 ? nullptr : m_child_nodes[i].node.get();
}

size_t catalogue_dir_data_source::lower_bound_of(const catalogue_dir* d) const {
    auto it = std::lower_bound(m_child_nodes.begin(), m_child_nodes.end(), d,
                               [this](const child_pair& p, const catalogue_dir* x) {
                                   return m_catalogue->compare_paths(p.dir->path, x->path) < 0;
                               });
    return static_cast<size_t>(it - m_child_nodes.begin());
}

void catalogue_dir_data_source::load_children() {
    if (m_loaded)
        return;
    m_child_nodes.reserve(m_dir->sub_folders.size());
    for (const auto& sub : m_dir->sub_folders) {
        size_t at = lower_bound_of(sub.get());
        m_child_nodes.insert(
            m_child_nodes.begin() + at,
            {sub.get(), make_sp<catalogue_dir_data_source>(m_catalogue, sub.get(), this)});
    }
    // Set even with no sub-directories, so a directory that is empty or holds only files also
    // counts as loaded and has its file changes reported.
    m_loaded = true;
}

void catalogue_dir_data_source::on_expand() {
    load_children();
}

// Works on the path text. With a = /r/src (6 characters), b = /r/src/lib has the same first 6 and
// a slash at index 6, so it lies below; /r/src2 has a 2 there and is unrelated. A null on either
// side is unrelated too, which lets the change handlers pass a parent unchecked.
int32_t catalogue_dir_data_source::dir_relation(const catalogue_dir* a,
                                                const catalogue_dir* b) const {
    if (!a || !b)
        return 0;
    size_t la = a->path.size();
    if (b->path.size() < la)
        return 0;
    substring head(b->path.begin, b->path.begin + la);
    // Both tests must pass: paths that the order ranks as equal but whose characters differ are
    // not the same directory.
    if (m_catalogue->compare_paths(head, a->path) != 0 || head.view() != a->path.view())
        return 0;
    if (b->path.size() == la)
        return 1;
    if (b->path.begin[la] != '/')
        return 0;
    return b->parent == a ? 2 : 3;
}

catalogue_dir_data_source* catalogue_dir_data_source::node_for_dir(const catalogue_dir* target,
                                                                   bool load) {
    catalogue_dir_data_source* cur = this;
    for (;;) {
        int32_t r = dir_relation(cur->m_dir, target);
        if (r == 0)
            return nullptr;
        if (r == 1)
            return cur;
        if (load)
            cur->load_children();
        else if (!cur->m_loaded)
            return nullptr;
        auto& pairs = cur->m_child_nodes;
        auto it = std::lower_bound(
            pairs.begin(), pairs.end(), target, [cur](const child_pair& p, const catalogue_dir* t) {
                // A child that contains the target must not count as lying before it, although its
                // shorter path may sort first. For target /r/src/lib among /r/docs, /r/src and
                // /r/zed, docs is before it and src is not, so the search stops at src.
                return cur->dir_relation(p.dir, t) == 0 &&
                       cur->m_catalogue->compare_paths(p.dir->path, t->path) < 0;
            });
        if (it == pairs.end())
            return nullptr;
        // The child found may be a mere neighbour in the order; dir_relation at the top of the
        // loop then gives 0 and the answer is null.
        cur = it->node.get();
    }
}

int32_t catalogue_dir_data_source::file_child_index(const catalogue_file& file) const {
    const auto& files = m_dir->files;
    auto it = std::lower_bound(files.begin(), files.end(), &file,
                               [this](const catalogue_file* a, const catalogue_file* b) {
                                   return m_catalogue->compare_paths(a->name, b->name) < 0;
                               });
    // Different files may have names that compare as equal, so that run is scanned for this very
    // object. With 2 sub-directories, the second file gets 2 + 1 = 3.
    for (; it != files.end() && m_catalogue->compare_paths((*it)->name, file.name) == 0; ++it)
        if (*it == &file)
            return static_cast<int32_t>(m_dir->sub_folders.size() + (it - files.begin()));
    return -1;
}

// Matches by address: another directory object with an equal path is passed over, and the scan
// ends at the first path that differs.
int32_t catalogue_dir_data_source::child_index_of_dir(const catalogue_dir* d) const {
    for (size_t i = lower_bound_of(d); i < m_child_nodes.size(); ++i) {
        if (m_child_nodes[i].dir == d)
            return static_cast<int32_t>(i);
        if (m_catalogue->compare_paths(m_child_nodes[i].dir->path, d->path) != 0)
            break;
    }
    return -1;
}

int32_t catalogue_dir_data_source::add_child_for_dir(catalogue_dir* d) {
    size_t at = lower_bound_of(d);
    m_child_nodes.insert(m_child_nodes.begin() + at,
                         {d, make_sp<catalogue_dir_data_source>(m_catalogue, d, this)});
    return static_cast<int32_t>(at);
}

void catalogue_dir_data_source::remove_child_node(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(m_child_nodes.size()))
        return;
    // Someone may still hold the node, as on_folder_removed does, so it must not go on pointing to
    // this parent.
    m_child_nodes[index].node->set_parent(nullptr);
    m_child_nodes.erase(m_child_nodes.begin() + index);
}

// ---- catalogue_data_source ----

catalogue_data_source::catalogue_data_source(SP<catalogue> cat, bool animate_changes)
    : catalogue_dir_data_source(cat, &cat->root(), nullptr), m_animate_changes(animate_changes) {
    m_catalogue->add_listener(this);
}

catalogue_data_source::~catalogue_data_source() {
    // Unregistered first, so no change reaches an object being torn down. The child nodes, which
    // were given this object as their parent, go next while it is still whole.
    m_catalogue->remove_listener(this);
    m_child_nodes.clear();
}

catalogue_dir_data_source* catalogue_data_source::find_dir_node(substring path, bool load) {
    catalogue_dir* d = m_catalogue->find_dir(path);
    if (!d)
        return nullptr;
    return node_for_dir(d, load);
}

catalogue_data_source::path_location catalogue_data_source::find_path(substring path, bool load) {
    catalogue_file* f = m_catalogue->find_file(path);
    if (!f)
        return {};
    catalogue_dir_data_source* node = node_for_dir(f->parent, load);
    if (!node)
        return {};
    if (load) {
        // node_for_dir stops at the file's directory without loading it, so that is done here.
        // Nothing is expanded.
        node->load_children();
        return {node, node->file_child_index(*f)};
    }
    // In a closed folder the file has no visible row, so the node comes back with -1.
    if (!node->expanded())
        return {node, -1};
    return {node, node->file_child_index(*f)};
}

bool catalogue_data_source::entry_at_row(const row_location& loc, catalogue_dir*& out_dir,
                                         catalogue_file*& out_file) {
    out_dir = nullptr;
    out_file = nullptr;
    if (loc.node == this && loc.child_index == -1) {
        out_dir = m_dir;
        return true;
    }
    auto* node = dynamic_cast<catalogue_dir_data_source*>(loc.node);
    if (!node || !node->expanded() || loc.child_index < 0)
        return false;
    catalogue_dir* d = node->dir();
    size_t folders = d->sub_folders.size();
    size_t i = static_cast<size_t>(loc.child_index);
    if (i < folders) {
        out_dir = d->sub_folders[i].get();
        return true;
    }
    if (i - folders < d->files.size()) {
        out_file = d->files[i - folders];
        return true;
    }
    return false;
}

void catalogue_data_source::begin_changes() {
    if (m_tree_subscriber)
        m_tree_subscriber->begin_changes();
}

void catalogue_data_source::end_changes() {
    if (m_tree_subscriber)
        m_tree_subscriber->end_changes();
    // Set even without a subscriber, so the constructor's choice covers the first batch alone.
    m_animate_changes = true;
}

catalogue_dir_data_source* catalogue_data_source::file_row(const catalogue_file& file,
                                                           int32_t& row) {
    catalogue_dir_data_source* node = node_for_dir(file.parent, false);
    if (!node || !node->loaded())
        return nullptr;
    int32_t i = node->file_child_index(file);
    // A file the node cannot find names no row (not the node's first one).
    if (i < 0)
        return nullptr;
    // rows_before_child leaves out the node's own row, hence the 1. If an open sub-folder with 3
    // files, a closed one and one file come before this file, they make 4 + 1 + 1 = 6, so the row
    // is 7.
    row = node->rows_before_child(i) + 1;
    return node;
}

void catalogue_data_source::on_file_modified(const catalogue_file& file) {
    int32_t row = -1;
    if (catalogue_dir_data_source* node = file_row(file, row))
        tree_notify_row_changed(m_tree_subscriber, node, row);
}

void catalogue_data_source::on_file_added(const catalogue_file& file) {
    int32_t row = -1;
    if (catalogue_dir_data_source* node = file_row(file, row))
        tree_notify_rows_inserted(m_tree_subscriber, node, 1, row, m_animate_changes);
}

void catalogue_data_source::on_file_removed(const catalogue_file& file) {
    int32_t row = -1;
    if (catalogue_dir_data_source* node = file_row(file, row))
        tree_notify_rows_removed(m_tree_subscriber, node, 1, row, m_animate_changes);
}

void catalogue_data_source::on_folder_changed(const catalogue_dir& dir) {
    catalogue_dir_data_source* node = node_for_dir(dir.parent, false);
    if (!node || !node->loaded())
        return;
    int32_t i = node->child_index_of_dir(&dir);
    if (i < 0)
        return;
    tree_notify_row_changed(m_tree_subscriber, node, node->rows_before_child(i) + 1);
}

void catalogue_data_source::on_folder_added(const catalogue_dir& dir) {
    catalogue_dir_data_source* node = node_for_dir(dir.parent, false);
    // load_children may already have made the node, if it read the vector after the directory went
    // in; a second one must not be added.
    if (!node || !node->loaded() || node->child_index_of_dir(&dir) >= 0)
        return;
    int32_t i = node->add_child_for_dir(const_cast<catalogue_dir*>(&dir));
    tree_notify_node_inserted(m_tree_subscriber, node->child_node(i), m_animate_changes);
}

void catalogue_data_source::on_folder_removed(const catalogue_dir& dir) {
    catalogue_dir_data_source* node = node_for_dir(dir.parent, false);
    if (node && node->loaded()) {
        int32_t i = node->child_index_of_dir(&dir);
        if (i >= 0) {
            // Keeps the child alive past remove_child_node. Its span is taken while it is still
            // attached, since removal clears its parent, and the subscriber is told only after the
            // node is gone.
            SP<tree_node_data_source> child(node->child_node(i));
            row_span span = child->get_row_span();
            node->remove_child_node(i);
            if (span.count != 0)
                tree_notify_node_removed(m_tree_subscriber, node, span, m_animate_changes);
        }
    }
    file_change_listener::on_folder_removed(dir);
}

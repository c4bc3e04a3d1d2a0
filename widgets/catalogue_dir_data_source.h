#pragma once
// Tree nodes over a catalogue (the scanned tree of a folder on disk):
//   catalogue_dir_data_source  the node of one catalogue directory: its own row, then one row per
//                              sub-directory (child nodes, made on the first expansion) and one
//                              plain row per file, in the catalogue's order;
//   catalogue_data_source      the node of a folder's top directory, which also listens to the
//                              catalogue and turns its change batches into tree notifications.
//
// Changes under a directory whose node is not loaded (or absent) report nothing: those rows are
// read from the catalogue when the node is first expanded. Paths the catalogue does not know give
// null nodes and -1 rows. The catalogue must call its listeners with a file or folder already in
// its parent's vector when it is added, and still in it when it is removed.
//
// Row controls come from an ancestor (the side bar's root). UI thread only.

#include <cstdint>
#include <vector>

#include "catalogue.h"
#include "tree_node_data_source.h"

class catalogue_dir_data_source : public tree_node_data_source {
public:
    catalogue_dir_data_source(SP<catalogue> cat, catalogue_dir* dir, tree_node_data_source* parent);
    ~catalogue_dir_data_source() override;

    catalogue_dir* dir() const { return m_dir; }
    catalogue* get_catalogue() const { return m_catalogue.get(); }
    bool loaded() const { return m_loaded; }

    // The node of the directory, descending from this node; with load, building child nodes on
    // the way. Null when the directory is not this one or below it, or a node on the way is not
    // loaded (without load).
    catalogue_dir_data_source* node_for_dir(const catalogue_dir* target, bool load);
    // Sub-directories first, then files; -1 when the file is not in this directory.
    int32_t file_child_index(const catalogue_file& file) const;
    // -1 when the directory has no child node here.
    int32_t child_index_of_dir(const catalogue_dir* d) const;
    // Makes the directory's node at its sorted place; returns its index.
    int32_t add_child_for_dir(catalogue_dir* d);
    // Drops the child node at the index (with its own children); its rows are the caller's to
    // report.
    void remove_child_node(int32_t index);
    // 0 unrelated, 1 the same, 2 b is a direct child of a, 3 b lies deeper below a.
    int32_t dir_relation(const catalogue_dir* a, const catalogue_dir* b) const;
    void load_children();
    // The child node at an index of the sorted child nodes (not a row's child index).
    catalogue_dir_data_source* child_node(int32_t i) const { return m_child_nodes[i].node.get(); }

    // ---- tree_node_data_source ----
    bool shows_own_row() const override { return true; }
    bool can_expand() const override { return m_dir->alias_of == nullptr; }
    int32_t child_count() const override;
    tree_node_data_source* child_at(int32_t index) const override;
    void on_expand() override;

protected:
    struct child_pair {
        catalogue_dir* dir;
        SP<catalogue_dir_data_source> node;
    };
    // Index of the first pair whose path does not sort before the directory's.
    size_t lower_bound_of(const catalogue_dir* d) const;

    SP<catalogue> m_catalogue;
    catalogue_dir* m_dir;
    bool m_loaded = false;
    std::vector<child_pair> m_child_nodes;
};

class catalogue_data_source : public catalogue_dir_data_source, public file_change_listener {
public:
    // The node of the catalogue's top directory; listens to the catalogue until destroyed.
    // animate_changes: whether the first batch's changes are animated (later ones always are).
    catalogue_data_source(SP<catalogue> cat, bool animate_changes);
    ~catalogue_data_source() override;

    void set_tree_subscriber(tree_node_data_source::subscriber* s) { m_tree_subscriber = s; }
    bool animate_changes() const { return m_animate_changes; }

    catalogue_dir_data_source* find_dir_node(substring path, bool load);
    struct path_location {
        catalogue_dir_data_source* node = nullptr;
        int32_t row = -1; // the file's child index in the node
    };
    path_location find_path(substring path, bool load);
    // The directory or file a row shows; false when it shows neither.
    bool entry_at_row(const row_location& loc, catalogue_dir*& out_dir, catalogue_file*& out_file);

    // ---- file_change_listener ----
    void begin_changes() override;
    void end_changes() override;
    void on_file_modified(const catalogue_file& file) override;
    void on_file_added(const catalogue_file& file) override;
    void on_file_removed(const catalogue_file& file) override;
    void on_folder_changed(const catalogue_dir& dir) override;
    void on_folder_added(const catalogue_dir& dir) override;
    void on_folder_removed(const catalogue_dir& dir) override;

private:
    // The loaded node of the file's directory and the file's row in it; null when there is none.
    catalogue_dir_data_source* file_row(const catalogue_file& file, int32_t& row);

    bool m_animate_changes;
    tree_node_data_source::subscriber* m_tree_subscriber = nullptr;
};

#pragma once
// The side bar's tree apart from OPEN FILES: its root (with optional blank rows between its
// sections), sections with a heading row that exists while they have children, the FOLDERS
// section whose folders are reordered by dragging their top rows, and the node of one folder,
// which makes each row of a directory or file: an icon (folder, loading folder, linked folder, or
// the file's type) and the name. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue_dir_data_source.h"
#include "settings.h"
#include "spacer_tree_data_source.h"
#include "table_data_source.h"
#include "tree_data_source.h"

class MetaInfoManager;
class SyntaxFinder;
class resource_loader;

inline constexpr const char* catalogue_dir_drag_format = "lumarin_text/catalogue::dir";

// A folder's top row being dragged.
class catalogue_drag_data final : public drag_data {
public:
    explicit catalogue_drag_data(catalogue_dir* d) : drag_data(catalogue_dir_drag_format), dir(d) {}
    catalogue_dir* dir;
};

// The root of the side bar tree. With spacer rows on, a blank row stands between every two
// sections, also as sections come and go.
class side_bar_root final : public spacer_tree_data_source {
public:
    void insert_child(tree_node_data_source* node, int32_t index) override;
    void remove_child(int32_t index, bool notify) override;

private:
    // Puts the blank rows where they belong after a section came or went.
    void respace();
    bool m_respacing = false;
};

// A section with a heading row (its title) shown exactly while it has a child.
class header_tree_data_source : public tree_data_source {
public:
    explicit header_tree_data_source(std::string title) : m_title(std::move(title)) {}

    const std::string& title() const { return m_title; }
    bool heading_shown() const { return m_heading_shown; }

    // ---- tree_data_source ----
    bool shows_own_row() const override { return m_heading_shown; }
    SP<control> create_row_control(const row_location& location) override;
    void insert_child(tree_node_data_source* node, int32_t index) override;
    void remove_child(int32_t index, bool notify) override;
    void remove_all_children() override;

private:
    std::string m_title;
    bool m_heading_shown = false;
};

// The FOLDERS section. Its children are the folders' nodes in the folder list's order; dragging a
// folder's top row onto another place moves the folder (the list's records through move_record,
// then on_folders_changed). A folder open when its drag starts is closed for the drag and opened
// again when it ends.
class folder_list_data_source final : public header_tree_data_source {
public:
    folder_list_data_source() : header_tree_data_source("FOLDERS") {}

    // The folder list's record at `from` moves to `to` of the shortened list.
    std::function<void(int32_t from, int32_t to)> move_record;
    std::function<void()> on_folders_changed;

    int32_t dragged_index() const { return m_dragged; }

    // ---- tree_data_source ----
    void set_subscriber(subscriber* s) override;
    void insert_child(tree_node_data_source* node, int32_t index) override;
    void remove_child(int32_t index, bool notify) override;
    std::unique_ptr<drag_data> create_drag_data(int32_t child_index) override;
    void remove_dragged_child(int32_t child_index) override;
    bool accepts_drop(drag_data* data) override;
    int32_t drop_index(int32_t child_index, drag_data*) override { return child_index; }
    void drop(int32_t child_index, drag_data* data) override;
    void drag_completed(drag_data* data) override;
    void drag_cancelled(drag_data* data) override;

private:
    void reopen_after_drag();

    int32_t m_dragged = -1;
    int32_t m_collapsed_for_drag = -1;
};

// What a folder's rows are made with.
struct folder_row_services {
    resource_loader* resources = nullptr;
    SyntaxFinder* finder = nullptr;
    MetaInfoManager* meta_info = nullptr;
    SP<settings> global_settings;
};

// The node of one folder of the side bar.
class folder_catalogue_data_source final : public catalogue_data_source {
public:
    // `name`: shown on the folder's own row instead of its directory's name when not empty.
    folder_catalogue_data_source(SP<catalogue> cat, bool animate_changes,
                                 folder_row_services services, std::string name);

    const std::string& name() const { return m_name; }

    // ---- tree_node_data_source ----
    SP<control> create_row_control(const row_location& location) override;

private:
    folder_row_services m_services;
    std::string m_name;
};

// The text of a folder row: the folder's name for its own row when it has one, the directory's
// base name for a directory, the file's name for a file.
std::string folder_row_text(const catalogue_dir* dir, const catalogue_file* file, bool own_row,
                            const std::string& folder_name);
// The theme class of a directory's icon.
const char* folder_icon_class(const catalogue_dir& dir);

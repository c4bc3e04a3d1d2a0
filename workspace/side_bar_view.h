#pragma once
// The side bar of an edit window: one tree of theme class "sidebar_tree" in a scroll area,
// showing OPEN FILES (while the window's flag says so) and FOLDERS, with the handlers of their
// rows. The window owns it, places its scroll area at the side bar's slide position and tells it
// when OPEN FILES is shown or hidden. UI thread only.

#include <memory>
#include <vector>

#include "ref_counted.h"
#include "sheet_list.h"

class control;
class edit_window;
class expand_on_click_handler;
class flattened_tree_data_source;
class folder_catalogue_data_source;
class folder_handler;
class folder_list;
class folder_list_data_source;
class open_files_data_source;
class scroll_area_control;
class side_bar_controller;
class side_bar_root;
class tree_control;

class side_bar_view {
public:
    // Before the window registers itself with its sheet list, so that the side bar hears of a
    // selection first.
    explicit side_bar_view(edit_window& window);
    ~side_bar_view();
    side_bar_view(const side_bar_view&) = delete;
    side_bar_view& operator=(const side_bar_view&) = delete;

    // What the window places.
    control* area() const;
    tree_control* tree() const { return m_tree.get(); }
    side_bar_root& root() const { return *m_root; }
    open_files_data_source& open_files() const { return *m_open_files; }
    folder_list_data_source& folders() const { return *m_folders; }
    side_bar_controller& controller() const { return *m_controller; }
    expand_on_click_handler& handler() const { return *m_handler; }

    // Shows the list's folders: a node for each folder added from now on, kept in the list's
    // order when a folder row is dragged.
    void attach_folder_list(folder_list& list);
    // The list's folders changed: nodes of folders that went leave the tree.
    void folders_changed();

    void set_open_files_shown(bool shown);
    bool open_files_shown() const { return m_open_files_shown; }

private:
    edit_window& m_window;
    SP<side_bar_root> m_root;
    SP<open_files_data_source> m_open_files;
    SP<folder_list_data_source> m_folders;
    SP<flattened_tree_data_source> m_flat;
    SP<tree_control> m_tree;
    SP<scroll_area_control> m_area;
    std::unique_ptr<side_bar_controller> m_controller;
    std::unique_ptr<folder_handler> m_folder_handler;
    std::unique_ptr<expand_on_click_handler> m_handler;
    bool m_open_files_shown = false;
    folder_list* m_folder_list = nullptr;
    // The nodes in the tree, kept alive until they leave it (the list may drop its record first).
    std::vector<SP<folder_catalogue_data_source>> m_folder_nodes;
};

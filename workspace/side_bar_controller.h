#pragma once
// What the side bar does with the events of its rows. The tree control reports every row event to
// one expand_on_click_handler: it opens and closes folders on a click (Alt: with everything below
// them), gives the focus back to the editing area on Escape and after Enter, and hands every other
// event to the handler of the section the row belongs to, with the row counted from that
// section's node: the folder_handler for FOLDERS (preview on click, open on double click or Enter,
// the "Side Bar.lumarin-menu" context menu with the clicked and selected paths) and the
// side_bar_controller for OPEN FILES (selecting a row selects its sheet, the tab strip's
// selection shows in the side bar, a built-in context menu). UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "menus.h"
#include "settings.h"
#include "sheet_list.h"
#include "table_control.h"
#include "value.h"

class control;
class resource_loader;
class tree_control;
class tree_node_data_source;
struct catalogue_file;
struct catalogue_dir;

// Modifier bits of pointer events.
inline constexpr int32_t side_bar_mod_shift = 0x20;
inline constexpr int32_t side_bar_mod_ctrl = 0x40;
inline constexpr int32_t side_bar_mod_alt = 0x80;
inline constexpr int32_t side_bar_mod_super = 0x400;

// Shows a context menu at a point of the tree's window; tests replace it to see the menu.
using side_bar_menu_function = std::function<void(control& over, vec2 point, const menu_item&)>;
// The usual way: a GTK menu at the pointer with the application's delegate.
void show_side_bar_menu(control& over, vec2 point, const menu_item& root);

class tree_handler : public table_control_handler {
public:
    explicit tree_handler(tree_node_data_source* root) : m_root(root) {}

    void register_handler(tree_node_data_source* node, table_control_handler* handler);
    void unregister(tree_node_data_source* node);

    // ---- table_control_handler ----
    void on_selection_changed(int32_t row) override;
    bool on_row_clicked(int32_t row, const px_event& event) override;
    bool should_select(int32_t row, const px_event& event) override;
    bool is_selectable(int32_t row) override;

protected:
    // The handler of the row's section and the row counted from that section's node; null when
    // the row belongs to no registered section.
    table_control_handler* section_of(int32_t row, int32_t& relative);

    tree_node_data_source* m_root;
    std::map<tree_node_data_source*, table_control_handler*> m_handlers;
};

class expand_on_click_handler final : public tree_handler {
public:
    expand_on_click_handler(tree_node_data_source* root, tree_control* tree, control* focus_target);

    bool on_row_clicked(int32_t row, const px_event& event) override;
    bool should_select(int32_t row, const px_event& event) override;
    bool on_event(int32_t row, const px_event& event) override;

private:
    tree_control* m_tree;
    control* m_focus_target;
};

// The directory or file a row of the FOLDERS section shows (row 0 is its heading).
bool folder_entry_at_row(tree_node_data_source* folders, int32_t row, catalogue_dir*& out_dir,
                         catalogue_file*& out_file);

class folder_handler final : public table_control_handler {
public:
    // open_file(path, flags): 0x10 opens a preview (semi-transient), 0 a permanent tab.
    folder_handler(std::function<void(const std::string& path, int32_t flags)> open_file,
                   resource_loader* resources, tree_control* tree, tree_node_data_source* folders,
                   control* focus_target, SP<settings> global_settings);

    side_bar_menu_function show_menu = show_side_bar_menu;

    // The menu value for a click on a row with the tree's other selected rows; false when no menu
    // file gives one.
    bool build_menu(int32_t row, value& out);

    // ---- table_control_handler ----
    void on_selection_changed(int32_t row) override;
    bool on_row_clicked(int32_t row, const px_event& event) override;
    bool is_selectable(int32_t row) override { return row != 0; }
    bool on_event(int32_t row, const px_event& event) override;

private:
    void open_permanently(int32_t row);

    std::function<void(const std::string&, int32_t)> m_open_file;
    resource_loader* m_resources;
    tree_control* m_tree;
    tree_node_data_source* m_folders;
    control* m_focus_target;
    SP<settings> m_settings;
};

class open_files_data_source;

class side_bar_controller final : public sheet_list::handler, public table_control_handler {
public:
    side_bar_controller(SP<sheet_list> list, open_files_data_source* section);

    // Null while OPEN FILES is hidden.
    void set_tree_control(tree_control* tree) { m_tree = tree; }
    tree_control* get_tree_control() const { return m_tree; }

    side_bar_menu_function show_menu = show_side_bar_menu;

    // The built-in menu for these {group, index} pairs.
    static void build_menu(const std::vector<std::pair<int32_t, int32_t>>& sheets, menu_item& root,
                           arena& strings);

    // ---- sheet_list::handler ----
    void on_sheet_selected(sheet& s, int32_t open_files_row) override;

    // ---- table_control_handler ----
    void on_selection_changed(int32_t row) override;
    bool on_row_clicked(int32_t row, const px_event& event) override;
    bool is_selectable(int32_t row) override;

private:
    SP<sheet_list> m_list;
    open_files_data_source* m_section;
    tree_control* m_tree = nullptr;
    bool m_selecting_from_side_bar = false;
};

// Replaces the value of every "paths", "files" and "dirs" key at any depth of a menu value.
void fill_side_bar_menu_arguments(value& menu, const std::vector<std::string>& paths,
                                  const std::vector<std::string>& files,
                                  const std::vector<std::string>& dirs);

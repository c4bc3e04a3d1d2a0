/*
 * Routes the row events of the side bar tree to the section that owns the row, and carries out
 * what the folder and open-file sections do with them. Rows arrive counted from the tree's root;
 * section_of climbs from the row's node to a registered node and rebases the row, so section
 * handlers see rows relative to their own node. Folder rows resolve to catalogue entries whose
 * paths go to the open_file callback, while open-file rows become {group, index} pairs for the
 * sheet list. A section has to be registered before events reach it. Selection also travels back
 * from the sheet list to the tree, and a flag stops the two directions from echoing each other.
 */
#include "side_bar_controller.h"

#include "arena.h"
#include "catalogue_dir_data_source.h"
#include "char_buffer.h"
#include "command.h"
#include "control.h"
#include "open_files_data_source.h"
#include "path.h"
#include "px_event.h"
#include "px_gtk_menu.h"
#include "tree_control.h"
#include "value_files.h"
#include "window.h"

namespace {

// Alt is absent because a click with Alt asks for the recursive toggle. The mask is 0x20 | 0x40 |
// 0x400 = 0x460.
constexpr int32_t side_bar_toggle_blockers =
    side_bar_mod_ctrl | side_bar_mod_shift | side_bar_mod_super;
// Opening by double click refuses Alt as well, which makes the mask 0x4e0.
constexpr int32_t side_bar_open_blockers = side_bar_toggle_blockers | side_bar_mod_alt;

bool is_enter_release(const px_event& event) {
    return event.type == px_event_key && !event.down &&
           (event.key == px_key_enter || event.key == px_key_keypad_enter);
}

} // namespace

void show_side_bar_menu(control& over, vec2 point, const menu_item& root) {
    window* w = over.get_window();
    if (!w || !w->native_window())
        return;
    px_window_show_context_menu(w->native_window(), point, root);
}

// ---- tree_handler ------------------------------------------------------------------------------

void tree_handler::register_handler(tree_node_data_source* node, table_control_handler* handler) {
    // Registering a node again replaces its handler. Neither pointer is owned, so the entry has to
    // be removed before the handler is destroyed.
    m_handlers[node] = handler;
}

void tree_handler::unregister(tree_node_data_source* node) {
    m_handlers.erase(node);
}

table_control_handler* tree_handler::section_of(int32_t row, int32_t& relative) {
    row_location at = tree_node_data_source::locate_row(m_root, row);
    if (at.empty())
        return nullptr;
    // A row with a node of its own starts the search there; a plain row has none and starts at the
    // node that contains it.
    tree_node_data_source* node = at.node->child_at(at.child_index);
    if (!node)
        node = at.node;
    // The nearest registered ancestor wins, so a section registered inside another one would
    // receive its own rows.
    for (; node; node = node->parent()) {
        auto found = m_handlers.find(node);
        if (found == m_handlers.end())
            continue;
        // With the section's node at root row 5, root row 8 becomes relative row 3, and the node's
        // own row becomes 0.
        relative = row - m_root->row_of_node(node);
        return found->second;
    }
    return nullptr;
}

void tree_handler::on_selection_changed(int32_t row) {
    int32_t relative = 0;
    if (table_control_handler* h = section_of(row, relative))
        h->on_selection_changed(relative);
}

bool tree_handler::on_row_clicked(int32_t row, const px_event& event) {
    int32_t relative = 0;
    table_control_handler* h = section_of(row, relative);
    return h && h->on_row_clicked(relative, event);
}

// A row outside the registered sections cannot be selected: a missing handler gives false here and
// in is_selectable.
bool tree_handler::should_select(int32_t row, const px_event& event) {
    int32_t relative = 0;
    table_control_handler* h = section_of(row, relative);
    return h && h->should_select(relative, event);
}

bool tree_handler::is_selectable(int32_t row) {
    int32_t relative = 0;
    table_control_handler* h = section_of(row, relative);
    return h && h->is_selectable(relative);
}

// ---- expand_on_click_handler -------------------------------------------------------------------

expand_on_click_handler::expand_on_click_handler(tree_node_data_source* root, tree_control* tree,
                                                 control* focus_target)
    : tree_handler(root), m_tree(tree), m_focus_target(focus_target) {}

bool expand_on_click_handler::on_row_clicked(int32_t row, const px_event& event) {
    // The section goes first, so a double click that opens a file or a click that brings up a
    // context menu is finished here; the toggle and focus rules apply to what the section
    // declines.
    if (tree_handler::on_row_clicked(row, event))
        return true;
    if (event.button != 1 || (event.modifiers & side_bar_toggle_blockers))
        return false;
    bool expandable = m_tree->row_is_expandable(row);
    // Toggling is kept for events with a click count of 0. Other counts at most move the focus,
    // and only on rows that cannot expand; they return false so the caller can go on with the
    // click.
    if (event.clicks != 0) {
        if (!expandable && m_focus_target)
            control::set_focus(m_focus_target);
        return false;
    }
    if (!expandable)
        return true;
    if (event.modifiers & side_bar_mod_alt)
        m_tree->toggle_row_recursively(row);
    else
        m_tree->toggle_row(row);
    return true;
}

// Refusing the selection on an expandable row keeps a click that folds or unfolds it from
// selecting it too. With Shift, Ctrl or Super held the section's handler decides.
bool expand_on_click_handler::should_select(int32_t row, const px_event& event) {
    if (event.button == 1 && !(event.modifiers & side_bar_toggle_blockers) &&
        m_tree->row_is_expandable(row))
        return false;
    return tree_handler::should_select(row, event);
}

bool expand_on_click_handler::on_event(int32_t row, const px_event& event) {
    if (event.type != px_event_key || event.down)
        return false;
    // Escape is consumed even when there is no focus target, and it needs no valid row.
    if (event.key == px_key_escape) {
        if (m_focus_target)
            control::set_focus(m_focus_target);
        return true;
    }
    if (!is_enter_release(event))
        return false;
    int32_t relative = 0;
    // Enter on a row that does not exist is left unhandled, unlike Escape.
    if (tree_node_data_source::locate_row(m_root, row).empty())
        return false;
    // On a file, folder_handler opens it and moves the focus itself. When the section declines, as
    // it does for a directory, Enter only gives the focus back.
    if (table_control_handler* h = section_of(row, relative))
        if (h->on_event(relative, event))
            return true;
    if (m_focus_target)
        control::set_focus(m_focus_target);
    return true;
}

// ---- FOLDERS -----------------------------------------------------------------------------------

bool folder_entry_at_row(tree_node_data_source* folders, int32_t row, catalogue_dir*& out_dir,
                         catalogue_file*& out_file) {
    // Cleared before any early return, so callers may test the pointers without looking at the
    // result, as the double click in folder_handler::on_row_clicked does.
    out_dir = nullptr;
    out_file = nullptr;
    if (!folders || row <= 0)
        return false;
    row_location at = tree_node_data_source::locate_row(folders, row);
    if (at.empty())
        return false;
    // The folder node that owns the row: the row's own node for a folder's top row, else the
    // nearest ancestor that listens to a catalogue.
    tree_node_data_source* start = at.node->child_at(at.child_index);
    if (!start)
        start = at.node;
    // A folder's top row is located through its parent, but entry_at_row expects a location inside
    // the folder. For that case the location is rebuilt on the folder's own node with child index
    // -1, one level deeper: depth 0 becomes 1. Other rows pass their location unchanged. The walk
    // stops below the section node.
    for (tree_node_data_source* n = start; n && n != folders; n = n->parent())
        if (auto* folder = dynamic_cast<catalogue_data_source*>(n))
            return folder->entry_at_row(
                n == start && start != at.node ? row_location{start, -1, at.depth + 1} : at,
                out_dir, out_file);
    return false;
}

folder_handler::folder_handler(std::function<void(const std::string&, int32_t)> open_file,
                               resource_loader* resources, tree_control* tree,
                               tree_node_data_source* folders, control* focus_target,
                               SP<settings> global_settings)
    : m_open_file(std::move(open_file)), m_resources(resources), m_tree(tree), m_folders(folders),
      m_focus_target(focus_target), m_settings(std::move(global_settings)) {}

void folder_handler::on_selection_changed(int32_t row) {
    catalogue_dir* dir = nullptr;
    catalogue_file* file = nullptr;
    if (!folder_entry_at_row(m_folders, row, dir, file) || !file)
        return;
    // Previews stay on unless the setting is present and false; without a settings object, or when
    // get_bool reports no value, this default stands.
    bool preview = true;
    if (m_settings && m_settings->get_bool("preview_on_click", preview) && !preview)
        return;
    char_buffer path;
    if (m_open_file)
        m_open_file(file->full_path(path).to_string(), 0x10);
}

void folder_handler::open_permanently(int32_t row) {
    catalogue_dir* dir = nullptr;
    catalogue_file* file = nullptr;
    if (!folder_entry_at_row(m_folders, row, dir, file) || !file)
        return;
    char_buffer path;
    if (m_open_file)
        m_open_file(file->full_path(path).to_string(), 0);
    if (m_focus_target)
        control::set_focus(m_focus_target);
}

bool folder_handler::on_row_clicked(int32_t row, const px_event& event) {
    catalogue_dir* dir = nullptr;
    catalogue_file* file = nullptr;
    // True for directories as well as files: the double click below needs a file, while the
    // context menu accepts either. The heading row gives false and gets no menu.
    bool entry = folder_entry_at_row(m_folders, row, dir, file);
    if (event.button == 1) {
        if (event.clicks != 2 || (event.modifiers & side_bar_open_blockers) || !file)
            return false;
        open_permanently(row);
        return true;
    }
    if (event.button != 2 || event.clicks != 0 || !entry)
        return false;
    value menu;
    // The click counts as handled even when no menu could be built.
    if (!build_menu(row, menu))
        return true;
    arena strings;
    menu_item root;
    parse_menu_items(menu, root, strings);
    if (!root.children.empty() && m_tree && show_menu)
        show_menu(*m_tree, event.position, root);
    return true;
}

bool folder_handler::on_event(int32_t row, const px_event& event) {
    if (!is_enter_release(event))
        return false;
    catalogue_dir* dir = nullptr;
    catalogue_file* file = nullptr;
    if (!folder_entry_at_row(m_folders, row, dir, file) || !file)
        return false;
    open_permanently(row);
    return true;
}

void fill_side_bar_menu_arguments(value& menu, const std::vector<std::string>& paths,
                                  const std::vector<std::string>& files,
                                  const std::vector<std::string>& dirs) {
    // An explicit stack replaces recursion. The stored pointers stay valid because the walk never
    // adds or removes elements, and a member is either overwritten or queued, never both, so
    // inserted lists are not searched again.
    std::vector<value*> pending{&menu};
    while (!pending.empty()) {
        value* v = pending.back();
        pending.pop_back();
        if (v->is_array()) {
            for (value& item : v->as_array())
                pending.push_back(&item);
        } else if (v->is_object()) {
            for (auto& [key, member] : v->as_object()) {
                if (key == "paths")
                    member = value::from_string_list(paths);
                else if (key == "files")
                    member = value::from_string_list(files);
                else if (key == "dirs")
                    member = value::from_string_list(dirs);
                else
                    pending.push_back(&member);
            }
        }
    }
}

bool folder_handler::build_menu(int32_t row, value& out) {
    // The clicked row is placed first, whether or not it is selected; the root_clicked test below
    // relies on that position.
    std::vector<int32_t> rows{row};
    if (m_tree) {
        // Selected rows count from the tree's root, the clicked row from the FOLDERS node. With
        // base 4 and clicked row 2, selected root rows 3, 6 and 7 add only row 3: 3 lies above the
        // section, 6 is the clicked row again, and 7 - 4 = 3.
        int32_t base = m_tree->root()->row_of_node(m_folders);
        for (const row_range& r : m_tree->selection().ranges)
            for (int32_t t = r.start; t < r.end; ++t)
                if (t >= base && t - base != row)
                    rows.push_back(t - base);
    }
    std::vector<std::string> paths, files, dirs;
    bool root_clicked = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        catalogue_dir* dir = nullptr;
        catalogue_file* file = nullptr;
        // Selected rows that show no file or directory, such as the section heading, are skipped.
        if (!folder_entry_at_row(m_folders, rows[i], dir, file))
            continue;
        if (file) {
            char_buffer b;
            std::string p = file->full_path(b).to_string();
            paths.push_back(p);
            files.push_back(p);
        } else if (dir) {
            std::string p = dir->path.to_string();
            paths.push_back(p);
            dirs.push_back(p);
            // Only the clicked row can ask for the mount point entries, and only if its directory
            // has no parent; a top folder that is merely selected does not count.
            if (i == 0 && !dir->parent)
                root_clicked = true;
        }
    }
    if (!m_resources)
        return false;
    value menu;
    if (!load_menu_file(substring("Side Bar.lumarin-menu"), *m_resources, menu))
        return false;
    if (root_clicked) {
        // This menu is optional: if it fails to load, the base menu is used alone. Merging comes
        // before the arguments are filled in, so its entries receive the paths too.
        value mount;
        if (load_menu_file(substring("Side Bar Mount Point.lumarin-menu"), *m_resources, mount))
            merge_menu(menu, mount);
    }
    fill_side_bar_menu_arguments(menu, paths, files, dirs);
    // The output is written only on success; a failed call leaves the caller's value as it was.
    if (!menu.is_array())
        return false;
    out = std::move(menu);
    return true;
}

// ---- OPEN FILES --------------------------------------------------------------------------------

side_bar_controller::side_bar_controller(SP<sheet_list> list, open_files_data_source* section)
    : m_list(std::move(list)), m_section(section) {}

bool side_bar_controller::is_selectable(int32_t row) {
    int32_t g = 0, i = -1;
    // A row may convert and still leave the index negative, in which case it names no sheet; both
    // tests are needed.
    return m_section && m_section->row_to_sheet(row, g, i) && i >= 0;
}

void side_bar_controller::on_selection_changed(int32_t row) {
    if (row < 0 || !is_selectable(row))
        return;
    int32_t g = 0, i = -1;
    m_section->row_to_sheet(row, g, i);
    // The row may be older than the list, so the pair can name a sheet that is no longer there.
    if (!m_list->sheet_at(g, i))
        return;
    // If select_sheet reports the change to on_sheet_selected while it runs, the flag makes that
    // call return at once, leaving the tree's selection as the user made it.
    m_selecting_from_side_bar = true;
    m_list->select_sheet(sheet_location{g, i}, true);
    m_selecting_from_side_bar = false;
}

void side_bar_controller::on_sheet_selected(sheet&, int32_t open_files_row) {
    if (!m_tree || m_selecting_from_side_bar || open_files_row == -1 || !m_section)
        return;
    // The section's rows may lag behind the list by this very change.
    m_section->sync_order();
    // open_files_row counts from the section's node: with the section at row 1, sheet row 3 is
    // tree row 4. The position is read after the sync, since that may change the rows.
    int32_t row = m_tree->root()->row_of_node(m_section) + open_files_row;
    m_tree->select(row, select_clear | select_quiet);
}

void side_bar_controller::build_menu(const std::vector<std::pair<int32_t, int32_t>>& sheets,
                                     menu_item& root, arena& strings) {
    // Both texts are copied into the arena because the formatted commands may live in the local
    // buffers, which end with this function while the items go on to the caller.
    auto add = [&](const char* caption, substring command) {
        menu_item item;
        item.caption = arena_copy_cstring(substring(caption), strings);
        item.command = arena_copy_cstring(command, strings);
        root.children.push_back(std::move(item));
    };
    // All sheets go into one command: {0, 2} and {1, 0} give "indices" as [[0, 2], [1, 0]].
    std::vector<value> pairs;
    for (const auto& [g, i] : sheets) {
        std::vector<value> pair{value::construct_from_int(g), value::construct_from_int(i)};
        pairs.push_back(value::construct_array_move(std::move(pair)));
    }
    value_object close_args;
    close_args.emplace("indices", value::construct_array_move(std::move(pairs)));
    char_buffer buffer;
    add("Close",
        format_command_string(substring("close_by_indices"),
                              value::construct_object_move(std::move(close_args)), buffer));
    // These two commands are relative to one sheet, so they are offered only when exactly one is
    // given.
    if (sheets.size() == 1) {
        value_object one;
        one.emplace("group", value::construct_from_int(sheets[0].first));
        one.emplace("index", value::construct_from_int(sheets[0].second));
        value args = value::construct_object_move(std::move(one));
        char_buffer b1, b2;
        add("Close Others", format_command_string(substring("close_others_by_index"), args, b1));
        add("Close Others Below",
            format_command_string(substring("close_to_right_by_index"), args, b2));
    }
    add("-", substring());
    add("New File", substring("new_file"));
    add("Open File", substring("prompt_open_file"));
}

// The clicked row's number is ignored: the menu acts on the tree's selection.
bool side_bar_controller::on_row_clicked(int32_t, const px_event& event) {
    if (event.button != 2 || event.clicks != 0 || !m_tree)
        return false;
    std::vector<std::pair<int32_t, int32_t>> sheets;
    for (const row_range& r : m_tree->selection().ranges)
        for (int32_t t = r.start; t < r.end; ++t) {
            int32_t g = 0, i = -1;
            // The selection may include rows of other sections. Rebasing them to this section and
            // asking row_to_sheet drops those that name no sheet.
            int32_t relative = t - m_tree->root()->row_of_node(m_section);
            if (m_section->row_to_sheet(relative, g, i) && i >= 0)
                sheets.emplace_back(g, i);
        }
    if (sheets.empty())
        return true;
    // Declared before the menu so that it is destroyed after it: the items' captions and commands
    // point into this arena.
    arena strings;
    menu_item root;
    build_menu(sheets, root, strings);
    if (show_menu)
        show_menu(*m_tree, event.position, root);
    return true;
}

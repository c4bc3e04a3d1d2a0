#pragma once
// Menus: trees of items, each with a caption and a command string, read from ".lumarin-menu"
// files (merged by item "id" across packages, see value_files.h). The menu_loader holds the main
// menu and named menus generated at run time (colour schemes, dictionaries, macros, build
// systems); an item whose command is "$" + a name is replaced by that named menu's items whenever
// the menu bar is rebuilt. The menu bar itself belongs to the platform layer, which installs its
// setter (set_app_menu_function); until then rebuilt menus are kept and a missing installation
// is logged once.
//
// UI thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "substring.h"
#include "value.h"

class resource_loader;

struct menu_item {
    // In the tree's arena; the caption and command are "" when not given, the mnemonic null.
    const char* caption = "";
    const char* command = "";
    const char* mnemonic = nullptr;
    bool checkbox = false;
    std::vector<menu_item> children;

    // The item itself when `group` is empty; else its first child with an empty command whose
    // caption is `group` exactly; else a new such submenu (caption copied into `strings`)
    // appended to the children. The reference lasts until the children change.
    menu_item& find_or_add_submenu(substring group, arena& strings);
};

// Takes over the expanded root and its arena for the menu bar.
using set_app_menu_function = void (*)(std::unique_ptr<menu_item> root,
                                       std::unique_ptr<arena> strings);
// Filled by every program's wiring (app/program_wiring.h).
void set_app_menu_hook(set_app_menu_function function);

// False when the item is dropped (not an object, or meant for another platform).
bool parse_menu_item(const value& item, menu_item& out, arena& strings);
// Appends the parsed items of an array to the parent's children.
void parse_menu_items(const value& items, menu_item& parent, arena& strings);

class menu_loader {
public:
    // Flags of add_resource_menu.
    static constexpr int flag_checkbox = 1;
    static constexpr int flag_sorted_flat = 2;
    static constexpr int flag_skip_default = 4;

    menu_loader();
    ~menu_loader();

    // Registers or replaces a named menu.
    void set_menu(const std::string& name, std::unique_ptr<menu_item> root,
                  std::unique_ptr<arena> strings);
    // Replaces the main menu with the items of a (merged) menu array and rebuilds the bar.
    void set_main_menu(const value& items);
    // Rebuilds the menu bar from the main menu (nothing when it has no items).
    void update_main_menu();
    // Copies the source's children into the destination, splicing named menus; a named menu
    // already being spliced further up is left out, so menus that splice each other end.
    void expand(const menu_item& source, menu_item& destination, arena& strings) const;
    // A named menu listing package files that match `pattern`.
    void add_resource_menu(const std::string& name, resource_loader& loader, substring pattern,
                           substring command, substring argument_key, const value_object& base,
                           int flags);

    void begin_batch() { ++m_batch_depth; }
    void end_batch();

    const menu_item& main_menu() const { return m_main; }
    const menu_item* named_menu(const std::string& name) const;

private:
    void expand_into(const menu_item& source, menu_item& destination, arena& strings,
                     std::vector<std::string>& active) const;

    struct named {
        std::unique_ptr<menu_item> root;
        std::unique_ptr<arena> strings;
    };
    std::map<std::string, named> m_named;
    menu_item m_main;
    std::unique_ptr<arena> m_main_arena;
    int m_batch_depth = 0;
    bool m_dirty = false;
};

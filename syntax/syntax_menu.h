#pragma once
// The "file_types" menu: one checkable item per visible syntax, running "set_file_type" (the view
// takes that syntax), grouped into a submenu per package when a package shows several syntaxes
// ("XML" and "C++" never are), and the same items under "Open all with current extension as..."
// running "assign_file_type" (the file's extension is assigned to that syntax). The finder builds
// it at the end of every rescan.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "substring.h"

class arena;
class menu_loader;
struct menu_item;

constexpr const char* syntax_menu_name = "file_types";
constexpr const char* open_all_with_caption = "Open all with current extension as...";

// What the menu needs of one syntax path.
struct syntax_menu_info {
    // Shown as the caption; the file's stem when empty.
    std::string display_name;
    bool hidden = false;
};

// Fills `info` for a registered syntax and answers true; false for a path that is not one (it
// failed to load, or is an ignored definition).
using syntax_menu_lookup = std::function<bool(substring path, syntax_menu_info& info)>;

// The package of a resource path: what follows "Packages/" up to the next '/'; empty when no '/'
// follows.
substring package_of_path(substring path);

// The menu over `files` (sorted, without repeats) with its strings in `strings`.
std::unique_ptr<menu_item> make_syntax_menu(const std::vector<std::string>& files,
                                            const syntax_menu_lookup& lookup, arena& strings);

// Makes the menu and hands it to `menus` as "file_types", replacing the previous one.
void build_syntax_menu(menu_loader& menus, const std::vector<std::string>& files,
                       const syntax_menu_lookup& lookup);

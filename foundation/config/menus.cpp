/*
 * Parses menu values into item trees and keeps them unexpanded, with "$name" items still in place,
 * so named menus and the main menu can be set in any order. A change marks the loader dirty, and
 * the end of the outermost batch expands the main menu into a new tree. That tree has its own
 * arena and is handed to the installed setter, so it shares no item strings with the stored menus.
 * Menus of package files are generated here too and stored like any other named menu.
 */
#include "menus.h"

#include <algorithm>

#include "binding_command.h"
#include "char_buffer.h"
#include "command.h"
#include "file_system.h"
#include "log.h"
#include "path.h"
#include "resource_loader.h"
#include "resource_variants.h"

namespace {

set_app_menu_function g_set_app_menu = nullptr;

// Null stays null, which keeps "not given" distinct from empty, and empty text becomes a literal
// that takes no arena space. Other text is copied so that the result does not depend on the
// source's arena.
const char* copy_or(const char* text, const char* fallback, arena& strings) {
    if (!text)
        return nullptr;
    if (text == fallback || *text == '\0')
        return "";
    return arena_copy_cstring(substring(text), strings);
}

} // namespace

// Installing a setter does not rebuild anything; it receives its first menu at the next update.
void set_app_menu_hook(set_app_menu_function function) {
    g_set_app_menu = function;
}

bool parse_menu_item(const value& item, menu_item& out, arena& strings) {
    if (!item.is_object())
        return false;
    substring platform;
    // The comparison is exact. On "Linux", "!Linux" drops the item, as do "Windows" and "linux";
    // an item without the key is kept everywhere.
    if (item.get_string("platform", platform)) {
        substring wanted(platform_name);
        if (!platform.empty() && platform[0] == '!') {
            if (substring(platform.begin + 1, platform.end) == wanted)
                return false;
        } else if (!(platform == wanted)) {
            return false;
        }
    }
    // Built aside and moved out at the end, so a dropped item leaves `out` untouched.
    menu_item result;
    substring text;
    if (item.get_string("caption", text) && !text.empty())
        result.caption = arena_copy_cstring(text, strings);
    if (item.get_string("mnemonic", text) && !text.empty())
        result.mnemonic = arena_copy_cstring(text, strings);
    item.get_bool("checkbox", result.checkbox);
    result.command = binding_command_text(item, "command", "args", false, strings);
    if (const value* children = item.find_key("children"))
        parse_menu_items(*children, result, strings);
    out = std::move(result);
    return true;
}

void parse_menu_items(const value& items, menu_item& parent, arena& strings) {
    if (!items.is_array())
        return;
    for (const value& element : items.as_array()) {
        menu_item child;
        if (parse_menu_item(element, child, strings))
            parent.children.push_back(std::move(child));
    }
}

menu_loader::menu_loader() : m_main_arena(std::make_unique<arena>(4096)) {}
menu_loader::~menu_loader() = default;

// Batches nest: a set_menu inside a caller's batch takes the depth from 1 to 2 and back to 1, so
// no rebuild happens until the caller's own end_batch. Every begin_batch needs its matching end.
void menu_loader::end_batch() {
    if (--m_batch_depth == 0 && m_dirty) {
        // Cleared before the update, so a setter that calls back into the loader does not find the
        // old change still pending.
        m_dirty = false;
        update_main_menu();
    }
}

void menu_loader::set_menu(const std::string& name, std::unique_ptr<menu_item> root,
                           std::unique_ptr<arena> strings) {
    begin_batch();
    // The tree and the arena holding its strings are stored together and must live equally long.
    // Replacing a name frees the former pair, which ends any pointer that named_menu gave out for
    // it.
    m_named[name] = named{std::move(root), std::move(strings)};
    m_dirty = true;
    end_batch();
}

void menu_loader::set_main_menu(const value& items) {
    begin_batch();
    // The old tree is dropped before its arena, since its items point into that arena.
    m_main = menu_item();
    m_main_arena = std::make_unique<arena>(4096);
    parse_menu_items(items, m_main, *m_main_arena);
    m_dirty = true;
    end_batch();
}

const menu_item* menu_loader::named_menu(const std::string& name) const {
    auto it = m_named.find(name);
    return it == m_named.end() ? nullptr : it->second.root.get();
}

void menu_loader::update_main_menu() {
    // With an empty main menu the setter is not called, so the bar keeps whatever it showed
    // before.
    if (m_main.children.empty())
        return;
    auto strings = std::make_unique<arena>(4096);
    auto root = std::make_unique<menu_item>();
    expand(m_main, *root, *strings);
    if (!g_set_app_menu) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            log_line() << "error: no application menu installed";
        }
        return;
    }
    g_set_app_menu(std::move(root), std::move(strings));
}

void menu_loader::expand(const menu_item& source, menu_item& destination, arena& strings) const {
    std::vector<std::string> active;
    expand_into(source, destination, strings, active);
}

// A "$name" item adds the named menu's items straight to `destination`, at the placeholder's
// position and without a level of its own. An unknown name adds nothing. Other items are copied
// together with their expanded children.
void menu_loader::expand_into(const menu_item& source, menu_item& destination, arena& strings,
                              std::vector<std::string>& active) const {
    for (const menu_item& child : source.children) {
        if (child.command[0] == '$') {
            std::string name(child.command + 1);
            auto it = m_named.find(name);
            // A menu already being spliced further up would splice itself without end.
            if (it == m_named.end() ||
                std::find(active.begin(), active.end(), name) != active.end())
                continue;
            // `active` holds only the names on the current path, not all names seen, so one menu
            // may appear twice side by side but never inside itself.
            active.push_back(name);
            expand_into(*it->second.root, destination, strings, active);
            active.pop_back();
            continue;
        }
        menu_item copy;
        copy.caption = copy_or(child.caption, "", strings);
        copy.command = copy_or(child.command, "", strings);
        copy.mnemonic =
            child.mnemonic ? arena_copy_cstring(substring(child.mnemonic), strings) : nullptr;
        copy.checkbox = child.checkbox;
        expand_into(child, copy, strings, active);
        destination.children.push_back(std::move(copy));
    }
}

void menu_loader::add_resource_menu(const std::string& name, resource_loader& loader,
                                    substring pattern, substring command, substring argument_key,
                                    const value_object& base, int flags) {
    auto root = std::make_unique<menu_item>();
    auto strings = std::make_unique<arena>(2048);
    std::vector<file_info> files;
    arena paths;
    loader.find_files(pattern, files, paths);
    if (flags & flag_skip_default)
        std::erase_if(files,
                      [](const file_info& f) { return f.path.starts_with("Packages/Default/"); });
    // Comparing neighbours is enough to tell whether all files share one directory; with none or
    // one file the list is flat.
    bool flat = true;
    for (size_t i = 1; i < files.size(); ++i)
        flat = flat && path_dirname(files[i].path) == path_dirname(files[i - 1].path);
    if (flags & flag_sorted_flat) {
        // Sorting by file name without case mixes the packages; files with equal names keep the
        // order of find_files.
        std::stable_sort(files.begin(), files.end(), [](const file_info& a, const file_info& b) {
            return path_stem(a.path).compare_nocase(path_stem(b.path)) < 0;
        });
        flat = true;
    }
    char_buffer text;
    for (const file_info& f : files) {
        menu_item* current = root.get();
        if (!flat) {
            substring dir = path_dirname(f.path);
            std::vector<substring> parts;
            dir.split_any_of("/", parts);
            // Starts at 1 to skip the leading "Packages": "Packages/A/sub/beta.x" lands in the
            // folders "A", then "sub".
            for (size_t i = 1; i < parts.size(); ++i) {
                auto it = std::find_if(
                    current->children.begin(), current->children.end(),
                    [&](const menu_item& m) { return substring(m.caption) == parts[i]; });
                if (it == current->children.end()) {
                    menu_item folder;
                    folder.caption = arena_copy_cstring(parts[i], *strings);
                    current->children.push_back(std::move(folder));
                    // Taken after the push, which may have moved the vector's items. Each file
                    // starts again from the root, so no such pointer outlives its iteration.
                    current = &current->children.back();
                } else {
                    current = &*it;
                }
            }
        }
        menu_item leaf;
        leaf.caption = arena_copy_cstring(path_stem(f.path), *strings);
        leaf.checkbox = (flags & flag_checkbox) != 0;
        value args = value::construct_object_copy(base);
        // Set after copying the base, so the path replaces a base argument of the same name.
        args.as_object()[argument_key.to_string()] = value::construct_from_substring(f.path);
        leaf.command = arena_copy_cstring(format_command_string(command, args, text), *strings);
        current->children.push_back(std::move(leaf));
    }
    set_menu(name, std::move(root), std::move(strings));
}

menu_item& menu_item::find_or_add_submenu(substring group, arena& strings) {
    if (group.empty())
        return *this;
    // An item that has a command is passed over even if its caption matches, so a group never
    // lands under a command item.
    for (menu_item& child : children)
        if (child.command[0] == 0 && substring(child.caption) == group)
            return child;
    menu_item& added = children.emplace_back();
    added.caption = arena_copy_cstring(group, strings);
    return added;
}

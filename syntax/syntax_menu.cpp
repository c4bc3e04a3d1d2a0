/*
 * Builds the menu of syntaxes from a list of definition paths. A first pass asks the lookup about
 * each path and counts the visible ones per package; a second places each twice, in the root with
 * "set_file_type" and below the root's first entry with "assign_file_type". Sorting comes last,
 * once all the groups exist. Captions and commands are C strings in an arena, which must live as
 * long as the menu and is therefore handed over with it.
 */
#include "syntax_menu.h"

#include <algorithm>
#include <unordered_map>

#include "arena.h"
#include "char_buffer.h"
#include "command.h"
#include "menus.h"
#include "path.h"
#include "value.h"

namespace {

constexpr size_t packages_prefix_length = 9; // "Packages/"

// The caption as menus show it: a backslash before every backslash and double quote, a line feed
// as "\n".
std::string escaped_caption(substring text) {
    std::string out;
    out.reserve(text.size());
    for (const char* p = text.begin; p != text.end; ++p) {
        const char c = *p;
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

const char* command_for(const char* name, substring path, arena& strings) {
    value_object args;
    args["syntax"] = value::construct_from_substring(path);
    char_buffer buffer;
    // The formatted command is copied into the arena because the buffer ends with this function.
    return arena_copy_cstring(format_command_string(substring(name),
                                                    value::construct_object_move(std::move(args)),
                                                    buffer),
                              strings);
}

// Folds ASCII letters only; the bytes of other UTF-8 characters pass unchanged.
unsigned char fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool caption_less(const menu_item& a, const menu_item& b) {
    // Compared as unsigned bytes, so non-ASCII text sorts after ASCII. The terminating zero is the
    // smallest byte, which puts "C" before "C++"; captions equal but for case compare as neither
    // less.
    const auto* x = reinterpret_cast<const unsigned char*>(a.caption);
    const auto* y = reinterpret_cast<const unsigned char*>(b.caption);
    for (;; ++x, ++y) {
        const unsigned char p = fold(*x);
        const unsigned char q = fold(*y);
        if (p != q || p == 0)
            return p < q;
    }
}

void sort_children_from(menu_item& item, size_t first) {
    if (item.children.size() > first)
        std::stable_sort(item.children.begin() + static_cast<std::ptrdiff_t>(first),
                         item.children.end(), caption_less);
}

} // namespace

substring package_of_path(substring path) {
    // Skips the prefix by length without comparing it, so callers must pass paths that start with
    // it. "Packages/Java/Java.x" gives "Java"; a file directly under "Packages/" gives an empty
    // package.
    if (path.size() <= packages_prefix_length)
        return substring();
    substring rest(path.begin + packages_prefix_length, path.end);
    const char* slash = std::find(rest.begin, rest.end, '/');
    if (slash == rest.end)
        return substring();
    return substring(rest.begin, slash);
}

std::unique_ptr<menu_item> make_syntax_menu(const std::vector<std::string>& files,
                                            const syntax_menu_lookup& lookup, arena& strings) {
    auto root = std::make_unique<menu_item>();
    root->children.reserve(files.size() + 2);
    {
        menu_item& open_all = root->children.emplace_back();
        open_all.caption = open_all_with_caption;
        menu_item& separator = root->children.emplace_back();
        separator.caption = "-";
    }

    struct shown_syntax {
        // Points into the caller's list, which stays unchanged during the call.
        const std::string* path;
        syntax_menu_info info;
    };
    // Collected first because grouping needs the final count of each package. Hidden syntaxes are
    // not counted: a package with one visible and one hidden syntax counts 1 and gets no group.
    std::vector<shown_syntax> shown;
    std::unordered_map<std::string, int> package_counts;
    for (const std::string& path : files) {
        syntax_menu_info info;
        if (!lookup(substring(path), info) || info.hidden)
            continue;
        ++package_counts[package_of_path(substring(path)).to_string()];
        shown.push_back({&path, std::move(info)});
    }

    for (const shown_syntax& s : shown) {
        substring path(*s.path);
        substring name =
            s.info.display_name.empty() ? path_stem(path) : substring(s.info.display_name);
        substring package = package_of_path(path);
        substring group;
        if (package_counts[package.to_string()] > 1 && package != substring("XML") &&
            package != substring("C++"))
            group = path_stem(package);
        const char* caption = arena_copy_cstring(substring(escaped_caption(name)), strings);

        menu_item item;
        item.caption = caption;
        item.checkbox = true;
        item.command = command_for("set_file_type", path, strings);
        root->find_or_add_submenu(group, strings).children.push_back(item);
        // The first push_back stored a copy, so the same item can be reused with another command.
        item.command = command_for("assign_file_type", path, strings);
        // The root's first child; a submenu added to the root above never moves it.
        root->children[0].find_or_add_submenu(group, strings).children.push_back(item);
    }

    // Starts at 2 to keep the "open all" entry and the separator on top; the code below relies on
    // index 0 still being that entry.
    sort_children_from(*root, 2);
    menu_item& open_all = root->children[0];
    sort_children_from(open_all, 0);
    for (size_t i = 2; i < root->children.size(); ++i)
        sort_children_from(root->children[i], 0);
    for (menu_item& child : open_all.children)
        sort_children_from(child, 0);
    return root;
}

void build_syntax_menu(menu_loader& menus, const std::vector<std::string>& files,
                       const syntax_menu_lookup& lookup) {
    // Moved into set_menu together with the root, whose strings point into it.
    auto strings = std::make_unique<arena>(2048);
    std::unique_ptr<menu_item> root = make_syntax_menu(files, lookup, *strings);
    menus.set_menu(syntax_menu_name, std::move(root), std::move(strings));
}

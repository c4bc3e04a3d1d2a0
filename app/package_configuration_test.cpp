// Settings, key and mouse bindings and menus merged from a package set built by the test:
// an executable-side "Default" zip replaced by an "Installed Packages" one, a third-party zip, a
// folder package and User, with " (Linux)" and " (Windows)" variants and one broken file. The
// result is compared with golden JSON written and checked by hand.
#include <gtest/gtest.h>

#include <fstream>

#include "key_bindings.h"
#include "key_code_hooks.h"
#include "menus.h"
#include "notification_manager.h"
#include "package_mounts.h"
#include "pointer_bindings.h"
#include "resource_test_support.h"
#include "resource_variants.h"
#include "settings_loader.h"
#include "value_files.h"

namespace {

using namespace resource_test;

// Turns a one-character key name into its character code, so "a" becomes 97, and any other name
// into 0. The key binding dump below casts the code back to the character.
int32_t letters(substring name) {
    return name.size() == 1 ? name[0] : 0;
}

value strings(const std::vector<std::string>& list) {
    return value::from_string_list(list);
}

// Flattens a menu to one line so that a whole tree compares as text: siblings are joined with ", "
// and a submenu follows its parent in braces. Save with command save beside Copy with command copy
// gives "Save[save], Copy[copy]". The item passed in is not written, so the root never shows.
std::string dump_items(const menu_item& item) {
    std::string out;
    for (const menu_item& c : item.children) {
        if (!out.empty())
            out += ", ";
        out += std::string(c.caption) + "[" + c.command + "]";
        if (!c.children.empty())
            out += "{" + dump_items(c) + "}";
    }
    return out;
}

std::string g_bar;
// Owns the root and the arena, and both are freed when the call ends, so the items must become
// text here instead of being kept for later.
void keep_bar(std::unique_ptr<menu_item> root, std::unique_ptr<arena>) {
    g_bar = dump_items(*root);
}

TEST(PackageConfiguration, MergedFromEveryPackageAsTheGoldenFileSays) {
    temp_folder tmp;
    fs::path src = tmp.path() / "src";
    // The name only keeps the source folders apart under src, since two archives are both called
    // Default.lumarin-package. The package's own name comes from the archive path.
    auto zip = [&](const std::string& name, const fs::path& archive,
                   std::vector<std::pair<std::string, std::string>> files) {
        for (auto& [file, text] : files)
            write_text(src / name / file, text);
        fs::create_directories(archive.parent_path());
        zip_folder(src / name, archive, "-D");
    };
    fs::path exe = tmp.path() / "exe";
    fs::path data = tmp.path() / "data";
    // Has the same path below its folder as the installed Default, which replaces it, so "exe"
    // must not turn up as a value of a.
    zip("exe-default", exe / "Packages/Default.lumarin-package",
        {{"Preferences.lumarin-settings", R"({"a": "exe"})"}});
    // Key b is 1 in the plain file, 2 in the Linux one and 99 in the Windows one, so its final
    // value tells which variants were read and in what order. The commands on ctrl+b do the same
    // for the key map.
    zip("installed-default", data / "Installed Packages/Default.lumarin-package",
        {{"Preferences.lumarin-settings", R"({"a": 1, "b": 1})"},
         {"Preferences (Linux).lumarin-settings", R"({"b": 2})"},
         {"Preferences (Windows).lumarin-settings", R"({"b": 99})"},
         {"Default.lumarin-keymap",
          R"([{"keys": ["ctrl+a"], "command": "select_all"}, {"keys": ["ctrl+b"], "command": "base"}])"},
         {"Default (Linux).lumarin-keymap", R"([{"keys": ["ctrl+b"], "command": "linux_b"}])"},
         {"Default (Windows).lumarin-keymap", R"([{"keys": ["ctrl+b"], "command": "windows_b"}])"},
         {"Default.lumarin-mousemap", R"([{"button": "button1", "press_command": "drag_select"}])"},
         {"Main.lumarin-menu", R"([{"id": "file", "caption": "File", "children": [)"
                               R"({"id": "open", "caption": "Open", "command": "open_file"}]},)"
                               R"( {"id": "edit", "caption": "Edit", "children": []}])"},
         {"Context.lumarin-menu", R"([{"id": "copy", "caption": "Copy", "command": "copy"}])"},
         {"Skip.lumarin-macro", "[]"}});
    zip("third", exe / "Packages/Third.lumarin-package",
        {{"Preferences.lumarin-settings", R"({"c": 3})"},
         {"Default.lumarin-keymap", R"([{"keys": ["ctrl+t"], "command": "third"}])"},
         {"Main.lumarin-menu", R"([{"id": "edit", "children": [{"caption": "Third Edit",)"
                               R"( "command": "third_edit"}]}])"},
         {"Default (Linux).lumarin-mousemap",
          R"([{"button": "button2", "command": "third_menu"}])"},
         {"Default (Windows).lumarin-mousemap", R"([{"button": "button3", "command": "never"}])"}});
    fs::path loose = data / "Packages";
    write_text(loose / "Folder/Preferences.lumarin-settings", "{");
    write_text(loose / "Folder/Default.lumarin-keymap",
               R"([{"keys": ["ctrl+f"], "command": "folder", "args": {"x": 1}}])");
    write_text(
        loose / "Folder/Context.lumarin-menu",
        R"([{"id": "copy", "caption": "Copy Folder"}, {"caption": "Paste", "command": "paste"}])");
    write_text(loose / "Folder/Hello.lumarin-macro", "[]");
    write_text(loose / "User/Preferences.lumarin-settings", R"({"a": "user"})");
    write_text(loose / "User/Preferences (Linux).lumarin-settings", R"({"a": "never"})");
    write_text(loose / "User/Default.lumarin-keymap",
               R"([{"keys": ["ctrl+a"], "command": "user_select_all"}])");
    write_text(loose / "User/Default (Linux).lumarin-keymap",
               R"([{"keys": ["ctrl+u"], "command": "user_linux"}])");
    write_text(loose / "User/Main.lumarin-menu",
               R"([{"id": "file", "children": [{"id": "open", "caption": "Open..."}]},)"
               R"( {"caption": "Macros", "command": "$macros"}])");

    // Both hooks are global state and must be in place before the key map is parsed and the main
    // menu is set.
    set_key_code_name_functions(letters, nullptr);
    set_app_menu_hook(keep_bar);
    auto listing = make_listing_tree();
    auto tree = make_main_tree();
    // The listing tree is still unmounted here and gets mounted inside build_package_mount_lists.
    // That works at once because neither tree has a file system.
    tree->mount(build_package_mount_lists(
                    *listing, {exe.string(), data.string(), (tmp.path() / "cache").string()}, {})
                    .second);
    recording_target target;
    settings_loader loader(tree.get(), &target);
    value_object dump;

    // Settings: each layer's path and own keys, top down, and the effective values.
    SP<settings> top = loader.load_settings("Preferences.lumarin-settings");
    std::vector<value> layers;
    std::vector<file_info> files;
    arena paths;
    find_resource_variants(*tree, "Preferences.lumarin-settings", false, files, paths);
    // Walks the variants from last to first. The check comes before the decrement, so three files
    // are visited as 2, 1, 0 and an empty list ends at once, although size_t cannot go negative.
    for (size_t i = files.size(); i-- > 0;) {
        std::vector<value> pair = {
            value::construct_from_substring(files[i].path),
            value::construct_object_move(loader.layer_at(files[i].path)->to_map())};
        layers.push_back(value::construct_array_move(std::move(pair)));
    }
    dump["settings_layers"] = value::construct_array_move(std::move(layers));
    // Key a is set in both Default and User, b only in Default's variants and c in Third alone,
    // which covers a package override, a platform override and a plain value.
    value_object effective;
    for (const char* key : {"a", "b", "c"})
        effective[key] = *top->get(key);
    dump["settings_effective"] = value::construct_object_move(std::move(effective));

    // Key and mouse bindings.
    std::vector<std::string> errors;
    value keymap;
    // The callback fills locals by reference and keymap is used right after, so the load has to be
    // finished when start returns, as it is for a tree without a file system.
    load_value_operation::start("Default.lumarin-keymap", false, *tree,
                                [&](substring, value v, std::vector<load_error> e) {
                                    keymap = std::move(v);
                                    for (const load_error& x : e)
                                        errors.push_back(x.to_string());
                                });
    key_binding_set keys;
    keys.add_from_value(keymap);
    std::vector<std::string> key_dump;
    // Writes the first key and the command, so ctrl+b bound to linux_b reads "b linux_b".
    // Modifiers and args are not compared.
    for (const key_binding& b : keys.bindings())
        key_dump.push_back(std::string(1, static_cast<char>(b.keys[0].key_code)) + " " + b.command);
    dump["key_bindings"] = strings(key_dump);
    value mousemap;
    load_value_operation::start(
        "Default.lumarin-mousemap", false, *tree,
        [&](substring, value v, std::vector<load_error>) { mousemap = std::move(v); });
    pointer_binding_set pointers;
    pointers.load(mousemap);
    std::vector<std::string> pointer_dump;
    // A null command is written as "-": button 1 with only the press command drag_select gives
    // "button1 drag_select -".
    for (const pointer_binding& b : pointers.bindings())
        pointer_dump.push_back("button" + std::to_string(b.button) + " " +
                               (b.press_command ? b.press_command : "-") + " " +
                               (b.command ? b.command : "-"));
    dump["mouse_bindings"] = strings(pointer_dump);

    // Menus: the merged main menu expanded with a resource menu, and a context menu.
    menu_loader menus;
    value_object no_args;
    // Registered before set_main_menu, because g_bar is read as soon as that returns and must hold
    // the macros by then. Skip.lumarin-macro lies in Default and Hello.lumarin-macro in Folder, so
    // the pair shows what flag_skip_default leaves out.
    menus.add_resource_menu("macros", *tree, "*.lumarin-macro", "run_macro_file", "file", no_args,
                            menu_loader::flag_skip_default);
    value main;
    load_value_operation::start(
        "Main.lumarin-menu", true, *tree,
        [&](substring, value v, std::vector<load_error>) { main = std::move(v); });
    menus.set_main_menu(main);
    dump["main_menu"] = value::construct_from_string(g_bar);
    value context;
    load_menu_file("Context.lumarin-menu", *tree, context);
    dump["context_menu"] = context;
    std::vector<std::string> shown = target.errors;
    shown.insert(shown.end(), errors.begin(), errors.end());
    for (std::string& e : shown) {
        // The temporary folder differs from run to run, so its path becomes TMP before the
        // comparison with the fixed golden text.
        size_t at = e.find(tmp.path().string());
        if (at != std::string::npos)
            e.replace(at, tmp.path().string().size(), "TMP");
    }
    dump["errors"] = strings(shown);

    value golden;
    std::string golden_text =
        read_text(LUMARIN_SOURCE_DIR "/foundation/testdata/package_configuration_golden.json");
    ASSERT_TRUE(parse_json(golden_text, golden));
    EXPECT_EQ(compact_json(value::construct_object_move(std::move(dump))), compact_json(golden));
    // The hooks outlive the test, so they are cleared for whatever runs next in the same program.
    set_key_code_name_functions(nullptr, nullptr);
    set_app_menu_hook(nullptr);
}

} // namespace

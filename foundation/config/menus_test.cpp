/*
 * Tests how menu files are found, merged by id, parsed, expanded and handed to the menu bar, and
 * how oversized package members are reported. Trees are compared as text through a dump, and a
 * recording setter stands in for the platform's menu bar. Tests that read files write packages
 * into a temporary folder and mount them in a resource loader. Some repeat the same checks with
 * reads going through an I/O pool, where results arrive later through a callback.
 */
#include "menus.h"

#include <gtest/gtest.h>

#include "char_buffer.h"
#include "json.h"
#include "parse_exception.h"
#include "plist.h"
#include "plist_resource.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "value_files.h"

namespace {

using namespace resource_test;

// The tree as text: caption[command]{children}.
std::string dump(const menu_item& item) {
    std::string out;
    for (const menu_item& c : item.children) {
        if (!out.empty())
            out += ", ";
        out += std::string(c.caption) + "[" + c.command + "]";
        if (c.checkbox)
            out += "x";
        if (c.mnemonic)
            out += std::string("&") + c.mnemonic;
        if (!c.children.empty())
            out += "{" + dump(c) + "}";
    }
    return out;
}

// Globals, because the menu hook is a plain function pointer and cannot carry any state of the
// test.
std::string g_menu_bar;
int g_menu_bar_builds = 0;
void record_menu_bar(std::unique_ptr<menu_item> root, std::unique_ptr<arena>) {
    // The dump copies the strings out while the tree and its arena, both owned by this call, still
    // exist.
    g_menu_bar = dump(*root);
    ++g_menu_bar_builds;
}

// Merging searches the target only forward from the last match. In the fourth case "c" matches the
// third item, so the following "a" is not found behind it and is appended as a second "a". An item
// without an id goes in at the current position, which puts "new" in front when it comes first. A
// null target takes the source, and a target that is an object stays as it is.
TEST(MenuMerging, ByIdInOneForwardPass) {
    struct merge_case {
        const char* target;
        const char* source;
        const char* expected;
    } cases[] = {
        {R"([{"id": "file"}, {"id": "edit"}])",
         R"([{"id": "edit", "children": [{"caption": "X"}]}])",
         R"([{"id": "file"}, {"children": [{"caption": "X"}], "id": "edit"}])"},
        {R"([{"id": "a"}, {"id": "b"}])", R"([{"caption": "new"}, {"id": "b", "caption": "B"}])",
         R"([{"caption": "new"}, {"id": "a"}, {"caption": "B", "id": "b"}])"},
        {R"([{"id": "a"}])", R"([{"id": "a"}, {"caption": "tail"}])",
         R"([{"id": "a"}, {"caption": "tail"}])"},
        {R"([{"id": "a"}, {"id": "b"}, {"id": "c"}])",
         R"([{"id": "c", "caption": "C"}, {"id": "a", "caption": "A"}])",
         R"([{"id": "a"}, {"id": "b"}, {"caption": "C", "id": "c"}, {"caption": "A", "id": "a"}])"},
        {"null", R"([{"id": "a"}])", R"([{"id": "a"}])"},
        {R"({"x": 1})", R"([{"id": "a"}])", R"({"x": 1})"},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.source);
        value target = json_value(c.target);
        merge_menu(target, json_value(c.source));
        EXPECT_EQ(compact_json(target), c.expected);
    }
}

// Without merging, arrays are joined in order. A single value passes through whatever its type,
// but among several values the ones that are not arrays are left out.
TEST(MenuMerging, CombiningValueFiles) {
    std::vector<value> maps = {json_value("[1, 2]"), json_value("[3]")};
    value out;
    combine_values(maps, false, out);
    EXPECT_EQ(compact_json(out), "[1, 2, 3]");
    std::vector<value> single = {json_value(R"({"an": "object"})")};
    combine_values(single, false, out);
    EXPECT_EQ(compact_json(out), R"({"an": "object"})");
    // The null and the object vanish, leaving [1, 2]. `out` still held the object from the
    // previous call, so this also shows that old contents are replaced.
    std::vector<value> with_null = {json_value("[1]"), value(), json_value(R"({"x":1})"),
                                    json_value("[2]")};
    combine_values(with_null, false, out);
    EXPECT_EQ(compact_json(out), "[1, 2]");
    // With nothing to combine the result is an empty array, not null.
    std::vector<value> none;
    combine_values(none, true, out);
    EXPECT_EQ(compact_json(out), "[]");
}

// The expected text holds where platform_name is "Linux". "Lower case" is dropped because platform
// names compare exactly. At first "$macros", "$missing" and "$loop" name no menu and leave no
// trace.
TEST(Menus, ItemsPlatformsCommandsAndNamedMenus) {
    set_app_menu_hook(record_menu_bar);
    menu_loader menus;
    g_menu_bar_builds = 0;
    menus.set_main_menu(json_value(R"([
        {"caption": "File", "mnemonic": "F", "children": [
            {"caption": "Open", "command": "open_file"},
            {"caption": "Only here", "command": "a", "platform": "Linux"},
            {"caption": "Not here", "command": "b", "platform": "!Linux"},
            {"caption": "Other", "command": "c", "platform": "Windows"},
            {"caption": "Lower case", "command": "d", "platform": "linux"},
            {"caption": "Args only", "args": {"x": 1}},
            {"command": "$macros"},
            {"command": "$missing"},
            {"command": "$loop"},
            "not an object"
        ]},
        {"caption": "View", "checkbox": true, "command": "toggle", "args": {"a": [1]}}
    ])"));
    EXPECT_EQ(g_menu_bar_builds, 1);
    // An item with arguments but no command name gets a command text that starts with a blank, so
    // it counts neither as empty nor as a placeholder.
    EXPECT_EQ(g_menu_bar, "File[]&F{Open[open_file], Only here[a], Args only[ {\"x\": 1}]}, "
                          "View[toggle {\"a\": [1]}]x");

    // A batch of several named menus rebuilds once; menus that splice each other end.
    menus.begin_batch();
    // The captions and commands are string literals that outlive the menus, which is why the
    // arenas passed along can be empty.
    auto item = [](const char* caption, const char* command) {
        menu_item m;
        m.caption = caption;
        m.command = command;
        return m;
    };
    auto macros = std::make_unique<menu_item>();
    macros->children = {item("Macro A", "run_macro_file"), item("", "$loop")};
    menus.set_menu("macros", std::move(macros), std::make_unique<arena>());
    auto loop = std::make_unique<menu_item>();
    loop->children = {item("Looped", "x"), item("", "$macros"), item("", "$loop")};
    menus.set_menu("loop", std::move(loop), std::make_unique<arena>());
    // Both set_menu calls ran inside the open batch, so the bar has not been rebuilt yet.
    EXPECT_EQ(g_menu_bar_builds, 1);
    menus.end_batch();
    EXPECT_EQ(g_menu_bar_builds, 2);
    // "$macros" gives Macro A, then "$loop" inside it gives Looped and skips both placeholders, as
    // both names are active. The separate "$loop" that follows gives Looped, then Macro A through
    // "$macros", whose inner "$loop" is skipped. Together that is Macro A, Looped, Looped, Macro
    // A.
    EXPECT_EQ(
        g_menu_bar,
        "File[]&F{Open[open_file], Only here[a], Args only[ {\"x\": 1}], Macro A[run_macro_file], "
        "Looped[x], Looped[x], Macro A[run_macro_file]}, View[toggle {\"a\": [1]}]x");
    // The hook is global, so it is removed to keep later tests from reaching the recorder.
    set_app_menu_hook(nullptr);
}

// No main menu is set here, so storing the named menus never gets as far as the menu bar setter.
TEST(Menus, ResourceMenusListPackageFiles) {
    temp_folder tmp;
    fs::path p = tmp.path() / "Packages";
    write_text(p / "Default/Default.lumarin-build", "{}");
    write_text(p / "B/zeta.lumarin-build", "{}");
    write_text(p / "A/Alpha.lumarin-build", "{}");
    write_text(p / "A/sub/beta.lumarin-build", "{}");
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    tree.mount({{"Packages/", p.string()}});
    menu_loader menus;
    value_object none;
    // The flags value 3 is flag_checkbox and flag_sorted_flat together: one list ordered by file
    // name without case, so "beta" from a subfolder stands between "Alpha" and "Default".
    menus.add_resource_menu("build_systems", tree, "*.lumarin-build", "set_build_system", "file",
                            none, 3);
    EXPECT_EQ(dump(*menus.named_menu("build_systems")),
              "Alpha[set_build_system {\"file\": \"Packages/A/Alpha.lumarin-build\"}]x, "
              "beta[set_build_system {\"file\": \"Packages/A/sub/beta.lumarin-build\"}]x, "
              "Default[set_build_system {\"file\": \"Packages/Default/Default.lumarin-build\"}]x, "
              "zeta[set_build_system {\"file\": \"Packages/B/zeta.lumarin-build\"}]x");
    value_object base;
    // The base argument "file" must survive beside the path, which this menu stores under "value".
    base["file"] = value::construct_from_cstring("Preferences.lumarin-settings");
    menus.add_resource_menu("grouped", tree, "*.lumarin-build", "set_user_setting", "value", base,
                            menu_loader::flag_skip_default);
    // With Default's file skipped, the remaining ones lie in A, A/sub and B. The directories
    // differ, so folders are made, and "sub" becomes a submenu next to Alpha.
    EXPECT_EQ(
        dump(*menus.named_menu("grouped")),
        "A[]{Alpha[set_user_setting {\"file\": \"Preferences.lumarin-settings\", \"value\": "
        "\"Packages/A/Alpha.lumarin-build\"}], sub[]{beta[set_user_setting {\"file\": "
        "\"Preferences.lumarin-settings\", \"value\": \"Packages/A/sub/beta.lumarin-build\"}]}}, "
        "B[]{zeta[set_user_setting {\"file\": \"Preferences.lumarin-settings\", \"value\": "
        "\"Packages/B/zeta.lumarin-build\"}]}");
}

// Other's "copy" item merges over Default's, so the caption ends as "Copy!", and its second item
// follows. The unreadable file in Broken costs only its own contents: the load still succeeds.
TEST(Menus, MenuFilesLoadAndMergeFromEveryPackage) {
    temp_folder tmp;
    fs::path p = tmp.path() / "Packages";
    write_text(p / "Default/Context.lumarin-menu", R"([{"id": "copy", "caption": "Copy"}])");
    write_text(p / "Other/Context.lumarin-menu", R"([{"id": "copy", "caption": "Copy!"},)"
                                                 R"( {"caption": "Extra"}])");
    write_text(p / "Broken/Context.lumarin-menu", "[{");
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    tree.mount({{"Packages/", p.string()}});
    value merged;
    EXPECT_TRUE(load_menu_file("Context.lumarin-menu", tree, merged));
    EXPECT_EQ(compact_json(merged),
              R"([{"caption": "Copy!", "id": "copy"}, {"caption": "Extra"}])");

    std::vector<std::string> errors;
    value combined;
    // Without a pool the callback runs before start returns, so the results can be compared at
    // once.
    load_value_operation::start(
        "Context.lumarin-menu", true, tree, [&](substring, value v, std::vector<load_error> e) {
            combined = std::move(v);
            for (const load_error& x : e)
                errors.push_back(x.operation + " " + x.locations.at(0).file);
        });
    EXPECT_EQ(compact_json(combined),
              R"([{"caption": "Copy!", "id": "copy"}, {"caption": "Extra"}])");
    EXPECT_EQ(errors,
              (std::vector<std::string>{"parse file Packages/Broken/Context.lumarin-menu"}));

    // On the I/O pool, with the reads finishing in the reverse of package order: the same.
    watch_test::headless_ui_loop loop;
    held_reads_file_system held(loop.files());
    resource_loader pooled([](substring) { return nocase_then_bytes; }, ".lumarin-package", &held);
    // Mounted before the hold begins, so only the reads of the three menu files are held back.
    mount_and_wait(pooled, {{"Packages/", p.string()}}, &loop);
    held.hold(true);
    errors.clear();
    bool done = false;
    load_value_operation::start(
        "Context.lumarin-menu", true, pooled, [&](substring, value v, std::vector<load_error> e) {
            done = true;
            combined = std::move(v);
            for (const load_error& x : e)
                errors.push_back(x.operation + " " + x.locations.at(0).file);
        });
    // The callback waits for the reads. Releasing them in reverse must still merge in package
    // order; otherwise Default's "Copy" would win over "Copy!".
    EXPECT_FALSE(done);
    EXPECT_EQ(held.held(), 3u);
    held.release_in_reverse();
    ASSERT_TRUE(done);
    EXPECT_EQ(compact_json(combined),
              R"([{"caption": "Copy!", "id": "copy"}, {"caption": "Extra"}])");
    EXPECT_EQ(errors,
              (std::vector<std::string>{"parse file Packages/Broken/Context.lumarin-menu"}));
}

// Key maps, menus and property lists (syntaxes, metadata, schemes) in a package whose members
// inflate to 40 MiB each: every reader refuses them by their size, with an error saying so.
TEST(ConfigurationFiles, ZipMembersPastTheCapAreReportedNotRead) {
    temp_folder tmp;
    fs::path archive = tmp.path() / "Bomb.lumarin-package";
    zip_of_zeros(archive,
                 {"Default.lumarin-keymap", "Context.lumarin-menu", "Comments.tmPreferences"},
                 uint64_t(40) << 20);
    // The archive itself is far below the cap, so a refusal can only come from the size of the
    // inflated member, 40 * 1048576 = 41943040 bytes against 33554432.
    ASSERT_LT(fs::file_size(archive), 300000u);
    write_text(tmp.path() / "Packages/Fine/Default.lumarin-keymap", R"([{"keys": ["a"]}])");
    const std::string past_cap = "the file is larger than 33554432 bytes";
    for (bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "on the pool" : "synchronous");
        // Declared before the loader, which uses the loop's file system, so that it is destroyed
        // after it.
        std::unique_ptr<watch_test::headless_ui_loop> loop;
        if (pooled)
            loop = std::make_unique<watch_test::headless_ui_loop>();
        resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package",
                             pooled ? loop->files() : nullptr);
        mount_and_wait(tree,
                       {{"Packages/Bomb/", archive.string()},
                        {"Packages/", (tmp.path() / "Packages").string()}},
                       loop.get());

        bool done = false;
        value combined;
        std::vector<std::string> errors;
        load_value_operation::start("Default.lumarin-keymap", false, tree,
                                    [&](substring, value v, std::vector<load_error> e) {
                                        done = true;
                                        combined = std::move(v);
                                        for (const load_error& x : e)
                                            errors.push_back(x.to_string());
                                    });
        // On the pool the callback arrives through the loop, which has to be run; without one it
        // has already been called.
        if (loop) {
            ASSERT_TRUE(loop->run_until([&] { return done; }));
        }
        ASSERT_TRUE(done);
        // The good package's file still comes through. Its binding has no command, which does not
        // matter here because the value is loaded without being parsed into bindings.
        EXPECT_EQ(compact_json(combined), R"([{"keys": ["a"]}])");
        EXPECT_EQ(errors, (std::vector<std::string>{"Error trying to read file: " + past_cap +
                                                    " in Packages/Bomb/Default.lumarin-keymap"}));

        value menu;
        // The archive holds the only Context menu, so nothing is left to load and the call reports
        // failure.
        EXPECT_FALSE(load_menu_file("Context.lumarin-menu", tree, menu));

        plist_document document;
        plist_value v;
        // This reader reports by throwing instead of collecting errors. The ADD_FAILURE after the
        // call catches a load that wrongly succeeds.
        try {
            load_plist_resource(tree, "Packages/Bomb/Comments.tmPreferences", v, document, false);
            ADD_FAILURE() << "no error";
        } catch (const ParseException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Unable to open Packages/Bomb/Comments.tmPreferences: " + past_cap);
        }
    }
}

} // namespace

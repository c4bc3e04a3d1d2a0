/*
 * Drives the real path from a menu loader through the installed hook to the stored model, first
 * with a main menu and then with a submenu that arrives later.
 */
#include "px_app_menu.h"

#include <gtest/gtest.h>

#include "json.h"

TEST(AppMenu, RebuiltMenusReachTheModelWithTheirAccessKeys) {
    install_app_menu_function();
    menu_loader menus;
    value items;
    ASSERT_TRUE(parse_json(R"([{"caption": "File", "mnemonic": "F", "children": [
                                  {"caption": "Open", "command": "open_file"},
                                  {"command": "$recent"}]},
                              {"caption": "Edit", "mnemonic": "Ed"},
                              {"caption": "Help", "mnemonic": "h"}])",
                           items));
    menus.set_main_menu(items);
    ASSERT_NE(px_app_menu(), nullptr);
    ASSERT_EQ(px_app_menu()->children.size(), 3u);
    // "$recent" names a menu that has not been supplied yet, so only "Open" is present.
    EXPECT_EQ(px_app_menu()->children[0].children.size(), 1u);
    EXPECT_EQ(px_app_menu_mnemonics(), (std::vector<std::string>{"f", "h"}));

    auto recent = std::make_unique<menu_item>();
    menu_item file;
    file.caption = "a.txt";
    file.command = "open_file";
    recent->children.push_back(file);
    // Supplying the named menu rebuilds the model, and its item takes the placeholder's position
    // after "Open".
    menus.set_menu("recent", std::move(recent), std::make_unique<arena>());
    EXPECT_EQ(px_app_menu()->children[0].children.size(), 2u);
    EXPECT_STREQ(px_app_menu()->children[0].children[1].caption, "a.txt");
    // The hook is process-wide, so it is removed before other tests run.
    set_app_menu_hook(nullptr);
}

#pragma once
// The application's menu model: the expanded menu tree that the menu bar shows, and the access
// keys of its top-level items. The GTK menu bar built from it comes with the windows; until then
// the model is kept for them and for tests. UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "menus.h"

// Takes over the root and its arena (the previous ones are freed) and collects the lower-cased
// mnemonics of the top-level items that are exactly one character.
void px_set_app_menu(std::unique_ptr<menu_item> root, std::unique_ptr<arena> strings);
// Called after every px_set_app_menu (the menu bars showing the model rebuild themselves from the
// new one; the old model is freed only after the call). Null removes it.
void px_set_app_menu_changed_function(void (*changed)());
// The current model, or null before the first menu.
const menu_item* px_app_menu();
// The top-level access keys, lower-cased, in item order (UTF-8 characters).
const std::vector<std::string>& px_app_menu_mnemonics();
// Installs px_set_app_menu as the foundation's menu bar setter. Once, at start-up.
void install_app_menu_function();

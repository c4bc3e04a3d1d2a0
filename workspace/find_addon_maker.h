#pragma once
// The find add-on lives in a library above this one: the application installs its maker at
// start-up, and the add-on factory asks for it here. Without a maker a window has no find add-on.
//
// UI thread only.

#include <functional>
#include <memory>

class app_addon;
class app_window;
class lumarin_text_addon_factory;

using find_addon_maker =
    std::function<std::unique_ptr<app_addon>(app_window&, lumarin_text_addon_factory&)>;

void set_find_addon_maker(find_addon_maker maker);
// The window's find add-on, or null while no maker is installed.
std::unique_ptr<app_addon> make_find_addon(app_window& window, lumarin_text_addon_factory& factory);

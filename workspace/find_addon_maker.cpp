/*
 * Keeps one maker for the whole program in a function-local static, built on first use; setting an
 * empty maker uninstalls it, and making a find add-on then gives null.
 */
#include "find_addon_maker.h"

#include "app_addon.h"

namespace {

find_addon_maker& installed_find_addon_maker() {
    static find_addon_maker maker;
    return maker;
}

} // namespace

void set_find_addon_maker(find_addon_maker maker) {
    installed_find_addon_maker() = std::move(maker);
}

std::unique_ptr<app_addon> make_find_addon(app_window& window,
                                           lumarin_text_addon_factory& factory) {
    const find_addon_maker& maker = installed_find_addon_maker();
    return maker ? maker(window, factory) : nullptr;
}

/*
 * Holds one menu model for the whole process: the item tree, the arena behind its strings and the
 * access keys derived from it. Setting a model replaces all three before the change function runs,
 * so that function already sees the new state.
 */
#include "px_app_menu.h"

#include "case_folding.h"
#include "unicode.h"

namespace {

struct app_menu {
    std::unique_ptr<menu_item> root;
    std::unique_ptr<arena> strings;
    std::vector<std::string> mnemonics;
};

void (*g_changed)() = nullptr;

app_menu& current() {
    // Allocated once and never deleted, so the model stays usable during static destruction at
    // exit.
    static app_menu* m = new app_menu;
    return *m;
}

} // namespace

void px_set_app_menu(std::unique_ptr<menu_item> root, std::unique_ptr<arena> strings) {
    app_menu& m = current();
    // Bars built from the old model point into its strings until they are rebuilt.
    std::unique_ptr<menu_item> old_root = std::move(m.root);
    std::unique_ptr<arena> old_strings = std::move(m.strings);
    m.root = std::move(root);
    m.strings = std::move(strings);
    m.mnemonics.clear();
    if (!m.root) {
        if (g_changed)
            g_changed();
        return;
    }
    for (const menu_item& item : m.root->children) {
        if (!item.mnemonic)
            continue;
        // Counts code points, not bytes: a single accented letter passes, "Ed" does not.
        auto cps = utf8_to_u32string(item.mnemonic);
        if (cps.size() != 1)
            continue;
        char32_t lower =
            cps[0] < 0x80 ? static_cast<char32_t>(ascii_lower(static_cast<char>(cps[0]))) : cps[0];
        // Room for the longest UTF-8 sequence, four bytes, and the terminator.
        char text[5];
        if (utf8_encode_cstring(lower, text))
            m.mnemonics.emplace_back(text);
    }
    if (g_changed)
        g_changed();
}

void px_set_app_menu_changed_function(void (*changed)()) {
    g_changed = changed;
}

const menu_item* px_app_menu() {
    return current().root.get();
}

const std::vector<std::string>& px_app_menu_mnemonics() {
    return current().mnemonics;
}

void install_app_menu_function() {
    set_app_menu_hook(px_set_app_menu);
}

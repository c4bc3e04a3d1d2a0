// Fuzzes the readers of key maps, mouse maps and menus with one JSON text: the key binding set,
// the pointer binding set, menu items, merging the menu into itself, and expanding named menus
// made from the same items that splice each other.
#include <cstdint>
#include <memory>

#include "json.h"
#include "key_bindings.h"
#include "key_code_hooks.h"
#include "log.h"
#include "menus.h"
#include "pointer_bindings.h"
#include "value_files.h"

namespace {

int32_t fuzz_key_code(substring name) {
    if (name == substring("f1") || name == substring("enter"))
        return static_cast<int32_t>(0x80000000u | 282);
    return name.size() == 1 ? name[0] : 0;
}

void ignore_menu(std::unique_ptr<menu_item>, std::unique_ptr<arena>) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        set_key_code_name_functions(fuzz_key_code, nullptr);
        set_app_menu_hook(ignore_menu);
        return true;
    }();
    (void)installed;
    const char* text = reinterpret_cast<const char*>(data);
    value v;
    if (!parse_json(substring(text, text + size), v))
        return 0;

    key_binding_set keys;
    keys.add_from_value(v);
    for (const key_binding& b : keys.bindings())
        keys.find_binding_for_command(b.command);
    pointer_binding_set pointers;
    pointers.load(v);

    value merged = v;
    merge_menu(merged, v);

    // Named menus "a" and "b" hold the items; their "$a" / "$b" references splice each other.
    menu_loader menus;
    for (const char* name : {"a", "b"}) {
        auto root = std::make_unique<menu_item>();
        auto strings = std::make_unique<arena>();
        parse_menu_items(merged, *root, *strings);
        menu_item loop;
        loop.command = name[0] == 'a' ? "$b" : "$a";
        root->children.push_back(loop);
        menus.set_menu(name, std::move(root), std::move(strings));
    }
    menus.set_main_menu(v);
    menu_item start;
    start.children.emplace_back();
    start.children.back().command = "$a";
    menu_item out;
    arena strings;
    menus.expand(start, out, strings);
    return 0;
}

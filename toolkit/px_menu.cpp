/*
 * Turns a menu model into native menus and keeps them current. Building walks the model and gives
 * each leaf an id equal to its index in the item table; a refresh or a choice looks that id up to
 * reach the leaf's command. A refresh removes items by position and may record them, and the
 * restore replays the record backwards. Showing a hidden menu bar on Alt is separate and keeps its
 * state in the caller's struct.
 */
#include "px_menu.h"

#include <cstring>

#include "log.h"
#include "px_event.h"
#include "utf8_iterator.h"

namespace {

px_menu_delegate* g_delegate = nullptr;

bool is_separator(const char* caption) {
    return caption && std::strcmp(caption, "-") == 0;
}

} // namespace

void px_set_menu_delegate(px_menu_delegate* delegate) {
    g_delegate = delegate;
}

px_menu_delegate* px_global_menu_delegate() {
    return g_delegate;
}

std::string px_menu_caption(std::string_view caption, const char* mnemonic, char marker) {
    // Labels come from packages and need not be UTF-8; GTK must only see valid text, and a
    // mnemonic must never land inside a character.
    std::string text = utf8_with_replacements(substring(caption));
    std::string key;
    if (mnemonic && *mnemonic)
        key = utf8_with_replacements(substring(mnemonic));
    std::string out;
    out.reserve(text.size() + 2);
    // A mnemonic that starts with the marker cannot be written: the marker before a doubled
    // marker reads as a literal one followed by a stray marker.
    bool placed = key.empty() || key[0] == marker;
    std::string_view rest(text);
    // Walks whole characters, so the mnemonic is compared only where one starts. "new_file" with
    // mnemonic "f" and marker '_' gives "new", "__" for the doubled marker, then "_f" and "ile":
    // "new___file".
    for (utf8_iterator it(text.data(), text.data() + text.size()); !it.done(); it.advance()) {
        size_t offset = size_t(it.start() - text.data());
        if (!placed && rest.substr(offset).starts_with(key)) {
            out += marker;
            placed = true;
        }
        out.append(it.start(), it.position());
        if (it.position() - it.start() == 1 && *it.start() == marker)
            out += marker;
    }
    // A mnemonic that starts with the marker counts as placed from the outset, so it gives no
    // warning here.
    if (!placed && !text.empty())
        log_line() << "warning: mnemonic " << key << " not found in menu caption " << text;
    return out;
}

namespace {

void build_into(px_native_menu_builder& builder, const menu_item& model, px_menu_table& table) {
    for (const menu_item& child : model.children) {
        const char* caption = child.caption ? child.caption : "";
        if (child.children.empty()) {
            // Taken before the push_back below, so the id is the index of the entry about to be
            // added. Each leaf must add exactly one entry, separators included, or later ids point
            // at the wrong command.
            int32_t id = int32_t(table.size());
            if (is_separator(caption))
                builder.add_separator(id);
            else
                builder.add_item(id, px_menu_caption(caption, child.mnemonic), child.checkbox);
            // The entry keeps pointers, not copies, so the model's texts must outlive the table.
            table.push_back({caption, child.command ? child.command : "", child.mnemonic});
        } else {
            std::unique_ptr<px_native_menu_builder> sub =
                builder.add_submenu(px_menu_caption(caption, child.mnemonic));
            // Without a sub-builder the whole subtree is skipped, and its leaves use up no ids.
            if (sub)
                build_into(*sub, child, table);
        }
    }
}

void remove_item(px_native_menu& menu, int32_t position, int32_t id, px_hidden_items* hidden,
                 bool destroy) {
    if (!destroy && hidden)
        (*hidden)[menu.handle()].push_back({position, id});
    // With no table to record it in, the item could not be restored, so it is destroyed even when
    // `destroy` is false.
    menu.remove(position, destroy || !hidden);
}

} // namespace

void px_build_native_menu(px_native_menu_builder& builder, const menu_item& model,
                          px_menu_table& table) {
    build_into(builder, model, table);
}

void px_update_native_menu(px_menu_delegate* delegate, px_window* window, px_native_menu& menu,
                           const px_menu_table& table, px_hidden_items* hidden, bool recurse,
                           bool destroy_hidden) {
    auto in_table = [&](int32_t id) { return id >= 0 && size_t(id) < table.size(); };
    // True once something has been kept since the last kept separator; a separator is kept only
    // then.
    bool after_item = false;
    int32_t position = 0;
    while (position < menu.count()) {
        if (menu.has_submenu(position)) {
            after_item = true;
            if (recurse)
                if (std::unique_ptr<px_native_menu> sub = menu.submenu(position))
                    px_update_native_menu(delegate, window, *sub, table, hidden, recurse,
                                          destroy_hidden);
            ++position;
            continue;
        }
        int32_t id = menu.id(position);
        if (!in_table(id)) {
            ++position;
            continue;
        }
        const px_menu_entry& entry = table[size_t(id)];
        px_menu_item_state state;
        state.caption = entry.caption ? entry.caption : "";
        if (delegate && entry.command && *entry.command)
            delegate->item_state(entry.command, window, state);
        // Decided after the delegate has run, so a caption it sets to "-" makes the item a
        // separator.
        bool separator = state.caption == "-";
        if ((separator && !after_item) || !state.visible) {
            remove_item(menu, position, id, hidden, destroy_hidden);
            // The position stays, because the next item has moved into it. `after_item` stays too,
            // so the separators on both sides of an invisible item collapse into one.
            continue;
        }
        if (separator) {
            menu.set_separator(position);
            after_item = false;
        } else {
            after_item = true;
            menu.set_item(position, px_menu_caption(state.caption, entry.mnemonic),
                          key_chords_to_display_text(state.keys), state.enabled, state.checked);
        }
        ++position;
    }
    int32_t n = menu.count();
    // The loop can leave one separator at the end, since a second in a row is already removed;
    // this takes it out. Items whose id is not in the table are left alone.
    if (n > 0 && !after_item && !menu.has_submenu(n - 1) && in_table(menu.id(n - 1)))
        remove_item(menu, n - 1, menu.id(n - 1), hidden, destroy_hidden);
}

void px_restore_hidden_items(px_native_menu& menu, px_hidden_items& hidden) {
    auto found = hidden.find(menu.handle());
    if (found == hidden.end())
        return;
    std::vector<std::pair<int32_t, int32_t>> items = std::move(found->second);
    hidden.erase(found);
    // Each position was counted after the earlier removals, so they are undone last first.
    // Removals (2, 3) and (2, 4) put id 4 back at 2, then id 3 at 2, which pushes id 4 on to 3.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        menu.insert(it->first, it->second, "Restored from abyss");
}

void px_menu_item_chosen(px_menu_delegate* delegate, px_window* window, const px_menu_table& table,
                         int32_t id, int32_t first_id) {
    // Comes before the cast to size_t, so with a `first_id` of 0 or more a negative id ends here
    // without a log line.
    if (id < first_id)
        return;
    if (size_t(id) >= table.size()) {
        log_line() << "Unknown command_id " << id;
        return;
    }
    if (delegate)
        delegate->on_item_chosen(table[size_t(id)].command, window);
}

bool px_alt_menu_key(px_alt_menu_state& state, bool menu_shown, bool alt_key, int32_t key,
                     int32_t modifiers, bool down, const std::vector<std::string>& mnemonics) {
    int32_t held = modifiers & (px_mod_shift | px_mod_ctrl | px_mod_alt | px_mod_super);
    bool show = false;
    // Shift may deliver 'F', while the mnemonics are lower-cased: 'F' - 'A' + 'a' is 'f'.
    int32_t letter = key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
    bool mnemonic = false;
    if (letter >= 'a' && letter <= 'z')
        for (const std::string& m : mnemonics)
            if (m.size() == 1 && m[0] == char(letter))
                mnemonic = true;
    // Shift may be held along with Alt, but Ctrl or Super makes it a different shortcut.
    if (!menu_shown && (held & px_mod_alt) && down && mnemonic &&
        (held & ~(px_mod_alt | px_mod_shift)) == 0)
        show = true;
    if (!alt_key) {
        // Any other key between Alt down and Alt up, pressed or released, means Alt was not used
        // alone.
        state.alt_pressed_alone = false;
        return show;
    }
    if (held == px_mod_alt && down)
        state.alt_pressed_alone = true;
    else if (held == 0 && !down && state.alt_pressed_alone && !menu_shown)
        show = true;
    return show;
}

#pragma once
// Menus of the platform layer over the menu model (menus.h): the item table that maps native item
// ids back to the model's commands, captions with their access-key marker, the refresh that asks
// a px_menu_delegate for every item's state each time a menu opens, and the choice handed back.
//
// The native menu is reached through px_native_menu, so the same rules run over GTK menus and over
// the plain ones the tests use. Positions count the items the menu shows now: an item hidden by a
// refresh leaves the count until it is restored.
//
// UI thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "key_names.h"
#include "menus.h"

struct px_window;

// What a delegate fills for one item; preset before the call.
struct px_menu_item_state {
    std::string caption; // the model's caption
    bool enabled = true;
    bool checked = false;
    bool visible = true;
    std::vector<key_chord> keys; // shown after the caption when it has a display text
};

// Implemented by the application (and plugin, tab and history code).
class px_menu_delegate {
public:
    virtual ~px_menu_delegate() = default;
    virtual void on_item_chosen(const char* command, px_window* window) = 0;
    virtual void item_state(const char* command, px_window* window, px_menu_item_state& state) = 0;
};

// The delegate of the menu bar and of px_window_show_context_menu; not owned. Null: items keep
// their preset state and choices are ignored.
void px_set_menu_delegate(px_menu_delegate* delegate);
px_menu_delegate* px_global_menu_delegate();

// One leaf of a built menu (separators too); the texts point into the model's arena.
struct px_menu_entry {
    const char* caption = "";
    const char* command = "";
    const char* mnemonic = nullptr;
};
// A native item's id is its index here. Context menus reserve entry 0 (nothing chosen).
using px_menu_table = std::vector<px_menu_entry>;

// The access-key marker of GTK labels.
inline constexpr char px_gtk_mnemonic_marker = '_';

// The caption as a label: made valid UTF-8 (U+FFFD for each bad sequence), every `marker` in it
// doubled, and one marker put before the first occurrence of the mnemonic that starts at a
// character boundary. A null or empty mnemonic is none; one the caption does not contain is
// logged (for a non-empty caption) and the label has no marker.
std::string px_menu_caption(std::string_view caption, const char* mnemonic,
                            char marker = px_gtk_mnemonic_marker);

// A native menu as the refresh sees it.
class px_native_menu {
public:
    virtual ~px_native_menu() = default;
    // Identifies the menu in a hidden-item table.
    virtual const void* handle() const = 0;
    virtual int32_t count() const = 0;
    virtual bool has_submenu(int32_t position) const = 0;
    // The submenu of the item there (has_submenu must hold).
    virtual std::unique_ptr<px_native_menu> submenu(int32_t position) = 0;
    virtual int32_t id(int32_t position) const = 0;
    // Takes the item out of the shown ones; `destroy` frees it (and its submenu), else it is kept
    // for insert.
    virtual void remove(int32_t position, bool destroy) = 0;
    virtual void set_separator(int32_t position) = 0;
    // `label` carries the marker (px_menu_caption); `keys` is the display text of the shortcut.
    virtual void set_item(int32_t position, const std::string& label, const std::string& keys,
                          bool enabled, bool checked) = 0;
    // Puts an item removed without `destroy` back at the position with a placeholder label.
    virtual void insert(int32_t position, int32_t id, const char* label) = 0;
};

// Per window: for each native menu, the (position, id) of the items its last opening removed.
using px_hidden_items = std::map<const void*, std::vector<std::pair<int32_t, int32_t>>>;

// What the builder makes, item by item, in model order.
class px_native_menu_builder {
public:
    virtual ~px_native_menu_builder() = default;
    virtual void add_separator(int32_t id) = 0;
    virtual void add_item(int32_t id, const std::string& label, bool checkbox) = 0;
    // A submenu item; the returned builder fills the submenu.
    virtual std::unique_ptr<px_native_menu_builder> add_submenu(const std::string& label) = 0;
};

// Appends the model's children: leaves (separators too) get the table's next id and an entry;
// items with children become submenus built from the same table.
void px_build_native_menu(px_native_menu_builder& builder, const menu_item& model,
                          px_menu_table& table);

// Refreshes the menu as it opens: every item's state from the delegate (when its command is not
// empty), separators at the start, after another separator or at the end removed, invisible items
// removed (recorded in `hidden` unless destroyed), kept items given their label, key text,
// enabled and checked state. `recurse` refreshes submenus too.
void px_update_native_menu(px_menu_delegate* delegate, px_window* window, px_native_menu& menu,
                           const px_menu_table& table, px_hidden_items* hidden, bool recurse,
                           bool destroy_hidden);

// Puts back the items the menu's last refresh removed (last removed first), with the placeholder
// "Restored from abyss" until the next refresh; forgets the record.
void px_restore_hidden_items(px_native_menu& menu, px_hidden_items& hidden);

// A chosen id: the entry's command to the delegate when the id is in the table; any other id is
// logged as unknown. Ids below `first_id` (a context menu's reserved 0) choose nothing.
void px_menu_item_chosen(px_menu_delegate* delegate, px_window* window, const px_menu_table& table,
                         int32_t id, int32_t first_id = 0);

// The menu bar that stays hidden until Alt: what one key event does to it. `alt_key` tells that
// the key is an Alt key itself; `modifiers` are the px_mod_* keyboard bits held with the event
// (an Alt key going down counts itself). Mnemonics are the lower-cased top-level access keys.
struct px_alt_menu_state {
    bool alt_pressed_alone = false;
};
// True when the menu bar should be shown now.
bool px_alt_menu_key(px_alt_menu_state& state, bool menu_shown, bool alt_key, int32_t key,
                     int32_t modifiers, bool down, const std::vector<std::string>& mnemonics);

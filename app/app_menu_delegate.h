#pragma once
// app_menu_delegate: answers the menus for the editor. A chosen item's command goes along the
// focus chain of the window that owns the menu (deepest control first), then to the global
// commands; an item is described by the first candidate that is enabled (else the first one):
// caption, enabled, checked, visible, and the keys bound to it. An item nobody serves is shown
// disabled with a caption made from its name, and hidden when its arguments hold "index"
// (numbered lists such as recent files).
//
// UI thread only.

#include <functional>
#include <vector>

#include "px_menu.h"
#include "substring.h"

class command;
class control;
class key_binding_set;

class app_menu_delegate : public px_menu_delegate {
public:
    using command_lookup = std::function<command*(substring name)>;

    // `fallback_bindings` (may be null) are used for key equivalents when the menu's window has
    // no bindings of its own; it must outlive the delegate.
    app_menu_delegate(command_lookup lookup, key_binding_set* fallback_bindings);

    void on_item_chosen(const char* command_text, px_window* window) override;
    void item_state(const char* command_text, px_window* window,
                    px_menu_item_state& state) override;

    // Log every chosen command (the plugin API's command log).
    static void set_command_log(bool on);

    // The root control of the toolkit window over a native window, or null (a seam for tests,
    // which have no window_impl; by default the open toolkit windows are searched).
    std::function<control*(px_window*)> root_of;
    std::function<const key_binding_set*(px_window*)> bindings_of;

private:
    std::vector<command*> candidates(substring name, px_window* window);

    command_lookup m_lookup;
    key_binding_set* m_fallback;
};

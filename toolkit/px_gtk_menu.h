#pragma once
// GTK menus over the menu model: a window's menu bar (a GtkMenuBar above its drawing area) and
// context menus. Items are built from the model with px_build_native_menu, refreshed by
// px_update_native_menu each time a menu opens, and items a refresh hid come back when it closes.
// The key text is a second, right-aligned label (style class "accelerator"); no GTK accelerator
// is installed, since keys go through the window's own bindings.
//
// UI thread only.

#include <cstdint>

#include "menus.h"
#include "px_menu.h"
#include "vec2.h"

struct px_window;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventKey GdkEventKey;

// Replaces the window's menu bar with one built from the model; null or a model without items
// removes the bar. Choices go to the global delegate (px_set_menu_delegate).
void px_window_set_menu(px_window* window, const menu_item* model);
// The window's GtkMenuBar, or null.
GtkWidget* px_window_menu_bar(px_window* window);

// Shows the model as a context menu at a point of the window (logical units) and returns when it
// closes: the chosen item's command goes to the delegate. Returns the chosen id (from 1), 0 when
// the menu was dismissed.
int32_t px_show_context_menu(px_window* window, vec2 point, const menu_item& model,
                             px_menu_delegate* delegate);
int32_t px_window_show_context_menu(px_window* window, vec2 point, const menu_item& model);
// What opening (refresh) and closing (restore) one of the bar's menus does, without showing it
// (benchmarks).
void px_refresh_menu_bar_menu(px_window* window, GtkWidget* menu, bool opening);
// A window whose menu bar stays hidden until Alt: it shows the application menu (px_app_menu)
// when Alt is pressed and released alone (and its first menu opens, as with F10), or when Alt
// goes down with a top-level access key (whose menu then opens unless the window's bindings take
// the key); it is removed again when its menus close. Turning the mode off shows the bar.
void px_window_set_menu_hidden_until_alt(px_window* window, bool hidden);
// What a window's key event does to a menu bar hidden until Alt, before the toolkit sees it.
void px_menu_key_seen(px_window* window, const GdkEventKey* event);
// A key press the toolkit left: GTK's mnemonics, then the menu bar key (the "gtk-menu-bar-accel"
// setting, F10). True when one of them took it.
bool px_menu_key_left(px_window* window, GdkEventKey* event);

// The context menu showing now, or null (tests).
GtkWidget* px_current_context_menu();

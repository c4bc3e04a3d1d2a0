/*
 * Turns a menu model into GTK widgets, as a window's bar or as a context menu that blocks until it
 * closes. A builder creates the widgets and tags leaves with table ids; a short-lived view over
 * each shell then lets the shared refresh code change them. A bar's state hangs on its GtkWindow,
 * a context menu's sits on the stack of the showing call, and signal handlers hold raw pointers to
 * either, so widgets must go before their state. Key events meet px_menu_key_seen first, which may
 * show a hidden bar, and px_menu_key_left once the bindings have passed on them.
 */
#include "px_gtk_menu.h"

#include <gtk/gtk.h>

#include <memory>

#include "px_app_menu.h"
#include "px_event.h"
#include "px_gdk_input.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "px_surface.h"
#include "px_window.h"

namespace {

// The offset keeps id 0 apart from missing data: id 0 is stored as 1, while an item without the
// key reads as 0 and so yields -1, as submenu items do.
constexpr const char* id_key = "px-menu-id";       // the item's table id + 1
constexpr const char* label_key = "px-menu-label"; // the caption label
constexpr const char* keys_key = "px-menu-keys";   // the key text label
// Marks items that a refresh hid. The mark, not GTK's own visibility flag, decides what counts as
// shown.
constexpr const char* hidden_key = "px-menu-hidden";
constexpr const char* bar_key = "px-menu-bar-state";
constexpr const char* alt_key = "px-menu-alt-state";

// A window whose menu bar stays hidden until Alt.
struct alt_menu {
    bool hidden_until_alt = false;
    // Carried from one key event to the next by px_alt_menu_key, and cleared whenever the mode is
    // set.
    px_alt_menu_state keys;
};

alt_menu* alt_menu_of(GtkWindow* gw) {
    return gw ? static_cast<alt_menu*>(g_object_get_data(G_OBJECT(gw), alt_key)) : nullptr;
}

// What the menus of one window (or one context menu) share.
struct menu_state {
    px_window* window = nullptr;
    px_menu_table table;
    px_hidden_items hidden;
    px_menu_delegate* delegate = nullptr; // null: the global one
    // Decides what an activation does: a context menu stores the id in chosen, a bar reports it
    // straight away.
    bool context = false;
    int32_t chosen = 0;
    GtkWidget* bar = nullptr;
    // True when the bar was built from px_app_menu() itself, so that it is rebuilt when that menu
    // is replaced.
    bool follows_app_menu = false;
    // A bar looks the global delegate up at each use, so a delegate set after the bar was built
    // still gets its refreshes and choices.
    px_menu_delegate* current_delegate() const {
        return context ? delegate : px_global_menu_delegate();
    }
};

// Set while a check item's mark is put on or off (UI thread only): the activation GTK sends for
// it is no choice.
bool g_setting_mark = false;

// Returns a snapshot in menu order, so callers may hide or show items while walking it. The
// pointers are borrowed: g_list_free releases the list nodes, not the widgets.
std::vector<GtkWidget*> children_of(GtkWidget* shell) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = list; l; l = l->next)
        out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

bool is_hidden(GtkWidget* item) {
    return g_object_get_data(G_OBJECT(item), hidden_key) != nullptr;
}

// The items a menu shows now (hidden ones left out), kept in step with removals so that a walk
// over a long menu stays linear.
class gtk_native_menu final : public px_native_menu {
public:
    // The view owns no widgets and reads the shell once, here; items added or hidden by other
    // means later are not noticed.
    explicit gtk_native_menu(GtkWidget* shell) : m_shell(shell) { collect(); }
    const void* handle() const override { return m_shell; }
    int32_t count() const override { return int32_t(m_shown.size()); }
    bool has_submenu(int32_t p) const override {
        GtkWidget* item = at(p);
        return GTK_IS_MENU_ITEM(item) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    }
    // Call this only where has_submenu(p) is true, since a leaf has no menu to wrap. The result is
    // an independent view with its own positions.
    std::unique_ptr<px_native_menu> submenu(int32_t p) override {
        return std::make_unique<gtk_native_menu>(gtk_menu_item_get_submenu(GTK_MENU_ITEM(at(p))));
    }
    int32_t id(int32_t p) const override {
        return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(at(p)), id_key)) - 1;
    }
    // Later items move down by one: after remove(1) on New, Hidden, Open, position 1 is Open, so a
    // forward walk must not advance past a removal. Without destroy the widget stays in the shell,
    // which is what lets insert bring it back in place.
    void remove(int32_t p, bool destroy) override {
        GtkWidget* item = at(p);
        m_shown.erase(m_shown.begin() + p);
        if (destroy) {
            gtk_widget_destroy(item);
        } else {
            g_object_set_data(G_OBJECT(item), hidden_key, GINT_TO_POINTER(1));
            gtk_widget_hide(item);
        }
    }
    void set_separator(int32_t) override {}
    // Submenu items carry neither label key, so for them only the sensitivity changes and the
    // caption keeps its built text.
    void set_item(int32_t p, const std::string& label, const std::string& keys, bool enabled,
                  bool checked) override {
        GtkWidget* item = at(p);
        if (auto* l = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), label_key)))
            gtk_label_set_text_with_mnemonic(GTK_LABEL(l), label.c_str());
        if (auto* k = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), keys_key))) {
            gtk_label_set_text(GTK_LABEL(k), keys.c_str());
            // An empty key text hides its label, so that items without keys leave no gap for it.
            gtk_widget_set_visible(k, !keys.empty());
        }
        gtk_widget_set_sensitive(item, enabled);
        if (GTK_IS_CHECK_MENU_ITEM(item)) {
            // GTK activates a check item whose mark changes; showing the mark must not choose
            // the item.
            g_setting_mark = true;
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
            g_setting_mark = false;
        }
    }
    // The position is ignored because a hidden widget never left its shell: clearing the mark and
    // showing it puts it back where it was. An id that matches no hidden item changes nothing.
    void insert(int32_t, int32_t id, const char* label) override {
        for (GtkWidget* item : children_of(m_shell)) {
            if (!is_hidden(item) ||
                GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), id_key)) - 1 != id)
                continue;
            g_object_set_data(G_OBJECT(item), hidden_key, nullptr);
            if (auto* l = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), label_key)))
                gtk_label_set_text(GTK_LABEL(l), label);
            gtk_widget_show(item);
            break;
        }
        // Reads the shell again instead of inserting at a position, so m_shown follows the widget
        // order whatever the order of the restores.
        collect();
    }

private:
    void collect() {
        m_shown.clear();
        for (GtkWidget* w : children_of(m_shell))
            if (!is_hidden(w))
                m_shown.push_back(w);
    }
    // Unchecked: p must be from 0 to count() - 1, counted over the shown items only.
    GtkWidget* at(int32_t p) const { return m_shown[size_t(p)]; }
    GtkWidget* m_shell;
    std::vector<GtkWidget*> m_shown;
};

void on_item_activate(GtkMenuItem* item, gpointer raw) {
    // gtk_check_menu_item_set_active emits "activate" synchronously when the mark changes, so the
    // flag is still set when that emission arrives here.
    if (g_setting_mark)
        return;
    auto* state = static_cast<menu_state*>(raw);
    int32_t id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), id_key)) - 1;
    // The context menu is still closing at this point; px_show_context_menu runs the command after
    // it has taken the menu down.
    if (state->context) {
        state->chosen = id;
        return;
    }
    px_menu_item_chosen(state->current_delegate(), state->window, state->table, id);
}

// A leaf: the caption label and, right-aligned, the key text.
GtkWidget* make_item(const std::string& label, bool checkbox, int32_t id, menu_state* state) {
    GtkWidget* item = checkbox ? gtk_check_menu_item_new() : gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* caption = gtk_label_new_with_mnemonic(label.c_str());
    gtk_label_set_xalign(GTK_LABEL(caption), 0);
    GtkWidget* keys = gtk_label_new("");
    gtk_style_context_add_class(gtk_widget_get_style_context(keys), "accelerator");
    gtk_label_set_xalign(GTK_LABEL(keys), 1);
    gtk_box_pack_start(GTK_BOX(box), caption, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(box), keys, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    gtk_widget_show_all(item);
    // Has to follow gtk_widget_show_all, which would show the empty key label as well.
    gtk_widget_hide(keys);
    g_object_set_data(G_OBJECT(item), id_key, GINT_TO_POINTER(id + 1));
    g_object_set_data(G_OBJECT(item), label_key, caption);
    g_object_set_data(G_OBJECT(item), keys_key, keys);
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), state);
    return item;
}

// Runs on every opening, so captions, marks and hidden items reflect the delegate's state at that
// moment and not at build time.
void on_submenu_show(GtkWidget* menu, gpointer raw) {
    auto* state = static_cast<menu_state*>(raw);
    gtk_native_menu native(menu);
    px_update_native_menu(state->current_delegate(), state->window, native, state->table,
                          &state->hidden, false, false);
}

// Wraps the menu anew, since the view made at opening is gone; what was hidden is remembered in
// the state's list, which all of the bar's menus share.
void on_submenu_hide(GtkWidget* menu, gpointer raw) {
    auto* state = static_cast<menu_state*>(raw);
    gtk_native_menu native(menu);
    px_restore_hidden_items(native, state->hidden);
}

class gtk_builder final : public px_native_menu_builder {
public:
    gtk_builder(GtkWidget* shell, menu_state* state) : m_shell(shell), m_state(state) {}
    void add_separator(int32_t id) override {
        GtkWidget* item = gtk_separator_menu_item_new();
        g_object_set_data(G_OBJECT(item), id_key, GINT_TO_POINTER(id + 1));
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_shell), item);
    }
    void add_item(int32_t id, const std::string& label, bool checkbox) override {
        gtk_menu_shell_append(GTK_MENU_SHELL(m_shell), make_item(label, checkbox, id, m_state));
    }
    // The item gets no "activate" handler, so opening a submenu never counts as a choice. The
    // returned builder shares the state, so leaves at any depth report to the same window and
    // table.
    std::unique_ptr<px_native_menu_builder> add_submenu(const std::string& label) override {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(label.c_str());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
        if (!m_state->context) {
            // The bar's menus are refreshed as they open and given back what they hid as they
            // close; a context menu is refreshed whole before it shows.
            g_signal_connect(menu, "show", G_CALLBACK(on_submenu_show), m_state);
            g_signal_connect(menu, "hide", G_CALLBACK(on_submenu_hide), m_state);
        }
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_shell), item);
        return std::make_unique<gtk_builder>(menu, m_state);
    }

private:
    GtkWidget* m_shell;
    menu_state* m_state;
};

// Borrowed: px_show_context_menu holds the reference and clears this before it destroys the menu.
GtkWidget* g_context_menu = nullptr;

// The bar's menus closed: a bar shown for Alt goes again, once GTK is done with it.
void on_bar_deactivate(GtkMenuShell*, gpointer raw) {
    GtkWindow* gw = px_window_gtk_window(static_cast<menu_state*>(raw)->window);
    alt_menu* alt = alt_menu_of(gw);
    if (!alt || !alt->hidden_until_alt)
        return;
    // GTK emits "deactivate" before it activates the chosen item, so removing the bar here would
    // free the state that on_item_activate is about to use. The reference keeps the window object
    // alive until the idle source is dropped.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* gw = GTK_WINDOW(data);
            px_window* window = px_window_from_gtk_window(gw);
            alt_menu* alt = alt_menu_of(gw);
            GtkWidget* bar = px_window_menu_bar(window);
            // Everything is looked up again because the window may have closed, the mode may have
            // been turned off or a menu may have been opened again in the meantime. A selected
            // item means the bar is back in use and has to stay.
            if (window && alt && alt->hidden_until_alt && bar &&
                !gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(bar))) {
                px_window_set_menu(window, nullptr);
                alt->keys.alt_pressed_alone = false;
            }
            return G_SOURCE_REMOVE;
        },
        g_object_ref(gw), g_object_unref);
}

// The application menu changed: every bar built from it is built again from the new one.
void rebuild_app_menu_bars() {
    std::vector<px_window*> windows = px_window_list();
    for (px_window* window : windows) {
        GtkWindow* gw = px_window_gtk_window(window);
        auto* state =
            gw ? static_cast<menu_state*>(g_object_get_data(G_OBJECT(gw), bar_key)) : nullptr;
        // px_window_set_menu frees this state, so it must not be used after the call.
        if (state && state->follows_app_menu)
            px_window_set_menu(window, px_app_menu());
    }
}

} // namespace

void px_window_set_menu(px_window* window, const menu_item* model) {
    GtkWindow* gw = px_window_gtk_window(window);
    GtkWidget* area = px_window_gtk_widget(window);
    if (!gw || !area)
        return;
    auto* old = static_cast<menu_state*>(g_object_get_data(G_OBJECT(gw), bar_key));
    // The bar goes first: its items and menus hold raw pointers to the old state, and their
    // handlers may still run while they are destroyed.
    if (old && old->bar)
        gtk_widget_destroy(old->bar);
    g_object_set_data(G_OBJECT(gw), bar_key, nullptr); // frees the old state
    if (!model || model->children.empty())
        return;
    // The bar goes above the drawing area in the box the window holds it in (see
    // px_create_window); the client area stays the drawing area.
    GtkWidget* box = gtk_widget_get_parent(area);
    if (!GTK_IS_BOX(box))
        return;
    auto* state = new menu_state;
    state->window = window;
    // Compares addresses, not contents: a copy of the application menu gives a bar that does not
    // follow later changes.
    state->follows_app_menu = model == px_app_menu();
    if (state->follows_app_menu)
        px_set_app_menu_changed_function(rebuild_app_menu_bars);
    state->bar = gtk_menu_bar_new();
    gtk_builder builder(state->bar, state);
    px_build_native_menu(builder, *model, state->table);
    gtk_box_pack_start(GTK_BOX(box), state->bar, FALSE, FALSE, 0);
    g_signal_connect(state->bar, "deactivate", G_CALLBACK(on_bar_deactivate), state);
    gtk_widget_show(state->bar);
    // From here the window object owns the state, and frees it when the key is set again or the
    // window is finalized.
    g_object_set_data_full(G_OBJECT(gw), bar_key, state,
                           [](gpointer raw) { delete static_cast<menu_state*>(raw); });
}

GtkWidget* px_window_menu_bar(px_window* window) {
    GtkWindow* gw = px_window_gtk_window(window);
    auto* state = gw ? static_cast<menu_state*>(g_object_get_data(G_OBJECT(gw), bar_key)) : nullptr;
    return state ? state->bar : nullptr;
}

// Builds and refreshes the menu, pops it up and runs a nested message loop until it closes.
// Returns 0 without showing anything when the drawing area has no GDK window yet. The state can
// live on the stack because the menu is destroyed before the return.
int32_t px_show_context_menu(px_window* window, vec2 point, const menu_item& model,
                             px_menu_delegate* delegate) {
    GtkWidget* area = px_window_gtk_widget(window);
    if (!area || !gtk_widget_get_window(area))
        return 0;
    menu_state state;
    state.window = window;
    state.delegate = delegate;
    state.context = true;
    state.table.resize(1); // id 0: nothing chosen
    GtkWidget* menu = gtk_menu_new();
    // Takes over the floating reference, so the pointer stays valid through the detach and destroy
    // below until the final unref.
    g_object_ref_sink(menu);
    gtk_builder builder(menu, &state);
    px_build_native_menu(builder, model, state.table);
    gtk_native_menu native(menu);
    // No list of hidden items is passed: the menu is used once and then destroyed, so nothing has
    // to be restored.
    px_update_native_menu(delegate, window, native, state.table, nullptr, true, true);
    gtk_menu_attach_to_widget(GTK_MENU(menu), area, nullptr);

    // Logical units to the area's GDK coordinates (device pixels over GDK's scale factor).
    double factor = gtk_widget_get_scale_factor(area);
    // With a window scale of 1.5 and a GDK factor of 1, x = 100 becomes 150; with both at 2 it
    // becomes 200 device pixels and then 100 again. The cast drops any fraction left by the
    // division.
    GdkRectangle at{int(px_round_to_device(point.x, window->scale) / factor),
                    int(px_round_to_device(point.y, window->scale) / factor), 1, 1};
    bool open = true;
    gulong done = g_signal_connect_swapped(menu, "deactivate", G_CALLBACK(+[](gpointer raw) {
                                               *static_cast<bool*>(raw) = false;
                                               // Leaves once this dispatch is over, so an item's
                                               // activation that follows is seen first.
                                               g_idle_add(
                                                   [](gpointer) -> gboolean {
                                                       px_leave_loop();
                                                       return G_SOURCE_REMOVE;
                                                   },
                                                   nullptr);
                                           }),
                                           &open);
    g_context_menu = menu;
    ++px_modal_depth;
    // GTK grabs the pointer for the menu from its trigger event; outside a click (a key, a
    // timer) there is none, so one is made for the pointer.
    GdkEvent* trigger = gtk_get_current_event();
    if (!trigger) {
        trigger = gdk_event_new(GDK_BUTTON_PRESS);
        // The event owns a reference to its window, which gdk_event_free releases, so one is added
        // here.
        trigger->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.button = 3;
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(area));
        gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
    }
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(area), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    // Right in both cases: gtk_get_current_event returns a copy that the caller owns, just like
    // the event made above.
    gdk_event_free(trigger);
    // If the popup failed the menu is not visible, and without this check the loop would wait for
    // a "deactivate" that may never come.
    if (gtk_widget_get_visible(menu))
        px_message_loop();
    --px_modal_depth;
    g_context_menu = nullptr;
    // Disconnected before the menu is taken down, so that a late "deactivate" cannot queue another
    // px_leave_loop, which would end a loop this call does not own.
    g_signal_handler_disconnect(menu, done);
    // Still true when the loop ended for another reason than the menu closing, or when it never
    // ran.
    if (open)
        gtk_menu_popdown(GTK_MENU(menu));
    gtk_menu_detach(GTK_MENU(menu));
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    // The command runs only now, with the menu gone and the modal depth restored, so it may open a
    // menu or a loop of its own.
    int32_t chosen = state.chosen;
    if (chosen > 0)
        px_menu_item_chosen(delegate, window, state.table, chosen, 1);
    return chosen > 0 ? chosen : 0;
}

int32_t px_window_show_context_menu(px_window* window, vec2 point, const menu_item& model) {
    return px_show_context_menu(window, point, model, px_global_menu_delegate());
}

GtkWidget* px_current_context_menu() {
    return g_context_menu;
}

// Goes through the same handlers as the "show" and "hide" signals. An opening needs its closing
// call, or the items it hid stay hidden.
void px_refresh_menu_bar_menu(px_window* window, GtkWidget* menu, bool opening) {
    GtkWindow* gw = px_window_gtk_window(window);
    auto* state = gw ? static_cast<menu_state*>(g_object_get_data(G_OBJECT(gw), bar_key)) : nullptr;
    if (!state || !menu)
        return;
    if (opening)
        on_submenu_show(menu, state);
    else
        on_submenu_hide(menu, state);
}

void px_window_set_menu_hidden_until_alt(px_window* window, bool hidden) {
    GtkWindow* gw = px_window_gtk_window(window);
    if (!gw)
        return;
    // Created on first use and then kept on the window even when the mode is turned off, with the
    // flag telling whether it applies.
    alt_menu* alt = alt_menu_of(gw);
    if (!alt) {
        alt = new alt_menu;
        g_object_set_data_full(G_OBJECT(gw), alt_key, alt,
                               [](gpointer raw) { delete static_cast<alt_menu*>(raw); });
    }
    alt->hidden_until_alt = hidden;
    alt->keys = {};
    // Turning the mode on removes whatever bar is there, even one that was not built from the
    // application menu.
    px_window_set_menu(window, hidden ? nullptr : px_app_menu());
}

void px_menu_key_seen(px_window* window, const GdkEventKey* event) {
    GtkWindow* gw = px_window_gtk_window(window);
    alt_menu* alt = alt_menu_of(gw);
    if (!alt || !alt->hidden_until_alt)
        return;
    bool down = event->type == GDK_KEY_PRESS;
    int32_t bit = px_modifier_bit_of_keyval(event->keyval);
    // For Alt alone, the press arrives without Alt in the state and becomes px_mod_alt below; the
    // release arrives with it and becomes 0.
    int32_t modifiers = px_modifiers_from_gdk_state(event->state, 0);
    // X reports the modifiers held before the event: a modifier key going down counts itself, one
    // going up no longer does.
    if (bit)
        modifiers = down ? (modifiers | bit) : (modifiers & ~bit);
    guint lower = gdk_keyval_to_lower(event->keyval);
    // Only a to z can be access keys here: Shift+F gives 'f', while digits, function keys and
    // letters outside that range give 0.
    int32_t key = lower >= guint('a') && lower <= guint('z') ? int32_t(lower) : 0;
    bool shown = px_window_menu_bar(window) != nullptr;
    if (!px_alt_menu_key(alt->keys, shown, bit == px_mod_alt, key, modifiers, down,
                         px_app_menu_mnemonics()))
        return;
    const menu_item* model = px_app_menu();
    if (!model)
        return;
    px_window_set_menu(window, model);
    // Asked for again because px_window_set_menu may have built nothing, for instance from a model
    // without items.
    GtkWidget* bar = px_window_menu_bar(window);
    // Alt alone enters the menus as the menu bar key does; an access key opens its own menu once
    // the toolkit has left it.
    if (bar && bit == px_mod_alt)
        gtk_menu_shell_select_first(GTK_MENU_SHELL(bar), FALSE);
}

// Tries GTK's own mnemonics first, then the top-level access keys, then the menu bar key, and
// stops at the first that applies. Releases are always left alone.
bool px_menu_key_left(px_window* window, GdkEventKey* event) {
    GtkWindow* gw = px_window_gtk_window(window);
    if (!gw || event->type != GDK_KEY_PRESS)
        return false;
    if (gtk_window_activate_key(gw, event))
        return true;
    GtkWidget* bar = px_window_menu_bar(window);
    if (!bar)
        return false;
    // A bar shown by this very key is not on the screen yet, and GTK's mnemonics skip it: its
    // top-level item is opened directly.
    GdkModifierType mask = gtk_accelerator_get_default_mod_mask();
    // The mask drops lock keys and Shift is ignored, so Alt+Shift+F with Num Lock on still counts
    // as Alt+F. Ctrl+Alt+F keeps a second bit and fails the comparison.
    if ((event->state & guint(mask) & ~guint(GDK_SHIFT_MASK)) == GDK_MOD1_MASK) {
        guint key = gdk_keyval_to_lower(event->keyval);
        for (GtkWidget* item : children_of(bar)) {
            // An item made by add_submenu holds its label directly, while a leaf from make_item
            // holds a box and is passed over.
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
            if (GTK_IS_LABEL(label) &&
                gdk_keyval_to_lower(gtk_label_get_mnemonic_keyval(GTK_LABEL(label))) == key)
                return gtk_widget_mnemonic_activate(item, FALSE);
        }
    }
    if (!gtk_widget_get_mapped(bar))
        return false;
    gchar* accel = nullptr;
    g_object_get(gtk_widget_get_settings(bar), "gtk-menu-bar-accel", &accel, nullptr);
    // Stays 0 when the setting is empty or cannot be parsed, and the check below then leaves the
    // key alone.
    guint keyval = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    if (accel && *accel)
        gtk_accelerator_parse(accel, &keyval, &modifiers);
    g_free(accel);
    // The modifiers must match exactly: with the setting at F10, Shift+F10 is left for others, but
    // F10 with Caps Lock on still matches because the mask drops lock keys.
    if (!keyval || gdk_keyval_to_lower(event->keyval) != gdk_keyval_to_lower(keyval) ||
        (event->state & guint(mask)) != guint(modifiers & mask))
        return false;
    gtk_menu_shell_select_first(GTK_MENU_SHELL(bar), FALSE);
    return true;
}

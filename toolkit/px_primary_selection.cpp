#include "px_primary_selection.h"

#include <gtk/gtk.h>

#include "log.h"

namespace {

px_selection_callback* g_owner = nullptr;
// Set while this process replaces its own offer: the clear GTK calls for the old one is no loss.
bool g_replacing = false;

const GtkTargetEntry targets[] = {
    {const_cast<gchar*>("UTF8_STRING"), 0, 1},
    {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 1},
};

void owner_get(GtkClipboard*, GtkSelectionData* data, guint, gpointer raw) {
    auto* owner = static_cast<px_selection_callback*>(raw);
    if (owner != g_owner)
        return;
    std::string text;
    owner->get_text(text);
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(text.data()), gint(text.size()));
}

void owner_clear(GtkClipboard*, gpointer raw) {
    auto* owner = static_cast<px_selection_callback*>(raw);
    // A release by the owner itself has already forgotten it.
    if (g_replacing || owner != g_owner)
        return;
    g_owner = nullptr;
    owner->on_ownership_lost();
}

GtkClipboard* primary_clipboard() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_PRIMARY) : nullptr;
}

} // namespace

bool px_claim_primary_selection(px_selection_callback* owner) {
    if (!owner)
        return false;
    if (owner == g_owner)
        return true;
    // The previous owner hears of its loss before the new one answers; the clear that setting new
    // data makes GTK call then finds no owner to tell.
    px_selection_callback* old = g_owner;
    g_owner = nullptr;
    if (old)
        old->on_ownership_lost();
    // The old owner's reaction may have made the new one claim already.
    if (g_owner == owner)
        return true;
    GtkClipboard* clipboard = primary_clipboard();
    if (!clipboard) {
        g_owner = owner;
        return true;
    }
    g_replacing = true;
    bool ok = gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), owner_get,
                                          owner_clear, owner);
    g_replacing = false;
    if (!ok) {
        log_line() << "Unable to take the primary selection";
        return false;
    }
    g_owner = owner;
    return true;
}

bool px_owns_primary_selection(const px_selection_callback* owner) {
    return owner && owner == g_owner;
}

void px_release_primary_selection(px_selection_callback* owner) {
    if (!owner || owner != g_owner)
        return;
    g_owner = nullptr;
    if (GtkClipboard* clipboard = primary_clipboard())
        gtk_clipboard_clear(clipboard);
}

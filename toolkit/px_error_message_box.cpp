/*
 * Reports an error on standard error first and then to one receiver: the hook, else the script,
 * else a GTK dialog if there is a display. Both the box count and px_modal_depth are raised around
 * that choice, so whatever runs inside sees the box as open.
 */
#include "px_error_message_box.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>

#include "px_dialogs.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "utf8_iterator.h"

namespace {

// Atomic, so px_modal_box_count may be read from another thread.
std::atomic<int> g_open_boxes{0};
px_error_box_hook g_hook; // UI thread only, like the boxes

} // namespace

void px_error_message_box(void* owner_window, const char* message) {
    if (!message)
        message = "";
    g_open_boxes.fetch_add(1);
    std::fprintf(stderr, "%s: %s\n", px_app_name, message);
    std::fflush(stderr);
    ++px_modal_depth;
    px_dialog_answer answer;
    if (g_hook) {
        g_hook(px_app_name, message, owner_window);
    } else if (px_take_scripted_answer({"error", {"message=" + std::string(message)}}, answer)) {
    } else if (gdk_display_get_default()) {
        // The owner may be given as the toolkit's window or as its GtkWindow.
        GtkWindow* parent = nullptr;
        // The owner is only compared by address until it matches a listed window; an unknown one
        // leaves the box without a parent.
        for (px_window* w : px_window_list())
            if (owner_window && (owner_window == w || owner_window == px_window_gtk_window(w)))
                parent = px_window_gtk_window(w);
        // The "%s" keeps percent signs in the message from being read as a format.
        GtkWidget* box =
            gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                   "%s", utf8_with_replacements(substring(message)).c_str());
        gtk_window_set_title(GTK_WINDOW(box), px_app_name);
        gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
    }
    --px_modal_depth;
    g_open_boxes.fetch_sub(1);
}

int px_modal_box_count() {
    return g_open_boxes.load();
}

void px_set_error_message_box_hook(px_error_box_hook hook) {
    g_hook = std::move(hook);
}

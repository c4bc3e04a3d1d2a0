/*
 * Offers a string through GTK's drag and drop and blocks in a nested message loop until the drag
 * is over. An outgoing_drag on the stack is shared with three signal handlers: on_data_get
 * supplies its text, on_failed marks a failure, and on_end, which relies on that mark being set
 * first, records the chosen action and has the loop left from an idle callback. The recorded
 * effect is then returned.
 */
#include "px_gtk_drag.h"

#include <gtk/gtk.h>

#include <string>

#include "log.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "px_shared_data.h"

namespace {

struct outgoing_drag {
    std::string text;
    bool ended = false;
    bool failed = false;
    int32_t effect = px_drag_none;
};

// GTK converts the UTF-8 text to the target that was asked for, so one handler serves the three
// targets.
void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer raw) {
    auto* drag = static_cast<outgoing_drag*>(raw);
    gtk_selection_data_set_text(data, drag->text.data(), gint(drag->text.size()));
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer raw) {
    static_cast<outgoing_drag*>(raw)->failed = true;
    // No animation back to the start: the drag is over at once.
    return TRUE;
}

void on_end(GtkWidget*, GdkDragContext* context, gpointer raw) {
    auto* drag = static_cast<outgoing_drag*>(raw);
    // A repeated drag-end must not queue a second px_leave_loop for the single loop level run
    // here.
    if (drag->ended)
        return;
    drag->ended = true;
    if (!drag->failed) {
        GdkDragAction action = gdk_drag_context_get_selected_action(context);
        drag->effect = action == GDK_ACTION_MOVE   ? px_drag_move
                       : action == GDK_ACTION_COPY ? px_drag_copy
                                                   : px_drag_none;
    }
    // Leaves once this dispatch is over.
    g_idle_add(
        [](gpointer) -> gboolean {
            px_leave_loop();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

} // namespace

int32_t px_start_text_drag(px_window* window, std::string_view text) {
    // A widget without a GdkWindow is not realized and cannot be the source of a drag.
    GtkWidget* area = px_window_gtk_widget(window);
    if (!area || !gtk_widget_get_window(area))
        return px_drag_none;
    // The text handed out is valid UTF-8, as every text the toolkit holds should be.
    px_text_shared_data valid;
    valid.set_text(text);
    outgoing_drag drag;
    valid.get_text(drag.text);

    static const GtkTargetEntry targets[] = {
        {const_cast<gchar*>("UTF8_STRING"), 0, 0},
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
        {const_cast<gchar*>("STRING"), 0, 0},
    };
    g_object_ref(area); // the window may go during the drag
    GtkTargetList* list = gtk_target_list_new(targets, G_N_ELEMENTS(targets));
    gulong handlers[] = {
        g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), &drag),
        g_signal_connect(area, "drag-failed", G_CALLBACK(on_failed), &drag),
        g_signal_connect(area, "drag-end", G_CALLBACK(on_end), &drag),
    };
    // A copy that must be freed here, or null when no event is being handled.
    GdkEvent* trigger = gtk_get_current_event();
    GdkDragContext* context = gtk_drag_begin_with_coordinates(
        area, list, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE), 1, trigger, -1, -1);
    if (trigger)
        gdk_event_free(trigger);
    gtk_target_list_unref(list);
    if (!context) {
        log_line() << "Text drag could not start";
        drag.ended = true;
    }
    ++px_modal_depth;
    if (!drag.ended)
        px_message_loop();
    --px_modal_depth;
    // The handlers point at the local `drag`, so they must be gone before it is; the reference
    // taken above keeps `area` valid until then.
    for (gulong h : handlers)
        g_signal_handler_disconnect(area, h);
    g_object_unref(area);
    return drag.effect;
}

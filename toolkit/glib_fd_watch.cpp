/*
 * Gives the foundation a pair of functions that make and remove descriptor watches as GLib
 * sources. Each watch is a heap record that owns its source and is also the callback's data; new
 * sources go on the one context held in g_fd_context.
 */
#include "glib_fd_watch.h"

#include <glib-unix.h>
#include <glib.h>

#include "ui_fd_watch.h"

namespace {

GMainContext* g_fd_context = nullptr;

struct fd_watch {
    GSource* source;
    void (*ready)(void*);
    void* data;
};

gboolean on_ready(gint, GIOCondition, gpointer raw) {
    auto* watch = static_cast<fd_watch*>(raw);
    // The record is not touched after this call, so the callback may remove its own watch.
    watch->ready(watch->data);
    return G_SOURCE_CONTINUE;
}

void* add_watch(int fd, void (*ready)(void*), void* data) {
    auto* watch =
        new fd_watch{g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN)), ready, data};
    // GLib declares one callback type for all sources, but an fd source calls it with three
    // arguments, hence the casts.
    g_source_set_callback(watch->source,
                          reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(+on_ready)),
                          watch, nullptr);
    g_source_attach(watch->source, g_fd_context);
    return watch;
}

void remove_watch(void* handle) {
    auto* watch = static_cast<fd_watch*>(handle);
    if (!watch)
        return;
    // Destroying the source stops further callbacks; only then can the record they point to be
    // deleted.
    g_source_destroy(watch->source);
    g_source_unref(watch->source);
    delete watch;
}

} // namespace

void px_install_fd_watch(GMainContext* context) {
    // Held while installed: a source attached to a freed context blocks on its lock for ever.
    GMainContext* old = g_fd_context;
    // The new reference is taken before the old one is dropped, so installing the same context
    // twice never leaves it without an owner.
    g_fd_context = g_main_context_ref(context ? context : g_main_context_default());
    set_ui_fd_watch_functions({add_watch, remove_watch});
    if (old)
        g_main_context_unref(old);
}

void px_uninstall_fd_watch() {
    // The foundation's watches leave the context now, while it still exists.
    set_ui_fd_watch_functions({});
    if (g_fd_context)
        g_main_context_unref(g_fd_context);
    g_fd_context = nullptr;
}
